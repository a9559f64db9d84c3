// The device list's rebuild: 99 registered devices read from dev.ini through
// the registry module, key by key as the list view reads them, into rows with
// their texts, then sorted by each of the six columns in turn; against
// Python's configparser reading the same file into the same rows and sorting
// them the same way. The two sides take turns; each side's time is the
// median of its turns (Python times itself, without its start-up).
//   BENCH devreg_list_rebuild ratio=<ours/configparser> target=3
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "zep/devmgr/device_list_rows.h"

namespace {

namespace fs = std::filesystem;
using zep::bench::fail;

// Slot numbers run from 1 to this count. The RegisteredDevices value in make_dev_ini() and the
// script's range(1, 100) spell out the same 99, so a change here has to be made there too.
constexpr int kDevices = 99;
constexpr int kRebuildsPerRound = 20;
constexpr int kMostTurns = 7;

// Builds the same text on each call, since every value is worked out from the slot number; both
// sides therefore parse identical input in each run.
std::string make_dev_ini() {
  std::string text = "[Configuration]\nVersion=1.0\nRegisteredDevices=99\n";
  for (int slot = 1; slot <= kDevices; ++slot) {
    char section[16];
    std::snprintf(section, sizeof section, "Device%02d", slot);
    // Slot 1 gets type 0, multiples of 3 get type 3 and the rest type 1. The script takes the port
    // column from Port for types 0 and 1 but from RemoteSharedDirectory for type 3, so both
    // branches run. No type reaches 99, which the script would skip.
    const int type = slot == 1 ? 0 : slot % 3 == 0 ? 3 : 1;
    // The display names come out unsorted but distinct, because 101 is prime: slots 1, 2 and 3
    // give 37, 74 and 10. Model names repeat every seven slots, so that column sorts with many
    // ties.
    text += std::string("[") + section + "]\nType=" + std::to_string(type) + "\nAutoID=" + std::to_string(slot) +
            "\nModelName=Model " + std::to_string(slot % 7) + "\nDisplayName=Device " +
            std::to_string((slot * 37) % 101) + "\nPort=192.0.2." + std::to_string(slot) +
            "\nPaperSize=8\nResolution=3\nStatus=" + std::to_string(slot % 2 == 0 ? 0 : 32) +
            "\nPriority=" + std::to_string(slot) + "\nReceive=" + std::to_string(slot % 3) +
            "\nIFaxMailAddress=fax" + std::to_string(slot) + "@example\nIFaxPassword=pw\n"
            "ReceiveMailAddress=in@example\nIFaxRemotePassAvailable=0\nIFaxRemotePass=8261\n"
            "RemoteSharedDirectory=\\\\PC" + std::to_string(slot) + "\\FAX1\nRemoteSharedDirectoryPass=\n"
            "LocalDevCheckInterval=30\nSectionCodeAvailable=0\nSectionCode=\nTULKParameterSupport=0\n";
  }
  return text;
}

// One rebuild: rows from dev.ini, then a sort by each column.
std::size_t rebuild(const zep::devmgr::SettingsFiles& files, const zep::devmgr::DeviceRegistry& registry) {
  // The texts are loaded again for every rebuild, as the script's rebuild() also reads its texts
  // file each time.
  auto rows = zep::devmgr::ReadDeviceRows(registry, zep::devmgr::DeviceRowTexts::Load(files));
  // The sorts work on the same rows one after another, so each starts from the order the previous
  // column left, as in the script.
  for (int column = 0; column < zep::devmgr::kDeviceColumns; ++column) zep::devmgr::SortDeviceRows(rows, column, true);
  return rows.size();
}

// Stops at the first slot without a Type. Column 4 sorts as a number, highest first, and the
// others by their UTF-8 bytes. Prints the row count and the mean seconds per rebuild, which
// python_rebuild() parses in that order.
constexpr const char* kPython = R"(
import configparser, sys, time
dev_ini, texts_file, rebuilds = sys.argv[1], sys.argv[2], int(sys.argv[3])
def rebuild():
    texts = configparser.ConfigParser(interpolation=None, strict=False)
    texts.read(texts_file, encoding='utf-8')
    t = lambda n: texts.get('NORBEL', 'name%03d' % n, fallback='')
    status = {-2: t(37), -1: t(28), 0: t(18), 1: t(19), 2: t(20), 3: t(21), 4: t(22), 5: t(23),
              32: t(24), 33: t(25), 256: t(26), 512: t(27)}
    receive = {0: t(16), 1: t(17), 2: t(29)}
    ini = configparser.ConfigParser(interpolation=None, strict=False)
    ini.read(dev_ini, encoding='utf-8')
    rows = []
    for slot in range(1, 100):
        section = 'Device%02d' % slot
        if not ini.has_option(section, 'Type'):
            break
        s = ini[section]
        kind = int(s.get('Type'))
        if kind >= 99:
            continue
        port = s.get('Port', '') if kind in (0, 1) else s.get('RemoteSharedDirectory', '') if kind in (2, 3) else ''
        rows.append((s.get('DisplayName', ''), status.get(int(s.get('Status', '0')), ''), port,
                     s.get('ModelName', ''), s.get('Priority', '0'), receive.get(int(s.get('Receive', '0')), '')))
    for column in range(6):
        if column == 4:
            rows.sort(key=lambda r: -int(r[4]))
        else:
            rows.sort(key=lambda r: r[column].encode('utf-8'))
    return len(rows)
start = time.perf_counter()
for _ in range(rebuilds):
    n = rebuild()
print(n, (time.perf_counter() - start) / rebuilds)
)";

// Python's rows and its own time per rebuild.
double python_rebuild(const std::string& dev_ini, const std::string& texts, std::size_t* rows) {
  const std::string text =
      zep::bench::run_python(kPython, {dev_ini, texts, std::to_string(kRebuildsPerRound)});
  unsigned long listed = 0;
  double seconds = 0;
  if (std::sscanf(text.c_str(), "%lu %lf", &listed, &seconds) != 2)
    fail("python3 configparser run failed: " + text);
  *rows = listed;
  return seconds;
}

}  // namespace

int main() {
  zep::bench::program_name = "devreg_list_rebuild_bench";
  std::string dir = (fs::temp_directory_path() / "devregbench.XXXXXX").string();
  // mkdtemp() replaces the X's in place, so dir holds the real folder name only after this call.
  if (::mkdtemp(dir.data()) == nullptr) fail("mkdtemp");
  const fs::path root = dir;
  fs::create_directories(root / "bin");
  fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "dist/bin/Dovrik.ini", root / "bin" / "Dovrik.ini");
  const std::string dev_ini = (root / "dev.ini").string();
  // The temporary stream is closed at the end of this statement, so the whole text is in the file
  // before either side reads it.
  std::ofstream(dev_ini, std::ios::binary) << make_dev_ini();
  const zep::devmgr::SettingsFiles files(root / "bin");
  const zep::devmgr::DeviceRegistry registry(dev_ini);

  zep::bench::Turns turns({"ours", "configparser"}, kMostTurns);
  std::size_t our_rows = 0, their_rows = 0;
  while (turns.next()) {
    turns.time(0, [&] {
      for (int i = 0; i < kRebuildsPerRound; ++i) our_rows = rebuild(files, registry);
    });
    // Python reports seconds per rebuild, while our side's turn covers 20; multiplying puts both
    // on the same scale, so 0.05 s becomes 1 s.
    turns.record(1, python_rebuild(dev_ini, (root / "bin" / "Dovrik.ini").string(), &their_rows) * kRebuildsPerRound);
  }
  // Differing row counts would mean the sides did different work, and the ratio would say nothing.
  if (our_rows != kDevices || their_rows != kDevices)
    fail("rows: ours " + std::to_string(our_rows) + ", configparser " + std::to_string(their_rows));
  std::printf("%d rebuilds of %d devices with six sorts a turn:\n", kRebuildsPerRound, kDevices);
  // Turns seconds per turn into milliseconds per rebuild: the factor is 50, so a 0.4 s turn prints
  // as 20 ms.
  turns.print(1000.0 / kRebuildsPerRound, "ms a rebuild");
  zep::bench::result("devreg_list_rebuild", turns.median(0) / turns.median(1), 3);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}

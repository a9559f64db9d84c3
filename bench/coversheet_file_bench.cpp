// The cover-sheet file module against Python's configparser, on a sheet with
// every kind of object at its limit: 23 fields, 10 date frames, 10 free-text
// frames of 40 lines, the comment and the subject, 100 lines, 100 image
// frames and 100 rectangles.
//
// One round writes the sheet and reads it back 200 times in a RAM folder
// (/dev/shm when there is one): the module formats it and replaces the file
// atomically (temporary file, fsync, rename), then reads and parses it; the
// Python side writes the same bytes the same way (checked against the
// module's file) and reads them with configparser. The sides take turns,
// round by round, until either has spent about a minute or seven rounds are
// done; the medians are compared.
//
// Prints the raw figures and "BENCH coversheet_file ratio=<module/python>
// target=0.2": the module's time as a share of Python's; the target is a
// maximum.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/include/zep/cover_sheet_file.h"
#include "bench_support.h"

namespace {

namespace cs = zep::coversheet;
namespace fs = std::filesystem;
using zep::bench::fail;

constexpr int kRepeats = 200;
constexpr int kMaxRounds = 7;
constexpr double kSideBudgetSeconds = 60;
constexpr double kTargetRatio = 0.2;

// A new frame at the end of the sheet's objects, made in place.
cs::TextFrame& add_frame(cs::CoverSheet& sheet, cs::FrameKind kind, int field, float top) {
  auto& f = std::get<cs::TextFrame>(sheet.objects.emplace_back(std::in_place_type<cs::TextFrame>));
  f.kind = kind;
  f.field = field;
  f.top = top;
  f.left = 40;
  f.width = 700.5f;
  f.height = 60;
  f.alignment = field % 3;
  f.font = {"ＭＳ Ｐゴシック", 14.25f, field % 2 == 0, true, false, field % 5 == 0};
  return f;
}

cs::CoverSheet sheet_at_limits() {
  cs::CoverSheet sheet;
  sheet.paper_digit = 1;
  sheet.page_length = 2780;
  sheet.background = "/srv/zep/settings/background.bmp";
  add_frame(sheet, cs::FrameKind::Comment, 0, 10);
  add_frame(sheet, cs::FrameKind::Subject, 0, 20);
  for (int n = 0; n < cs::kSenderFields; ++n) add_frame(sheet, cs::FrameKind::Sender, n, 100 + n);
  for (int n = 0; n < cs::kRecipientFields; ++n) add_frame(sheet, cs::FrameKind::Recipient, n, 300 + n);
  for (int n = 0; n < cs::kMaxDateFrames; ++n) {
    cs::TextFrame& d = add_frame(sheet, cs::FrameKind::Date, 0, 500 + n);
    d.date_number = 1;
    d.date_parts = {{"令和", "年", "月", "日"}, {"yy", "m", "d"}, "2019/5/1"};
  }
  for (int n = 0; n < cs::kMaxFreeTextFrames; ++n) {
    cs::TextFrame& t = add_frame(sheet, cs::FrameKind::FreeText, 0, 700 + n);
    for (int j = 0; j < 40; ++j)
      t.lines.push_back("Free text " + std::to_string(n) + ", line " + std::to_string(j) +
                        ": the quick brown fox jumps over the lazy dog");
  }
  for (int n = 0; n < cs::kMaxLines; ++n)
    sheet.objects.emplace_back(std::in_place_type<cs::RuledLine>, 10.0f + n, 1000.5f + n, 1700.0f,
                               1000.5f + n, 4.0f, 1);
  for (int n = 0; n < cs::kMaxImages; ++n)
    sheet.objects.emplace_back(std::in_place_type<cs::ImageFrame>, 1200.0f + n, 30.0f, 320.0f, 240.0f,
                               "/srv/zep/settings/pictures/logo" + std::to_string(n) + ".bmp");
  for (int n = 0; n < cs::kMaxRectangles; ++n)
    sheet.objects.emplace_back(std::in_place_type<cs::Rectangle>, 1500.0f + n, 60.0f, 200.25f, 900.0f, 4,
                               4.0f, 1, 1);
  return sheet;
}

constexpr const char* kPythonSide = R"(
import configparser, os, sys, time
reference_path, folder, repeats = sys.argv[1], sys.argv[2], int(sys.argv[3])
reference = open(reference_path, 'rb').read()
def load(path):
    parser = configparser.RawConfigParser(strict=False, interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding='utf-8')
    return parser
def text_of(parser):
    return '\n'.join('[%s]\n' % name + ''.join('%s=%s\n' % item for item in parser.items(name))
                     for name in parser.sections()).encode('utf-8')
def write(path, data):
    temporary = path + '.tmp'
    with open(temporary, 'wb') as out:
        out.write(data)
        out.flush()
        os.fsync(out.fileno())
    os.rename(temporary, path)
sheet = load(reference_path)
if text_of(sheet) != reference:
    sys.exit('python writes other bytes')
target = os.path.join(folder, 'python.kqt')
start = time.perf_counter()
for _ in range(repeats):
    write(target, text_of(sheet))
    sheet = load(target)
print(time.perf_counter() - start)
)";

double module_round(const fs::path& target, const cs::CoverSheet& sheet) {
  const auto start = zep::bench::Clock::now();
  for (int i = 0; i < kRepeats; ++i) {
    if (cs::write_cover_sheet(target, sheet) != cs::WriteError::kNone) fail("module write failed");
    const std::optional<cs::CoverSheet> back = cs::read_cover_sheet(target);
    if (!back || back->objects.size() != sheet.objects.size()) fail("module read failed");
  }
  return zep::bench::seconds_since(start);
}

}  // namespace

int main() {
  zep::bench::program_name = "coversheet_file_bench";
  const fs::path ram = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string pattern = (ram / "zepsheetbench.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a folder in " + ram.string());
  const fs::path folder = pattern;
  const cs::CoverSheet sheet = sheet_at_limits();
  const fs::path reference = folder / "reference.kqt";
  if (cs::write_cover_sheet(reference, sheet) != cs::WriteError::kNone) fail("cannot write the sheet");
  std::printf("sheet: %zu objects, %ju bytes, %d writes and reads a round, in %s\n", sheet.objects.size(),
              static_cast<uintmax_t>(fs::file_size(reference)), kRepeats, folder.c_str());
  std::vector<double> module_times;
  std::vector<double> python_times;
  double module_total = 0;
  double python_total = 0;
  for (int round = 0; round < kMaxRounds && module_total < kSideBudgetSeconds &&
                      python_total < kSideBudgetSeconds;
       ++round) {
    const double m = module_round(folder / "module.kqt", sheet);
    const double p = std::stod(zep::bench::run_python(
        kPythonSide, {reference.string(), folder.string(), std::to_string(kRepeats)}));
    module_times.push_back(m);
    python_times.push_back(p);
    module_total += m;
    python_total += p;
    std::printf("round %d: module %.3f s, python %.3f s\n", round + 1, m, p);
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  const double module_median = zep::bench::median(module_times);
  const double python_median = zep::bench::median(python_times);
  std::printf("median: module %.3f s (%.2f ms a write and read), python %.3f s\n", module_median,
              module_median * 1000 / kRepeats, python_median);
  std::printf("BENCH coversheet_file ratio=%.3f target=%.1f\n", module_median / python_median,
              kTargetRatio);
  return 0;
}

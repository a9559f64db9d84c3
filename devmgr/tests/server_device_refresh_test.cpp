// The refresh of devices borrowed from serving PCs, as a table: each serving
// PC is a folder under the network root (its hidden share FAX1$ holding its
// dev.ini), named by its address so that the resolver finds it on loopback.
// Also the inspection copies of a device that has gone: their modes never
// exceed dev.ini's, whatever an earlier copy left.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "devmgr_fixture.h"
#include "zep/devmgr/server_device_refresh.h"

namespace {

namespace fs = std::filesystem;
using namespace zep::devmgr;

// Filled by debug_log and searched by logged(). It outlives a single test case, so a test that
// reads it has to clear it first.
std::vector<std::string> g_log;

// Stores one entry as tag|code|text. The data must be a NUL-terminated string, because the length
// argument is ignored here.
int32_t debug_log(int32_t, const char* tag, int32_t code, const void* data, uint32_t) {
  g_log.push_back(std::string(tag) + "|" + std::to_string(code) + "|" + static_cast<const char*>(data));
  return 0;
}

// Sets just the debug_log export, which is enough for these tests to watch what the refresh writes
// to the log.
FaxCoreBinding logging_core() {
  QuorrelExports exports;
  exports.debug_log = &debug_log;
  FaxCoreBinding binding;
  binding.UseExports(exports);
  return binding;
}

bool logged(const std::string& text) {
  for (const std::string& line : g_log)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// A serving PC at 127.0.0.2 with one directly connected and one
// network-direct device.
const std::string kServerIni =
    "[Configuration]\nVersion=2.1\nSharedAccountPass=secret\n"
    "[Device01]\nType=0\nModelName=Local M\nPort=COM1\nPaperSize=8\nResolution=3\nReceive=1\nStatus=0\n"
    "[Device02]\nType=1\nModelName=Net M\nPort=192.0.2.7\nPaperSize=24\nResolution=5\nReceive=0\nStatus=32\n";

// One row: the serving PC's dev.ini, the borrowed device as it stood before, and what the refresh
// must make of it. The test leaves paper_size unset beforehand, so 0 is expected both where no
// device is matched and where the matched section has no PaperSize.
struct RefreshCase {
  const char* name;
  std::string server_ini;  // "" : the serving PC's share is not there
  int32_t type;
  std::string remote;
  std::string pass;
  std::string model;
  std::string port;
  int32_t receive_before;
  int result;
  int32_t status;
  int32_t receive_after;
  uint32_t paper_size;
  bool login_logged;
};

void PrintTo(const RefreshCase& c, std::ostream* out) { *out << c.name; }

class Refresh : public ::testing::TestWithParam<RefreshCase> {};

TEST_P(Refresh, TheDeviceFollowsItsServingPc) {
  const RefreshCase& c = GetParam();
  zep::testing::DevmgrRoot root;
  // The local side of the comparison: version 2.1 and no device sections. A serving PC with
  // Version=3.0 is therefore refused with -10, even though its device matches.
  root.write_dev_ini("[Configuration]\nVersion=2.1\n");
  ::setenv("ZEP_NETWORK_ROOT", (root.path() / "net").c_str(), 1);
  // The record names the share FAX1 while the file lies under FAX1$, so a row passes only if the
  // refresh goes to the hidden share. An empty server_ini writes nothing, which is what makes the
  // share unreachable.
  if (!c.server_ini.empty()) root.root().write("net/127.0.0.2/FAX1$/dev.ini", c.server_ini);
  // Entries from an earlier row would otherwise satisfy or spoil the log checks below.
  g_log.clear();
  DeviceRecord record;
  record.type = c.type;
  record.remote_shared_directory = c.remote;
  record.remote_shared_directory_pass = c.pass;
  record.model_name = c.model;
  record.port = c.port;
  record.receive = c.receive_before;
  // A value that none of the serving PCs sends. The row without a remote folder still expects 77,
  // which proves the refresh returned before touching the status; the other rows expect it
  // replaced.
  record.status = 77;
  const SettingsFiles files = root.files();
  EXPECT_EQ(RefreshServerDevice(record, files, logging_core()), c.result);
  EXPECT_EQ(record.status, c.status);
  EXPECT_EQ(record.receive, c.receive_after);
  EXPECT_EQ(record.paper_size, c.paper_size);
  // Only the unreachable share expects the login entry. Where dev.ini can be read directly no
  // login is started, and a row without a server name or folder ends earlier.
  EXPECT_EQ(logged("ログイン　スタート"), c.login_logged);
  EXPECT_FALSE(logged("secret"));
  // The temporary copy never stays.
  EXPECT_FALSE(fs::exists(root.path() / "faxdata" / "temp_dev"));
  ::unsetenv("ZEP_NETWORK_ROOT");
}

// Record type 2 is matched with the server's Type=0 section and type 3 with Type=1. For type 3,
// receive 2 becomes 1 while 0 stays 0; for type 2, 0 becomes 2 even where the server has no
// Receive key. A missing device gives -99 and a differing password or version -10, both with
// status -2.
INSTANTIATE_TEST_SUITE_P(
    ServingPcs, Refresh,
    ::testing::Values(
        RefreshCase{"local_device_found", kServerIni, 2, "\\\\127.0.0.2\\FAX1", "secret", "Local M", "COM1", 0, 0, 0, 2,
                    8, false},
        RefreshCase{"network_device_found", kServerIni, 3, "\\\\127.0.0.2\\FAX1", "secret", "Net M", "192.0.2.7", 2, 0,
                    32, 1, 24, false},
        RefreshCase{"receive_zero_keeps_off", kServerIni, 3, "\\\\127.0.0.2\\FAX1", "secret", "Net M", "192.0.2.7", 0,
                    0, 32, 0, 24, false},
        RefreshCase{"other_port_is_gone", kServerIni, 3, "\\\\127.0.0.2\\FAX1", "secret", "Net M", "192.0.2.8", 0, -99,
                    -2, 0, 0, false},
        RefreshCase{"password_differs", kServerIni, 2, "\\\\127.0.0.2\\FAX1", "old", "Local M", "COM1", 0, -10, -2, 0,
                    0, false},
        RefreshCase{"empty_server_password_compares_versions_only",
                    "[Configuration]\nVersion=2.1\n[Device01]\nType=0\nModelName=Local M\nPort=COM1\nStatus=1\n", 2,
                    "\\\\127.0.0.2\\FAX1", "anything", "Local M", "COM1", 0, 0, 1, 2, 0, false},
        RefreshCase{"version_differs", "[Configuration]\nVersion=3.0\n[Device01]\nType=0\nModelName=Local M\nPort=COM1\n",
                    2, "\\\\127.0.0.2\\FAX1", "", "Local M", "COM1", 0, -10, -2, 0, 0, false},
        RefreshCase{"share_unreachable", "", 2, "\\\\127.0.0.2\\FAX1", "secret", "Local M", "COM1", 0, -3, 2, 0, 0,
                    true},
        RefreshCase{"no_server_name", kServerIni, 2, "\\\\\\FAX1", "secret", "Local M", "COM1", 0, -2, 2, 0, 0, false},
        RefreshCase{"no_remote_folder", kServerIni, 2, "", "secret", "Local M", "COM1", 0, -1, 77, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The mask drops the file type bits, so the result compares directly with 0600. The zeroed struct
// makes a failed stat yield 0, which fails that comparison too.
mode_t mode_of(const fs::path& file) {
  struct stat status {};
  ::stat(file.c_str(), &status);
  return status.st_mode & 07777;
}

TEST(RefreshCopies, AGoneDeviceLeavesCopiesNoWiderThanDevIni) {
  zep::testing::DevmgrRoot root;
  root.write_dev_ini("[Configuration]\nVersion=2.1\n");
  const fs::path faxdata = root.path() / "faxdata";
  // Fixes the upper limit explicitly, so the expected 0600 does not depend on the umask of the
  // test run.
  fs::permissions(faxdata / "dev.ini", fs::perms::owner_read | fs::perms::owner_write);
  // Copies an earlier run left open to everyone.
  root.root().write("faxdata/dev.iniLocal", "old");
  // The copy's name carries the server address. Both copies must exist beforehand with wide modes,
  // because truncating and rewriting an existing file keeps its old mode; a refresh that only set
  // the mode on creation would fail here.
  root.root().write("faxdata/temp_dev127.0.0.2", "old");
  fs::permissions(faxdata / "dev.iniLocal", fs::perms::all);
  fs::permissions(faxdata / "temp_dev127.0.0.2", fs::perms::all);
  ::setenv("ZEP_NETWORK_ROOT", (root.path() / "net").c_str(), 1);
  root.root().write("net/127.0.0.2/FAX1$/dev.ini", kServerIni);
  DeviceRecord record;
  record.type = 2;
  record.remote_shared_directory = "\\\\127.0.0.2\\FAX1";
  record.remote_shared_directory_pass = "secret";
  // No section of kServerIni has this model, while version and password agree, so the refresh gets
  // as far as the device search and ends with kServerDeviceGone.
  record.model_name = "Gone";
  const SettingsFiles files = root.files();
  ASSERT_EQ(RefreshServerDevice(record, files, logging_core()), kServerDeviceGone);
  // The old text must be gone as well: dev.iniLocal holds this PC's dev.ini, and the file with the
  // address in its name holds the serving PC's.
  EXPECT_EQ(root.read("faxdata/dev.iniLocal"), "[Configuration]\nVersion=2.1\n");
  EXPECT_EQ(root.read("faxdata/temp_dev127.0.0.2"), kServerIni);
  EXPECT_EQ(mode_of(faxdata / "dev.iniLocal"), 0600u);
  EXPECT_EQ(mode_of(faxdata / "temp_dev127.0.0.2"), 0600u);
  ::unsetenv("ZEP_NETWORK_ROOT");
}

}  // namespace

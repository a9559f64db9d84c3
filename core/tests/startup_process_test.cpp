// Quorrel.so loaded by real processes: one Quorrel.ini gives one shared block
// that every process reads through QuorrelUtyGetCfg, a second object prefix
// gives a second block, the Quorrel.ini lookup order, the attach count, the
// PDF writer binding, and a block that cannot be made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "child_process.h"
#include "core_fixture.h"
#include "zep/kernel_objects.h"
#include "zep/quorrel.h"
#include "zep/registry.h"

namespace {

namespace fs = std::filesystem;
using zep::registry::Root;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;

constexpr const char* kSubkey = "SOFTWARE\\Test\\Fax";

// One process with the library loaded; its report as key -> value.
struct Probe {
  ChildProcess child;
  std::map<std::string, std::string> report;

  const std::string& operator[](const std::string& key) { return report[key]; }
};

// Starts the probe and reads its report up to "ready". The probe keeps the
// library loaded until finish().
std::unique_ptr<Probe> load(const std::string& library, const fs::path& current_folder,
                            const std::string& prefix) {
  ::setenv("QUORREL_PROBE_PREFIX", prefix.c_str(), 1);
  auto probe = std::make_unique<Probe>(Probe{
      ChildProcess({zep::testing::helper_path("quorrel_probe"), library, current_folder.string()},
                   ChildOptions{.pipe_stdin = true, .pipe_stdout = true}),
      {}});
  while (auto line = probe->child.read_line()) {
    if (*line == "ready") return probe;
    const auto blank = line->find(' ');
    probe->report[line->substr(0, blank)] = blank == std::string::npos ? "" : line->substr(blank + 1);
  }
  ADD_FAILURE() << "the probe did not get ready after " << probe->report.size() << " lines";
  return probe;
}

std::string ini(const std::string& subkey, const std::string& prefix, int device_max,
                const std::string& extra = "") {
  std::ostringstream text;
  text << "[initialization]\nsubkey=" << subkey << "\n[Setting]\n";
  if (!prefix.empty()) text << "OEM Object Prefix=" << prefix << "\n";
  text << "Debug=0\n[DB Configuration]\nDeviceMax=" << device_max << "\n" << extra;
  return text.str();
}

class QuorrelProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(zep::testing::point_registry_at(root_, kSubkey));
  }

  int32_t attach_count(const std::string& prefix) {
    zep::SharedMemory block = zep::SharedMemory::open(prefix + " QUORREL Share Memory");
    if (!block.valid()) return -1;
    EXPECT_EQ(block.size(), zep::quorrel::kShareMemorySize);
    return static_cast<const QUORREL_SHAREMEM*>(block.data())->attach_count;
  }

  zep::testing::TempRoot root_;
};

TEST_F(QuorrelProcesses, OneIniOneBlockForEveryProcess) {
  // The PDF writer stand-in lies in the Directory Path.
  ASSERT_TRUE(zep::registry::set_text(Root::LocalMachine, kSubkey, "Directory Path", ZEP_TEST_LIB_DIR));
  root_.write("first/Quorrel.ini", ini(kSubkey, "Probe", 7));
  // The second process's own Quorrel.ini differs, but its prefix is the same:
  // it uses what the first one read.
  root_.write("second/Quorrel.ini", ini(kSubkey, "Probe", 9));

  auto first = load(zep::testing::built_quorrel_library(), root_ / "first", "Probe");
  EXPECT_EQ((*first)["result"], "0");
  EXPECT_EQ((*first)["DeviceMax"], "7");
  EXPECT_EQ((*first)["RoutingTableMax"], "3");
  EXPECT_EQ((*first)["subkey"], kSubkey);
  EXPECT_EQ((*first)["DirectoryPath"], ZEP_TEST_LIB_DIR);
  EXPECT_EQ((*first)["null"], "-8");
  EXPECT_EQ((*first)["attach"], "1");

  auto second = load(zep::testing::built_quorrel_library(), root_ / "second", "Probe");
  EXPECT_EQ((*second)["result"], "0");
  // Everything the second one sees is the first one's, the attach count aside.
  auto expected = first->report;
  expected["attach"] = "2";
  EXPECT_EQ(second->report, expected);
  EXPECT_EQ(attach_count("Probe"), 2);

  // The binding handed the PDF writer its folder.
  std::ifstream teskel(root_ / "teskel_path.txt");
  std::string teskel_folder;
  std::getline(teskel, teskel_folder);
  EXPECT_EQ(teskel_folder, ZEP_TEST_LIB_DIR);

  const auto first_end = first->child.finish();
  EXPECT_EQ(first_end.exit_code, 0);
  EXPECT_EQ(first_end.output, "closed\n");
  EXPECT_EQ(attach_count("Probe"), 1);
  EXPECT_EQ(second->child.finish().exit_code, 0);
}

TEST_F(QuorrelProcesses, SecondPrefixGivesSecondBlock) {
  root_.write("first/Quorrel.ini", ini(kSubkey, "Probe", 7));
  root_.write("second/Quorrel.ini", ini(kSubkey, "Other Probe", 9));
  auto first = load(zep::testing::built_quorrel_library(), root_ / "first", "Probe");
  auto second = load(zep::testing::built_quorrel_library(), root_ / "second", "Other Probe");
  EXPECT_EQ((*first)["DeviceMax"], "7");
  EXPECT_EQ((*second)["DeviceMax"], "9");
  EXPECT_EQ((*first)["attach"], "1");
  EXPECT_EQ((*second)["attach"], "1");
  EXPECT_EQ(first->child.finish().exit_code, 0);
  EXPECT_EQ(second->child.finish().exit_code, 0);
}

TEST_F(QuorrelProcesses, IniLookupOrder) {
  // A copy of the library in the suite's bin folder, with its own Quorrel.ini.
  fs::copy_file(zep::testing::built_quorrel_library(), root_ / "bin" / "Quorrel.so");
  const std::string beside = (root_ / "bin" / "Quorrel.so").string();
  // The registry key exists without "Directory Path": the Quorrel.ini section
  // named like the subkey supplies it.
  root_.write("bin/Quorrel.ini",
              ini(kSubkey, "Probe", 5, "[" + std::string(kSubkey) + "]\nDirectory Path=/from/ini\n"));
  struct Case {
    const char* name;
    const char* current_ini;  // nullptr: none in the current folder
    const char* device_max;
    const char* directory_path;
  };
  const std::string named = ini(kSubkey, "Probe", 3);
  const std::string unnamed = ini("", "Probe", 4);
  const Case cases[] = {
      {"current folder names a subkey", named.c_str(), "3", nullptr},
      {"current folder without a subkey is ignored", unnamed.c_str(), "5", "/from/ini"},
      {"no Quorrel.ini in the current folder", nullptr, "5", "/from/ini"},
  };
  int folder = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path current = root_ / ("cwd" + std::to_string(folder++));
    fs::create_directories(current);
    if (c.current_ini) root_.write(current.filename().string() + "/Quorrel.ini", c.current_ini);
    auto probe = load(beside, current, "Probe");
    EXPECT_EQ((*probe)["result"], "0");
    EXPECT_EQ((*probe)["DeviceMax"], c.device_max);
    if (c.directory_path) {
      EXPECT_EQ((*probe)["DirectoryPath"], c.directory_path);
    }
    // Each probe ends before the next, so each one creates the block anew.
    EXPECT_EQ(probe->child.finish().exit_code, 0);
  }
}

TEST_F(QuorrelProcesses, StartUpLinesFollowTheDebugMask) {
  struct Case {
    const char* debug;  // nullptr: the key is missing (default 0xffffff)
    bool load_lines;    // category 0x100, mask bit 0x1
    bool trace_lines;   // category 0x400, mask bit 0x4
  };
  const Case cases[] = {{nullptr, true, true}, {"0x4", false, true}, {"1", true, false}, {"0", false, false}};
  int folder = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug ? c.debug : "default");
    const std::string name = "cwd" + std::to_string(folder++);
    const fs::path log_folder = root_ / ("log-" + name);
    ASSERT_TRUE(zep::registry::set_text(Root::LocalMachine, kSubkey, "Debug Log Path", log_folder.string()));
    std::string text = "[initialization]\nsubkey=" + std::string(kSubkey) + "\n[Setting]\nOEM Object Prefix=Probe\n";
    if (c.debug) text += "Debug=" + std::string(c.debug) + "\n";
    root_.write(name + "/Quorrel.ini", text);
    auto probe = load(zep::testing::built_quorrel_library(), root_ / name, "Probe");
    EXPECT_EQ((*probe)["result"], "0");
    EXPECT_EQ(probe->child.finish().exit_code, 0);

    std::ifstream in(log_folder / "Quorrel.log", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(log.find("Quorrel DllMain(DLL_PROCESS_ATTACH) OK") != std::string::npos, c.load_lines);
    EXPECT_EQ(log.find("Quorrel DllMain(DLL_PROCESS_DETACH) OK") != std::string::npos, c.load_lines);
    EXPECT_EQ(log.find("QuorrelInit subkey           =  " + std::string(kSubkey) + "\r\n") != std::string::npos,
              c.trace_lines);
    EXPECT_EQ(log.find("QUORREL_CFGINFO DeviceMax       =  1\r\n") != std::string::npos, c.trace_lines);
  }
}

TEST_F(QuorrelProcesses, EveryExportAnswersMinusOneWithoutTheBlock) {
  // A world-writable namespace folder is refused, so no named object can be made.
  const fs::path open_folder = root_ / "open-ipc";
  fs::create_directories(open_folder);
  fs::permissions(open_folder, fs::perms::all, fs::perm_options::replace);
  const std::string saved = std::getenv("ZEP_IPC_NAMESPACE");
  ::setenv("ZEP_IPC_NAMESPACE", open_folder.c_str(), 1);
  root_.write("cwd/Quorrel.ini", ini(kSubkey, "Probe", 7));
  auto probe = load(zep::testing::built_quorrel_library(), root_ / "cwd", "Probe");
  ::setenv("ZEP_IPC_NAMESPACE", saved.c_str(), 1);
  EXPECT_EQ((*probe)["result"], "-1");
  EXPECT_EQ((*probe)["null"], "-1");
  EXPECT_EQ((*probe)["DeviceMax"], "0");
  EXPECT_EQ(probe->child.finish().exit_code, 0);
}

// An engine owner that unloads the core without stopping its engine first:
// the unload's own stop ends the engine's threads, and the process ends
// cleanly instead of aborting on threads still running.
TEST_F(QuorrelProcesses, AnEngineOwnerThatUnloadsTheCoreEndsItsEngineAndExitsCleanly) {
  root_.write("work/Quorrel.ini", ini(kSubkey, "ProbeEngine", 4));
  zep::quorrel_schema::create_database(zep::testing::quorrel_database_file(root_));
  ::setenv("QUORREL_PROBE_ENGINE", "1", 1);
  auto probe = load(zep::testing::built_quorrel_library(), root_ / "work", "ProbeEngine");
  ::unsetenv("QUORREL_PROBE_ENGINE");
  ASSERT_EQ((*probe)["engine"], "0");
  const zep::testing::ChildResult end = probe->child.finish();
  EXPECT_EQ(end.output, "closed\n");
  EXPECT_EQ(end.exit_code, 0);
}

}  // namespace

// Corrin.so as its host loads it, in a child process standing in for the
// scheduler: the fax core bound at load from the Directory Path of the
// BravCtrl.cfg beside Corrin.so, every export answering -1 when the core
// lacks an entry point, and Corrin.Log in the Debug Log Path, or in the
// temporary folder when there is none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "corrin_root.h"

namespace {

using zep::testing::CorrinRoot;
using zep::testing::ring_lines;

using Host = zep::testing::CorrinHost;

TEST(LibraryLoad, CoreWithoutDeviceGetInfoMakesEveryExportFail) {
  CorrinRoot root(CorrinRoot::standin_core_without_device_info());
  Host host(root.corrin());
  ASSERT_EQ(host.first_line(), "ready");
  for (const char* command : {"start 1000", "startex 1000 2000", "start35 1000 2000", "end", "delete PC1"})
    EXPECT_EQ(host.ask(command), "result -1") << command;
  const auto lines = ring_lines(root.log());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "-1|<< CorrinEnd End"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "0|>> CorrinStart Start(sync_time=1000ms)"), lines.end());
}

TEST(LibraryLoad, EndWithoutAStartSucceedsWithABoundCore) {
  for (const auto& core : {CorrinRoot::standin_core(), CorrinRoot::real_core()}) {
    CorrinRoot root(core);
    Host host(root.corrin());
    ASSERT_EQ(host.first_line(), "ready") << core;
    EXPECT_EQ(host.ask("end"), "result 0") << core;
    const auto lines = ring_lines(root.log());
    ASSERT_GE(lines.size(), 5u) << core;
    EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end()),
              (std::vector<std::string>{"0|>> CorrinEnd Start", "0|>>> CorrinClose Start",
                                        "0|[CorrinClose] 同期制御ｽﾚｯﾄﾞが存在していません。", "0|<<< CorrinClose End",
                                        "0|<< CorrinEnd End"}))
        << core;
  }
}

TEST(LibraryLoad, WithoutADebugLogPathTheLogGoesToTheTemporaryFolder) {
  CorrinRoot root(CorrinRoot::standin_core(), /*with_log_path=*/false);
  const auto temp = root.root() / "tmp";
  std::filesystem::create_directories(temp);
  ::setenv("TMPDIR", temp.c_str(), 1);
  {
    Host host(root.corrin());
    ::unsetenv("TMPDIR");
    ASSERT_EQ(host.first_line(), "ready");
    EXPECT_EQ(host.ask("end"), "result 0");
  }
  const auto lines = ring_lines(zep::testing::read_file_bytes(temp / "Corrin.Log"));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "0|<< CorrinEnd End"), lines.end());
  EXPECT_FALSE(std::filesystem::exists("/Corrin.Log"));
}

}  // namespace

// The Debian backend's answers that need no Samba: a caller without root is
// refused with the access-denied code before any tool runs, as adding a user
// needed an administrator.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "child_process.h"
#include "zep/server_mode/server_backend.h"

namespace zep::server_mode {
namespace {

TEST(DebianServerBackendRights, AccountWithoutRootIsAccessDenied) {
  zep::testing::ChildOptions options{.pipe_stdout = true};
  // Root's test runs the probe as "nobody"; another user's runs it as is.
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    options.as_user = nobody->pw_uid;
    options.as_group = nobody->pw_gid;
  }
  zep::testing::ChildProcess probe({std::string(ZEP_TEST_BIN_DIR) + "/server_backend_probe", "ZEPPROBE1"}, options);
  zep::testing::ChildResult result = probe.finish();
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output, std::to_string(kNetAccessDenied) + "\n");
  EXPECT_EQ(::getpwnam("ZEPPROBE1"), nullptr);
}

}  // namespace
}  // namespace zep::server_mode

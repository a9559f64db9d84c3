// The uninstall's undoing of server mode against a recording backend, as a
// table: what is removed in which order, and what ServerService records.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "devmgr_fixture.h"
#include "zep/devmgr/uninstall_cleanup.h"
#include "zep/profile.h"
#include "zep/server_mode/recording_server_backend.h"

namespace {

using namespace zep::devmgr;

struct UndoCase {
  const char* name;
  std::string configuration;
  std::map<std::string, std::vector<int>> results;
  std::vector<std::string> calls;
  std::string server_service;
};

void PrintTo(const UndoCase& c, std::ostream* out) { *out << c.name; }

class Undo : public ::testing::TestWithParam<UndoCase> {};

TEST_P(Undo, ServerModeIsUndone) {
  const UndoCase& c = GetParam();
  zep::testing::DevmgrRoot root;
  root.write_dev_ini("[Configuration]\n" + c.configuration);
  zep::server_mode::RecordingServerBackend backend;
  backend.results = c.results;
  RemoveAllSharedDir(root.files(), backend);
  // The Fax Data Path as "<data>".
  const std::string data = (root.path() / "faxdata").string();
  std::vector<std::string> calls;
  for (std::string call : backend.calls) {
    const std::size_t at = call.find(data);
    if (at != std::string::npos) call.replace(at, data.size(), "<data>");
    calls.push_back(call);
  }
  EXPECT_EQ(calls, c.calls);
  EXPECT_EQ(zep::profile::get_string(root.dev_ini(), "Configuration", "ServerService", "<none>"), c.server_service);
}

INSTANTIATE_TEST_SUITE_P(
    Setups, Undo,
    ::testing::Values(
        UndoCase{"not_serving", "SharedAccount=FAX1\n", {}, {}, "<none>"},
        UndoCase{"serving_with_guest",
                 "ServerService=0\nSharedAccount=FAX1\n",
                 {},
                 {"disable_guest FAX1$", "revoke <data> user:FAX1", "revoke <data> user:nobody", "delete_share FAX1$", "delete_account FAX1"},
                 "1"},
        UndoCase{"serving_without_guest_share_gone",
                 "ServerService=0\nSharedAccount=FAX1\nGuestDefault=0\n",
                 {{"delete_share", {2310}}},
                 {"revoke <data> user:FAX1", "delete_share FAX1$", "delete_account FAX1"},
                 "1"},
        UndoCase{"account_stays",
                 "ServerService=0\nSharedAccount=FAX1\nGuestDefault=0\n",
                 {{"delete_account", {2221}}},
                 {"revoke <data> user:FAX1", "delete_share FAX1$", "delete_account FAX1"},
                 "0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Applying the server settings against the recording backend: every switch
// of role (off/on, on with another account), every failure of every step,
// and what each leaves in dev.ini, Norbel.cfg, on screen and in the backend's
// call list (the undo included).
#include "zep/server_mode/server_mode.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_root.h"
#include "zep/profile.h"
#include "zep/server_mode/recording_server_backend.h"

namespace zep::server_mode {
namespace {

// Shows and questions as lines: "show:<text>", "ask-yes:<text>" (Yes is the
// default button), "ask-no:<text>".
class ScriptedUi : public ServerModeUi {
 public:
  // One entry is taken from the front for each question, in the order asked: {true, false} says
  // Yes to the first question and No to the second.
  std::deque<bool> answers;
  // Fixed for the whole apply. When true, a finished switch on or off ends with a restart text, as
  // in the two journal cases of the table.
  bool journal_open = false;
  // Messages and questions share one list, so a test also checks the order between the two kinds.
  std::vector<std::string> seen;

  void show_message(const std::string& text) override { seen.push_back("show:" + text); }
  bool ask_yes_no(const std::string& text, bool default_yes) override {
    // The prefix records which button is the default, so a question whose default changes fails
    // the comparison even when its text is the same.
    seen.push_back((default_yes ? "ask-yes:" : "ask-no:") + text);
    // An unforeseen question gets its default button's answer. It is in the list by now, so the
    // comparison of the texts still reports it.
    if (answers.empty()) return default_yes;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool journal_window_open() override { return journal_open; }
};

// Stands in for the text table: text(246) gives "T246". The expected lines then show which numbers
// were used and how they were joined, whatever the real wording is.
std::string text(int number) { return "T" + std::to_string(number); }

using Keys = std::map<std::string, std::string>;

// ServerService "0" means on and "1" off. GuestDefault "1" is what makes leaving end with
// disable_guest, and the mail server's old value lets a case see whether an edit was saved.
const Keys kServingFax1 = {{"ServerService", "0"}, {"SharedAccount", "FAX1"}, {"SharedAccountPass", "PW1"},
                           {"GuestDefault", "1"}, {"IFaxReceivePOPServer", "old.example"}};
// The account is a parameter because the abandoned setups start from FAX7, so that the helper's
// FAX1 is a switch to another account. No mail server is stored here.
Keys kServingFax1NoGuestAs(const std::string& account) {
  return {{"ServerService", "0"}, {"SharedAccount", account}, {"SharedAccountPass", "PW1"}, {"GuestDefault", "0"}};
}
// Filled at program start in the order of definition. The case tables below copy from these lists,
// so each list must stay above the table that uses it.
const Keys kServingFax1NoGuest = kServingFax1NoGuestAs("FAX1");

// Leaves shared_account_pass alone. From an empty dev.ini the field stays empty and Default_PS is
// what the account gets; with Default_PS empty too, the setup fails before any backend call.
void turn_on_fax1(ServerSettingsRecord& r) {
  r.server_service = kServerServiceOn;
  r.shared_account = "FAX1";
}
// Only the role changes. The record still names the account, share password and Guest setting that
// were read from dev.ini.
void turn_off(ServerSettingsRecord& r) { r.server_service = kServerServiceOff; }

// One question made of six texts: 260 to 264 on a line each, then a blank line and 265. No is the
// default button, so guests stay out unless the user chooses otherwise.
const std::string kGuestQuestion = "ask-no:T260\nT261\nT262\nT263\nT264\n\nT265";

// The table names its fields, and C++ wants such initialisers in the order of declaration, so
// moving a field here means moving it in the cases too. A field that a case leaves out keeps the
// default given here.
struct ApplyCase {
  const char* name;
  Keys before;  // dev.ini [Configuration] before the apply
  // Runs on the record just read back from dev.ini, so a field it does not touch keeps its stored
  // value.
  std::function<void(ServerSettingsRecord&)> change;
  // Codes by backend step, used call by call: {"add_share", {2118, 0}} refuses the first add_share
  // and lets the second one through. A step that is not listed succeeds.
  std::map<std::string, std::vector<int>> results = {};
  std::deque<bool> answers = {};
  // An empty name stands for a Guest account or a users group that cannot be found. The setup
  // notices this only after the share is made, so the undo has to remove both account and share.
  std::string guest_name = "nobody";
  std::string users_name = "users";
  // What the backend reports of the new share. True leads to the Guest question; false skips it
  // and goes straight to the folder right for Guest.
  bool guest_disabled = true;
  bool journal_open = false;
  // Goes into Norbel.cfg before the apply and counts only while the record's own password is
  // empty.
  std::string default_ps = "DFLT";
  int result = kApplyDone;
  // Compared as a whole: an extra, missing or misplaced call fails the case, and an empty list
  // means that the backend must not be called.
  std::vector<std::string> calls = {};  // "%F" stands for the Fax Data Path
  std::vector<std::string> seen = {};
  // Only the keys listed here are compared, so a case names just the ones it is about.
  Keys after = {};              // dev.ini [Configuration] after the apply
  std::string connection = "";  // Norbel.cfg "Connection Type"; empty: not written
};

// Failures name the case, not its bytes.
void PrintTo(const ApplyCase& c, std::ostream* out) { *out << c.name; }

// What a successful setup of FAX1 calls after the share is made.
std::vector<std::string> fax1_made(std::vector<std::string> guest_part) {
  // The state of Guest can be asked only once the share exists, and the account and the users
  // group get their folder rights last. A setup that fails at the Guest step therefore has no
  // rights to revoke.
  std::vector<std::string> calls{"add_account FAX1", "add_share FAX1$ %F", "is_guest_disabled FAX1$"};
  // Empty when Guest is refused. A Guest already let in adds only "grant %F user:nobody"; a Yes
  // puts "enable_guest FAX1$" before that.
  calls.insert(calls.end(), guest_part.begin(), guest_part.end());
  calls.push_back("grant %F user:FAX1");
  calls.push_back("grant %F group:users");
  return calls;
}

// The account's rights go first, while its name still belongs to a user. If the account then
// cannot be deleted, one grant restores the old state. The rights of Guest and the users group
// follow only when the share is gone, so a failure before that leaves them in place.
const std::vector<std::string> kFax1Left = {"revoke %F user:FAX1", "delete_account FAX1", "delete_share FAX1$",
                                            "revoke %F user:nobody", "revoke %F group:users"};
// The same when another setup follows: the old share's Guest rule is read
// before the share goes.
std::vector<std::string> left_for_another(const std::string& account) {
  // No disable_guest follows, even when GuestDefault is "1": the next share takes the rule over,
  // so there is nothing to shut.
  return {"revoke %F user:" + account, "delete_account " + account, "is_guest_disabled " + account + "$",
          "delete_share " + account + "$", "revoke %F user:nobody", "revoke %F group:users"};
}
// A setup made again with the Guest rule kept: out, or in (the share takes
// guests from the start and Guest gets its rights back).
std::vector<std::string> made_keeping_guest(const std::string& account, bool in) {
  // For FAX2 with guests in, the second call reads "add_share FAX2$ %F guests". The share is open
  // from the start, so neither enable_guest nor a question is expected.
  std::vector<std::string> calls{"add_account " + account, "add_share " + account + "$ %F" + (in ? " guests" : ""),
                                 "is_guest_disabled " + account + "$"};
  // The share's rule and the folder's rights are separate: leaving revoked Guest's folder right,
  // so it has to be granted again here.
  if (in) calls.push_back("grant %F user:nobody");
  calls.push_back("grant %F user:" + account);
  calls.push_back("grant %F group:users");
  return calls;
}

// The calls with "%F" replaced by the Fax Data Path.
std::vector<std::string> with_folder(std::vector<std::string> calls, const Path& folder) {
  // Works on its own copy of the list. Only the first %F of a call is replaced, which is enough as
  // no expected call holds two.
  for (std::string& call : calls)
    if (auto at = call.find("%F"); at != std::string::npos) call.replace(at, 2, folder.string());
  return calls;
}

// The first list is taken by value, so shared lists such as kFax1Left stay as they are.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Switching on comes first, ordered by the step that fails, then switching off, then changes while
// serving. In OnWithTheShareNameTakenAndYes, add_share answers 2118 and the first Yes has the old
// share removed; 2310 from delete_share counts as already gone. The rights of FAX1 are revoked,
// the second add_share answers 0, and the remaining false refuses Guest. When a setup fails, the
// undo names only what was made: a refused share leaves just the account to delete.
const ApplyCase kCases[] = {
    {.name = "OffToOffWritesTheRecordOnly",
     .before = {},
     .change = [](ServerSettingsRecord& r) { r.ifax_receive_pop_server = "pop.example"; },
     .after = {{"ServerService", "1"}, {"IFaxReceivePOPServer", "pop.example"}, {"CCCount", "10"}}},
    {.name = "OnWithGuestAccepted",
     .before = {},
     .change = turn_on_fax1,
     .answers = {true},
     .calls = fax1_made({"enable_guest FAX1$", "grant %F user:nobody"}),
     .seen = {kGuestQuestion},
     .after = {{"ServerService", "0"}, {"SharedAccount", "FAX1"}, {"SharedAccountPass", ""}, {"GuestDefault", "1"}},
     .connection = "Server"},
    {.name = "OnWithGuestRefused",
     .before = {},
     .change = turn_on_fax1,
     .answers = {false},
     .calls = fax1_made({}),
     .seen = {kGuestQuestion},
     .after = {{"ServerService", "0"}, {"GuestDefault", "0"}},
     .connection = "Server"},
    {.name = "OnWithGuestAlreadyLetIn",
     .before = {},
     .change = turn_on_fax1,
     .guest_disabled = false,
     .calls = fax1_made({"grant %F user:nobody"}),
     .after = {{"ServerService", "0"}, {"GuestDefault", "0"}},
     .connection = "Server"},
    {.name = "OnWhileTheJournalRunsAsksForItsRestart",
     .before = {},
     .change = turn_on_fax1,
     .answers = {false},
     .journal_open = true,
     .calls = fax1_made({}),
     .seen = {kGuestQuestion, "show:T251\nT252"},
     .after = {{"ServerService", "0"}},
     .connection = "Server"},
    {.name = "OnWithoutAnyPasswordMakesNoAccount",
     .before = {},
     .change = turn_on_fax1,
     .default_ps = "",
     .result = kApplyMakeFailed,
     .seen = {"show:T225"},
     .after = {{"ServerService", "1"}, {"SharedAccount", "FAX1"}}},
    {.name = "OnRefusedForRights",
     .before = {},
     .change = turn_on_fax1,
     .results = {{"add_account", {5}}},
     .result = kApplyMakeFailed,
     .calls = {"add_account FAX1"},
     .seen = {"show:T235\nT236\nT237"},
     .after = {{"ServerService", "1"}}},
    {.name = "OnWithAnAccountThatExists",
     .before = {},
     .change = turn_on_fax1,
     .results = {{"add_account", {2224}}},
     .result = kApplyMakeFailed,
     .calls = {"add_account FAX1"},
     .seen = {"show:T246"},
     .after = {{"ServerService", "1"}}},
    {.name = "OnWithAnAccountFailure",
     .before = {},
     .change = turn_on_fax1,
     .results = {{"add_account", {31}}},
     .result = kApplyMakeFailed,
     .calls = {"add_account FAX1"},
     .seen = {"show:T225"},
     .after = {{"ServerService", "1"}}},
    {.name = "OnWithABadShareNameTakesTheAccountBack",
     .before = {},
     .change = turn_on_fax1,
     .results = {{"add_share", {123}}},
     .result = kApplyMakeFailed,
     .calls = {"add_account FAX1", "add_share FAX1$ %F", "delete_account FAX1"},
     .seen = {"show:T239\nT240\nT241\nT242"},
     .after = {{"ServerService", "1"}}},
    {.name = "OnWithTheShareNameTakenAndNo",
     .before = {},
     .change = turn_on_fax1,
     .results = {{"add_share", {2118}}},
     .answers = {false},
     .result = kApplyMakeFailed,
     .calls = {"add_account FAX1", "add_share FAX1$ %F", "delete_account FAX1"},
     .seen = {"ask-yes:T244"},
     .after = {{"ServerService", "1"}}},
    {.name = "OnWithTheShareNameTakenAndYes",
     .before = {},
     .change = turn_on_fax1,
     .results = {{"add_share", {2118, 0}}, {"delete_share", {2310}}},
     .answers = {true, false},
     .calls = {"add_account FAX1", "add_share FAX1$ %F", "delete_share FAX1$", "revoke %F user:FAX1",
               "add_share FAX1$ %F", "is_guest_disabled FAX1$", "grant %F user:FAX1", "grant %F group:users"},
     .seen = {"ask-yes:T244", kGuestQuestion},
     .after = {{"ServerService", "0"}},
     .connection = "Server"},
    {.name = "OnWithTheTakenShareNotRemovable",
     .before = {},
     .change = turn_on_fax1,
     .results = {{"add_share", {2118}}, {"delete_share", {5}}},
     .answers = {true},
     .result = kApplyMakeFailed,
     .calls = {"add_account FAX1", "add_share FAX1$ %F", "delete_share FAX1$", "revoke %F user:FAX1",
               "delete_account FAX1"},
     .seen = {"ask-yes:T244", "show:T233"},
     .after = {{"ServerService", "1"}}},
    {.name = "OnWithTheShareRefusedAgain",
     .before = {},
     .change = turn_on_fax1,
     .results = {{"add_share", {2118, 31}}},
     .answers = {true},
     .result = kApplyMakeFailed,
     .calls = {"add_account FAX1", "add_share FAX1$ %F", "delete_share FAX1$", "revoke %F user:FAX1",
               "add_share FAX1$ %F", "delete_account FAX1"},
     .seen = {"ask-yes:T244", "show:T233"},
     .after = {{"ServerService", "1"}}},
    {.name = "OnWithAnotherShareFailure",
     .before = {},
     .change = turn_on_fax1,
     .results = {{"add_share", {31}}},
     .result = kApplyMakeFailed,
     .calls = {"add_account FAX1", "add_share FAX1$ %F", "delete_account FAX1"},
     .seen = {"show:T235\nT236\nT237"},
     .after = {{"ServerService", "1"}}},
    {.name = "OnWithoutAGuestNameUndoesAll",
     .before = {},
     .change = turn_on_fax1,
     .guest_name = "",
     .result = kApplyMakeFailed,
     .calls = {"add_account FAX1", "add_share FAX1$ %F", "delete_account FAX1", "delete_share FAX1$"},
     .seen = {"show:T270"},
     .after = {{"ServerService", "1"}}},
    {.name = "OnWithoutAUsersGroupUndoesAll",
     .before = {},
     .change = turn_on_fax1,
     .users_name = "",
     .result = kApplyMakeFailed,
     .calls = {"add_account FAX1", "add_share FAX1$ %F", "delete_account FAX1", "delete_share FAX1$"},
     .seen = {"show:T270"},
     .after = {{"ServerService", "1"}}},
    {.name = "OnWithTheGuestStateUnreadable",
     .before = {},
     .change = turn_on_fax1,
     .results = {{"is_guest_disabled", {2310}}},
     .result = kApplyMakeFailed,
     .calls = {"add_account FAX1", "add_share FAX1$ %F", "is_guest_disabled FAX1$", "delete_account FAX1",
               "delete_share FAX1$"},
     .seen = {"show:T266\n\nT267"},
     .after = {{"ServerService", "1"}}},
    {.name = "OnWithGuestNotLetIn",
     .before = {},
     .change = turn_on_fax1,
     .results = {{"enable_guest", {31}}},
     .answers = {true},
     .result = kApplyMakeFailed,
     .calls = {"add_account FAX1", "add_share FAX1$ %F", "is_guest_disabled FAX1$", "enable_guest FAX1$",
               "delete_account FAX1", "delete_share FAX1$"},
     .seen = {kGuestQuestion, "show:T266\n\nT267"},
     .after = {{"ServerService", "1"}, {"GuestDefault", "0"}}},
    {.name = "OffShutsGuestOutWhenItWasLetInForServing",
     .before = kServingFax1,
     .change = turn_off,
     .calls = plus(kFax1Left, {"disable_guest FAX1$"}),
     .after = {{"ServerService", "1"}, {"GuestDefault", "1"}},
     .connection = "Client"},
    {.name = "OffLeavesGuestAsItFoundIt",
     .before = kServingFax1NoGuest,
     .change = turn_off,
     .calls = kFax1Left,
     .after = {{"ServerService", "1"}},
     .connection = "Client"},
    {.name = "OffWhileTheJournalRunsAsksForItsRestart",
     .before = kServingFax1NoGuest,
     .change = turn_off,
     .journal_open = true,
     .calls = kFax1Left,
     .seen = {"show:T254\nT255"},
     .connection = "Client"},
    {.name = "OffWithAccountAndShareGoneAlready",
     .before = kServingFax1NoGuest,
     .change = turn_off,
     .results = {{"delete_account", {2221}}, {"delete_share", {2310}}},
     .calls = kFax1Left,
     .after = {{"ServerService", "1"}},
     .connection = "Client"},
    {.name = "OffWithTheAccountNotDeletableKeepsServing",
     .before = kServingFax1,
     .change =
         [](ServerSettingsRecord& r) {
           // Switching off fails here because delete_account answers 5, so ServerService must stay
           // "0" and the account gets its folder right back. The two edits below must be saved all
           // the same.
           turn_off(r);
           // Replaces the "old.example" of kServingFax1, so an unsaved edit would show.
           r.ifax_receive_pop_server = "new.example";
           // Differs from the 10 that is written when nobody sets a count, so a default cannot
           // pass for the saved value.
           r.cc_count = 20;
         },
     .results = {{"delete_account", {5}}},
     .result = kApplyLeaveFailed,
     .calls = {"revoke %F user:FAX1", "delete_account FAX1", "grant %F user:FAX1"},
     .seen = {"show:T234"},
     .after = {{"ServerService", "0"}, {"SharedAccount", "FAX1"}, {"SharedAccountPass", "PW1"},
               {"IFaxReceivePOPServer", "new.example"}, {"CCCount", "20"}}},
    {.name = "OffWithTheShareNotDeletableGivesTheAccountBack",
     .before = kServingFax1,
     .change = turn_off,
     .results = {{"delete_share", {5}}},
     .result = kApplyLeaveFailed,
     .calls = {"revoke %F user:FAX1", "delete_account FAX1", "delete_share FAX1$", "add_account FAX1",
               "grant %F user:FAX1"},
     .seen = {"show:T233"},
     .after = {{"ServerService", "0"}, {"SharedAccount", "FAX1"}}},
    {.name = "OffWithoutAGuestName",
     .before = kServingFax1,
     .change = turn_off,
     .guest_name = "",
     .result = kApplyLeaveFailed,
     .calls = {"revoke %F user:FAX1", "delete_account FAX1", "delete_share FAX1$"},
     .seen = {"show:T270"},
     .after = {{"ServerService", "0"}}},
    // A new account or password keeps the Guest rule of the old share, and
    // asks nothing: a share that kept guests out is followed by one that
    // keeps them out.
    {.name = "RenameKeepsGuestOutWithoutAsking",
     .before = kServingFax1NoGuest,
     .change = [](ServerSettingsRecord& r) { r.shared_account = "FAX2"; },
     .calls = plus(left_for_another("FAX1"), made_keeping_guest("FAX2", false)),
     .after = {{"ServerService", "0"}, {"SharedAccount", "FAX2"}, {"GuestDefault", "0"}}},
    {.name = "RenameKeepsGuestInWithoutAsking",
     .before = kServingFax1,
     .change = [](ServerSettingsRecord& r) { r.shared_account = "FAX2"; },
     .guest_disabled = false,
     .calls = plus(left_for_another("FAX1"), made_keeping_guest("FAX2", true)),
     .after = {{"ServerService", "0"}, {"SharedAccount", "FAX2"}, {"GuestDefault", "1"}}},
    {.name = "NewPasswordKeepsGuestOut",
     .before = kServingFax1NoGuest,
     .change = [](ServerSettingsRecord& r) { r.shared_account_pass = "PW2"; },
     .calls = plus(left_for_another("FAX1"), made_keeping_guest("FAX1", false)),
     .after = {{"ServerService", "0"}, {"SharedAccountPass", "PW2"}, {"GuestDefault", "0"}}},
    // An old share that is gone already: GuestDefault says what it was.
    {.name = "NewPasswordWithTheShareGoneFollowsGuestDefault",
     .before = kServingFax1,
     .change = [](ServerSettingsRecord& r) { r.shared_account_pass = "PW2"; },
     .results = {{"is_guest_disabled", {2310, 0}}, {"delete_share", {2310}}},
     .calls = plus(left_for_another("FAX1"), made_keeping_guest("FAX1", true)),
     .after = {{"ServerService", "0"}, {"GuestDefault", "1"}}},
    {.name = "MailboxChangeWhileServingTouchesNothing",
     .before = kServingFax1,
     .change = [](ServerSettingsRecord& r) { r.ifax_receive_pop_server = "pop.example"; },
     .after = {{"ServerService", "0"}, {"IFaxReceivePOPServer", "pop.example"}, {"GuestDefault", "1"}}},
};

// Holds no state: the test body builds a folder, backend and user interface for each case, so the
// cases cannot affect one another.
class ApplyServerSettingsTest : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyServerSettingsTest, CallsTextsAndSettings) {
  const ApplyCase& c = GetParam();
  zep::testing::TempRoot root;
  // The two files lie in separate folders, and the one with dev.ini is also the Fax Data Path that
  // the backend calls must name.
  const ServerSettingsFiles files{root / "faxdata/dev.ini", root / "settings/Norbel.cfg"};
  const Path folder = root / "faxdata";
  profile::write_string(files.norbel_cfg, "Dovrik", "Default_PS", c.default_ps);
  // With an empty `before` nothing is written, so the settings are read without a dev.ini from
  // this test and the record starts from its defaults.
  for (const auto& [key, value] : c.before) profile::write_string(files.dev_ini, "Configuration", key, value);

  RecordingServerBackend backend;
  // The backend has to be scripted before the apply, which asks for these codes and names as it
  // goes.
  backend.results = c.results;
  backend.guest_name = c.guest_name;
  backend.users_name = c.users_name;
  backend.guest_disabled = c.guest_disabled;
  ScriptedUi ui;
  ui.answers = c.answers;
  ui.journal_open = c.journal_open;
  // Works on this very backend and user interface, whose lists are read after the apply. Both must
  // therefore outlive it, so they are declared first.
  ServerMode mode(backend, ui, text, files);

  // Read first, then changed: the apply compares the wanted record with what dev.ini still holds,
  // and so tells a switch of role or account from a plain edit.
  ServerSettingsRecord record = read_server_settings(files, folder);
  c.change(record);
  // Does not stop the test on a mismatch, so the calls and texts that explain a wrong result are
  // reported as well.
  EXPECT_EQ(mode.apply(record), c.result);

  EXPECT_EQ(backend.calls, with_folder(c.calls, folder));
  EXPECT_EQ(ui.seen, c.seen);
  // A key that is absent reads as "<missing>", which keeps it apart from one stored empty:
  // OnWithGuestAccepted wants SharedAccountPass present with an empty value.
  for (const auto& [key, value] : c.after)
    EXPECT_EQ(profile::find_string(files.dev_ini, "Configuration", key).value_or("<missing>"), value) << key;
  // An unwritten key reads as empty here. This is how the failed cases and the changes while
  // serving show that the connection type was left alone.
  EXPECT_EQ(profile::get_string(files.norbel_cfg, "Configuration", "Connection Type", ""), c.connection);
}

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Table, ApplyServerSettingsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The account is made with Default_PS when SharedAccountPass is empty, and
// with SharedAccountPass otherwise; the record keeps the empty field.
TEST(ServerModePassword, EmptyFieldTakesTheDefault) {
  zep::testing::TempRoot root;
  const ServerSettingsFiles files{root / "faxdata/dev.ini", root / "settings/Norbel.cfg"};
  profile::write_string(files.norbel_cfg, "Dovrik", "Default_PS", "DFLT");
  // A new record has an empty password field, so the first check must fall back to Default_PS.
  ServerSettingsRecord record;
  EXPECT_EQ(effective_share_password(files, record), "DFLT");
  // Default_PS is still in the file, so this shows that the record's own password wins over it.
  record.shared_account_pass = "OWN";
  EXPECT_EQ(effective_share_password(files, record), "OWN");
}

// A device manager killed inside a setup leaves its owner records; the next
// apply takes down what the dead run half made, and makes the setup dev.ini
// names whole again when its removal had begun (a switch of account killed
// midway): the machine then serves what dev.ini says, or dev.ini says the
// mode is off.
struct AbandonedCase {
  // The table fills these fields by position, unlike ApplyCase. A new field belongs at the end,
  // and a case that sets `after` without `results` writes {} in between.
  const char* name;
  // One of the helper's words: "account", "grant" or "leave". The last needs a `before` that
  // already serves another account, as otherwise there is no old share to remove and the helper
  // would not die.
  const char* step;                  // where the helper dies
  Keys before;                       // dev.ini [Configuration] at the next apply
  std::vector<std::string> removed;  // the recovery's calls (and the next apply's own)
  // Meant for the recovery alone; in the helper's run every step before its death succeeds.
  std::map<std::string, std::vector<int>> results = {};
  Keys after = {};                   // dev.ini [Configuration] after the next apply
  std::string connection = "";       // Norbel.cfg "Connection Type"; empty: not written
  int result = kApplyDone;
  // Needed only where the apply adds calls of its own after the recovery. Empty means that a start
  // makes the same calls as `removed`.
  std::vector<std::string> at_start = {};  // the start's calls where they are not `removed`
};

// Each test first lets a helper process die in a setup, then recovers with the backend held here.
// The two backends share nothing but the files, so whatever the recovery knows must come from
// dev.ini and Norbel.cfg.
class AbandonedSetupTest : public ::testing::TestWithParam<AbandonedCase> {
 protected:
  // The device manager's run that dies at the case's step.
  void kill_a_setup() {
    const AbandonedCase& c = GetParam();
    profile::write_string(files_.norbel_cfg, "Dovrik", "Default_PS", "DFLT");
    for (const auto& [key, value] : c.before) profile::write_string(files_.dev_ini, "Configuration", key, value);
    // A process of its own, because the death is an _exit that runs no destructors and would end
    // the test program too. The arguments must keep the helper's order: dev.ini, Norbel.cfg,
    // folder, step.
    zep::testing::ChildProcess dying({std::string(ZEP_TEST_BIN_DIR) + "/server_mode_dies_midway",
                                      files_.dev_ini.string(), files_.norbel_cfg.string(), folder_.string(), c.step});
    // The helper returns 0 when its step is never reached and 2 for a wrong argument count, so 9
    // proves that it died inside the setup.
    ASSERT_EQ(dying.finish().exit_code, 9);
    // dev.ini never learnt of the setup.
    EXPECT_EQ(profile::get_string(files_.dev_ini, "Configuration", "SharedAccount", ""),
              c.before.count("SharedAccount") ? c.before.at("SharedAccount") : "");
    // Set only now, for the calls of the recovery and the next apply.
    backend_.results = c.results;
  }
  // The machine serves what dev.ini says (or dev.ini says off), and the
  // owner records are gone.
  void expect_recovered() {
    const AbandonedCase& c = GetParam();
    for (const auto& [key, value] : c.after)
      EXPECT_EQ(profile::find_string(files_.dev_ini, "Configuration", key).value_or("<missing>"), value) << key;
    // Only a recovery that ends with the mode recorded off writes "Client". One that makes the old
    // setup again leaves the key unwritten, as the helper died before it got that far.
    EXPECT_EQ(profile::get_string(files_.norbel_cfg, "Configuration", "Connection Type", ""), c.connection);
    // The keys must be gone, not merely empty: find_string would still return a value for an empty
    // one.
    for (const char* key : {"ServerSetupPending", "ServerSetupPendingShare", "ServerSetupLeaving"})
      EXPECT_FALSE(profile::find_string(files_.norbel_cfg, "Dovrik", key)) << key;
  }

  // Members are built in the order of declaration: the paths need root_, and mode_ needs the
  // backend, the user interface and the files, so this order must stay.
  zep::testing::TempRoot root_;
  const ServerSettingsFiles files_{root_ / "faxdata/dev.ini", root_ / "settings/Norbel.cfg"};
  const Path folder_ = root_ / "faxdata";
  RecordingServerBackend backend_;
  ScriptedUi ui_;
  // Built before kill_a_setup writes anything, so the owner records have to be read when an apply
  // or a start runs, not on construction.
  ServerMode mode_{backend_, ui_, text, files_};
};

TEST_P(AbandonedSetupTest, NextApplyRemovesWhatTheDeadRunMade) {
  const AbandonedCase& c = GetParam();
  kill_a_setup();
  // Read after the death but before the recovery, so it holds the setup that dev.ini still names.
  // In the switch cases that is FAX7, switched on.
  ServerSettingsRecord record = read_server_settings(files_, folder_);
  // An edit that needs no backend call, so the calls compared below are the recovery's own.
  // SwitchNotRebuilt is the exception: the recovery has recorded the mode off while this record
  // still asks for it on, which brings a second add_account.
  record.ifax_receive_pop_server = "pop.example";
  EXPECT_EQ(mode_.apply(record), c.result);
  EXPECT_EQ(backend_.calls, with_folder(c.removed, folder_));
  expect_recovered();
}

// The device manager's next start does the same before any apply; a second
// start finds nothing left to do.
TEST_P(AbandonedSetupTest, NextStartRemovesWhatTheDeadRunMade) {
  const AbandonedCase& c = GetParam();
  kill_a_setup();
  // Gets only the folder, no record: what to take down or make again is decided from the files.
  mode_.recover_at_start(folder_);
  EXPECT_EQ(backend_.calls, with_folder(c.at_start.empty() ? c.removed : c.at_start, folder_));
  expect_recovered();
  // Drops the first start's calls so that the second start is judged alone.
  backend_.calls.clear();
  // Taken after the first recovery, which itself changes Norbel.cfg by removing the owner records.
  const auto written = std::filesystem::last_write_time(files_.norbel_cfg);
  mode_.recover_at_start(folder_);
  EXPECT_TRUE(backend_.calls.empty());
  EXPECT_EQ(std::filesystem::last_write_time(files_.norbel_cfg), written) << "Norbel.cfg not written again";
}

// The Guest rule of this share is not asked for, since a half-made setup has none to hand on. The
// rights of Guest and the users group are left to the caller: in a switch they are revoked once,
// with the old account's removal.
const std::vector<std::string> kFax1Abandoned = {"revoke %F user:FAX1", "delete_account FAX1", "delete_share FAX1$"};

// A death at "account" comes before any share is made, so no delete_share is expected. At "leave"
// the switch has not reached FAX1, so only FAX7 is taken down, again from its first step, and made
// anew. In SwitchNotRebuilt the single code 31 has to fail both add_account calls, the recovery's
// and the apply's.
const AbandonedCase kAbandonedCases[] = {
    {"MakingTheAccount", "account", {},
     {"revoke %F user:FAX1", "delete_account FAX1", "revoke %F user:nobody", "revoke %F group:users"}},
    {"GrantingRights", "grant", {}, plus(kFax1Abandoned, {"revoke %F user:nobody", "revoke %F group:users"})},
    // A switch FAX7 -> FAX1 killed while FAX1 was made: FAX7, which dev.ini
    // still names, had been taken down and is made again as it was.
    {"SwitchGrantingRights", "grant", kServingFax1NoGuestAs("FAX7"),
     plus(kFax1Abandoned, plus(left_for_another("FAX7"), made_keeping_guest("FAX7", false))),
     {},
     {{"ServerService", "0"}, {"SharedAccount", "FAX7"}, {"GuestDefault", "0"}}},
    {"SwitchLeavingTheOldShare", "leave", kServingFax1NoGuestAs("FAX7"),
     plus(left_for_another("FAX7"), made_keeping_guest("FAX7", false)),
     {},
     {{"ServerService", "0"}, {"SharedAccount", "FAX7"}}},
    // It cannot be made again: the mode is recorded off (the failure shown);
    // the apply's own record, which still asks for FAX7, fails alike.
    {"SwitchNotRebuilt", "leave", kServingFax1NoGuestAs("FAX7"),
     plus(left_for_another("FAX7"), {"add_account FAX7", "add_account FAX7"}),
     {{"add_account", {31}}},
     {{"ServerService", "1"}, {"SharedAccount", "FAX7"}},
     "Client",
     kApplyMakeFailed,
     plus(left_for_another("FAX7"), {"add_account FAX7"})},
};

// Has to stay in the namespace of AbandonedCase, where GoogleTest finds it through the argument's
// type.
void PrintTo(const AbandonedCase& c, std::ostream* out) { *out << c.name; }

// Both tests above run for each of the five cases, which makes ten. Each gets a fresh fixture and
// so a folder and a dead run of its own.
INSTANTIATE_TEST_SUITE_P(Table, AbandonedSetupTest, ::testing::ValuesIn(kAbandonedCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zep::server_mode

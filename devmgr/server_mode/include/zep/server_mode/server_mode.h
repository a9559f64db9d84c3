// Applying the server settings: after the fax-server settings sheet's OK, the
// previous setup is removed, the new one made, the user told when the journal
// program must be restarted, and the record written to dev.ini.
//
// States of a PC (ServerService with the account and its password, together
// with what exists on the machine):
//
//   off --make()--> on --leave()+make()--> on with another account
//    ^               |
//    +---leave()-----+    (account, share, rights removed; Guest's share
//                          rule goes with the share)
//
// A failed make leaves the mode off (ServerService 1) with the other settings
// written; a failed leave keeps ServerService, the account and the password as
// they were and writes only the mailbox keys, the check interval and the CC
// count. Every failure undoes what this run made before it returns.
//
// A setup that replaces another (a new account or password) keeps the Guest
// rule the old share had: a share that refused guests is followed by one that
// refuses them, without asking again; only a setup made from off asks.
//
// A run can die anywhere; Norbel.cfg [Dovrik] keeps owner records so that
// the next apply (or the uninstall) finds what it left: the account being
// left ("ServerSetupLeaving"), the account being made ("ServerSetupPending")
// and whether its share was begun ("ServerSetupPendingShare"). The device
// manager's next start (recover_at_start) and the next apply take down the
// half-made setup and make the one dev.ini names whole again (or, when that
// cannot be made, record server mode off and say why).
//
// Callers: the device list view's server settings command and its start, on
// the window thread. The backend does the system work; the UI shows the texts and asks
// the questions; no password is ever shown or logged.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "zep/server_mode/server_backend.h"
#include "zep/server_mode/server_settings.h"

namespace zep::server_mode {

// Results of apply(), leave() and make().
inline constexpr int kApplyDone = 0;
inline constexpr int kApplyLeaveFailed = -1;
inline constexpr int kApplyMakeFailed = -2;
inline constexpr int kSetupDone = 0;
inline constexpr int kSetupAccountFailed = -1;  // leave: account or Guest; make: account
inline constexpr int kSetupShareFailed = -2;
inline constexpr int kSetupGuestFailed = -3;    // make: Guest or Users could not be set up

// Message boxes and questions of the apply. Texts arrive complete (line
// breaks included).
class ServerModeUi {
 public:
  virtual ~ServerModeUi() = default;
  virtual void show_message(const std::string& text) = 0;
  // Yes/No question; default_yes says which button is the default.
  virtual bool ask_yes_no(const std::string& text, bool default_yes) = 0;
  // Whether the journal program's main window is open (it must be restarted
  // to see a change of role).
  virtual bool journal_window_open() = 0;
};

// Text N of the device manager's language file.
using TextSource = std::function<std::string(int)>;
// The language file's texts: [NORBEL] "name%03d" of `language_file`.
TextSource language_file_texts(const Path& language_file);

// The Guest rule a setup starts from: asked (a setup made from off), or the
// old share's own kept (a setup that replaces another).
enum class GuestRule { kAsk, kKeepOut, kKeepIn };

// Norbel.cfg [Configuration] "Connection Type" values.
inline constexpr const char* kConnectionServer = "Server";
inline constexpr const char* kConnectionClient = "Client";

class ServerMode {
 public:
  ServerMode(ServerBackend& backend, ServerModeUi& ui, TextSource texts, ServerSettingsFiles files)
      : backend_(backend), ui_(ui), texts_(std::move(texts)), files_(std::move(files)) {}

  // Applies `record` (changed by the settings sheet) against what dev.ini
  // holds now. kApplyDone, kApplyLeaveFailed or kApplyMakeFailed (then the
  // record's ServerService is off).
  int apply(ServerSettingsRecord& record);

  // Removes what `old_record` had set up. `guest`: the rule the next setup
  // keeps (the old share's guest setting when the mode stays on).
  int leave(const ServerSettingsRecord& old_record, int32_t new_service, GuestRule& guest);
  // Makes what `record` asks for; may change its ServerService and GuestDefault.
  int make(ServerSettingsRecord& record, GuestRule guest);

  // The device manager's start: what a run that died left (the owner
  // records) is put right as the next apply would, so that the machine
  // serves what dev.ini says, or dev.ini says the mode is off, before any
  // apply. Without owner records nothing is read or written.
  void recover_at_start(const Path& fax_data_path);

 private:
  // The account, made only with a password: an empty one would let anyone
  // who knows the account's name log in.
  int add_account(const std::string& name, const std::string& password);
  // Finishes what a run that died left (the owner records): the half-made
  // setup goes, and a setup dev.ini names whose removal had begun is made
  // again; `current` then says what exists.
  void recover_interrupted_setup(ServerSettingsRecord& current);
  // Makes the setup `current` names whole again after its removal was cut
  // short: what is left of it goes, then it is made anew with its own Guest
  // rule. When that fails the mode is recorded off (make() told the user).
  void rebuild_setup(ServerSettingsRecord& current);
  void forget_owner_records();
  void show(std::initializer_list<int> texts, const char* separator = "\n");
  std::string join(std::initializer_list<int> texts, const char* separator) const;

  ServerBackend& backend_;
  ServerModeUi& ui_;
  TextSource texts_;
  ServerSettingsFiles files_;
};

// Hidden share name of an account: the account's name followed by "$".
std::string hidden_share_name(const std::string& account);

// Takes down what a run that died inside make() left: the account, share and
// rights Norbel.cfg's owner record names, unless it is the setup `current`
// (dev.ini's) serves with and that setup is not being replaced. Guest's and
// Users' rights stay while `current` still serves. The record goes.
void remove_abandoned_setup(ServerBackend& backend, const ServerSettingsFiles& files,
                            const ServerSettingsRecord& current);
// The uninstall's form: the abandoned setup goes as above and every owner
// record is forgotten (what dev.ini names is the uninstall's own to undo).
void remove_interrupted_setup(ServerBackend& backend, const ServerSettingsFiles& files,
                              const ServerSettingsRecord& current);

}  // namespace zep::server_mode

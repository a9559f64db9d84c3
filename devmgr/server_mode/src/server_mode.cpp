// Applying the server settings (server_mode.h): leave the old setup, make the
// new one, tell the user, write dev.ini. Every step that fails undoes what
// this run made before it returns, so the machine never keeps an account
// without its share or a share without its account.
//
// A run can die between any two steps. Owner records in Norbel.cfg [Dovrik],
// each written before the effect it guards, tell the next run what was under
// way:
//   "ServerSetupLeaving" = the account dev.ini names, before leave() begins
//                          to take it down (a switch or the end of the mode);
//   "ServerSetupPending" = the account make() is about to make;
//   "ServerSetupPendingShare" = 1, before make() makes the share.
// apply() forgets them once dev.ini holds the outcome. The next apply first
// takes down the half-made setup a pending record names, then makes the
// setup dev.ini names whole again when a leaving record shows that its
// removal had begun; so after a kill the machine serves what dev.ini says,
// or dev.ini says the mode is off.
#include "zep/server_mode/server_mode.h"

#include <cstdio>

#include "zep/profile.h"

namespace zep::server_mode {

namespace {

// Texts of the language file shown by the apply.
constexpr int kTextAccountFailed = 225;
constexpr int kTextShareRestoreFailed = 233;
constexpr int kTextAccountDeleteFailed = 234;
constexpr int kTextNoRights1 = 235, kTextNoRights2 = 236, kTextNoRights3 = 237;
constexpr int kTextBadShareName1 = 239, kTextBadShareName2 = 240, kTextBadShareName3 = 241,
              kTextBadShareName4 = 242;
constexpr int kTextShareTaken = 244;
constexpr int kTextAccountExists = 246;
constexpr int kTextRestartForServer1 = 251, kTextRestartForServer2 = 252;
constexpr int kTextRestartForClient1 = 254, kTextRestartForClient2 = 255;
constexpr int kTextGuestQuestion1 = 260, kTextGuestQuestion2 = 261, kTextGuestQuestion3 = 262,
              kTextGuestQuestion4 = 263, kTextGuestQuestion5 = 264, kTextGuestQuestionAsk = 265;
constexpr int kTextGuestFailed1 = 266, kTextGuestFailed2 = 267;
constexpr int kTextNoGuestName = 270;

bool is_on(int32_t service) { return service == kServerServiceOn; }

// The owner record of a setup in progress.
constexpr const char* kPendingSection = "Dovrik";
constexpr const char* kPendingAccount = "ServerSetupPending";
constexpr const char* kPendingShare = "ServerSetupPendingShare";
constexpr const char* kPendingLeave = "ServerSetupLeaving";

void forget_records(const ServerSettingsFiles& files) {
  profile::delete_key(files.norbel_cfg, kPendingSection, kPendingShare);
  profile::delete_key(files.norbel_cfg, kPendingSection, kPendingAccount);
  profile::delete_key(files.norbel_cfg, kPendingSection, kPendingLeave);
}

std::string pending_account(const ServerSettingsFiles& files) {
  return profile::get_string(files.norbel_cfg, kPendingSection, kPendingAccount, "");
}

std::string leaving_account(const ServerSettingsFiles& files) {
  return profile::get_string(files.norbel_cfg, kPendingSection, kPendingLeave, "");
}

}  // namespace

std::string hidden_share_name(const std::string& account) { return account + "$"; }

TextSource language_file_texts(const Path& language_file) {
  return [language_file](int number) {
    char key[16];
    std::snprintf(key, sizeof key, "name%03d", number);
    return profile::get_string(language_file, "NORBEL", key, "", 260);
  };
}

std::string ServerMode::join(std::initializer_list<int> texts, const char* separator) const {
  std::string text;
  bool first = true;
  for (int number : texts) {
    if (!first) text += separator;
    text += texts_(number);
    first = false;
  }
  return text;
}

void ServerMode::show(std::initializer_list<int> texts, const char* separator) {
  ui_.show_message(join(texts, separator));
}

int ServerMode::add_account(const std::string& name, const std::string& password) {
  if (password.empty()) return kNetPasswordTooShort;
  return backend_.add_share_account(name, password);
}

int ServerMode::apply(ServerSettingsRecord& record) {
  // 1. What is set up now, after what a killed run left is put right.
  ServerSettingsRecord old_record = read_server_settings(files_, record.fax_data_path);
  int result = kApplyDone;
  recover_interrupted_setup(old_record);

  // 2. The system changes only when the role or the account changes.
  const bool unchanged =
      (!is_on(old_record.server_service) && !is_on(record.server_service)) ||
      (is_on(old_record.server_service) && is_on(record.server_service) &&
       old_record.shared_account == record.shared_account &&
       old_record.shared_account_pass == record.shared_account_pass);
  if (!unchanged) {
    // 3. Remove the old setup; when that fails the old account stays in
    //    force, so only the mailbox keys are written.
    GuestRule guest = GuestRule::kAsk;
    if (is_on(old_record.server_service))
      profile::write_string(files_.norbel_cfg, kPendingSection, kPendingLeave, old_record.shared_account);
    if (leave(old_record, record.server_service, guest) != kSetupDone) {
      write_pop_receive_keys(files_, record);
      write_interval_and_cc_keys(files_, record);
      forget_owner_records();
      return kApplyLeaveFailed;
    }
    // 4. Make the new one; a failure leaves the mode off.
    if (make(record, guest) != kSetupDone) {
      record.server_service = kServerServiceOff;
      result = kApplyMakeFailed;
    } else if (!is_on(old_record.server_service) && is_on(record.server_service)) {
      // 5. Server mode begins.
      profile::write_string(files_.norbel_cfg, "Configuration", "Connection Type", kConnectionServer);
      if (ui_.journal_window_open()) show({kTextRestartForServer1, kTextRestartForServer2});
    } else if (is_on(old_record.server_service) && !is_on(record.server_service)) {
      // 6. Server mode ends.
      profile::write_string(files_.norbel_cfg, "Configuration", "Connection Type", kConnectionClient);
      if (ui_.journal_window_open()) show({kTextRestartForClient1, kTextRestartForClient2});
    }
  }
  // 7, 8. The record.
  write_server_mode_keys(files_, record);
  write_pop_receive_keys(files_, record);
  write_interval_and_cc_keys(files_, record);
  // dev.ini now says what exists: the owner records have done their work.
  forget_owner_records();
  return result;
}

void ServerMode::forget_owner_records() { forget_records(files_); }

void ServerMode::recover_at_start(const Path& fax_data_path) {
  const bool recorded = !leaving_account(files_).empty() ||
                        !pending_account(files_).empty();
  if (!recorded) return;
  ServerSettingsRecord current = read_server_settings(files_, fax_data_path);
  recover_interrupted_setup(current);
  // dev.ini now says what exists, as after an apply.
  forget_owner_records();
}

void ServerMode::recover_interrupted_setup(ServerSettingsRecord& current) {
  remove_abandoned_setup(backend_, files_, current);
  const std::string leaving = leaving_account(files_);
  if (!leaving.empty() && is_on(current.server_service) && current.shared_account == leaving)
    rebuild_setup(current);
  profile::delete_key(files_.norbel_cfg, kPendingSection, kPendingLeave);
}

void ServerMode::rebuild_setup(ServerSettingsRecord& current) {
  // What is left of the old setup goes first (its share's Guest rule read
  // while the share is still there), so that the setup is made from nothing.
  GuestRule guest = GuestRule::kAsk;
  if (leave(current, kServerServiceOn, guest) != kSetupDone) return;
  if (make(current, guest) != kSetupDone) {
    current.server_service = kServerServiceOff;
    profile::write_string(files_.norbel_cfg, "Configuration", "Connection Type", kConnectionClient);
  }
  write_server_mode_keys(files_, current);
  profile::delete_key(files_.norbel_cfg, kPendingSection, kPendingShare);
  profile::delete_key(files_.norbel_cfg, kPendingSection, kPendingAccount);
}

void remove_abandoned_setup(ServerBackend& backend, const ServerSettingsFiles& files,
                            const ServerSettingsRecord& current) {
  const std::string account = pending_account(files);
  if (account.empty()) return;
  // The setup dev.ini names is taken down by leave() when it changes; but
  // once its own removal had begun, an account of that name is the new,
  // half-made one (made with the new password).
  const bool serving = is_on(current.server_service);
  if (serving && current.shared_account == account && leaving_account(files) != account) return;
  const Path& folder = current.fax_data_path;
  backend.revoke_folder_rights(folder, Principal::user(account));
  backend.delete_share_account(account);
  if (profile::get_int(files.norbel_cfg, kPendingSection, kPendingShare, 0) == 1)
    backend.delete_hidden_share(hidden_share_name(account));
  // Guest and Users keep their rights while another setup still serves.
  if (!serving) {
    backend.revoke_folder_rights(folder, Principal::user(backend.guest_account_name()));
    backend.revoke_folder_rights(folder, Principal::group(backend.users_group_name()));
  }
  profile::delete_key(files.norbel_cfg, kPendingSection, kPendingShare);
  profile::delete_key(files.norbel_cfg, kPendingSection, kPendingAccount);
}

void remove_interrupted_setup(ServerBackend& backend, const ServerSettingsFiles& files,
                              const ServerSettingsRecord& current) {
  remove_abandoned_setup(backend, files, current);
  forget_records(files);
}

int ServerMode::leave(const ServerSettingsRecord& old_record, int32_t new_service, GuestRule& guest_rule) {
  if (!is_on(old_record.server_service)) return kSetupDone;
  const Path& folder = old_record.fax_data_path;
  const std::string& account = old_record.shared_account;

  // 1. The account and its rights; a failed deletion gives the rights back.
  backend_.revoke_folder_rights(folder, Principal::user(account));
  const int deleted = backend_.delete_share_account(account);
  if (deleted != kNetOk && deleted != kNetUserNotFound) {
    backend_.grant_folder_rights(folder, Principal::user(account));
    show({kTextAccountDeleteFailed});
    return kSetupAccountFailed;
  }

  // 2, 3. The share; one that is gone already counts as removed. A setup
  //    that follows keeps its Guest rule, read while the share is there (a
  //    share no longer there leaves GuestDefault to say).
  bool guests_in = old_record.guest_default == 1;
  if (is_on(new_service)) {
    bool disabled = !guests_in;
    if (backend_.is_guest_disabled(hidden_share_name(account), disabled) == kNetOk) guests_in = !disabled;
  }
  const int share = backend_.delete_hidden_share(hidden_share_name(account));
  if (share != kNetOk && share != kNetShareNotFound && share != kNetDeviceNotShared) {
    // 4. Clients must still be able to log in to the share that stays, and
    //    read it: the account made again is a new user to the ACLs.
    show({kTextShareRestoreFailed});
    if (add_account(account, effective_share_password(files_, old_record)) == kNetOk)
      backend_.grant_folder_rights(folder, Principal::user(account));
    return kSetupShareFailed;
  }
  const std::string guest = backend_.guest_account_name();
  if (guest.empty()) {
    show({kTextNoGuestName});
    return kSetupAccountFailed;
  }
  backend_.revoke_folder_rights(folder, Principal::user(guest));
  // The Users group's rights were given by the setup too; left behind they
  // would keep the data folder open to every local user after the mode ends.
  const std::string users = backend_.users_group_name();
  if (!users.empty()) backend_.revoke_folder_rights(folder, Principal::group(users));
  if (old_record.guest_default == 1 && !is_on(new_service))
    backend_.disable_guest(hidden_share_name(account));
  else
    guest_rule = guests_in ? GuestRule::kKeepIn : GuestRule::kKeepOut;
  return kSetupDone;
}

int ServerMode::make(ServerSettingsRecord& record, GuestRule guest_rule) {
  if (!is_on(record.server_service)) return kSetupDone;
  const Path& folder = record.fax_data_path;
  const std::string& account = record.shared_account;
  const std::string share = hidden_share_name(account);
  const bool guests_kept_in = guest_rule == GuestRule::kKeepIn;

  // 1. The account, its owner record first.
  profile::write_string(files_.norbel_cfg, kPendingSection, kPendingAccount, account);
  const int added = add_account(account, effective_share_password(files_, record));
  if (added == kNetAccessDenied) {
    show({kTextNoRights1, kTextNoRights2, kTextNoRights3});
    return kSetupAccountFailed;
  }
  if (added == kNetUserExists) {
    show({kTextAccountExists});
    return kSetupAccountFailed;
  }
  if (added != kNetOk) {
    show({kTextAccountFailed});
    return kSetupAccountFailed;
  }

  // 2. The share, its owner record first.
  profile::write_string(files_.norbel_cfg, kPendingSection, kPendingShare, "1");
  int shared = backend_.add_hidden_share(folder, share, guests_kept_in);
  if (shared == kNetInvalidName) {
    // 3. A name the share cannot take.
    show({kTextBadShareName1, kTextBadShareName2, kTextBadShareName3, kTextBadShareName4});
    backend_.delete_share_account(account);
    return kSetupShareFailed;
  }
  if (shared == kNetShareNameTaken) {
    // 4. The name is taken: replace that share only when the user says so.
    if (!ui_.ask_yes_no(texts_(kTextShareTaken), true)) {
      backend_.delete_share_account(account);
      return kSetupShareFailed;
    }
    const int removed = backend_.delete_hidden_share(share);
    backend_.revoke_folder_rights(folder, Principal::user(account));
    if (removed != kNetOk && removed != kNetShareNotFound) {
      show({kTextShareRestoreFailed});
      backend_.delete_share_account(account);
      return kSetupShareFailed;
    }
    shared = backend_.add_hidden_share(folder, share, guests_kept_in);
    if (shared != kNetOk) {
      show({kTextShareRestoreFailed});
      backend_.delete_share_account(account);
      return kSetupShareFailed;
    }
  } else if (shared != kNetOk) {
    // 5. Any other refusal.
    show({kTextNoRights1, kTextNoRights2, kTextNoRights3});
    backend_.delete_share_account(account);
    return kSetupShareFailed;
  }

  // 6. Guest and Users must have names.
  const std::string guest = backend_.guest_account_name();
  const std::string users = backend_.users_group_name();
  auto undo = [&] {
    backend_.delete_share_account(account);
    backend_.delete_hidden_share(share);
  };
  if (guest.empty() || users.empty()) {
    show({kTextNoGuestName});
    undo();
    return kSetupGuestFailed;
  }

  // 7. The Guest state.
  bool guest_disabled = true;
  if (backend_.is_guest_disabled(share, guest_disabled) != kNetOk) {
    show({kTextGuestFailed1, kTextGuestFailed2}, "\n\n");
    undo();
    return kSetupGuestFailed;
  }

  // 8. Guest: let in as the old share let it in, kept out as the old share
  //    kept it out, asked for, or already let in.
  if (guests_kept_in) {
    backend_.grant_folder_rights(folder, Principal::user(guest));
    record.guest_default = 1;
  } else if (guest_disabled && guest_rule == GuestRule::kKeepOut) {
    record.guest_default = 0;
  } else if (guest_disabled) {
    const std::string question =
        join({kTextGuestQuestion1, kTextGuestQuestion2, kTextGuestQuestion3, kTextGuestQuestion4,
              kTextGuestQuestion5}, "\n") + "\n\n" +
        texts_(kTextGuestQuestionAsk);
    if (ui_.ask_yes_no(question, false)) {
      if (backend_.enable_guest(share) != kNetOk) {
        show({kTextGuestFailed1, kTextGuestFailed2}, "\n\n");
        undo();
        return kSetupGuestFailed;
      }
      backend_.grant_folder_rights(folder, Principal::user(guest));
      record.guest_default = 1;
    } else {
      record.guest_default = 0;
    }
  } else {
    backend_.grant_folder_rights(folder, Principal::user(guest));
    record.guest_default = 0;
  }

  // 9. The account and the Users group.
  backend_.grant_folder_rights(folder, Principal::user(account));
  backend_.grant_folder_rights(folder, Principal::group(users));
  return kSetupDone;
}

}  // namespace zep::server_mode

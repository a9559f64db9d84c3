// The recording backend (recording_server_backend.h).
#include "zep/server_mode/recording_server_backend.h"

#include <algorithm>

namespace zep::server_mode {

namespace {

// The prefix keeps a user and a group of the same name apart in the call log: user "fax" gives
// "user:fax", group "fax" gives "group:fax".
std::string principal_text(const Principal& who) {
  return (who.kind == Principal::Kind::User ? "user:" : "group:") + who.name;
}

}  // namespace

// Answers are scripted per operation, whatever account or share a call names. Each call takes the
// next entry and the last one repeats: with {5, 0} the first call gets 5, the later ones 0. An
// operation without a script succeeds.
int RecordingServerBackend::answer(const std::string& operation) {
  auto found = results.find(operation);
  if (found == results.end() || found->second.empty()) return kNetOk;
  std::size_t& used = answered_[operation];
  const std::vector<int>& answers = found->second;
  // The early return for an empty list keeps size() - 1 from wrapping around.
  const int result = answers[std::min(used, answers.size() - 1)];
  ++used;
  return result;
}

int RecordingServerBackend::add_share_account(const std::string& name, const std::string& password) {
  // Logged before the answer is picked, so refused calls appear too. The password itself stays out
  // of the log; only a missing one is marked.
  calls.push_back("add_account " + name + (password.empty() ? " no-password" : ""));
  return answer("add_account");
}

int RecordingServerBackend::delete_share_account(const std::string& name) {
  calls.push_back("delete_account " + name);
  return answer("delete_account");
}

int RecordingServerBackend::add_hidden_share(const Path& folder, const std::string& share, bool guests) {
  calls.push_back("add_share " + share + " " + folder.string() + (guests ? " guests" : ""));
  return answer("add_share");
}

int RecordingServerBackend::delete_hidden_share(const std::string& share) {
  calls.push_back("delete_share " + share);
  return answer("delete_share");
}

std::string RecordingServerBackend::guest_account_name() { return guest_name; }

std::string RecordingServerBackend::users_group_name() { return users_name; }

// The flag is filled in even when the scripted answer is a failure, so callers must check the
// result first. enable_guest() and disable_guest() leave guest_disabled as it is.
int RecordingServerBackend::is_guest_disabled(const std::string& share, bool& disabled) {
  calls.push_back("is_guest_disabled " + share);
  disabled = guest_disabled;
  return answer("is_guest_disabled");
}

int RecordingServerBackend::enable_guest(const std::string& share) {
  calls.push_back("enable_guest " + share);
  return answer("enable_guest");
}

int RecordingServerBackend::disable_guest(const std::string& share) {
  calls.push_back("disable_guest " + share);
  return answer("disable_guest");
}

// Granting and revoking return nothing, so neither can be scripted to fail; their place in calls
// shows the order of steps.
void RecordingServerBackend::grant_folder_rights(const Path& folder, const Principal& who) {
  calls.push_back("grant " + folder.string() + " " + principal_text(who));
}

void RecordingServerBackend::revoke_folder_rights(const Path& folder, const Principal& who) {
  calls.push_back("revoke " + folder.string() + " " + principal_text(who));
}

}  // namespace zep::server_mode

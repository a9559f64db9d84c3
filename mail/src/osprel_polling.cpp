// One mailbox poll and one account check (see osprel_polling.h).
//
// Poll, in order:
//   1. create the component (a POP3 mailbox object);
//   2. set server, port, user and password, each only when given;
//   3. get the message collection and its count N, read once;
//   4. for each message i = 1..N:
//      a. get it and retrieve it (before any field is read);
//      b. allocate the message record (by its header count) and the
//         attachment list (by its attachment count); when either allocation
//         fails the result becomes -99 and the message is left alone;
//      c. fill the texts and at most 64 header lines;
//      d. save each attachment under a safe, unique, fitting name;
//      e. fill the identifier and call the callback;
//      f. unless it answered 1, delete the message by its identifier (the
//         result becomes 0);
//      g. free the records;
//   5. sync the saved files to disk, then drop the component, which ends
//      the session so the deletions take effect.
// A message that cannot be taken (larger than the answer limit, header
// blocks over their bounds, or an attachment that cannot be saved) fails on
// its own, like a failed allocation: it stays on the server, its saved files
// are removed, the failure goes to the system log, the result becomes the
// mapped error (-99) and the poll goes on with the next message. Any other component
// error ends the whole poll at once: later messages stay untouched and the
// error number is mapped to the result.
#include "osprel_polling.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "attachment_names.h"
#include "zep/mailcomponent/errors.h"
#include "zep/mailcomponent/pop3_mailbox.h"
#include "zep/text.h"

namespace zep::osprel {

namespace {

namespace mc = zep::mailcomponent;

// Names found taken between the look and the exclusive create (another
// program writing into the folder) before the attachment counts as unsavable.
constexpr int kMaxCreateRaces = 100;

// The next "_n" attempt of each safe name, for one poll: the n-th
// attachment of one name then costs one look, not n.
using AttemptMemory = std::unordered_map<std::string, int>;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

void apply_settings(mc::Pop3Mailbox& mailbox, const OsprelParam& param) {
  if (param.server != nullptr) mailbox.set_server(param.server);
  if (param.port != 0) mailbox.set_port(param.port);
  if (param.user != nullptr) mailbox.set_user(param.user);
  if (param.pass != nullptr) mailbox.set_password(param.pass);
}

// Makes the saved attachments durable before the session ends: the server
// removes the deleted messages at the session's end, and a crash after that
// must not lose what they carried. The files are synced together at the end
// of the poll (the first sync carries most of the others' data along), not
// one by one as they are written. Declared after the mailbox, so it runs
// first.
class SyncBeforeQuit {
 public:
  ~SyncBeforeQuit() {
    for (const auto& path : paths_) {
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;  // the callback moved or removed it: its own business
      ::fdatasync(fd);
      ::close(fd);
    }
  }
  void saved(const std::string& path) { paths_.push_back(path); }

 private:
  std::vector<std::string> paths_;
};

// Files of the current message that no callback has seen yet. If the poll
// ends before the callback, nobody would ever own them: remove them.
class UnclaimedFiles {
 public:
  ~UnclaimedFiles() {
    std::error_code ignored;
    for (const auto& path : paths_) std::filesystem::remove(path, ignored);
  }
  void add(const std::string& path) { paths_.push_back(path); }
  void hand_over() { paths_.clear(); }

 private:
  std::vector<std::string> paths_;
};

std::string save_attachment(const mc::Pop3Message& message, int32_t index,
                            std::string_view save_folder, AttemptMemory& next_attempt) {
  std::string name = safe_attachment_name(message.attachment_name(index));
  auto path_of = [&](int attempt) {
    auto path = attachment_path(save_folder, name, attempt);
    if (!path) throw mc::Error(mc::kErrorSaveFailed, "the save folder's path is too long");
    return *path;
  };
  auto taken = [&](int attempt) {
    struct stat status;
    return ::lstat(path_of(attempt).c_str(), &status) == 0;
  };
  int& next = next_attempt[name];
  for (int race = 0; race < kMaxCreateRaces; ++race) {
    auto attempt = free_attempt(next, taken);
    if (!attempt) break;
    next = *attempt + 1;
    std::string path = path_of(*attempt);
    try {
      message.save_attachment(index, path);  // exclusive: never replaces a file
      return path;
    } catch (const mc::Error& e) {
      if (e.code() != mc::kErrorFileExists) throw;
    }
  }
  throw mc::Error(mc::kErrorSaveFailed, "no free file name for the attachment");
}

// Failures that concern one message only; any other ends the poll.
bool fails_alone(int32_t component_code) {
  return component_code == mc::kErrorMessageTooLarge || component_code == mc::kErrorSaveFailed;
}

void log_left_on_server(const std::string& identifier, const mc::Error& error) {
  // The identifier comes from the server: only printable bytes reach the log.
  std::string shown = identifier.substr(0, 70);
  for (char& c : shown)
    if (c < 0x20 || c == 0x7f) c = '?';
  ::syslog(LOG_MAIL | LOG_WARNING, "Osprel: message %s left on the server (%d): %s", shown.c_str(),
           error.code(), error.what());
}

}  // namespace

int32_t map_polling_error(int32_t component_code) {
  switch (component_code) {
    case mc::kErrorTimedOut: return kOsprelTimedOut;
    case mc::kErrorPop3ConnectFailed: return kOsprelConnectFailed;
    case mc::kErrorPop3MailboxBusy:
    case mc::kErrorPop3SessionBroken: return kOsprelMailboxBusy;
    case mc::kErrorPop3LoginDenied: return kOsprelLoginDenied;
    case mc::kErrorTlsFailed: return kOsprelTlsFailed;
    default: return kOsprelFailed;
  }
}

int32_t map_check_error(int32_t component_code) {
  switch (component_code) {
    case mc::kErrorPop3ConnectFailed: return kOsprelConnectFailed;
    case mc::kErrorPop3MailboxBusy:
    case mc::kErrorPop3SessionBroken: return kOsprelMailboxBusy;
    case mc::kErrorPop3LoginDenied: return kOsprelLoginDenied;
    default: return kOsprelFailed;
  }
}

int32_t poll_mailbox(const OsprelParam& param, std::string_view save_folder,
                     OsprelCallback callback, intptr_t context) {
  int32_t result = kOsprelNothingDeleted;
  try {
    mc::Pop3Mailbox mailbox;                                         // 1
    SyncBeforeQuit sync_before_quit;
    apply_settings(mailbox, param);                                  // 2
    mc::MessageCollection& collection = mailbox.messages();          // 3
    const int32_t count = collection.count();
    AttemptMemory next_attempt;
    for (int32_t i = 1; i <= count; ++i) {
      mc::Pop3Message message = collection.message(i);               // 4a
      std::unique_ptr<OsprelMessage, FreeDeleter> record;
      std::unique_ptr<OsprelAttachList, FreeDeleter> list;
      std::deque<std::string> texts;  // owns what the record points to
      UnclaimedFiles unclaimed;
      try {
        message.retrieve();

        const int32_t headers = message.header_count();              // 4b
        record.reset(static_cast<OsprelMessage*>(std::calloc(1, message_record_size(headers))));
        const int32_t attachments = message.attachment_count();
        list.reset(static_cast<OsprelAttachList*>(std::calloc(1, attach_list_size(attachments))));
        if (!record || !list) {
          result = kOsprelFailed;
          continue;
        }

        auto keep = [&texts](std::string text) { return texts.emplace_back(std::move(text)).data(); };
        record->from_name = keep(message.from_name());               // 4c
        record->from_address = keep(message.from_address());
        record->subject = keep(message.subject());
        record->body = keep(message.body());
        record->header_count = std::min({message.header_count(), headers, kOsprelMaxHeaders});
        for (int32_t h = 1; h <= record->header_count; ++h) {
          record->header[h - 1].name = keep(message.header_name(h));
          record->header[h - 1].value = keep(message.header_value(h));
        }

        list->count = attachments;                                   // 4d
        for (int32_t j = 1; j <= attachments; ++j) {
          std::string path = save_attachment(message, j, save_folder, next_attempt);
          sync_before_quit.saved(path);
          unclaimed.add(path);
          text::copy_to_field(list->path[j - 1], path);
        }
        record->message_id = keep(message.identifier());             // 4e
      } catch (const mc::Error& e) {
        if (!fails_alone(e.code())) throw;
        log_left_on_server(message.identifier(), e);
        result = map_polling_error(e.code());
        continue;                                 // its saved files go with `unclaimed`
      }

      unclaimed.hand_over();
      if (callback(record.get(), list.get(), context) != 1) {        // 4f
        mailbox.delete_message(message.identifier());
        result = kOsprelDeleted;
      }
    }                                                                // 4g: records freed here
  } catch (const mc::Error& e) {                                     // 5
    return map_polling_error(e.code());
  }
  return result;
}

int32_t check_account(const OsprelParam& param) {
  try {
    mc::Pop3Mailbox mailbox;
    apply_settings(mailbox, param);
    mailbox.check_account();
  } catch (const mc::Error& e) {
    return map_check_error(e.code());
  }
  return kOsprelAccountOk;
}

}  // namespace zep::osprel

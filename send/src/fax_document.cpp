// The fax document, its locks and the command-line intake (see
// fax_document.h).
#include "zep/tollan/fax_document.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "zep/files.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/paths.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/image_library.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

// Takes a TIFF named on the command line into the fax document while holding a named lock.
// TakeCommandLineDocument sets the course: it takes the lock, checks the file, then either merges
// it onto the fax document that is there or copies it to where none stands yet. A merge is built
// in a work file and renamed over the fax document at the end. Message boxes are shown close to
// the failure, so callers mostly just pass false on.
bool is_handle(int32_t result) { return result != kLockError && result != kLockHeldElsewhere; }

void merge_failed(const std::string& source, const std::string& target) {
  form::WriteTraceLog("FAILURE- Merge went wrong [SOURCE FILE]=" + source + " [CREATE FILE]=" +
                      target);
  ShowLabelMessage("Message17", "MessageCaption6", form::MessageIcon::Error);
}

// Removes a work file that a merge is about to append to, so that no page of
// an earlier run gets into the new document. False when it stays.
bool remove_stale_target(const std::string& target) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // present and gets removed.
  if (!std::filesystem::exists(std::filesystem::symlink_status(target, ec))) return true;
  files::set_read_only(target, false);
  if (files::delete_file(target).ok()) return true;
  form::WriteTraceLog("FAILURE- A work file could not be removed [FILE PATH]=" + target);
  return false;
}

// The fax document extended by the command-line document, through tmp.tif.
bool append_to_fax_document(const std::string& fax_document, const std::string& command_tiff) {
  const std::string work = paths::join(GetCoverSheetFolderPath(), kMergeWorkFile);
  if (!remove_stale_target(work)) {
    merge_failed(fax_document, work);
    return false;
  }
  int32_t first = 0;
  int32_t second = 0;
  // The first merge fills the absent work file with the fax document and the second appends the
  // command-line pages: 3 pages and 2 pages give 5, the old ones in front. The order of the calls
  // is the page order.
  if (MergeTiffFile(fax_document, work, first, second) != 0) return false;
  if (MergeTiffFile(command_tiff, work, first, second) != 0) {
    remove_stale_target(work);
    return false;
  }
  // One rename puts the grown document in place: a reader sees the old
  // document or the new one, and a failure leaves the old one.
  const files::Outcome moved = files::move_file(work, fax_document, files::IfTargetExists::Overwrite);
  if (moved.ok()) return true;
  form::WriteTraceLog("FAILURE- The fax document could not be replaced [FILE PATH]=" +
                      fax_document + " [ERROR]=" + moved.text());
  remove_stale_target(work);
  ShowLabelMessage("Message17", "MessageCaption6", form::MessageIcon::Error);
  return false;
}

bool copy_to_fax_document(const std::string& fax_document, const std::string& command_tiff) {
  // Fail, not Overwrite: the caller found no fax document, and one that turned up since then must
  // not be lost.
  const files::Outcome copied =
      files::copy_file(command_tiff, fax_document, files::IfTargetExists::Fail);
  if (copied.ok()) return true;
  form::WriteTraceLog("FAILURE- The document could not be copied [SOURCE FILE]=" + command_tiff +
                      " [CREATE FILE]=" + fax_document + " [ERROR]=" + copied.text());
  ShowLabelMessage("Message17", "MessageCaption6", form::MessageIcon::Error);
  return false;
}

// "Message71" shown by the one start that takes the error-message lock.
void tell_not_a_tiff() {
  // When another start holds this lock, its message is already up and this one returns silently.
  // The handle is kept until ShowLabelMessage returns.
  const int32_t handle = ImgCreateObject(kErrorMessageLock, 0);
  if (!is_handle(handle)) return;
  ShowLabelMessage("Message71", "FormCaption", form::MessageIcon::Warning);
  ImgReleaseObject(handle);
}

}  // namespace

// Polls every kLockPollMs without a time limit while the lock is held elsewhere, and returns 0
// only after a lock error, which it logs and shows. An empty name is replaced by the configured
// one, and the caller sees that through the reference.
int32_t GetTiffLock(std::string& name) {
  EnterDirectoryPath();
  if (name.empty()) name = GetConfigurationValue("OBJECT NAME");
  for (;;) {
    const int32_t result = ImgCreateObject(name, 0);
    if (is_handle(result)) return result;
    if (result == kLockError) {
      form::WriteTraceLog("FAILURE- The lock could not be taken [LOCK NAME]=" + name);
      ShowLabelMessage("Message36", "MessageCaption13", form::MessageIcon::Error);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
  }
}

int32_t ReleaseTiffLock(int32_t& handle) {
  EnterDirectoryPath();
  const int32_t result = ImgReleaseObject(handle);
  if (result != kImageYes)
    ShowLabelMessage("Message38", "MessageCaption13", form::MessageIcon::Error);
  return result;
}

// Turns the library's kImageDone into 0 and any other result into 1. The failure is logged and
// shown here, so callers need not tell of it again.
int32_t MergeTiffFile(const std::string& source, const std::string& target, int32_t& first,
                      int32_t& second) {
  EnterDirectoryPath();
  if (ImgTiffMerge(source, target, first, second) == kImageDone) return 0;
  merge_failed(source, target);
  return 1;
}

// Gives up its own lock before taking over the other's, and zeroes the other's handle so that one
// object alone releases it. Without the self check, a move onto itself would drop the lock.
TiffLock& TiffLock::operator=(TiffLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = other.handle_;
    other.handle_ = 0;
  }
  return *this;
}

TiffLock TiffLock::take(std::string name) { return TiffLock(GetTiffLock(name)); }

// A handle of 0 means no lock. The member is cleared before the library call, so a second release
// does nothing and returns kImageYes.
int32_t TiffLock::release() {
  if (handle_ == 0) return kImageYes;
  int32_t handle = handle_;
  handle_ = 0;
  return ReleaseTiffLock(handle);
}

// True means that a needed setting is missing, so the start should not go on. Reading stops at the
// first value of 0, which is also what an absent key gives; FontSwitch alone may be 0. Values are
// cut to 16 bits, so 65536 would count as missing.
bool CheckStartSettings() {
  ProgramState& s = program_state();
  const std::string settings = form::GetSettingFilePath();
  const auto read = [&](const char* section, const char* key) {
    return static_cast<int16_t>(form::GetIniInt(section, key, settings, 0));
  };
  s.g_CountryCode = read("Configuration", "CountryCode");
  bool missing = s.g_CountryCode == 0;
  if (!missing) {
    s.g_nFontSwitch = read("Pellmark", "FontSwitch");
    s.g_nDeviceConnectionRetry = read("Pellmark", "DeviceConnectionRetry");
    missing = s.g_nDeviceConnectionRetry == 0;
  }
  if (!missing) {
    s.g_nDeviceConnectionInterval = read("Pellmark", "DeviceConnectionInterval");
    missing = s.g_nDeviceConnectionInterval == 0;
  }
  if (!missing) return false;
  ShowLabelMessage("Message50", "MessageCaption13", form::MessageIcon::Error);
  return true;
}

// Strips one pair of surrounding quotes: "a.tif" in quotes has 7 characters, and substr(1, 5)
// leaves a.tif. The size check keeps a lone quote from matching as both ends.
std::string command_tiff_text(const std::string& command_line) {
  if (command_line.size() >= 2 && command_line.front() == '"' && command_line.back() == '"')
    return command_line.substr(1, command_line.size() - 2);
  return command_line;
}

bool TakeCommandLineDocument() {
  ProgramState& s = program_state();
  EnterDirectoryPath();
  if (s.g_strCommandTiff.empty()) return true;
  TiffLock lock = TiffLock::take();
  if (!lock.held()) return false;
  if (ImgTiffCheck(s.g_strCommandTiff) != kImageYes) {
    // Released before the message, so that other starts waiting in GetTiffLock are not held up
    // until the user answers.
    lock.release();
    tell_not_a_tiff();
    return false;
  }
  const std::string fax_document = GetFaxDocumentPath();
  // The existence test and the write it decides on run under the same lock, so another holder
  // cannot create the document in between.
  const bool taken = FileExists(fax_document)
                         ? append_to_fax_document(fax_document, s.g_strCommandTiff)
                         : copy_to_fax_document(fax_document, s.g_strCommandTiff);
  lock.release();
  if (!taken) return false;
  s.g_bCommandTiff = true;
  return true;
}

}  // namespace zep::tollan

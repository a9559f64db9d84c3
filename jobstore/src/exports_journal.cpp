// The exports of Smarel.so around saved journals (zep/smarel_journal.h):
// thin boundaries that take the C arguments apart, call the core, and catch
// everything. FaxLog_Save reads and frees jobs through the store's own queue
// interface, as every other caller does.
#include "zep/smarel_journal.h"

#include <cstring>
#include <string>

#include "file_name.h"
#include "folder_choice.h"
#include "journal_save.h"
#include "smarel_log.h"
#include "zep/job_queue.h"
#include "zep/settings_chain.h"
#include "zep/text.h"

namespace {

namespace sm = zep::smarel;

// The size of every name and path buffer a caller hands in.
constexpr std::size_t kPathBuffer = zep::settings::kPathBufferSize;

std::string text_of(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// The queue interface on the call's data folder (null stays null, and the
// reads and frees answer -100 for it).
sm::JournalAccess queue_access(const char* data_folder) {
  sm::JournalAccess access;
  access.read = [data_folder](sm::JournalKind kind, int32_t rec_id, sm::SavedJob& job, int32_t& count) {
    if (kind == sm::JournalKind::Send) {
      SendJobParamRecord record;
      std::memset(&record, 0, sizeof record);
      const int32_t result = FaxTransmission_GetEntryParam(data_folder, rec_id, &record, &count);
      if (result == 0) job = sm::saved_job_from(record);
      return result;
    }
    RecvJobParamRecord record;
    std::memset(&record, 0, sizeof record);
    const int32_t result = FaxReception_GetEntryParam(data_folder, rec_id, &record, &count);
    if (result == 0) job = sm::saved_job_from(record);
    return result;
  };
  access.free = [data_folder](sm::JournalKind kind, int32_t rec_id) {
    // Without the any-status flag: only a finished job is freed.
    return kind == sm::JournalKind::Send ? FaxTransmission_Delete(data_folder, rec_id, 0)
                                         : FaxReception_Delete(data_folder, rec_id, 0);
  };
  return access;
}

}  // namespace

SMAREL_API int32_t FaxLog_Save(uint32_t save_type, int32_t rec_id, const char* data_folder,
                               const char* device_folder, const char* setting_folder,
                               const char* label_folder, ZepDocumentRegistration registration,
                               int32_t del_flag) {
  try {
    sm::SaveRequest request;
    request.save_type = save_type;
    request.rec_id = rec_id;
    request.data_folder = text_of(data_folder);
    request.device_folder = text_of(device_folder);
    request.setting_folder = text_of(setting_folder);
    request.label_folder = text_of(label_folder);
    request.registration = registration;
    request.del_flag = del_flag;
    return sm::save_journal(request, queue_access(data_folder));
  } catch (...) {
    return sm::kJournalNotWritten;
  }
}

SMAREL_API int32_t ZepMakeFileName(const char* folder, const char* extension, const char* name_template,
                                   const char* invalid_chars, const char* replacement, const char* computer,
                                   const char* device, const char* remote, const char* fax_number,
                                   const char* time_text, char* out_name) {
  try {
    const std::string folder_text = text_of(folder);
    const std::string extension_text = text_of(extension);
    const std::string template_text = text_of(name_template);
    const std::string invalid_text = text_of(invalid_chars);
    const std::string replacement_text = text_of(replacement);
    const std::string computer_text = text_of(computer);
    const std::string device_text = text_of(device);
    const std::string remote_text = text_of(remote);
    const std::string fax_text = text_of(fax_number);
    sm::FileNameRequest request;
    request.folder = folder_text;
    request.extension = extension_text;
    request.name_template = template_text;
    request.invalid_chars = invalid_text;
    request.replacement = replacement_text;
    request.computer = computer_text;
    request.device = device_text;
    request.remote = remote_text;
    request.fax_number = fax_text;
    if (time_text != nullptr) request.time_text = std::string_view(time_text);
    const std::string name = sm::make_file_name(request);
    if (out_name == nullptr) return static_cast<int32_t>(name.size());
    return static_cast<int32_t>(zep::text::copy_to_field(std::span<char>(out_name, kPathBuffer), name));
  } catch (...) {
    if (out_name != nullptr) out_name[0] = '\0';
    return 0;
  }
}

SMAREL_API int32_t ZepSelectFolder(uint32_t /*owner*/, const char* start_folder, const char* caption,
                                   const char* prompt, char* out_path) {
  try {
    std::string chosen;
    const int32_t result = sm::select_folder(text_of(start_folder), text_of(caption), text_of(prompt), chosen);
    if (result != sm::kFolderChosen) return result;
    // A cut path would name another folder: refuse one that does not fit.
    if (out_path == nullptr || chosen.size() >= kPathBuffer) {
      sm::log_line("[ZepSelectFolder] The chosen folder does not fit the path buffer [%s]", chosen.c_str());
      return sm::kFolderNotChosen;
    }
    std::memcpy(out_path, chosen.c_str(), chosen.size() + 1);
    return sm::kFolderChosen;
  } catch (...) {
    return sm::kFolderNotChosen;
  }
}

// The start's clearing after a killed send (see killed_send.h).
#include "zep/tollan/killed_send.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zep/atomic_file.h"
#include "zep/db.h"
#include "zep/files.h"
#include "zep/form/bound_libraries.h"
#include "zep/form/trace_log.h"
#include "zep/journal_schema.h"
#include "zep/page_file_names.h"
#include "zep/paths.h"
#include "zep/smarel.h"
#include "zep/tollan/devices.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/job_entry.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

namespace fs = std::filesystem;

void remove_dead_temporaries() {
  // The fax document's folder holds the settings too: every writer there
  // holds its temporary file, so only the dead ones go.
  atomic_file::remove_dead_temporaries_in(fs::path(GetFaxDocumentPath()).parent_path());
  atomic_file::remove_dead_temporaries_in(GetCoverSheetFolderPath());
  // The data folder is the scheduler's as well: only the job images' own.
  atomic_file::remove_dead_temporaries_in(GetFaxDataFolder(), "S_TMP");
}

// The store's folder argument ends with a separator.
int32_t free_entered(const std::string& folder, const std::string& com_name) {
  EnterDirectoryPath();
  return form::call_store<decltype(&ZepTempFreeEntered)>("ZepTempFreeEntered", StoreFolder(folder).c_str(),
                                                         com_name.c_str());
}

// The images of the entered rows of this computer name, read without the lock:
// they are only deleted, each a job image's bare name.
std::vector<fs::path> entered_images(const fs::path& journal, const std::string& folder, const std::string& com_name) {
  std::vector<fs::path> images;
  try {
    db::Database database = db::Database::open(journal, {.access = db::Access::ReadOnly});
    db::Recordset rows = database.open_recordset(
        "SELECT JobFile FROM T_TmpLog WHERE Status = 3 AND DelFlag = 0 AND ComName = ?", {com_name});
    for (; !rows.eof(); rows.move_next()) {
      const std::string name = rows.get_text(0);
      if (page_files::is_queued_page_file_name(name)) images.push_back(fs::path(folder) / name);
    }
  } catch (const db::Error&) {
  }
  return images;
}

// A fax document under its sending name ("<document>.sending.<id>" or
// ".rest.<id>") and the job of that id.
struct SendingDocument {
  fs::path path;
  bool rest_kept = false;
  int32_t rec_id = 0;
};

std::optional<SendingDocument> find_sending_document(const fs::path& document) {
  std::error_code ec;
  const std::string base = document.filename().string();
  for (const auto& entry : fs::directory_iterator(document.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    for (const bool rest : {false, true}) {
      const std::string prefix = base + (rest ? ".rest." : ".sending.");
      if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string digits = name.substr(prefix.size());
      if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
      return SendingDocument{entry.path(), rest, static_cast<int32_t>(std::stol(digits))};
    }
  }
  return std::nullopt;
}

enum class JobState { Entered, Gone, Unknown };

// Whether the job is still a live entered row (its send's jobs never became
// waiting: they become so together), read without the lock.
JobState job_state(const std::optional<fs::path>& journal, int32_t rec_id) {
  if (!journal) return JobState::Entered;  // no journal: nothing waits
  try {
    db::Database database = db::Database::open(*journal, {.access = db::Access::ReadOnly});
    db::Recordset row = database.open_recordset(
        "SELECT Status FROM T_TmpLog WHERE RecId = ? AND DelFlag = 0", {rec_id});
    return !row.eof() && row.get_int(0) == 3 ? JobState::Entered : JobState::Gone;
  } catch (const db::Error&) {
    return JobState::Unknown;
  }
}

// Names the document back; false when a new document took its place
// meanwhile (both are then kept). A link left by a killed naming is the
// document already.
bool name_back(const fs::path& sending, const fs::path& document) {
  std::error_code ec;
  if (fs::exists(document, ec)) {
    if (!fs::equivalent(sending, document, ec)) return false;
    return files::delete_file(sending).ok();
  }
  if (::link(sending.c_str(), document.c_str()) != 0) return false;
  return files::delete_file(sending).ok();
}

// The fax document of a killed send: when its jobs never became waiting it
// is named back and the jobs are freed (false: nothing waits, the send can
// be made again); when they wait it goes, or comes back for the rest of its
// destinations with "Message61". False when the entered jobs must stay for
// the next start (the document could not be named back).
bool settle_sending_document(const std::optional<fs::path>& journal) {
  const fs::path document = GetFaxDocumentPath();
  const std::optional<SendingDocument> sending = find_sending_document(document);
  if (!sending) return true;
  const JobState state = job_state(journal, sending->rec_id);
  if (state == JobState::Unknown) {
    form::WriteTraceLog("FAILURE- The jobs of a stopped send could not be read [FILE PATH]=" +
                        sending->path.string());
    return false;
  }
  if (state == JobState::Gone && !sending->rest_kept) {
    files::set_read_only(sending->path, false);
    if (!files::delete_file(sending->path).ok())
      form::WriteTraceLog("FAILURE- The sent fax document could not be deleted [FILE PATH]=" +
                          sending->path.string());
    return true;
  }
  if (!name_back(sending->path, document)) {
    form::WriteTraceLog("FAILURE- The fax document of a stopped send could not be named back [FILE PATH]=" +
                        sending->path.string());
    return state == JobState::Gone;
  }
  // Its jobs wait: only the destinations that were not entered are left.
  if (state == JobState::Gone) ShowLabelMessage("Message61", "MessageCaption9", form::MessageIcon::None);
  return true;
}

void free_left_entries() {
  const std::string folder = GetFaxDataFolder();
  if (folder.empty()) return;
  const auto journal = paths::find_case_insensitive(fs::path(folder) / journal_schema::kSendDatabaseFile);
  if (!settle_sending_document(journal)) return;
  if (!journal) return;  // no journal: nothing was entered
  GetComputerNameText();
  const std::string& com_name = program_state().g_strComputerName;
  int32_t result = free_entered(folder, com_name);
  if (result == kStoreDone) return;
  form::WriteTraceLog("FAILURE- The jobs a stopped send left could not be freed [RETURN VALUE]=" +
                      std::to_string(result));
  // An image the store could not delete, or a full folder: the images go
  // first, then the rows once more.
  for (const fs::path& image : entered_images(*journal, folder, com_name)) RemoveJobImage(image.string());
  result = free_entered(folder, com_name);
  if (result != kStoreDone)
    form::WriteTraceLog("FAILURE- The jobs a stopped send left could not be freed [RETURN VALUE]=" +
                        std::to_string(result));
}

}  // namespace

void ClearAfterKilledSend() {
  remove_dead_temporaries();
  free_left_entries();
}

}  // namespace zep::tollan

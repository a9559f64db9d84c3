// The start's clearing after a killed send (see killed_send.h).
#include "zep/tollan/killed_send.h"

#include <filesystem>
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
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

namespace fs = std::filesystem;

constexpr int32_t kStoreDone = 1;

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
  const std::string store = folder.back() == '/' ? folder : folder + "/";
  EnterDirectoryPath();
  return form::call_store<decltype(&ZepTempFreeEntered)>("ZepTempFreeEntered", store.c_str(), com_name.c_str());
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

void free_left_entries() {
  const std::string folder = GetFaxDataFolder();
  const auto journal = paths::find_case_insensitive(fs::path(folder) / journal_schema::kSendDatabaseFile);
  if (folder.empty() || !journal) return;  // no journal: nothing was entered
  GetComputerNameText();
  const std::string& com_name = program_state().g_strComputerName;
  int32_t result = free_entered(folder, com_name);
  if (result == kStoreDone) return;
  form::WriteTraceLog("FAILURE- The jobs a stopped send left could not be freed [RETURN VALUE]=" +
                      std::to_string(result));
  // An image the store could not delete, or a full folder: the images go
  // first, then the rows once more.
  for (const fs::path& image : entered_images(*journal, folder, com_name)) {
    files::set_read_only(image, false);
    if (!files::delete_file(image).ok())
      form::WriteTraceLog("FAILURE- An old job image could not be removed [FILE PATH]=" + image.string());
  }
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

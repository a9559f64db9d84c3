// The start's clearing after a killed send (see killed_send.h).
#include "zep/tollan/killed_send.h"

#include <filesystem>

#include "zep/atomic_file.h"
#include "zep/tollan/devices.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

void ClearAfterKilledSend() {
  // The fax document's folder holds the settings too: every writer there
  // holds its temporary file, so only the dead ones go.
  atomic_file::remove_dead_temporaries_in(std::filesystem::path(GetFaxDocumentPath()).parent_path());
  atomic_file::remove_dead_temporaries_in(GetCoverSheetFolderPath());
  // The data folder is the scheduler's as well: only the job images' own.
  atomic_file::remove_dead_temporaries_in(GetFaxDataFolder(), "S_TMP");
}

}  // namespace zep::tollan

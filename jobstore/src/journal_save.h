// Journal saving (FaxLog_Save): saves finished jobs out of the journal
// databases as an image copy plus an XML document in a save folder, or hands
// the image to Docuvane through a registration callback; frees the saved
// job's row when asked; and makes the save folder's HTML page.
//
// The save type's units digit picks the journal and its settings (0 send and
// 1 receive with the manual-save keys, 2 send and 3 receive with the
// automatic-save keys; 4..9 save nothing), its tens digit the steps (1 the
// job only, 2 the HTML page only, anything else both).
//
// Job step, once per job (the automatic send save repeats it over a
// broadcast group when the oldest finished jobs are freed):
//   read (10 tries) -> device section -> tokens -> save to folder | register
//   -> free (10 tries, when asked) -> next member of the group?
// A job is freed only after its files were saved or registered.
//
// Owns the library's one critical section: two saves in one process run one
// after the other. Between processes only the store's database lock inside
// each read and free orders the work.
//
// Callers: the FaxLog_Save export, which supplies the queue interface's reads
// and frees (JournalAccess).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "journal_save_job.h"

namespace zep::smarel {

// Docuvane's registration callback: (image path, document name, Docuvane
// folder, data format, registration type, Windows folder) -> 0 registered.
using DocumentRegistration = int32_t (*)(const char* image_path, const char* document_name,
                                         const char* docuvane_folder, int32_t data_format,
                                         int32_t registration_type, const char* windows_folder);

// Data formats handed to the registration.
inline constexpr int32_t kDataFormatOther = 0;
inline constexpr int32_t kDataFormatTiff = 1;
inline constexpr int32_t kDataFormatPdf = 3;

inline constexpr int kJournalTries = 10;

// The queue interface on one data folder: read a live job (RecId 0: the
// oldest finished one) with the live-row count, and free a finished job.
struct JournalAccess {
  std::function<int32_t(JournalKind kind, int32_t rec_id, SavedJob& job, int32_t& count)> read;
  std::function<int32_t(JournalKind kind, int32_t rec_id)> free;
};

struct SaveRequest {
  uint32_t save_type = 0;
  int32_t rec_id = 0;
  std::string data_folder;
  std::string device_folder;
  std::string setting_folder;
  std::string label_folder;
  DocumentRegistration registration = nullptr;
  int32_t del_flag = 0;
  std::chrono::milliseconds retry_delay{500};
  std::chrono::milliseconds html_time_limit{30000};
};

// The live rows of the journal after the call (0 when no finished job was
// left), or the failure that ended it: -102, -712, -713, or a failure of a
// read or free.
int32_t save_journal(const SaveRequest& request, const JournalAccess& access);

// The device section a job is shown under: the job's own when the data
// folder is the device folder; else the device folder's server-attached
// section (Type 2 or 3) whose Port is the job's device's Port in the data
// folder's dev.ini. nullopt when none matches.
std::optional<std::string> find_device_section(std::string_view data_folder, std::string_view device_folder,
                                               std::string_view device_id);

}  // namespace zep::smarel

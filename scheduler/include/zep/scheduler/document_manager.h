// Imports into the document manager through its library Harvolt: the binding
// of harvolt.so (the scan side's loader binds it at start and frees it at
// exit) and ZepBrindonRegEx, the document registration that the receive
// callback, the window commands and, through the sharing library and the job
// store, the journal saving call.
//
// State (process-wide, in document_manager.cpp): the bound entry points, the
// check-key text, the switch that an Orvapi_Check result of -2 or -3 turns off
// for the rest of the run, the table the log lines go through, and the lock an
// import holds from Orvapi_Check to Orvapi_Exit. That lock is the scan lock
// once the scan side is set up (UseScanLock), and a lock of this module's own
// until then, so that imports from Sorvin's thread and the sharing library's
// threads never overlap. The binding is changed only by HarvoltBinding, under
// an exclusive hold that every import waits for; the availability test takes
// no scan lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "zep/system_table.h"

namespace zep::scheduler {

// Results of ZepBrindonRegEx.
inline constexpr int32_t kDocumentImported = 0;  // without a file: available
inline constexpr int32_t kDocumentFailed = -1;   // without a file: not available

// Data formats and registration types the callers pass.
inline constexpr int32_t kDataFormatTiff = 1;
inline constexpr int32_t kDataFormatJpeg = 4;
inline constexpr int32_t kDataFormatSeriesBit = 128;
inline constexpr int32_t kRegistrationFolder = 1;

// The document-manager folder path: at most this many levels of at most this
// many bytes; more or longer is refused.
inline constexpr std::size_t kMaxFolderLevels = 8;
inline constexpr std::size_t kMaxFolderLevelBytes = 259;

// Every folder search, creation and import names a creator and a company. The
// pair of this utility stays the same from run to run, so that folders it made
// are found again; the older pair finds the first level made by earlier
// scanner software.
inline constexpr const char* kCreatorText = "Zep Network Scan Utility";
inline constexpr const char* kCompanyText = "Zep Systems";
inline constexpr const char* kOlderCreatorText = "Network Scanner Creator";
inline constexpr const char* kOlderCompanyText = "Zep Scanner Software";

// The default key text given to Orvapi_Check (BravCtrl.cfg [initialization]
// harvoltapi_chkkey).
inline constexpr const char* kDefaultCheckKey = "HKEY_LOCAL_MACHINE;SOFTWARE;TULK;Varnel-DMS;Docuvane;";

// The binding of harvolt.so: one at a time per process.
class HarvoltBinding {
 public:
  HarvoltBinding() = default;
  ~HarvoltBinding() { free(); }
  HarvoltBinding(const HarvoltBinding&) = delete;
  HarvoltBinding& operator=(const HarvoltBinding&) = delete;

  // Loads harvolt.so from `directory` (the Directory Path) and binds its six
  // exports, all or none. When bound: reads [initialization] harvoltapi_chkkey
  // of `program_folder`'s BravCtrl.cfg, runs Orvapi_Check (-2 and -3 switch
  // the imports off for the run) and Orvapi_Exit, and stores ZepBrindonRegEx
  // in the table's DocumentRegister. The log lines go through `table`, which
  // outlives the binding. True when bound.
  bool load(ZEP_SYSTEM_TABLE& table, const std::filesystem::path& program_folder,
            const std::filesystem::path& directory);
  // Unbinds and unloads; DocumentRegister is cleared when it still names the
  // import routine.
  void free();

 private:
  bool loaded_ = false;
};

// The lock imports hold: the scan lock once the scan side is set up; null
// returns to this module's own lock. `lock` outlives its use here.
void UseScanLock(std::mutex* lock);

// ZepBrindonRegEx without a file: true when imports can be made.
bool DocumentManagerAvailable();

}  // namespace zep::scheduler

// ZepBrindonRegEx: imports `file` (a path; null tests the availability) as
// `document` into the folder path `folder` ("\"-separated levels, "/" also
// accepted). `data_format` plus 128 marks a numbered series, which stays on
// disk after the import; any other file is deleted after a successful import.
// `registration_type` 1 files into a folder, other types carry `extra`.
// 0 imported (or available); -1 failed (or not available). Usable as the
// sharing library's DocumentRegisterCallback.
extern "C" int32_t ZepBrindonRegEx(const char* file, const char* document, const char* folder, int32_t data_format,
                                   int32_t registration_type, const char* extra);

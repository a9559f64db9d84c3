// The Harvolt binding and ZepBrindonRegEx of document_manager.h.
//
// One import, under the import lock from the check to the exit:
//   Orvapi_Check -> search the top folder -> per level: (first level only)
//   search with the older pair -> search with ours -> create -> import ->
//   Orvapi_Exit; then, outside the lock, the imported file is deleted unless
//   it belongs to a numbered series.
#include "zep/scheduler/document_manager.h"

#include <atomic>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "zep/handle_table.h"
#include "zep/harvolt.h"
#include "zep/library.h"
#include "zep/profile.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/settings_chain.h"
#include "zep/smarel_journal.h"

namespace zep::scheduler {

namespace {

constexpr const char* kHarvoltLibrary = "harvolt.dll";
constexpr int32_t kCheckKeySize = 260;

// Search kinds and level flags of the records.
constexpr int32_t kLevelTop = 1;
// A level value is added to a registration value to make the flags of a search or create record: a
// first level under folder registration gives 2 + 65536 = 65538.
constexpr int32_t kLevelFirst = 2;
constexpr int32_t kLevelDeeper = 4;
constexpr int32_t kFolderRegistration = 65536;
constexpr int32_t kOtherRegistration = 131072;
constexpr int32_t kFolderKindFirst = 4;
constexpr int32_t kFolderKindDeeper = 1;
// The same number as kOtherRegistration, but it goes into the document flags of an import record
// and not into folder flags, so the two must not be merged.
constexpr int32_t kDocumentSeries = 131072;

constexpr const char* kUnusableLine = "[Docuvane] Docuvane API 使用不可";
constexpr const char* kNotInstalledLine = "[Docuvane] ｲﾝｽﾄｰﾙされていません";
constexpr const char* kBadKeyLine = "[Docuvane] ﾁｪｯｸｷｰが不正です";

struct CreatorPair {
  const char* creator;
  const char* company;
};
constexpr CreatorPair kOurPair{kCreatorText, kCompanyText};
constexpr CreatorPair kOlderPair{kOlderCreatorText, kOlderCompanyText};

// The process-wide state. `binding` is held shared by every call and
// exclusively by load and free, so the library never goes away under an
// import. `check_on` is cleared by a check result of -2 or -3.
struct State {
  // A std::shared_mutex is not recursive: code holding it exclusively must not call back into
  // ZepBrindonRegEx or HarvoltBinding::free, which lock it themselves.
  std::shared_mutex binding;
  zep::library::Library library;
  Orvapi_CheckFn check = nullptr;
  Orvapi_SearchFolderFn search = nullptr;
  Orvapi_CreateFolderFn create = nullptr;
  Orvapi_ImportDocumentFn import = nullptr;
  Orvapi_ExitFn exit = nullptr;
  std::string check_key;
  ZEP_SYSTEM_TABLE* table = nullptr;
  zep::handles::IssuedHandle registered;
  // Atomic because an import can clear it while holding `binding` only shared, at the same time as
  // other calls read it.
  std::atomic<bool> check_on{false};

  std::mutex own_lock;
  // Borrowed, not owned: the mutex must outlive every import that may have picked it up. While it
  // is null, own_lock serialises the imports instead.
  std::atomic<std::mutex*> scan_lock{nullptr};
};

State& state() {
  static State the_state;
  return the_state;
}

void log(const State& s, int32_t code, const std::string& text) {
  if (s.table != nullptr) log_line(*s.table, code, text);
}

// A check result of -2 or -3 turns the imports off for the rest of the run.
void apply_check_result(State& s, int32_t result) {
  if (result == HARVOLT_NOT_INSTALLED) {
    s.check_on = false;
    log(s, result, kNotInstalledLine);
  } else if (result == HARVOLT_BAD_KEY) {
    s.check_on = false;
    log(s, result, kBadKeyLine);
  }
}

// The folder path's levels: "\" (and "/") separate, empty levels are skipped.
// False when there are more than kMaxFolderLevels or one is too long.
bool split_levels(std::string_view folder, std::vector<std::string>& levels) {
  std::size_t start = 0;
  while (start <= folder.size()) {
    std::size_t end = folder.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = folder.size();
    if (end > start) {
      // The count is tested before the level is added, so exactly kMaxFolderLevels are accepted
      // and one more fails. The length limit counts bytes, not characters.
      if (end - start > kMaxFolderLevelBytes || levels.size() == kMaxFolderLevels) return false;
      levels.emplace_back(folder.substr(start, end - start));
    }
    start = end + 1;
  }
  return true;
}

int32_t registration_flag(int32_t registration_type) {
  return registration_type == kRegistrationFolder ? kFolderRegistration : kOtherRegistration;
}

// The series part is taken off before the format is compared. kDataFormatSeriesBit + 3 leaves
// format 3 and gives 1 + 131072 = 131073, a plain 6 gives 1, and a plain 5 gives 0.
int32_t document_flags(int32_t data_format) {
  const bool series = data_format >= kDataFormatSeriesBit;
  const int32_t format = series ? data_format - kDataFormatSeriesBit : data_format;
  return (format == 3 || format == 6 ? 1 : 0) + (series ? kDocumentSeries : 0);
}

// Searches `name` below `parent` with `pair`; the folder id, or 0.
int32_t search_by_name(const State& s, const std::string& name, int32_t flags, int32_t parent, CreatorPair pair) {
  HarvoltSearchRecord record{};
  record.kind = HARVOLT_SEARCH_BY_NAME;
  record.name = name.c_str();
  record.flags = flags;
  record.parent_id = parent;
  record.creator = pair.creator;
  record.company = pair.company;
  return s.search(&record) != 0 ? record.folder_id : 0;
}

// Steps 3 to 5 of an import, between the check and the exit.
int32_t import_into_folder(const State& s, const char* file, const char* document, const char* folder,
                           int32_t data_format, int32_t registration_type, const char* extra) {
  std::vector<std::string> levels;
  if (!split_levels(folder, levels)) {
    log(s, kDocumentFailed, format_text("[Docuvane] Folder Level Error(Folder:%s)", folder));
    return kDocumentFailed;
  }
  const int32_t kind_flag = registration_flag(registration_type);
  CreatorPair pair = kOurPair;

  HarvoltSearchRecord top{};
  top.kind = HARVOLT_SEARCH_TOP;
  top.flags = kLevelTop + kind_flag;
  top.creator = pair.creator;
  top.company = pair.company;
  if (s.search(&top) == 0) {
    log(s, kDocumentFailed, "[Docuvane] Orvapi_SearchFolder Error");
    return kDocumentFailed;
  }
  int32_t parent = top.folder_id;

  for (std::size_t level = 0; level < levels.size(); ++level) {
    const bool first = level == 0;
    const int32_t flags = (first ? kLevelFirst : kLevelDeeper) + kind_flag;
    const std::string& name = levels[level];
    int32_t found = 0;
    // The older pair is tried for the first level only, so a folder made under it is used again
    // instead of being duplicated. Every deeper level starts with found == 0 and so switches back
    // to our pair.
    if (first) {
      pair = kOlderPair;
      found = search_by_name(s, name, flags, parent, pair);
    }
    if (found == 0) {
      pair = kOurPair;
      found = search_by_name(s, name, flags, parent, pair);
    }
    // Both searches have failed by now at the first level, and the only one at deeper levels, so
    // `pair` is our pair here and new folders never carry the older one.
    if (found == 0) {
      HarvoltCreateRecord create{};
      create.name = name.c_str();
      create.extra = registration_type == kRegistrationFolder ? nullptr : extra;
      create.flags = flags;
      create.parent_id = parent;
      create.folder_kind = first ? kFolderKindFirst : kFolderKindDeeper;
      create.creator = pair.creator;
      create.company = pair.company;
      found = s.create(&create);
      if (found == 0) {
        log(s, kDocumentFailed, format_text("[Docuvane] Orvapi_CreateFolder Error(Folder:%s)", name.c_str()));
        return kDocumentFailed;
      }
    }
    parent = found;
  }

  // `pair` is what the last level ended with. The import therefore carries the older pair only
  // when the path has a single level and that folder was found under it; with no levels it carries
  // ours.
  HarvoltImportRecord record{};
  record.folder_id = parent;
  record.document_flags = document_flags(data_format);
  record.document_name = document;
  record.creator = pair.creator;
  record.company = pair.company;
  record.file_path = file;
  log(s, record.document_flags, format_text("[Docuvane] Orvapi_ImportDocument Start  (Folder:%s)", folder));
  if (s.import(&record) != 0) {
    log(s, kDocumentImported, format_text("[Docuvane] Orvapi_ImportDocument Success(Folder:%s)", folder));
    return kDocumentImported;
  }
  log(s, kDocumentFailed, format_text("[Docuvane] Orvapi_ImportDocument Error  (Folder:%s)", folder));
  return kDocumentFailed;
}

// A null `file` makes this a probe: it writes no start or end line, imports nothing and only tells
// whether the binding is usable. A real import takes `binding` shared first and the import lock
// second.
int32_t register_document(const char* file, const char* document, const char* folder, int32_t data_format,
                          int32_t registration_type, const char* extra) {
  if (document == nullptr) document = "";
  if (folder == nullptr) folder = "";
  State& s = state();
  std::shared_lock binding(s.binding);
  if (file != nullptr) {
    log(s, 0, format_text(">>> ZepBrindonRegEx Start(%s)", file));
    log(s, 0, format_text("    DataFormat(%d) RegType(%d)", data_format, registration_type));
  }
  const auto end = [&](int32_t result) {
    if (file != nullptr) log(s, result, format_text("<<< ZepBrindonRegEx End  (%s)", file));
    return result;
  };
  // An early answer from the last known state, without waiting for the import lock. It also covers
  // calls that arrive after free(), when `check` is null.
  if (s.check == nullptr || !s.check_on) {
    log(s, kDocumentFailed, kUnusableLine);
    return end(kDocumentFailed);
  }
  if (file == nullptr) return kDocumentImported;

  int32_t result = kDocumentFailed;
  {
    // The pointer is read once, so the guard unlocks the mutex it locked even if UseScanLock
    // changes the setting meanwhile. The calling thread must not already hold that mutex, since
    // std::mutex cannot be locked twice by one thread.
    std::mutex* scan_lock = s.scan_lock.load();
    std::lock_guard lock(scan_lock != nullptr ? *scan_lock : s.own_lock);
    apply_check_result(s, s.check(s.check_key.c_str()));
    // The check just made, or another import that held the lock before, may have cleared the flag
    // since the early test. The check is still matched by an exit before returning.
    if (!s.check_on) {
      s.exit();
      log(s, kDocumentFailed, kUnusableLine);
      return end(kDocumentFailed);
    }
    log(s, 0, "[Docuvane] Orvapi_Check() OK");
    result = import_into_folder(s, file, document, folder, data_format, registration_type, extra);
    s.exit();
  }
  // A numbered series stays for its caller to remove.
  if (result == kDocumentImported && data_format < kDataFormatSeriesBit) {
    log(s, 0, format_text("$$$ DeleteFile(%s)", file));
    // A file that cannot be removed does not change the result: the error code keeps remove from
    // throwing, and the import still counts as done.
    std::error_code error;
    std::filesystem::remove(file, error);
  }
  return end(result);
}

}  // namespace

bool HarvoltBinding::load(ZEP_SYSTEM_TABLE& table, const std::filesystem::path& program_folder,
                          const std::filesystem::path& directory) {
  // This has to come before the lock below, because free() takes the same mutex exclusively and
  // would block on it.
  free();
  State& s = state();
  std::unique_lock binding(s.binding);
  // Set ahead of the export test so that a missing library can be logged; the failure branch sets
  // it back to null.
  s.table = &table;
  s.library = zep::library::Library::open_in_folder(directory, kHarvoltLibrary);
  // All six exports are required, although only five are fetched below: a library lacking
  // Orvapi_SetFolderInformation is refused as well.
  const auto missing = s.library.first_missing({"Orvapi_Check", "Orvapi_SearchFolder", "Orvapi_CreateFolder",
                                                "Orvapi_ImportDocument", "Orvapi_SetFolderInformation",
                                                "Orvapi_Exit"});
  if (!s.library || missing) {
    log(s, 0, format_text("$$$ %s Not Found",
                          s.library ? s.library.missing_export_text(*missing).c_str() : s.library.error().c_str()));
    s.library.close();
    s.table = nullptr;
    return false;
  }
  s.check = s.library.function<Orvapi_CheckFn>("Orvapi_Check");
  s.search = s.library.function<Orvapi_SearchFolderFn>("Orvapi_SearchFolder");
  s.create = s.library.function<Orvapi_CreateFolderFn>("Orvapi_CreateFolder");
  s.import = s.library.function<Orvapi_ImportDocumentFn>("Orvapi_ImportDocument");
  s.exit = s.library.function<Orvapi_ExitFn>("Orvapi_Exit");
  s.check_key = zep::profile::get_string(program_folder / zep::settings::kSettingsFileName,
                                         zep::settings::kInitializationSection, "harvoltapi_chkkey",
                                         kDefaultCheckKey, kCheckKeySize);
  // Has to be true before the check, whose result can only clear it. With a refused key the load
  // still returns true and registers the handle, but every import then reports kDocumentFailed.
  s.check_on = true;
  apply_check_result(s, s.check(s.check_key.c_str()));
  s.exit();
  s.registered = zep::handles::IssuedHandle(reinterpret_cast<void*>(&ZepBrindonRegEx));
  table.DocumentRegister = s.registered.id();
  loaded_ = true;
  return true;
}

// The exclusive lock waits for running imports to finish before the pointers and the library go. A
// second call, or one after a failed load, returns at once.
void HarvoltBinding::free() {
  if (!loaded_) return;
  loaded_ = false;
  State& s = state();
  std::unique_lock binding(s.binding);
  // The table entry is cleared only while it still holds our id, so a registration made by someone
  // else survives. The id has to be compared before `registered` is reset.
  if (s.table != nullptr && s.table->DocumentRegister == s.registered.id())
    s.table->DocumentRegister = zep::handles::kNoHandle;
  s.registered.reset();
  s.check_on = false;
  s.check = nullptr;
  s.search = nullptr;
  s.create = nullptr;
  s.import = nullptr;
  s.exit = nullptr;
  s.library.close();
  s.table = nullptr;
}

// Null goes back to own_lock. An import already running keeps the mutex it started with, so a
// change made meanwhile would let the next import run beside it; set the lock before imports
// begin.
void UseScanLock(std::mutex* lock) { state().scan_lock = lock; }

// Uses the null-file probe, so it reports the state left by the last check and does not call
// Orvapi_Check again.
bool DocumentManagerAvailable() {
  return ZepBrindonRegEx(nullptr, nullptr, nullptr, 0, kRegistrationFolder, nullptr) == kDocumentImported;
}

}  // namespace zep::scheduler

extern "C" int32_t ZepBrindonRegEx(const char* file, const char* document, const char* folder, int32_t data_format,
                                   int32_t registration_type, const char* extra) {
  // No exception leaves a routine that other libraries call.
  try {
    return zep::scheduler::register_document(file, document, folder, data_format, registration_type, extra);
  } catch (...) {
    return zep::scheduler::kDocumentFailed;
  }
}

// load() passes the routine on as a void*, which drops its type; this makes a changed signature
// fail at compile time instead of at the call.
static_assert(std::is_same_v<decltype(&ZepBrindonRegEx), ZepDocumentRegistration>);

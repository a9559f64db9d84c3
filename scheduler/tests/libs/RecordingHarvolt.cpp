// A recording stand-in of harvolt.so for the scheduler's import tests: every
// call and its record's fields go to the STANDIN_CALLS file, one line each.
// Folders live in memory while the library is loaded: the top folder is 1,
// STANDIN_HARVOLT_FOLDERS seeds more ("parent|name|creator|company|id;..."),
// and each created folder gets the next id from 100. Orvapi_Check answers
// STANDIN_RESULT_Orvapi_Check (0); a create fails with
// STANDIN_RESULT_Orvapi_CreateFolder=0, an import with
// STANDIN_RESULT_Orvapi_ImportDocument=0.
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "standin_record.h"
#include "zep/harvolt.h"

// Answers the folder and document calls from an in-memory folder list and logs each call with
// standin_record. Orvapi_CreateFolder appends to the list that Orvapi_SearchFolder scans, so a
// folder created earlier in a test is found by a later search. The list and the id counter are
// shared without a lock, so calls must come one at a time.
#define HARVOLT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Folder {
  int32_t parent;
  std::string name;
  std::string creator;
  std::string company;
  int32_t id;
};

// Maps null to "(null)" for the log and for stored folders alike, so a folder created with a null
// creator is found again by a search with a null creator, but not by one with an empty string.
std::string text(const char* value) { return value != nullptr ? value : "(null)"; }

// The seed is read once, at the first use of the list, so the variable must be set before then;
// later changes have no effect. For example, "1|In|ann|acme|5" gives folder 5 under the top
// folder. Missing trailing fields become empty strings, and a missing id becomes 0.
std::vector<Folder>& folders() {
  static std::vector<Folder> all = [] {
    std::vector<Folder> seeded;
    const char* seed = std::getenv("STANDIN_HARVOLT_FOLDERS");
    std::istringstream entries(seed != nullptr ? seed : "");
    for (std::string entry; std::getline(entries, entry, ';');) {
      std::istringstream fields(entry);
      std::string parent, name, creator, company, id;
      std::getline(fields, parent, '|');
      std::getline(fields, name, '|');
      std::getline(fields, creator, '|');
      std::getline(fields, company, '|');
      std::getline(fields, id, '|');
      seeded.push_back({std::atoi(parent.c_str()), name, creator, company, std::atoi(id.c_str())});
    }
    return seeded;
  }();
  return all;
}

// Seeded ids are not checked against this counter, so they should stay below 100 to remain
// distinct from created ones.
int32_t g_next_id = 100;

}  // namespace

HARVOLT_EXPORT int32_t Orvapi_Check(const char* key) {
  standin_record("Orvapi_Check(" + text(key) + ")");
  return standin_result("Orvapi_Check", 0);
}

HARVOLT_EXPORT int32_t Orvapi_SearchFolder(HarvoltSearchRecord* record) {
  standin_record("Orvapi_SearchFolder(kind=" + std::to_string(record->kind) + " name=" + text(record->name) +
                 " flags=" + std::to_string(record->flags) + " parent=" + std::to_string(record->parent_id) +
                 " creator=" + text(record->creator) + " company=" + text(record->company) + ")");
  if (record->kind == HARVOLT_SEARCH_TOP) {
    // The id is written even when the scripted result reports failure.
    record->folder_id = 1;
    return standin_result("Orvapi_SearchFolder_top", 1);
  }
  // Parent, name, creator and company must all match; flags are only logged. The first match wins,
  // and a miss returns 0 with folder_id left as it was.
  for (const Folder& folder : folders()) {
    if (folder.parent == record->parent_id && folder.name == text(record->name) &&
        folder.creator == text(record->creator) && folder.company == text(record->company)) {
      record->folder_id = folder.id;
      return 1;
    }
  }
  return 0;
}

HARVOLT_EXPORT int32_t Orvapi_CreateFolder(HarvoltCreateRecord* record) {
  standin_record("Orvapi_CreateFolder(name=" + text(record->name) + " extra=" + text(record->extra) +
                 " flags=" + std::to_string(record->flags) + " parent=" + std::to_string(record->parent_id) +
                 " kind=" + std::to_string(record->folder_kind) + " creator=" + text(record->creator) +
                 " company=" + text(record->company) + ")");
  // A scripted failure returns before the counter moves, so it uses up no id and adds no folder.
  if (standin_result("Orvapi_CreateFolder", 1) == 0) return 0;
  const int32_t id = g_next_id++;
  // Duplicates are not refused: a second folder with the same fields gets its own id, yet searches
  // keep returning the first.
  folders().push_back({record->parent_id, text(record->name), text(record->creator), text(record->company), id});
  return id;
}

HARVOLT_EXPORT int32_t Orvapi_ImportDocument(HarvoltImportRecord* record) {
  std::error_code error;
  // Looked up during the call, so the log tells whether the file was there at import time even if
  // it is deleted afterwards. A failed look-up counts as absent instead of throwing.
  const bool exists = record->file_path != nullptr && std::filesystem::exists(record->file_path, error);
  standin_record("Orvapi_ImportDocument(folder=" + std::to_string(record->folder_id) +
                 " flags=" + std::to_string(record->document_flags) + " name=" + text(record->document_name) +
                 " creator=" + text(record->creator) + " company=" + text(record->company) +
                 " path=" + text(record->file_path) + " exists=" + (exists ? "1" : "0") + ")");
  return standin_result("Orvapi_ImportDocument", 1);
}

HARVOLT_EXPORT int32_t Orvapi_SetFolderInformation(void*) {
  standin_record("Orvapi_SetFolderInformation");
  return 1;
}

// Leaves the list and the counter alone, so created folders can still be found after this call
// while the library stays loaded.
HARVOLT_EXPORT int32_t Orvapi_Exit() {
  standin_record("Orvapi_Exit");
  return 0;
}

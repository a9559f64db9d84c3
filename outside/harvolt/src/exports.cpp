// The exports of harvolt.so: the document manager's calls that the scan side
// and the sharing side make. Each export checks its record, opens the store
// named by the registry (nothing is kept between calls, so a changed
// Directory Path applies at the next call), and maps every failure to the
// answer its caller tests. No exception leaves an export.
#include <exception>
#include <filesystem>
#include <optional>

#include "check_key.h"
#include "document_store.h"
#include "zep/harvolt.h"
#include "zep/paths.h"

namespace {

namespace fs = std::filesystem;
using zep::harvolt::DocumentStore;

// BravCtrl.cfg, which names the store's registry key, lies beside the library.
std::optional<DocumentStore> open_store() {
  static const int anchor = 0;
  const std::optional<fs::path> folder =
      zep::harvolt::store_folder(zep::paths::module_path_of(&anchor).parent_path());
  if (!folder) return std::nullopt;
  return std::optional<DocumentStore>(std::in_place, *folder);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t Orvapi_Check(const char* key) {
  try {
    return zep::harvolt::check_key(key);
  } catch (const std::exception&) {
    return HARVOLT_NOT_INSTALLED;
  }
}

extern "C" __attribute__((visibility("default"))) int32_t Orvapi_SearchFolder(HarvoltSearchRecord* record) {
  if (record == nullptr) return HARVOLT_FAILED;
  try {
    std::optional<DocumentStore> store = open_store();
    if (!store) return HARVOLT_FAILED;
    int32_t found = 0;
    if (record->kind == HARVOLT_SEARCH_TOP) {
      found = HARVOLT_TOP_FOLDER_ID;
    } else if (record->kind == HARVOLT_SEARCH_BY_NAME && record->name != nullptr) {
      found = store->find_folder(record->parent_id, record->name, record->creator, record->company);
    }
    if (found == 0) return HARVOLT_FAILED;
    record->folder_id = found;
    return HARVOLT_DONE;
  } catch (const std::exception&) {
    return HARVOLT_FAILED;
  }
}

extern "C" __attribute__((visibility("default"))) int32_t Orvapi_CreateFolder(HarvoltCreateRecord* record) {
  if (record == nullptr || record->name == nullptr) return HARVOLT_FAILED;
  try {
    std::optional<DocumentStore> store = open_store();
    if (!store) return HARVOLT_FAILED;
    return store->create_folder({.parent_id = record->parent_id,
                                 .name = record->name,
                                 .flags = record->flags,
                                 .kind = record->folder_kind,
                                 .creator = record->creator,
                                 .company = record->company,
                                 .extra = record->extra});
  } catch (const std::exception&) {
    return HARVOLT_FAILED;
  }
}

extern "C" __attribute__((visibility("default"))) int32_t Orvapi_ImportDocument(HarvoltImportRecord* record) {
  if (record == nullptr || record->file_path == nullptr) return HARVOLT_FAILED;
  try {
    std::optional<DocumentStore> store = open_store();
    if (!store) return HARVOLT_FAILED;
    const bool imported = store->import_document({.folder_id = record->folder_id,
                                                   .flags = record->document_flags,
                                                   .name = record->document_name,
                                                   .creator = record->creator,
                                                   .company = record->company,
                                                   .file_path = record->file_path});
    return imported ? HARVOLT_DONE : HARVOLT_FAILED;
  } catch (const std::exception&) {
    return HARVOLT_FAILED;
  }
}

// Folder information is accepted and not kept: nothing in the suite reads it.
extern "C" __attribute__((visibility("default"))) int32_t Orvapi_SetFolderInformation(void* /*record*/) {
  return HARVOLT_DONE;
}

// The store holds nothing open between calls, so the end of a use has
// nothing to release.
extern "C" __attribute__((visibility("default"))) int32_t Orvapi_Exit() { return HARVOLT_CHECK_OK; }

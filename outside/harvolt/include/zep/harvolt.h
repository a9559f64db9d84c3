/* harvolt.so: the document store of the document manager. Folders form a
 * tree under the Directory Path of the registry key brindon_subkey; an index
 * keeps each folder's id, name, parent, creator and company, and each
 * imported document.
 *
 * The records pass only within one process and keep the natural layout: the
 * text fields (32-bit pointers on the 32-bit system) widen to pointers here,
 * every other field is 32-bit. Texts are zero-ended. */
#ifndef ZEP_HARVOLT_H
#define ZEP_HARVOLT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HARVOLT_SEARCH_TOP 4
#define HARVOLT_SEARCH_BY_NAME 213
#define HARVOLT_CHECK_OK 0
#define HARVOLT_NOT_INSTALLED (-2)
#define HARVOLT_BAD_KEY (-3)
/* Orvapi_SearchFolder, Orvapi_ImportDocument, Orvapi_SetFolderInformation:
 * found / done, or not; Orvapi_CreateFolder answers the new id or
 * HARVOLT_FAILED; Orvapi_Exit answers HARVOLT_CHECK_OK. */
#define HARVOLT_DONE 1
#define HARVOLT_FAILED 0
/* The top folder's id, found by HARVOLT_SEARCH_TOP. */
#define HARVOLT_TOP_FOLDER_ID 1
/* BravCtrl.cfg beside the library, [initialization] "brindon_subkey": the key
 * under HKEY_LOCAL_MACHINE whose "Directory Path" holds the store; the key
 * when the setting is missing. The folder tree lives in "Documents" there and
 * the index beside it in "Harvolt.idx". */
#define HARVOLT_SUBKEY_SETTING "brindon_subkey"
#define HARVOLT_DEFAULT_SUBKEY "SOFTWARE\\TULK\\Varnel-DMS\\Docuvane"
#define HARVOLT_TREE_FOLDER "Documents"
#define HARVOLT_INDEX_FILE "Harvolt.idx"

typedef struct HarvoltSearchRecord {
  int32_t folder_id;        /* out: the folder found */
  int32_t reserved1[2];
  int32_t kind;             /* HARVOLT_SEARCH_TOP or HARVOLT_SEARCH_BY_NAME */
  const char* name;
  int32_t flags;            /* level (1 top, 2 first level, 4 deeper) + 65536 or 131072 */
  int32_t parent_id;
  const char* creator;
  const char* company;
} HarvoltSearchRecord;

typedef struct HarvoltCreateRecord {
  const char* name;
  const char* extra;        /* null for registration type 1 */
  int32_t flags;
  int32_t parent_id;
  int32_t folder_kind;      /* 4 first level, 1 below */
  const char* creator;
  const char* company;
} HarvoltCreateRecord;

typedef struct HarvoltImportRecord {
  int32_t folder_id;
  int32_t document_flags;
  const char* document_name;
  const char* creator;
  const char* company;
  const char* file_path;
} HarvoltImportRecord;

/* `key`: "HKEY_LOCAL_MACHINE;SOFTWARE;...;" — 0 when the key opens, -2 when it
 * does not, -3 for a malformed text. */
typedef int32_t (*Orvapi_CheckFn)(const char* key);
/* Non-zero when found (its id in folder_id). */
typedef int32_t (*Orvapi_SearchFolderFn)(HarvoltSearchRecord* record);
/* The new folder's id, 0 on failure. */
typedef int32_t (*Orvapi_CreateFolderFn)(HarvoltCreateRecord* record);
/* Non-zero when the file was imported (copied into the store). */
typedef int32_t (*Orvapi_ImportDocumentFn)(HarvoltImportRecord* record);
typedef int32_t (*Orvapi_SetFolderInformationFn)(void* record);
typedef int32_t (*Orvapi_ExitFn)(void);

#ifdef __cplusplus
}
#endif

#endif

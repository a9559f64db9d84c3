// Smarel.so's exports around saved journals: saving finished jobs as files
// (FaxLog_Save), naming saved files from templates (ZepMakeFileName) and
// choosing a save folder (ZepSelectFolder).
//
// Callers: the journal program Ravelle (manual saves, the folder choice), the
// scheduler Hestor and the sharing library Corrin (journal trimming with
// automatic saves). Texts are bytes in the system code page (UTF-8); folder
// arguments end in "/".
#pragma once

#include <cstdint>

#include "zep/smarel.h"

// Docuvane's document registration: (image path, document name, Docuvane
// folder, data format 1 TIFF / 3 PDF / 0 other, registration type 1 or 2,
// Windows folder for type 2 or "") -> 0 when registered.
typedef int32_t (*ZepDocumentRegistration)(const char* image_path, const char* document_name,
                                           const char* docuvane_folder, int32_t data_format,
                                           int32_t registration_type, const char* windows_folder);

// Saves the job `rec_id` (0: the oldest finished job) of the journal that
// the save type's units digit names (0 send, 1 receive: manual saves to the
// save folder; 2 send, 3 receive: automatic saves to a folder or Docuvane
// when switched on), frees it when `del_flag` is not 0, and makes the save
// folder's HTML page; the tens digit 1 leaves out the page, 2 makes only the
// page. Settings: <setting_folder>Norbel.cfg [LogDataSaveOption]; labels:
// <label_folder>Language_Log.ini; devices: <device_folder>dev.ini. Result:
// the journal's live rows after the call (0 when no finished job was left),
// or -102, -712, -713, or the failure of a read or free.
SMAREL_API int32_t FaxLog_Save(uint32_t save_type, int32_t rec_id, const char* data_folder,
                               const char* device_folder, const char* setting_folder,
                               const char* label_folder, ZepDocumentRegistration registration,
                               int32_t del_flag);

// Expands a file-name template ($YYYY $YY $MM $DD $hh $mm $ss $PC $DV $ID
// $FAX $1N..$9N) with the values given (null counts as empty), replaces the
// invalid characters (and always "/") by the first character of
// `replacement`, and, when `folder` is not empty, makes the name unique there
// with the counter or a "(n)" suffix and adds "." and the extension.
// `time_text` "yy/MM/dd hh:mm:ss", or null for now. Writes the name and a
// zero into `out_name` (260 bytes) and answers its length.
SMAREL_API int32_t ZepMakeFileName(const char* folder, const char* extension, const char* name_template,
                                   const char* invalid_chars, const char* replacement, const char* computer,
                                   const char* device, const char* remote, const char* fax_number,
                                   const char* time_text, char* out_name);

// Shows the folder dialog (inside a Qt application's GUI thread only) at
// `start_folder`, or at the current directory when that is no folder. 0 with
// the chosen folder's full path and a zero in `out_path` (260 bytes); -1 when
// cancelled, when no dialog can be shown (logged), or when the path does not
// fit, with `out_path` unchanged. `owner` is the calling window's id; the
// dialog is modal to the program's active window. The current directory is
// the same after the call.
SMAREL_API int32_t ZepSelectFolder(uint32_t owner, const char* start_folder, const char* caption,
                                   const char* prompt, char* out_path);

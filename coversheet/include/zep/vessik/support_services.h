// The editor's small shared services: a profile text read through a buffer
// of a given size, the free-space check before a snapshot, loading a picture
// for the page, and the checks of sheet names (the one the user types in the
// save-as dialog, and the one that guards every path built from a stored or
// given name).
//
// Callers: the main window, the sheet loader and the library dialogs, on the
// UI thread. None keeps state.
#pragma once

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>

#include "zep/cover_sheet_painter.h"

namespace zep::vessik {

// ReadProfileText: the value through a buffer of `length` bytes (at most
// length - 1 arrive, cut between characters), trimmed of blanks; the default
// when the file, section or key is missing. Answers the characters kept.
int16_t ReadProfileText(const std::string& section, const std::string& key, const std::string& def,
                        std::string& text, int length, const std::string& file);

// CheckFreeSpace: true when the file system of the folder has at least
// Norbel.cfg [Configuration] "FreeSpace2" kilobytes free (default 1000);
// otherwise shows label 174 (title label 201) and answers false. A folder
// whose space cannot be told counts as having enough.
bool CheckFreeSpace(const std::string& folder);
// The limit in bytes, as CheckFreeSpace reads it.
uint64_t FreeSpaceLimitBytes();

// A window setting under HKEY_CURRENT_USER\<fax subkey>\Vessik: the registry
// value wins; else Norbel.cfg [CoverSheet] (when `from_settings_file`),
// else `def`. Storing writes the value there (nothing without a subkey).
int32_t ReadWindowSetting(const char* name, bool from_settings_file, uint32_t def);
void StoreWindowSetting(const char* name, int32_t value);

// A work file of the cover-sheet folder removed when it is there (a file or
// a link; a folder of that name is left alone).
void RemoveWorkFile(const std::string& path);

// LoadBitmapPicture: the picture of a regular file as QImageReader reads it,
// passed once through 8 bits per pixel (a colour table) and back, at its
// pixel size or, when `drawn` is smaller on a side, at that size on that
// side (each pixel the one under its centre, as the painter samples);
// nullopt for a missing, non-regular or unreadable file, and for one whose
// header gives more than `max_pixels` pixels (checked before it is decoded).
std::optional<QImage> LoadBitmapPicture(const std::string& path, QSize drawn = QSize(),
                                        uint64_t max_pixels = coversheet::kMaxSheetPicturePixels);

// CheckSheetName: a typed name (trimmed by the caller) may name a sheet: no
// double quote, none of ; * , ? | \ / : > < and no control character (label
// 176), and not one of the reserved names of label 600 in lower case (label
// 179). Each refusal shows its warning (title label 177).
bool CheckSheetName(const std::string& name);

// A stored or given sheet name that may be joined to the cover-sheet folder:
// not empty, not "." or "..", no "/", "\" or control character.
bool IsSheetFileName(const std::string& name);

}  // namespace zep::vessik

// The small services the send program's windows share: label texts and the
// boxes made of them, the option writer, file tests, the free-space check,
// byte-limited text, the busy state of a form, bringing a window forward,
// the preview timer switch and the edit commands on an edit box.
//
// The label file is Language.ini of the Directory Path, section
// [NorbelLabelName]; a missing key reads "LOSS" (formcommon's labels with the
// send program's FormProgram).
//
// Callers: every window and command of the send program, on the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zep/form/dialogs.h"
#include "zep/form/form_windows.h"

class QWidget;

namespace zep::tollan {

inline constexpr const char* kMissingLabel = "LOSS";

std::string GetLanguageText(std::string_view key);

// A box whose text and caption are label texts; its answer.
form::MessageAnswer ShowMessage(const std::string& text, std::string_view caption_key,
                                form::MessageIcon icon,
                                form::MessageButtons buttons = form::MessageButtons::Ok,
                                int default_button = 0);
form::MessageAnswer ShowLabelMessage(std::string_view text_key, std::string_view caption_key,
                                     form::MessageIcon icon,
                                     form::MessageButtons buttons = form::MessageButtons::Ok,
                                     int default_button = 0);

// Makes the Directory Path (the program folder) the current folder, as the
// image library and the job store expect before their calls.
void EnterDirectoryPath();

// Writes Norbel.cfg [Option] `key`; true when written.
bool WriteOptionValue(std::string_view key, std::string_view value);

// An entry of that path is found: a visible file, or with attributes 16 a
// folder as well.
inline constexpr int16_t kFileNormal = 0;
inline constexpr int16_t kFileOrFolder = 16;
bool FileExists(const std::string& path, int16_t attributes = kFileNormal);
// Deletes the file when the path is not empty and it exists; false when it
// is still there afterwards.
bool DeleteFileIfExists(const std::string& path);
// Marks a file that has no attribute yet (attribute 1: read-only); a mark
// that did not take is traced and told ("Message79"). False for a missing
// file, one already marked, or attributes 0.
bool SetFileAttributeChecked(const std::string& path, uint16_t attributes);

// The free space of `folder` against Norbel.cfg [Configuration]
// "FreeSpace<n>" (1000 when missing), with the messages of a failed check.
bool CheckFreeSpace(const std::string& folder, int limit_number);

// "12.5" -> "13", "12.4" -> "12", "12" -> "12".
std::string RoundNumberText(std::string_view text);
// The longest leading part of at most `bytes` UTF-8 bytes, never cutting a
// character (LeftByteCount and LeftByteCountAnsi alike: the code page is
// UTF-8).
std::string LeftByteCount(std::string_view text, int bytes);

// The busy state of a form: hourglass and disabled, or back; a form with
// another pointer is left alone.
void ToggleFormBusy(QWidget* form);
// The preview's refresh timer: mode 0 starts it, 1 stops it; only while the
// preview is shown.
void SetPreviewTimer(int mode);
// Selects the whole text of the focused edit box.
void SelectAllActiveText();
// Restores, raises and activates the window (the form windows' own).
using form::ForceForegroundWindow;

// The input method of a box as country 81 (g_CountryCode) asks for it: off
// in a number box, the native (hiragana) input in a name box. Other
// countries leave the box as it is.
void SetBoxInputMethod(QWidget* box, bool number_box);

// Edit commands on a line or text edit box.
int32_t EditGetTextLength(QWidget* edit);
void EditCopy(QWidget* edit);
void EditCut(QWidget* edit);
void EditPaste(QWidget* edit);
// Undoes the last change and forgets the undo history, so a second undo
// does nothing.
void EditUndo(QWidget* edit);

}  // namespace zep::tollan

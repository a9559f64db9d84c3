// The cover-sheet editor Vessik's program-wide state and its settings: where
// the settings folder, the cover-sheet folder and the label file are, the
// country code, the registry subkey of the window settings, the command-line
// sheet, and the values the File menu hands to and from its dialogs.
//
// Settings. The settings folder is the form programs' chain (BravCtrl.cfg
// beside the program names the registry key whose "Setting Path" holds it;
// the program's folder when a step is missing), trimmed of blanks. The
// cover-sheet folder is always the settings folder joined with Norbel.cfg
// [Configuration] "CoverSheet Folder" (default "common"), where the send
// program looks for the sheets too. Labels: label n is the key "name" with
// the number n + 300 of [VessikLabelName] in VessikLabel.ini, trimmed, at
// most 255 bytes.
//
// Everything here lives on the editor's one UI thread. Tests set the values
// as the program under test would (ResetProgramState first).
#pragma once

#include <cstdint>
#include <string>

namespace zep::vessik {

// Truth values of the editor: -1 true, 0 false.
inline constexpr int16_t kTrue = -1;
inline constexpr int16_t kFalse = 0;

// Results of the library dialogs.
inline constexpr int16_t kDialogConfirmed = 0;
inline constexpr int16_t kDialogCancelled = -1;

inline constexpr int32_t kDefaultCountryCode = 1;
inline constexpr const char* kDefaultSheetFolder = "common";

// ---- Program-wide values ------------------------------------------------------

extern std::string g_strSettingPath;      // the settings folder
extern std::string g_strSheetFolderName;  // "CoverSheet Folder"
extern std::string g_strSheetFolderPath;  // the cover-sheet folder
extern int16_t g_CountryCode;
extern std::string g_strFaxSubkey;        // registry subkey of the window settings
extern std::string g_strCommandFile;      // the command-line sheet name, until opened
extern std::string g_strSheetName;        // handed between the File menu and its dialogs
extern int16_t g_SheetFolderId;           // datVessik foldaid of the open sheet
extern std::string g_strSheetKind;        // datVessik syurui of the open sheet
extern int16_t g_DialogResult;            // kDialogConfirmed or kDialogCancelled
extern int16_t g_bSaved;                  // kTrue: the page is unchanged since load or save
extern int16_t g_DateFormatNo;            // date format of new date frames

void ResetProgramState();

// ---- Settings ------------------------------------------------------------------------

// Fills g_strSettingPath and g_strSheetFolderName, then g_strSheetFolderPath.
void ReadSettingPaths();
// g_CountryCode from Norbel.cfg [Configuration] "CountryCode"; 0 or missing is 1.
void ReadCountryCode();
// g_strFaxSubkey from BravCtrl.cfg [Initialization] "fax_subkey".
void ReadFaxSubkey();

std::string SettingFilePath();   // <settings>/Norbel.cfg
std::string DatabaseFilePath();  // <settings>/NorbelNet.mdb
// A file of the cover-sheet folder.
std::string SheetFilePath(const std::string& file_name);

// ---- Labels ----------------------------------------------------------------------------

std::string GetLabelName(int label);

}  // namespace zep::vessik

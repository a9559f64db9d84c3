// The small common procedures of the form programs: dial-text masking, the
// journal's date order and locale date-time, file and folder tests, folder
// creation, the read-only mark, the computer name as records store it, the
// byte length of a text, the save-folder choice and the environment checks.
//
// Plain functions on the user-interface thread; none keeps state. Locale
// items come from QLocale (the system's locale unless a caller passes
// another).
#pragma once

#include <QLocale>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zep/drives.h"

class QWidget;

namespace zep::form {

// "P" starts and "N" ends a hidden part: both are dropped and each hidden
// character shows as "*". Only the capital letters frame.
std::string MaskDialString(std::string_view dial_text);

// Date order of a locale's short date: 0 month-day-year, 1 day-month-year,
// 2 year-month-day.
int locale_date_order(const QLocale& locale);
// "yy/MM/dd hh:mm:ss" with the date in the locale's order ("" for a text too
// short to hold a date).
std::string ChangeDateOrder(std::string_view journal_time, const QLocale& locale = QLocale());
// A journal time as the locale's short date, a blank and its long time; ""
// when the text is no date. Years "00"-"29" are 20xx, "30"-"99" 19xx.
std::string FormatLocaleDateTime(std::string_view journal_time,
                                 const QLocale& locale = QLocale());

// An ordinary file (no folder, no hidden name) of that path exists.
bool CheckFileExists(const std::string& path);

// A probe file of that name can be made in the folder. The probe is created
// exclusively and only the probe is deleted: an existing file of that name
// is left alone (and answers false).
bool WriteFolderCheck(const std::string& folder, const std::string& file_name);

// Creates the folder level by level with trace lines. A relative path, ""
// and "/" are refused (false, nothing made).
bool SetCreateFolder(const std::string& folder);

// Read-only (no write bits) is the attribute value 1, a folder 16. Sets the
// mask only on a file that has no attribute yet, and answers whether it has
// one afterwards. nullopt: no such file.
inline constexpr uint16_t kAttributeReadOnly = 1;
inline constexpr uint16_t kAttributeDirectory = 16;
std::optional<uint16_t> file_attributes(const std::string& path);
std::optional<bool> SetFileAttribute(const std::string& path, uint16_t mask);

// The computer name cut as a record's 16-byte ComName field cuts it.
inline constexpr std::size_t kComNameFieldSize = 16;
std::string GetComputerNameText();
// The cut itself, for any name.
std::string com_name_text(std::string_view computer_name);

// Bytes of the text in the system code page (UTF-8).
int32_t GetByteLength(std::string_view text);

// HTML journals are made in-process: both checks answer true (with their
// trace lines).
bool CheckMsxmlVersion();
bool CheckWshVersion();

// The user's documents folder (the desktop's XDG documents folder) when it
// exists, else the home folder; "" when neither exists.
std::string GetMyDocumentPath();

// Whether the folder dialog must open at the documents folder instead of
// `proposed`: "", "/" and relative texts; a mount point (a drive root) by
// its drive type (traced), where a removable or CD root is offered only when
// a probe file can be written there and a fixed, remote or RAM root always
// is; any other text when it is no existing folder. `drive_type_of` answers
// the drive type of a path (zep::drives::drive_type over the system's mount
// table; tests pass a fixture's).
bool ProposedFolderUnusable(
    const std::string& proposed,
    const std::function<drives::DriveType(const std::filesystem::path&)>& drive_type_of);

// The save-folder choice: the store's folder dialog opened at `proposed`
// when ProposedFolderUnusable() lets it, else at the documents folder.
// True with the choice in `chosen`; false when cancelled (`chosen` kept).
bool GetFolderPath(QWidget* owner, const std::string& proposed, std::string& chosen);

}  // namespace zep::form

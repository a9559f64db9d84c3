// The send program's settings: its folders beyond the settings chain of
// formcommon, the option settings loaded at start and written back by the
// options dialog, the scheduler's Hestor.cfg values, the fax-number checks of
// every box that takes a number, and the start of the suite's other
// programs.
//
// Nothing is cached: a folder or a setting is read at every call, so a
// change applies at the next one. The option globals live in the program
// state (program_state.h).
//
// Callers: every part of the send program, on the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace zep::tollan {

inline constexpr const char* kCoverSheetFolderDefault = "common";
inline constexpr const char* kDefaultCoverSheetName = "Quick.Kqt";

// A profile text read into 260 bytes, blanks removed at both ends; "" when
// missing.
std::string GetIniValue(std::string_view section, std::string_view key, const std::string& file);
// Norbel.cfg [Configuration] `key`, trimmed the same way.
std::string GetConfigurationValue(std::string_view key);
int32_t GetConfigurationInt(std::string_view key, int32_t def);

// Hestor.cfg in the scheduler's Setting Path.
std::string GetSchedulerCfgPath();
// Hestor.cfg's integer; when it holds none (or a negative one) the value of
// BravCtrl.cfg of the scheduler's program folder (in the section named by its
// [initialization] "zep_subkey", default 0) is written into Hestor.cfg and
// returned.
int32_t ReadSchedulerCfgInt(std::string_view section, std::string_view key);
void WriteSchedulerCfgValue(std::string_view section, std::string_view key, int32_t value);

// The cover-sheet folder's name (Norbel.cfg "CoverSheet Folder", "common")
// and full path (the Setting Path and that name).
std::string GetCoverSheetFolder();
std::string GetCoverSheetFolderPath();
// Fills g_strCoverSheetPath and g_strCoverSheetName (the send panel's load).
void SetCoverSheetPaths(const std::string& cover_sheet_name);
// The fax document: Norbel.cfg "TIFFFILE NAME" ("FaxTemp.tif") in the
// Setting Path.
std::string GetFaxDocumentPath();

// The option settings and their write-back (the options dialog's).
void LoadOptionSettings();
void SaveOptionSettings();
// The label of resolution code r: "Kaizoudo" + r for 0 and 1, r + 1 above.
std::string resolution_label_key(int code);
// g_strComputerName; g_strSortField ("kananame" in country 81, else "name").
void GetComputerNameText();
void SetSortFieldName();

// Two numbers are the same fax number when they match with every "-" and
// "," removed and only the allowed characters kept.
bool CompareFaxNumbers(std::string_view a, std::string_view b);
// The number check of the focused edit box: a refused text puts
// g_strSavedText back into the box and answers false.
bool CheckActiveControlFaxNumber();
// The same check on a given line or text edit box.
bool CheckFaxNumberBox(QWidget* box);

// A program with windows, or a service that must not keep the starter's
// standard output and error (the scheduler).
enum class ProgramKind { Window, Service };

// Starts another program of the suite (an argument vector, no shell) in
// `folder` ("" the current one); "Message52" when it cannot be started.
bool ShellProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& folder = "", ProgramKind kind = ProgramKind::Window);
// The same, and "Message52" also when `program` is no existing file.
bool ShellProgramIfExists(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& folder = "");

}  // namespace zep::tollan

// The send program's settings, options, fax-number checks and program starts
// (see settings.h).
#include "zep/tollan/settings.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

#include "zep/addressbook/text_rules.h"
#include "zep/form/common_procedures.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/paths.h"
#include "zep/process.h"
#include "zep/profile.h"
#include "zep/text.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/program_state.h"

namespace zep::tollan {

namespace {

// Reads and writes the settings behind the send program's options, checks fax numbers typed into
// edit boxes and starts other programs. Option values travel from the settings file into the
// shared program state through LoadOptionSettings and back through SaveOptionSettings, which
// writes whatever the state holds at that moment. The notice switches live apart in the
// scheduler's own file, and a read of one may also write it there. Program starts share one helper
// that logs a failure, while the public functions around it add the message to the user.
constexpr int kShortBuffer = 260;
constexpr const char* kOption = "Option";
constexpr const char* kConfiguration = "Configuration";

// Strips spaces only, so tabs and line ends stay. For "  ab " the first kept index is 2 and the
// last is 3, which gives length 2 and "ab". Text made only of spaces has no first index and must
// return early, because the length sum would be meaningless.
std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

int16_t option_int(std::string_view key, int32_t def) {
  return static_cast<int16_t>(form::GetIniInt(kOption, key, form::GetSettingFilePath(), def));
}

// The text of a line or text edit box; false for any other widget.
bool edit_text(QWidget* widget, std::string& text) {
  // The three box classes are unrelated by inheritance, so each needs its own cast. A null widget
  // fails all of them and ends in false.
  if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    text = line->text().toStdString();
    return true;
  }
  if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
    text = plain->toPlainText().toStdString();
    return true;
  }
  if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
    text = rich->toPlainText().toStdString();
    return true;
  }
  return false;
}

// At most one cast succeeds; a null widget or one of another kind is left as it is.
void set_edit_text(QWidget* widget, const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (auto* line = qobject_cast<QLineEdit*>(widget)) line->setText(value);
  if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) plain->setPlainText(value);
  if (auto* rich = qobject_cast<QTextEdit*>(widget)) rich->setPlainText(value);
}

// True means the program has started, not that it succeeded: the child is let go at once and its
// exit code is not looked at.
bool start_program(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& folder, ProgramKind kind = ProgramKind::Window) {
  process::StartOptions options;
  options.working_folder = folder;
  // A service's output is discarded; a window program keeps the defaults of StartOptions.
  if (kind == ProgramKind::Service) {
    options.stdout_file = "/dev/null";
    options.stderr_file = "/dev/null";
  }
  process::Process child = process::Process::start(program, arguments, options);
  if (!child.started()) {
    form::WriteTraceLog("FAILURE- A program could not be started [PROGRAM]=" + program +
                        " [REASON]=" + child.start_error_text());
    return false;
  }
  child.detach();
  return true;
}

void program_not_started() {
  ShowLabelMessage("Message52", "FormCaption", form::MessageIcon::Error);
}

}  // namespace

// The cut to 259 comes before the trim, so spaces left at the end by the cut go too. A missing key
// reads as empty text, so callers cannot tell it from a key that is empty or blank.
std::string GetIniValue(std::string_view section, std::string_view key, const std::string& file) {
  return trimmed(text::utf8_cut(form::GetIniString(section, key, file, ""), kShortBuffer - 1));
}

std::string GetConfigurationValue(std::string_view key) {
  return GetIniValue(kConfiguration, key, form::GetSettingFilePath());
}

int32_t GetConfigurationInt(std::string_view key, int32_t def) {
  return form::GetIniInt(kConfiguration, key, form::GetSettingFilePath(), def);
}

std::string GetSchedulerCfgPath() {
  return paths::join(form::GetZepSettingPath(), form::kSchedulerSettingFile);
}

// The default -1 marks a missing key, so a stored negative number counts as missing too. The
// fallback value is written to the scheduler's file: if the key is missing there and the defaults
// say 1, this call stores and returns 1, and the next one returns it from the first check.
int32_t ReadSchedulerCfgInt(std::string_view section, std::string_view key) {
  const std::string hestor_cfg = GetSchedulerCfgPath();
  const int32_t stored = form::GetIniInt(section, key, hestor_cfg, -1);
  if (stored >= 0) return stored;
  // The scheduler's defaults: BravCtrl.cfg of its program folder, in the
  // section its zep_subkey names.
  const std::string bravctrl = paths::join(form::GetZepDirectoryPath(), form::kBravCtrlFile);
  const std::string default_section = GetIniValue("initialization", "zep_subkey", bravctrl);
  const int32_t value = form::GetIniInt(default_section, key, bravctrl, 0);
  // Stored under the caller's section, not under default_section, because that is where the next
  // read looks.
  profile::write_string(hestor_cfg, section, key, std::to_string(value));
  return value;
}

void WriteSchedulerCfgValue(std::string_view section, std::string_view key, int32_t value) {
  profile::write_string(GetSchedulerCfgPath(), section, key, std::to_string(value));
}

std::string GetCoverSheetFolder() {
  const std::string name = GetConfigurationValue("CoverSheet Folder");
  return name.empty() ? kCoverSheetFolderDefault : name;
}

std::string GetCoverSheetFolderPath() {
  return paths::join(form::GetSettingPath(), GetCoverSheetFolder());
}

// Only the sheet name comes from the caller; the work names are fixed. Nothing is created or
// looked up on disk here.
void SetCoverSheetPaths(const std::string& cover_sheet_name) {
  ProgramState& s = program_state();
  s.g_strCoverSheetPath = GetCoverSheetFolderPath();
  s.g_strCoverSheetName = cover_sheet_name;
  s.g_strPreviewCoverSheetName = "PreviewCoverSheet.tif";
  s.g_strCoverSheetWorkName = "CStmp.cvr";
  s.g_strCoverSheetTiffName = "vessiktmp.tif";
}

std::string GetFaxDocumentPath() {
  std::string name = GetConfigurationValue("TIFFFILE NAME");
  if (name.empty()) name = "FaxTemp.tif";
  return paths::join(form::GetSettingPath(), name);
}

// The label numbers leave out 2: codes 0 and 1 give Kaizoudo0 and Kaizoudo1, code 2 gives
// Kaizoudo3 and code 3 gives Kaizoudo4.
std::string resolution_label_key(int code) {
  return "Kaizoudo" + std::to_string(code <= 1 ? code : code + 1);
}

void LoadOptionSettings() {
  ProgramState& s = program_state();
  s.g_nResolution = option_int("Resolution", 0);
  s.g_CoverSheetSetting = option_int("CoverSheetSetting", 0);
  s.g_nCoverSheetSetting_S = option_int("CoverSheetSetting_S", 0);
  s.g_nQuality = option_int("Quality", 1);
  s.g_nReceiveNotice = static_cast<int16_t>(ReadSchedulerCfgInt("ZEP Control", "Receive Notice"));
  s.g_nSendResultNotice =
      static_cast<int16_t>(ReadSchedulerCfgInt("ZEP Control", "Send Result Notice"));
  s.g_nDeviceDisconnectionNotice =
      static_cast<int16_t>(ReadSchedulerCfgInt("ZEP Control", "Device Disconnection Notice"));
  s.g_nServerDisconnectionNotice =
      static_cast<int16_t>(ReadSchedulerCfgInt("ZEP Control", "Server Disconnection Notice"));
  s.g_nCoverMsg = option_int("CoverMsg", 1);
  s.g_nGetDevPhone = option_int("GetDevPhone", 1);
  s.g_bSendingFax = option_int("SendingFax", 1);
  s.g_bSendCheckMessage = option_int("SendCheckMessage", 0);
  s.g_bSendDirectInput = option_int("SendDirectInput", 0);
  s.g_bSendReInput = option_int("SendReInput", 0);
  // The same cut and trim as in GetIniValue, spelled out because this key has a default other than
  // empty text.
  s.g_strOptionCoverSheetName = trimmed(text::utf8_cut(
      form::GetIniString(kOption, "CoverSheetFileName", form::GetSettingFilePath(),
                         kDefaultCoverSheetName),
      kShortBuffer - 1));
  // Depends on g_nResolution, so it has to come after that value is read.
  s.g_strResolutionText = GetLanguageText(resolution_label_key(s.g_nResolution));
}

// The notice switches are not written here, since they belong to the scheduler's file.
// CoverSheetFileName takes g_strCoverSheetName, the current sheet, whereas the load puts that key
// into g_strOptionCoverSheetName.
void SaveOptionSettings() {
  const ProgramState& s = program_state();
  const auto number = [](int value) { return std::to_string(value); };
  WriteOptionValue("CoverSheetSetting", number(s.g_CoverSheetSetting));
  WriteOptionValue("CoverSheetSetting_S", number(s.g_nCoverSheetSetting_S));
  WriteOptionValue("CoverSheetFileName", s.g_strCoverSheetName);
  WriteOptionValue("Resolution", number(s.g_nResolution));
  WriteOptionValue("Quality", number(s.g_nQuality));
  WriteOptionValue("CoverMsg", number(s.g_nCoverMsg));
  WriteOptionValue("GetDevPhone", number(s.g_nGetDevPhone));
  WriteOptionValue("SendingFax", number(s.g_bSendingFax));
  WriteOptionValue("SendCheckMessage", number(s.g_bSendCheckMessage));
  WriteOptionValue("SendDirectInput", number(s.g_bSendDirectInput));
  WriteOptionValue("SendReInput", number(s.g_bSendReInput));
}

void GetComputerNameText() {
  // Cut as the job records' ComName field keeps it, so that the scheduler
  // finds this PC's jobs by it.
  program_state().g_strComputerName = trimmed(form::GetComputerNameText());
}

// Follows the country code at the time of the call, so a later change of the code needs another
// call.
void SetSortFieldName() {
  program_state().g_strSortField = program_state().g_CountryCode == 81 ? "kananame" : "name";
}

// Hyphens and commas go first, so "03-1234" and "031234" enter the filter as the same text. The
// filter's return value is not used; only the text it keeps is compared, so two numbers of which
// nothing is kept are equal.
bool CompareFaxNumbers(std::string_view a, std::string_view b) {
  const auto normalised = [](std::string_view number) {
    std::string bare;
    for (char c : number)
      if (c != '-' && c != ',') bare += c;
    std::string kept;
    addressbook::CheckFaxNumber(bare, kept, addressbook::kFaxNumberFilter, "");
    return kept;
  };
  return normalised(a) == normalised(b);
}

bool CheckActiveControlFaxNumber() { return CheckFaxNumberBox(QApplication::focusWidget()); }

// True also covers "nothing to check": no box, or a widget that holds no editable text. A refused
// number is replaced by g_strSavedText, so that must hold the box's earlier text before the user's
// edit is checked.
bool CheckFaxNumberBox(QWidget* box) {
  std::string text;
  if (box == nullptr || !edit_text(box, text)) return true;
  std::string ignored;
  if (addressbook::CheckFaxNumber(text, ignored, addressbook::kFaxNumberValidate, "")) return true;
  set_edit_text(box, program_state().g_strSavedText);
  return false;
}

bool ShellProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& folder, ProgramKind kind) {
  if (start_program(program, arguments, folder, kind)) return true;
  program_not_started();
  return false;
}

bool ShellProgramIfExists(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& folder) {
  // If the file is missing, start_program is not reached, so the user gets the message but the
  // trace log gets no entry.
  if (FileExists(program) && start_program(program, arguments, folder)) return true;
  program_not_started();
  return false;
}

}  // namespace zep::tollan

// The import and export of the address book: the state the two commands hand
// to their dialogs, the commands' own steps and the rules of the runs that
// need no widget.
//
// Owns: the transfer state below (the main window reads none of it), the
// cleaning of an imported line (ImportDataCheck and its helpers) and the
// items of an exported line. Callers: ImportEntries and ExportEntries
// (form_launch.h), frmDelimiterSel, frmSelImportItem, frmImportMessage,
// frmExportMessage; UI thread only.
//
// Invariants:
// - m_strDelimiter is emptied by each command before a file type is chosen;
//   empty afterwards means "no type chosen" and the command ends.
// - Texts are UTF-8; every cut counts UTF-8 bytes and never splits a
//   character.
#pragma once

#include "zep/addressbook/services.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zep/db.h"

namespace zep::brennow {

inline constexpr int16_t kModeImport = 0;
inline constexpr int16_t kModeExport = 1;

// Answers of the overwrite prompt.
inline constexpr int16_t kOverwriteThis = 0;
inline constexpr int16_t kOverwriteAll = 1;
inline constexpr int16_t kLeaveThis = 2;

// Labels of the import and export.
inline constexpr int kLabelName = 22;
inline constexpr int kLabelReading = 23;
inline constexpr int kLabelFaxNumber = 24;
inline constexpr int kLabelFaxCheck = 25;
inline constexpr int kLabelCompany = 27;
inline constexpr int kLabelDepartment = 28;
inline constexpr int kLabelTitle = 29;
inline constexpr int kLabelAddress = 30;
inline constexpr int kLabelTelephone = 31;
inline constexpr int kLabelExtension = 32;
inline constexpr int kLabelHonorific = 34;
inline constexpr int kLabelDevice = 43;
inline constexpr int kLabelSelectCaption = 325;
inline constexpr int kLabelSelectOk = 326;
inline constexpr int kLabelSelectCancel = 327;
inline constexpr int kLabelSelectChange = 328;
inline constexpr int kLabelSample = 329;
inline constexpr int kLabelField = 330;
inline constexpr int kLabelAssignCaption = 331;
inline constexpr int kLabelAssignOk = 332;
inline constexpr int kLabelAssignCancel = 333;
inline constexpr int kLabelImportCaption = 334;
inline constexpr int kLabelImportOpenTitle = 335;
inline constexpr int kLabelFileUnreadable = 336;
inline constexpr int kLabelImportRunning = 337;
inline constexpr int kLabelExportCaption = 338;
inline constexpr int kLabelExportSaveTitle = 339;
inline constexpr int kLabelExportFailed = 340;
inline constexpr int kLabelExportRunning = 341;
inline constexpr int kLabelNothingToExport = 342;
inline constexpr int kLabelCsvFiles = 343;
inline constexpr int kLabelNotImported = 344;
inline constexpr int kLabelOverwriteCaption = 345;
inline constexpr int kLabelOverwriteQuestion = 346;
inline constexpr int kLabelOverwriteThis = 347;
inline constexpr int kLabelOverwriteAll = 348;
inline constexpr int kLabelLeaveThis = 349;
inline constexpr int kLabelNameExchange = 354;
inline constexpr int kLabelDeviceUnmatched = 400;
inline constexpr int kLabelDeviceUnmatchedEnd = 401;
inline constexpr int kLabelDeviceUnmatchedError = 449;
inline constexpr int kLabelNoFieldTicked = 505;
inline constexpr int kLabelBookFullImport = 506;
inline constexpr int kLabelImportTypeCaption = 510;
inline constexpr int kLabelExportTypeCaption = 511;
inline constexpr int kLabelTypeOk = 512;
inline constexpr int kLabelTypeCancel = 513;
inline constexpr int kLabelAllFiles = 514;

// What the import and export commands hand to their dialogs. One per
// program; the folders are remembered for as long as the program runs.
struct TransferState {
  int16_t m_nMode = kModeImport;
  std::string m_strDelimiter;
  std::string g_strCsvFilePath;
  int32_t g_lngExportCount = 0;
  std::string g_strImportFolder;
  std::string g_strExportFolder;
  // The last answer of the overwrite prompt, kept for the program's life.
  int16_t g_intOverwritesFlag = kOverwriteThis;
};
TransferState& transfer_state();

// The write test of the export: a probe made exclusively in the folder and
// deleted again; a file of that name that is already there is left alone
// and another probe name is tried. False for an empty folder or name.
bool CheckFolderWritable(const std::string& folder, const std::string& file_name);

// ---- Import fields -------------------------------------------------------

// Field codes of the assignment (0: the column is not imported).
enum ImportField : int {
  kFieldNone = 0,
  kFieldName = 1,
  kFieldFaxNumber = 2,
  kFieldCompany = 3,
  kFieldDepartment = 4,
  kFieldTitle = 5,
  kFieldAddress = 6,
  kFieldTelephone = 7,
  kFieldExtension = 8,
  kFieldFaxCheck = 9,
  kFieldDevice = 10,
  kFieldReading = 11,
  kFieldHonorific = 12,
};
inline constexpr int kFieldCount = 13;  // codes 0 to 12
inline constexpr int kImportedFields = 12;

// The label of a field code's name; codes 11 and 12 show label 344 where
// the country does not offer them.
int field_name_label(int code, int32_t country);
// Codes 11 and 12 are offered for countries 81 and 86.
bool reading_fields_offered(int32_t country);

// One row of the assignment table: which column of a line (from 1) fills
// which field, and whether the row is ticked.
struct AssignmentRow {
  int source_column = 0;
  int field_code = kFieldNone;
  bool ticked = false;
};
// The default table for a file of `items` items a line: it reads back the
// export's 14-item layout.
std::vector<AssignmentRow> default_assignment(int items, int32_t country);

// The registered devices an import matches against: section, port and
// status of Device01 .. Device<RegisteredDevices> whose Type is not 99 (a
// missing Type counts as 99), read once per run.
struct RegisteredDevice {
  std::string section;
  std::string port;
  int32_t status = 0;
};
std::vector<RegisteredDevice> registered_devices();

// The twelve fields of one line, index = field code - 1.
using ImportFields = std::array<std::string, kImportedFields>;
inline const std::string& field_of(const ImportFields& fields, int code) {
  return fields[code - 1];
}
// The text without the blanks (spaces) at both ends.
std::string trimmed_blanks(std::string_view text);

// The number filter: full width to narrow, the exchange character (either
// case) back to a comma, then only the allowed fax-number characters.
std::string ImportPhoneNumberCheck(std::string_view text);
// The section of the device whose port the text names, "" for none; sets
// `unmatched` when a port is given that no usable device has.
std::string ImportDeviceIdCheck(std::string_view text, const std::vector<RegisteredDevice>& devices,
                                bool& unmatched);
// Cleans one line in place; false when its name or fax number is empty.
bool ImportDataCheck(ImportFields& fields, const std::vector<RegisteredDevice>& devices,
                     bool& unmatched);
// The fax check as the statements write it: the rounded whole number of a
// field that ImportDataCheck kept, else 0.
long fax_check_number(std::string_view text);
// The index folder of an imported person (field 11 for countries 81 and 86,
// else field 1).
int16_t AutoDistributionFilder(std::string_view text);

// The query answering the smallest free person id (from 1) in one row.
inline constexpr const char* kFreeIdQuery = addressbook::kFreePersonIdQuery;
// The writes of the import run, each one write transaction without a
// message. The insert takes `proposed_id`, or the free id at that moment
// when another program took it meanwhile. False when the write failed; for
// the update also when the person is gone.
bool InsertImportedPerson(const ImportFields& fields, int16_t folder, int32_t proposed_id);
bool UpdateImportedPerson(const ImportFields& fields, int16_t folder, int32_t id);

// ---- Export line ---------------------------------------------------------

inline constexpr int kExportItems = 14;
// The 14 items of one person (a row of "SELECT * FROM datBrennow") for the
// delimiter byte `delimiter`.
std::vector<std::string> export_items(const db::Recordset& person, char delimiter);

}  // namespace zep::brennow

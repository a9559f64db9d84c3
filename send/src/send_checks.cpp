// The send command's checks (see send_checks.h) and the re-validation of the
// send list's address-book destinations (CheckSendListEntries of the panel).
#include "zep/tollan/send_checks.h"

#include <QLabel>
#include <QLineEdit>

#include <map>
#include <optional>

#include "zep/addressbook/text_rules.h"
#include "zep/files.h"
#include "zep/form/record_access.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/image_library.h"
#include "zep/tollan/paper_fitting.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

using form::WriteTraceLog;

// The value of g_CoverSheetSetting that means no cover sheet; every other value counts as one
// being wanted.
constexpr int kCoverNone = 2;

std::string cover_file(const std::string& name) {
  return paths::join(program_state().g_strCoverSheetPath, name);
}

// One person of datBrennow as the re-validation reads it; a Null column is
// nullopt.
struct BookRow {
  std::optional<std::string> name, company, fax, department, honorific, title, address,
      telephone, extension, call_type, device;
  // The tourokuid as decimal text, so that it can be looked up directly with a destination's
  // entry_id.
  std::string id;
};

// The null test comes first so that a Null column stays distinct from an empty text;
// entry_changed() treats the two differently for the name and the fax number.
std::optional<std::string> column(const db::Recordset& rows, const char* name) {
  if (rows.is_null(name)) return std::nullopt;
  return rows.get_text(name);
}

// Reads the whole table into memory, keyed by id, before any question is shown. nullopt means the
// table could not be opened; an empty map means it has no rows, and then every destination with an
// entry id counts as deleted.
std::optional<std::map<std::string, BookRow>> read_book() {
  form::OpenedRecordset opened;
  if (form::OpenRecordsetRetry(opened, "SELECT * FROM datBrennow", {}, form::GetDatabaseFilePath()) !=
      form::kOpenDone)
    return std::nullopt;
  std::map<std::string, BookRow> book;
  db::Recordset& rows = *opened.recordset;
  for (; !rows.eof(); rows.move_next()) {
    BookRow row;
    row.id = std::to_string(rows.get_int("tourokuid"));
    row.name = column(rows, "Name");
    row.company = column(rows, "CompanyName");
    row.fax = column(rows, "gaisenfax");
    row.department = column(rows, "syozoku");
    row.honorific = column(rows, "keisyou");
    row.title = column(rows, "yakusyoku");
    row.address = column(rows, "Address");
    row.telephone = column(rows, "gaisentel");
    row.extension = column(rows, "naisentel");
    row.call_type = column(rows, "FaxCheck");
    row.device = column(rows, "DeviceId");
    // The key is copied before the row is moved, because a pair builds its first member first. If
    // an id came twice, the first row would stay.
    book.emplace(row.id, std::move(row));
  }
  return book;
}

// Compares only what the list shows: name in column 0, number in 1, company in 2. A Null name
// counts as changed, a Null company equals an empty cell, and a Null fax number is never a change.
// CompareFaxNumbers is true for equal numbers, hence the negation.
bool entry_changed(const BookRow& row, const form::PairRow& shown) {
  const auto cell = [&](std::size_t c) { return c < shown.shown.size() ? shown.shown[c] : std::string(); };
  if (!row.name || *row.name != cell(0)) return true;
  if (row.company.value_or("") != cell(2)) return true;
  return row.fax && !CompareFaxNumbers(*row.fax, cell(1));
}

// Builds a fresh record from the book alone, so nothing of the old list row survives. Null columns
// become empty texts.
Destination destination_from(const BookRow& row) {
  Destination d;
  d.name = row.name.value_or("");
  addressbook::CheckFaxNumber(row.fax.value_or(""), d.number, addressbook::kFaxNumberDigits, "");
  d.company = row.company.value_or("");
  d.entry_id = row.id;
  d.department = row.department.value_or("");
  d.honorific = row.honorific.value_or("");
  d.title = row.title.value_or("");
  d.address = row.address.value_or("");
  d.telephone = row.telephone.value_or("");
  d.extension = row.extension.value_or("");
  d.prefix_kind = row.call_type.value_or("");
  d.device = row.device.value_or("");
  // "0" marks the row as taken from the book, so the next send compares it again.
  d.mark = "0";
  return d;
}

// Flags are stored as "-1" for on and "0" for off; the caller's section decides which cover sheet
// item the font belongs to.
void write_font(const std::string& file, const char* section, const CoverSheetFont& font) {
  const auto flag = [](bool on) { return on ? "-1" : "0"; };
  profile::write_string(file, section, "FONTNAME0", font.Name);
  profile::write_string(file, section, "FONTSIZE0", std::to_string(font.Size));
  profile::write_string(file, section, "FONTITALIC0", flag(font.Italic));
  profile::write_string(file, section, "FONTBOLD0", flag(font.Bold));
  profile::write_string(file, section, "FONTUNDER0", flag(font.Underline));
  profile::write_string(file, section, "FONTST0", flag(font.Strikethrough));
}

}  // namespace

// An empty name gives an empty path instead of the bare folder, so callers can test for no choice
// with empty().
std::string chosen_cover_sheet_path() {
  const std::string& name = program_state().g_strCoverSheetName;
  if (name.empty()) return "";
  return cover_file(name);
}

// Returns false only when the book cannot be read. Cancel on a question does not stop the send, it
// keeps the destination as shown. Since OK may remove destinations, the list can be empty after a
// true result, which is why prepare() tests its size again.
bool SendPanel::CheckSendListEntries() {
  // 1. Nothing to re-validate.
  if (send_list().size() == 0) return true;
  // 2. The persons of the address book.
  const std::optional<std::map<std::string, BookRow>> book = read_book();
  if (!book) {
    WriteTraceLog("FAILURE- The address book could not be read [PATH]=" + form::GetDatabaseFilePath());
    ShowLabelMessage("Message11", "FormCaption", form::MessageIcon::Warning);
    return false;
  }
  // 3. Each destination taken from the book, against its row.
  for (int p = 0; p < send_list().size();) {
    const form::PairRow& row = send_list().row(p);
    Destination d = destination_of(row);
    // Without an entry id there is nothing to compare: the number was typed, or an earlier Cancel
    // cut the row's tie to the book.
    if (d.entry_id.empty()) {
      ++p;
      continue;
    }
    const std::string shown_name = row.shown.empty() ? "" : row.shown[0];
    const auto found = book->find(d.entry_id);
    if (found == book->end()) {
      const form::MessageAnswer answer =
          ShowMessage(GetLanguageText("Message49") + "\r\n" + shown_name, "MessageCaption17",
                      form::MessageIcon::Information, form::MessageButtons::OkCancel);
      if (answer == form::MessageAnswer::Ok) {
        WriteTraceLog("Address is Deleted");
        // p stays put and size() is read anew. With three destinations and p = 1, the former third
        // is now at 1 and is checked next, and the loop ends at 2.
        send_list().remove(p);
        continue;  // the next destination has moved up
      }
      // Kept without its id, the destination passes the entry_id test on later sends, so the
      // question is not repeated.
      d.entry_id.clear();
      send_list().set_row(p, to_pair_row(d));
      ++p;
      continue;
    }
    // Rows edited in the list carry "1" and differ from the book on purpose, so for them only the
    // deletion check above applies.
    if (d.mark == "0" && entry_changed(found->second, row)) {
      const form::MessageAnswer answer =
          ShowMessage(GetLanguageText("Message48") + "\r\n" + shown_name, "MessageCaption17",
                      form::MessageIcon::Information, form::MessageButtons::OkCancel);
      if (answer == form::MessageAnswer::Ok) {
        send_list().set_row(p, to_pair_row(destination_from(found->second)));
      } else {
        d.entry_id.clear();
        d.mark = "1";
        send_list().set_row(p, to_pair_row(d));
      }
    }
    ++p;
  }
  // 4. The count, the typed number included.
  UpdateDestinationCount();
  return true;
}

// Decides what goes out: the document, the cover sheet alone, or nothing. With a cover sheet and a
// document both images must pass, so the cover sheet has to be rendered beforehand, as prepare()
// does.
int CheckTransmittingFile() {
  ProgramState& s = program_state();
  const std::string document = GetFaxDocumentPath();
  const bool cover = s.g_CoverSheetSetting != kCoverNone;
  // Set before the first return, so it holds the document's state on every path; a failed image
  // check below clears it again.
  s.g_bTransmittingFile = FileExists(document);
  EnterDirectoryPath();
  if (!cover && !s.g_bTransmittingFile) {
    WriteTraceLog("No transmitting file");
    ShowLabelMessage("Message15", "MessageCaption8", form::MessageIcon::Warning);
    return kStopSend;
  }
  if (cover && !s.g_bTransmittingFile) {
    // Only the value 1 asks before sending a cover sheet without a document; any other value goes
    // ahead silently.
    if (s.g_nCoverMsg != 1) return kCoverSheetOnly;
    if (ShowLabelMessage("Message40", "MessageCaption9", form::MessageIcon::Information,
                         form::MessageButtons::OkCancel) == form::MessageAnswer::Ok)
      return kCoverSheetOnly;
    WriteTraceLog("FAX is stopped");
    return kStopSend;
  }
  if (cover) {
    const std::string rendered = cover_file(s.g_strCoverSheetTiffName);
    if (ImgTiffCheck(rendered) != kImageYes) {
      WriteTraceLog("FAILURE- A transmitting file is inaccurate [COVERSHEET FALE PATH]=" + rendered);
      ShowLabelMessage("Message22", "MessageCaption5", form::MessageIcon::Warning);
      // Cleared although the document exists, because the send as a whole has been stopped.
      s.g_bTransmittingFile = false;
      return kStopSend;
    }
  }
  if (ImgTiffCheck(document) != kImageYes) {
    WriteTraceLog("FAILURE- A transmitting file is inaccurate [FALE PATH]=" + document);
    ShowLabelMessage("Message22", "MessageCaption5", form::MessageIcon::Warning);
    s.g_bTransmittingFile = false;
    return kStopSend;
  }
  return kDocumentThere;
}

// The fonts go into a work copy, so the chosen sheet keeps its own. False means that no sheet is
// chosen or its file is missing; a failed copy is only logged and still returns true.
bool WriteCoverSheetFont() {
  ProgramState& s = program_state();
  // Item 0 decides whether the SUBJECT section is written, item 1 the COMMENT section.
  const bool subject = CheckCoverSheetItem(0, s.g_strCoverSheetName);
  const bool comment = CheckCoverSheetItem(1, s.g_strCoverSheetName);
  const std::string chosen = chosen_cover_sheet_path();
  if (chosen.empty() || !FileExists(chosen)) {
    ShowLabelMessage("Message16", "MessageCaption5", form::MessageIcon::Warning);
    return false;
  }
  const std::string work = cover_file(s.g_strCoverSheetWorkName);
  // A read-only work file left from before could refuse the overwrite.
  files::set_read_only(work, false);
  if (!files::copy_file(chosen, work, files::IfTargetExists::Overwrite).ok()) {
    WriteTraceLog("FAILURE- The cover sheet could not be copied [FILE PATH]=" + work);
    return true;
  }
  if (subject) write_font(work, "SUBJECT", s.g_SubjectFont);
  if (comment) write_font(work, "COMMENT", s.g_CommentFont);
  return true;
}

// Run by exits D and E, once the jobs have been tried. The chosen sheet and its work copy with the
// fonts stay.
void DeleteCoverSheetWorkFiles() {
  const WorkFiles& files = SetWorkFileNames();
  DeleteFileIfExists(files.cross_to_resolution);
  DeleteFileIfExists(files.cross_resize);
  DeleteFileIfExists(cover_file(program_state().g_strCoverSheetTiffName));
}

// Removes only files derived from the fax document, such as the copy send_paper_size() measures;
// the document itself is settled by outcome().
void DeleteDocumentWorkFiles() {
  const WorkFiles& files = SetWorkFileNames();
  DeleteFileIfExists(files.to_resolution);
  DeleteFileIfExists(files.resize);
}

}  // namespace zep::tollan

// The cover-sheet and preview services (see cover_preview.h): the windows'
// enabling, the status bar and page count, the cover sheet's items, fonts and
// rendering, the clean-up after a send, the hand-over of a printed document
// and the opening of the preview.
#include "zep/tollan/cover_preview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "zep/cover_sheet_person.h"
#include "zep/db.h"
#include "zep/form/form_windows.h"
#include "zep/form/record_access.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/paths.h"
#include "zep/tollan/fax_document.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_preview.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/image_library.h"
#include "zep/tollan/option_panel.h"
#include "zep/tollan/page_control.h"
#include "zep/tollan/paper_fitting.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"
#include "zep/windows.h"

namespace zep::tollan {

namespace {

namespace cs = coversheet;
using form::WriteTraceLog;
using form::trace_bool;

// Values of g_CoverSheetSetting as MakeCoverSheetTiff uses them: 0 puts the row's own recipient on
// the sheet, 1 does so for a single destination and leaves the recipient blank for several, 2
// means no sheet.
constexpr int kCoverSheetNone = 2;
constexpr int kCoverSheetForGroups = 1;
constexpr int kThumbnailTab = 3;
constexpr int kFreeSpaceForPreview = 2;
using PersonTexts = std::array<std::string, cs::kPersonFields>;

// The enumerator serves as the array index, so the PersonField values must run from 0 to below
// kPersonFields. The returned reference lets callers assign through it.
std::string& field(PersonTexts& texts, cs::PersonField which) { return texts[static_cast<std::size_t>(which)]; }

// Unpacks a record into separate texts so that single fields can be replaced before
// make_person_record packs them again.
PersonTexts texts_of(const cs::CoverSheetPersonRecord& record) {
  PersonTexts texts;
  for (int i = 0; i < cs::kPersonFields; ++i)
    texts[static_cast<std::size_t>(i)] = cs::person_field(record, static_cast<cs::PersonField>(i));
  return texts;
}

// The recipient of a send-list row: every listed cell, empty or not.
PersonTexts recipient_of(const Destination& d) {
  // The fields not assigned below (country number, mail address, internal fax) stay empty strings.
  // The preview relies on that: an empty text there leaves the sample value in place.
  PersonTexts t;
  field(t, cs::PersonField::kName) = d.name;
  field(t, cs::PersonField::kExternalFax) = d.number;
  field(t, cs::PersonField::kCompany) = d.company;
  field(t, cs::PersonField::kDepartment) = d.department;
  field(t, cs::PersonField::kHonorific) = d.honorific;
  field(t, cs::PersonField::kTitle) = d.title;
  field(t, cs::PersonField::kAddress) = d.address;
  field(t, cs::PersonField::kExternalPhone) = d.telephone;
  field(t, cs::PersonField::kInternalPhone) = d.extension;
  return t;
}

// A null window is skipped, so callers may pass the current window without testing whether it
// exists.
void set_window_enabled(QWidget* window, bool enable) {
  if (window == nullptr) return;
  if (enable) {
    window->setEnabled(true);
    window->unsetCursor();
  } else {
    window->setCursor(Qt::WaitCursor);
    window->setEnabled(false);
  }
}

// Deletes the file, a second time when it is still there; false when it
// stays after that.
bool delete_twice(const std::string& path) {
  DeleteFileIfExists(path);
  if (FileExists(path)) DeleteFileIfExists(path);
  // A path that had no file to begin with also counts as deleted.
  return !FileExists(path);
}

// A sheet is named by a bare file name of the cover-sheet folder; any other
// name (a folder part, "..") names no sheet there.
bool bare_file_name(const std::string& name) {
  // Both separators are refused on every platform: "a" passes, "b/a" and "b\a" do not. Dots inside
  // a longer name are allowed, since "." and ".." are compared as whole names.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// The error_code overload keeps an unreadable or vanished file from throwing; such a file has
// length 0.
int32_t file_length(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<int32_t>(size);
}

// The preview window loaded hidden with its wait timer running.
void arm_preview_timer() {
  ProgramState& s = program_state();
  // The flag is up just while the window loads and the timer starts. The timeout itself arrives
  // later through the event loop, when the flag is down again.
  s.g_bPreviewTimerLoad = true;
  load_preview().Timer1()->start();
  s.g_bPreviewTimerLoad = false;
}

}  // namespace

// ---- Windows and status ----------------------------------------------------------

void SetWindowEnable(int16_t enable) {
  const WindowView& view = program_state().g_WindowView;
  WriteTraceLog("[SetWindowEnable] Start");
  WriteTraceLog(std::string("[SetWindowEnable] g_WindowView.bPreviewWindow=") + trace_bool(view.bPreviewWindow));
  WriteTraceLog(std::string("[SetWindowEnable] g_WindowView.bOptionWindow=") + trace_bool(view.bOptionWindow));
  // The panel is switched whenever it exists, the other two windows just while they are flagged
  // open. A preview loaded hidden by arm_preview_timer is not flagged and so keeps its state.
  set_window_enabled(current_send_panel(), enable != 0);
  if (view.bPreviewWindow) set_window_enabled(current_preview(), enable != 0);
  if (view.bOptionWindow) set_window_enabled(current_option_panel(), enable != 0);
  WriteTraceLog("[SetWindowEnable] End");
}

// Leaves its result in g_lTotalPages rather than returning it; SetStatusBar reads it from there
// right after the call. A missing document sets the count to 0, so no count of an earlier document
// remains.
void GetTotalPages() {
  WriteTraceLog("[GetTotalPages] Start");
  EnterDirectoryPath();
  const std::string document = GetFaxDocumentPath();
  int32_t& pages = program_state().g_lTotalPages;
  if (FileExists(document)) {
    pages = ImgTiffPageGet(document);
    WriteTraceLog("Attachment: " + std::to_string(pages) + " page(s)");
  } else {
    pages = 0;
    WriteTraceLog("[GetTotalPages] Non TIFF File");
  }
}

namespace {

// The paper the document's first page needs, as its label text; "" when the
// page cannot be read or is wider than every paper.
std::string document_paper_text(const std::string& document) {
  PageControl control;
  if (!control.load(document, 1)) return "";
  const std::optional<PageMeasure> measure = control.measure();
  if (!measure) return "";
  const int index = paper_index_needed(*measure);
  // The index becomes part of the label key, so an index of 1 within the range would read "Size1".
  // The range test keeps an index outside the known papers from asking for a label.
  return index >= kPaperA4 && index <= kPaperA3 ? GetLanguageText("Size" + std::to_string(index)) : "";
}

}  // namespace

// Besides the texts this refreshes g_lTotalPages, also when no send panel exists. Callers use it
// after the document has appeared or been deleted to bring the count up to date.
void SetStatusBar() {
  SendPanel* panel = current_send_panel();
  ProgramState& s = program_state();
  // Without a panel this does nothing, so the page count and the trace below are still carried
  // out.
  const auto put = [panel](int number, const std::string& text) {
    if (panel != nullptr) panel->StatusBarPanel(number)->setText(QString::fromStdString(text));
  };
  WriteTraceLog("[SetStatusBar] Start");
  put(1, GetLanguageText("FormCaption"));
  WriteTraceLog("[SetStatusBar] Panel1 OK");
  if (FileExists(GetFaxDocumentPath())) {
    // The lock covers both the page count and the reading of the first page, so the two describe
    // the same document. It is released before the widgets are touched.
    TiffLock lock = TiffLock::take();
    WriteTraceLog("[SetStatusBar] CreateObjectOpen3=" + std::to_string(lock.handle()));
    GetTotalPages();
    // GetTotalPages must have run first, because this tests the count it stored. With no pages the
    // document is not opened and the paper text is empty.
    const std::string paper = s.g_lTotalPages > 0 ? document_paper_text(GetFaxDocumentPath()) : "";
    lock.release();
    if (panel != nullptr) panel->ShowDocumentPaper(paper);
    WriteTraceLog("[SetStatusBar] g_lTotalPages=" + std::to_string(s.g_lTotalPages));
    // Three pages give PageCountCaption0, " 3 " and PageCountCaption1 in one text; a count of 0
    // shows the same label as a missing document.
    put(2, s.g_lTotalPages != 0 ? GetLanguageText("PageCountCaption0") + " " + std::to_string(s.g_lTotalPages) +
                                      " " + GetLanguageText("PageCountCaption1")
                                : GetLanguageText("LabelCaption1"));
    WriteTraceLog("[SetStatusBar] Panel2 OK");
  } else {
    if (panel != nullptr) panel->ShowDocumentPaper("");
    put(2, GetLanguageText("LabelCaption1"));
    WriteTraceLog("[SetStatusBar] Panel2 OK");
    s.g_lTotalPages = 0;
    WriteTraceLog("[SetStatusBar] g_lTotalPages=0");
  }
  put(3, GetLanguageText("OptionLabel1") + " " + s.g_strResolutionText);
  WriteTraceLog("[SetStatusBar] Panel3 OK");
  WriteTraceLog("[SetStatusBar] End");
}

// A sheet file is read as an INI file, and it holds the item when its section has a value for
// TOP0. Item 0 is the subject, any other number the comment.
bool CheckCoverSheetItem(int item, const std::string& file_name) {
  if (program_state().g_CoverSheetSetting == kCoverSheetNone || !bare_file_name(file_name)) return false;
  const std::string file = paths::join(program_state().g_strCoverSheetPath, file_name);
  const std::string top = GetIniValue(item == 0 ? "SUBJECT" : "COMMENT", "TOP0", file);
  // An absent key can come back as empty text or as kMissingLabel; either means that the sheet has
  // no such item.
  return !top.empty() && top != kMissingLabel;
}

void ReadCoverSheetFont(int item, const std::string& file_name) {
  ProgramState& s = program_state();
  if (s.g_CoverSheetSetting == kCoverSheetNone || !bare_file_name(file_name)) return;
  const std::string file = paths::join(s.g_strCoverSheetPath, file_name);
  const char* section = item == 0 ? "SUBJECT" : "COMMENT";
  CoverSheetFont& font = item == 0 ? s.g_SubjectFont : s.g_CommentFont;
  SendPanel* panel = current_send_panel();
  QWidget* box = panel == nullptr ? nullptr : item == 0 ? static_cast<QWidget*>(panel->Text2())
                                                        : static_cast<QWidget*>(panel->Text3());
  // The stored font is updated in any case; this decides only whether the panel's text box takes
  // it on as well.
  const bool show = s.g_nFontSwitch == 1 && box != nullptr;
  // An empty value is ambiguous, so the key is read again with kMissingLabel as its default: if
  // that comes back the key is absent, otherwise it is there with nothing in it.
  const auto read = [&](const char* key) {
    const std::string value = GetIniValue(section, key, file);
    return value.empty() && form::GetIniString(section, key, file, kMissingLabel) == kMissingLabel ? kMissingLabel
                                                                                                    : value;
  };
  // Anything but "0" and a missing key switches the attribute on, so "1" does and so does a key
  // with an empty value.
  const auto flag = [](const std::string& value) { return value != "0" && value != kMissingLabel; };
  const std::string name = read("FONTNAME0");
  // Without a font name the whole item is left alone: the stored font keeps its earlier values and
  // the box its look.
  if (name == kMissingLabel) return;
  font.Name = name;
  // Starting from the box's own font keeps the attributes that are not set below. Among them is
  // the size, which goes into the stored font but not into the box.
  QFont shown = box != nullptr ? box->font() : QFont();
  shown.setFamily(QString::fromStdString(name));
  // atoi gives 0 for text that does not begin with a number.
  font.Size = static_cast<int16_t>(std::atoi(RoundNumberText(read("FONTSIZE0")).c_str()));
  font.Italic = flag(read("FONTITALIC0"));
  font.Bold = flag(read("FONTBOLD0"));
  font.Underline = flag(read("FONTUNDER0"));
  font.Strikethrough = flag(read("FONTST0"));
  shown.setItalic(font.Italic);
  shown.setBold(font.Bold);
  shown.setUnderline(font.Underline);
  shown.setStrikeOut(font.Strikethrough);
  if (show) box->setFont(shown);
}

// The given form supplies only its "Combo1"; the boxes and the menu entry changed here belong to
// the send panel. So the choice can be made in another window and still take effect there.
void SetFontData(QWidget* form, const std::string& file_name) {
  SendPanel* panel = current_send_panel();
  if (panel == nullptr || form == nullptr) return;
  const auto* choice = form->findChild<QComboBox*>("Combo1");
  // Entry 0 is the no-cover entry: without a sheet neither subject nor comment has a place to be
  // printed, so both boxes are closed and the font menu is disabled.
  if (choice != nullptr && choice->currentIndex() == 0) {
    SendPanel::SetBoxOpen(panel->Text2(), false);
    SendPanel::SetBoxOpen(panel->Text3(), false);
    if (QAction* entry = panel->menu_item("menu33(3)")) entry->setEnabled(false);
    return;
  }
  // Item 0 is the subject and item 1 the comment. A box is open just when the sheet has that item,
  // and the font is read only then.
  for (int item = 0; item < 2; ++item) {
    QWidget* box = item == 0 ? static_cast<QWidget*>(panel->Text2()) : static_cast<QWidget*>(panel->Text3());
    const bool has = CheckCoverSheetItem(item, file_name);
    SendPanel::SetBoxOpen(box, has);
    if (has) ReadCoverSheetFont(item, file_name);
  }
}

// ---- Rendering -------------------------------------------------------------------

void GetSenderData() {
  // The sender is the datBrennow row with tourokuid 0. The texts start empty, so a failed query
  // (after its warning) or a missing row (silently) still replaces g_SenderData, and no earlier
  // sender remains on the sheet.
  ProgramState& s = program_state();
  PersonTexts sender;
  form::OpenedRecordset rows;
  if (form::OpenRecordsetRetry(rows, "SELECT * FROM datBrennow WHERE tourokuid = 0", {}, form::GetDatabaseFilePath()) !=
      form::kOpenDone) {
    ShowLabelMessage("Message54", "MessageCaption13", form::MessageIcon::Warning);
  } else if (!rows.recordset->eof()) {
    const std::pair<const char*, cs::PersonField> columns[] = {
        {"CompanyName", cs::PersonField::kCompany}, {"syozoku", cs::PersonField::kDepartment},
        {"Name", cs::PersonField::kName},           {"keisyou", cs::PersonField::kHonorific},
        {"yakusyoku", cs::PersonField::kTitle},     {"Address", cs::PersonField::kAddress},
        {"gaisentel", cs::PersonField::kExternalPhone}, {"naisentel", cs::PersonField::kInternalPhone},
        {"gaisenfax", cs::PersonField::kExternalFax},   {"naisenfax", cs::PersonField::kInternalFax},
        {"mailaddress", cs::PersonField::kMailAddress}};
    // A null column is skipped and leaves its field empty.
    for (const auto& [column, which] : columns)
      if (!rows.recordset->is_null(column)) field(sender, which) = rows.recordset->get_text(column);
    if (!rows.recordset->is_null("countryno")) {
      const std::string country = rows.recordset->get_text("countryno");
      // "-1" in the column stands for no country number and must not reach the sheet.
      if (!country.empty() && country != "-1") field(sender, cs::PersonField::kCountryNumber) = country;
    }
  }
  s.g_SenderData = cs::make_person_record(sender);
}

void SetPreviewSampleData() {
  // The position in this table is the label number: DefaultRec0 fills the address, DefaultRec1 the
  // company, DefaultRec11 the department. The order therefore has to follow the language texts,
  // and the table needs kPersonFields entries because the loop below runs that far.
  constexpr cs::PersonField kSamples[] = {
      cs::PersonField::kAddress,       cs::PersonField::kCompany,     cs::PersonField::kCountryNumber,
      cs::PersonField::kTitle,         cs::PersonField::kExternalFax, cs::PersonField::kExternalPhone,
      cs::PersonField::kHonorific,     cs::PersonField::kMailAddress, cs::PersonField::kInternalFax,
      cs::PersonField::kInternalPhone, cs::PersonField::kName,        cs::PersonField::kDepartment};
  PersonTexts recipient;
  for (int i = 0; i < cs::kPersonFields; ++i)
    field(recipient, kSamples[i]) = GetLanguageText("DefaultRec" + std::to_string(i));
  program_state().g_RecipientData = cs::make_person_record(recipient);
}

// A position from 1 on renders for that row of the list; 0 or less renders the preview from sample
// data and the panel's entries. False comes back only when the subject or comment does not fit its
// item. A failed rendering returns true and switches the cover sheet off instead.
bool MakeCoverSheetTiff(const std::vector<Destination>& list, int32_t position, const std::string& target,
                        int mode) {
  ProgramState& s = program_state();
  SendPanel* panel = current_send_panel();
  // No sheet chosen: nothing to render, the send goes on without one.
  if (s.g_strCoverSheetName.empty()) {
    // A file left by an earlier rendering would otherwise remain beside a send that has no sheet.
    DeleteFileIfExists(target);
    s.g_CoverSheetSetting = kCoverSheetNone;
    return true;
  }
  // 1-2. The recipient and the sender.
  if (position >= 1) {
    GetSenderData();
    // Positions count from 1, so position 1 is row 0. A position past the end of the list gives an
    // empty recipient rather than a read outside it.
    const auto row = static_cast<std::size_t>(position - 1);
    if (s.g_CoverSheetSetting == 0 || (s.g_CoverSheetSetting == kCoverSheetForGroups && list.size() == 1))
      s.g_RecipientData = cs::make_person_record(row < list.size() ? recipient_of(list[row]) : PersonTexts{});
    else if (s.g_CoverSheetSetting == kCoverSheetForGroups)
      s.g_RecipientData = cs::make_person_record({});
  } else {
    // The samples come first, and the real entries are then laid over them.
    SetPreviewSampleData();
    GetSenderData();
    // toInt gives 0 for text that is no number, which counts as not one.
    const bool one = panel != nullptr && panel->Label2()->text().trimmed().toInt() == 1;
    if (s.g_CoverSheetSetting == 0 || (s.g_CoverSheetSetting == kCoverSheetForGroups && one)) {
      PersonTexts recipient = texts_of(s.g_RecipientData);
      // An empty value leaves the sample standing: a destination with a name but no title is
      // previewed with its own name and the sample title.
      const auto take = [&](cs::PersonField which, const std::string& value) {
        if (!value.empty()) field(recipient, which) = value;
      };
      // A typed number takes precedence over the list, whose last row is used otherwise. Without a
      // panel the number is empty, so the Text1 reads below are not reached with a null panel.
      const std::string number = panel != nullptr ? panel->Text1(0)->text().toStdString() : "";
      if (!number.empty()) {
        take(cs::PersonField::kExternalFax, number);
        take(cs::PersonField::kName, panel->Text1(1)->text().toStdString());
        take(cs::PersonField::kCompany, panel->Text1(2)->text().toStdString());
      } else if (!list.empty()) {
        const PersonTexts last = recipient_of(list.back());
        for (int i = 0; i < cs::kPersonFields; ++i) take(static_cast<cs::PersonField>(i), last[static_cast<std::size_t>(i)]);
      }
      s.g_RecipientData = cs::make_person_record(recipient);
    } else if (s.g_CoverSheetSetting == kCoverSheetForGroups) {
      s.g_RecipientData = cs::make_person_record({});
    }
  }
  // 3-4.
  DeleteFileIfExists(target);
  const std::string subject = panel != nullptr ? panel->Text2()->text().toStdString() : "";
  const std::string comment = panel != nullptr ? panel->Text3()->toPlainText().toStdString() : "";
  // The default text counts as nothing entered. The renderer then gets a null pointer instead of
  // the text, and the check against the item further down is skipped.
  const bool with_subject = !subject.empty() && subject != GetLanguageText("DefaultSubject");
  const bool with_comment = !comment.empty() && comment != GetLanguageText("DefaultComment");
  // 5-6.
  const std::string sheet = paths::join(s.g_strCoverSheetPath, s.g_strCoverSheetWorkName);
  EnterDirectoryPath();
  ImgGetInstallDirectory();
  int32_t render_mode = mode;
  const int32_t result = ImgKqtToTiff(sheet, target, &s.g_RecipientData, &s.g_SenderData,
                                      with_comment ? comment.c_str() : nullptr,
                                      with_subject ? subject.c_str() : nullptr, render_mode);
  // 7.
  if (result == kImageDone) {
    // A success also rearms the failure message, so the next failure is shown again.
    s.g_bCoverSheetUsable = true;
    s.g_bCoverFailureShown = false;
  } else if (result != kCoverTextCut) {
    WriteTraceLog("FAILURE- The cover sheet could not be rendered [RETURN VALUE]=" + std::to_string(result) +
                  " [PATH]=" + target);
    // With the setting at none, CheckCoverSheetItem reports no items, so the text checks below
    // pass and the function returns true.
    s.g_CoverSheetSetting = kCoverSheetNone;
    if (panel != nullptr) {
      SendPanel::SetBoxOpen(panel->Text2(), false);
      SendPanel::SetBoxOpen(panel->Text3(), false);
      if (QAction* entry = panel->menu_item("menu33(3)")) entry->setEnabled(false);
    }
    s.g_bCoverSheetUsable = false;
    // Repeated failures, as in a send to many destinations, show the message once until a
    // rendering succeeds.
    if (!s.g_bCoverFailureShown) {
      ShowLabelMessage("Message55", "MessageCaption6", form::MessageIcon::Warning);
      s.g_bCoverFailureShown = true;
    }
  }
  // 8-9. The subject and the comment against their items.
  const auto refused = [&](bool given, int item, const std::string& text, const char* name, const char* message) {
    if (!given || !CheckCoverSheetItem(item, s.g_strCoverSheetWorkName)) return false;
    EnterDirectoryPath();
    if (ImgCmmtChk(sheet, text, name) != kCoverTextCut) return false;
    QApplication::beep();
    ShowLabelMessage(message, "MessageCaption9", form::MessageIcon::Warning);
    return true;
  };
  // The subject is checked first and ends the call, so when both texts are too long the user sees
  // one message at a time.
  if (refused(with_subject, 0, subject, "SUBJECT", "Message87")) return false;
  if (refused(with_comment, 1, comment, "COMMENT", "Message72")) return false;
  return true;
}

// ---- Clean-up, hand-over, preview --------------------------------------------------

bool DeleteFaxTempFiles(int16_t mode) {
  ProgramState& s = program_state();
  std::vector<std::string> files;
  if (mode == 0) {
    files.push_back(paths::join(s.g_strCoverSheetPath, s.g_strCoverSheetTiffName));
    files.push_back(paths::join(s.g_strCoverSheetPath, s.g_strCoverSheetWorkName));
  }
  files.push_back(GetFaxDocumentPath());
  files.push_back(paths::join(s.g_strCoverSheetPath, s.g_strPreviewCoverSheetName));
  for (const std::string& file : files) {
    if (!delete_twice(file)) {
      ShowLabelMessage("Message78", "MessageCaption22", form::MessageIcon::Warning);
      return false;
    }
    // The stored size is cleared only once the document itself is known to be gone.
    if (file == GetFaxDocumentPath()) s.g_TiffFileSize = 0;
  }
  // A thumbnail that stays does not fail the clean-up.
  for (int slot = 0; slot < kThumbnailSlots; ++slot)
    DeleteFileIfExists(paths::join(s.g_strCoverSheetPath, thumbnail_file_name(slot)));
  if (s.g_WindowView.bPreviewWindow)
    if (Preview* preview = current_preview()) preview->DeleteSendTiffFile();
  // This must follow the deletion: the document is no longer found, so the page count falls to 0
  // and its paper text is cleared.
  SetStatusBar();
  return true;
}

// True means that the document's lock was obtained, even if there was no document; false means
// that it was not and nothing was done.
bool PreviewOpenFromOtherApp() {
  ProgramState& s = program_state();
  WriteTraceLog("[PreviewOpenFromOtherApp] Start");
  EnterDirectoryPath();
  bool result = false;
  const int32_t handle = ImgCreateObject(GetConfigurationValue("OBJECT NAME"), 0);
  WriteTraceLog("[PreviewOpenFromOtherApp] ObjectMutex=" + std::to_string(handle));
  // These two values say that no lock was obtained, so there is nothing to hand to TiffLock for
  // release.
  if (handle != kLockError && handle != kLockHeldElsewhere) {
    TiffLock lock(handle);
    const std::string document = GetFaxDocumentPath();
    if (!FileExists(document)) {
      WriteTraceLog("[PreviewOpenFromOtherApp] Non TIFF File");
      lock.release();
    } else {
      SetStatusBar();
      // Released before the preview is loaded, so the lock is not held while windows open.
      const int32_t released = lock.release();
      WriteTraceLog("[PreviewOpenFromOtherApp] ReleaseObjectClose=" + std::to_string(released));
      WriteTraceLog(std::string("[PreviewOpenFromOtherApp] g_bStartFromOtherApp=") + trace_bool(s.g_bStartFromOtherApp));
      WriteTraceLog(std::string("[PreviewOpenFromOtherApp] g_AutoPreview=") + trace_bool(s.g_AutoPreview));
      if (s.g_bStartFromOtherApp) {
        WriteTraceLog(std::string("[PreviewOpenFromOtherApp] g_WindowView.bPreviewWindow=") +
                      trace_bool(s.g_WindowView.bPreviewWindow));
        if (s.g_AutoPreview) {
          if (!s.g_WindowView.bPreviewWindow) {
            // Flagged before loading and showing, so code that runs meanwhile already finds the
            // preview open.
            s.g_WindowView.bPreviewWindow = true;
            s.g_TiffFileSize = file_length(document);
            WriteTraceLog("[PreviewOpenFromOtherApp] g_TiffFileSize=" + std::to_string(s.g_TiffFileSize));
            load_preview().show();
          }
          WriteTraceLog("[PreviewOpenFromOtherApp] frmPreview Load OK");
          // Reached for a preview just shown as well as for one that was open before; both end on
          // the thumbnail tab.
          Preview& preview = load_preview();
          preview.SelectTab(kThumbnailTab);
          const auto found = windows::find_window(form::kFormWindowClass, GetLanguageText("CommentCmd0"));
          WriteTraceLog("[PreviewOpenFromOtherApp] FindWindow=" + std::to_string(found.value_or(0)));
          if (found) ForceForegroundWindow(&preview);
        } else {
          arm_preview_timer();
        }
      } else if (s.g_AutoPreview) {
        // With automatic preview but the start flag still down, this call only raises the flag;
        // the next one with a document takes the branch above and opens the preview.
        s.g_bStartFromOtherApp = true;
      } else {
        arm_preview_timer();
      }
      WriteTraceLog("[PreviewOpenFromOtherApp] Preview OK");
    }
    result = true;
  }
  EnterDirectoryPath();
  WriteTraceLog("[PreviewOpenFromOtherApp] End");
  return result;
}

void ShowPreviewWindow() {
  ProgramState& s = program_state();
  SendPanel* panel = current_send_panel();
  // 1-2. The panel waits; the cover-sheet folder needs its free space.
  if (panel != nullptr) {
    panel->setCursor(Qt::WaitCursor);
    panel->setEnabled(false);
  }
  if (!CheckFreeSpace(paths::join(form::GetSettingPath(), GetCoverSheetFolder()), kFreeSpaceForPreview)) {
    // Undoes the disabling above, since no preview will be activated to do it.
    SetWindowEnable(1);
    return;
  }
  // 3-4. The panel's choice.
  s.g_strCoverSheetName =
      panel != nullptr && panel->Combo1()->currentIndex() > 0 ? panel->Combo1()->currentText().toStdString() : "";
  // The name set above is empty for entry 0, the no-cover entry, and for index -1, no selection.
  s.g_bCoverSheetSelecting = false;
  // 5. Shown again, restored, or loaded and shown; its activation enables
  // the panel again.
  Preview* preview = current_preview();
  // A minimised preview is restored as it is, without loading or raising it again.
  if (s.g_WindowView.bPreviewWindow && preview != nullptr && preview->isMinimized()) {
    preview->showNormal();
    return;
  }
  s.g_WindowView.bPreviewWindow = true;
  Preview& shown = load_preview();
  shown.show();
  shown.raise();
  shown.activateWindow();
}

void SwitchPreviewTimer(bool on) {
  // Asks for the current preview instead of loading one, so switching the timer does not create a
  // window.
  if (Preview* preview = current_preview()) {
    if (on)
      preview->Timer1()->start();
    else
      preview->Timer1()->stop();
  }
}

}  // namespace zep::tollan

// The journal's options dialog (see frm_option.h).
#include "zep/journal/frm_option.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QVBoxLayout>

#include <charconv>
#include <filesystem>

#include "zep/form/common_procedures.h"
#include "zep/form/dialogs.h"
#include "zep/form/labels.h"
#include "zep/form/settings_paths.h"
#include "zep/journal/support_calls.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/windows.h"

namespace zep::journal {

namespace {

// Edits the automatic-save settings of two logs on a two-tab dialog, both pages being built and
// loaded by the constructor before the user sees them. User edits pass through handlers that
// filter the text, enable the apply button and regrey the page, while event_lock_ silences those
// handlers whenever code changes a widget itself. OK and apply share ok_or_apply: it validates
// both pages, writes the settings file and only then notifies the scheduler window. Loading also
// writes to that file, filling in a missing folder and resetting choices this machine cannot
// offer, and cancelling does not undo that.
constexpr const char* kSection = "LogDataSaveOption";
// Limit for the folder text as counted by GetByteLength, not in characters; 256 is still accepted
// and 257 is rolled back.
constexpr int kFolderBytes = 256;
constexpr const char* kProbe = "LogOptin.tmp";

QString text(const char* key) { return QString::fromStdString(form::GetLabelText(key)); }

// Page 0 owns the SendLog keys and any other index the RecvLog keys, so page 1's count is stored
// as "RecvLogValue".
std::string prefix(int i) { return i == 0 ? "SendLog" : "RecvLog"; }

std::string trimmed(const QLineEdit* box) { return box->text().trimmed().toStdString(); }

// Succeeds only if the whole string is one int16_t. An empty string fails, "12a" fails because
// parsing stops before the end, and "40000" fails as out of range. Surrounding blanks are not
// skipped, so callers trim first.
bool small_int(const std::string& s, int16_t& value) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

// Judges the trimmed folder by its drive type, which the caller supplies through drive_of, and
// calls that lookup only after the refused roots are ruled out.
bool save_folder_usable(const std::string& folder, const DriveOfFolder& drive_of) {
  const std::string t = QString::fromStdString(folder).trimmed().toStdString();
  // "" and "/" are the refused roots.
  if (t.empty() || t == "/") return false;
  switch (drive_of(t)) {
    // Without a known drive there is nothing to probe, so the folder is refused outright.
    case drives::DriveType::Unknown:
    case drives::DriveType::NoRootDir:
      return false;
    case drives::DriveType::Removable:
    case drives::DriveType::CdRom:
      // A medium may be write-protected: the probe alone decides.
      return form::WriteFolderCheck(t, kProbe);
    default: {
      // The error_code overload makes a missing or unreadable path count as false instead of
      // throwing, and the write probe runs only once the directory is known to exist.
      std::error_code ec;
      return std::filesystem::is_directory(t, ec) && form::WriteFolderCheck(t, kProbe);
    }
  }
}

bool save_folder_usable(const std::string& folder) {
  return save_folder_usable(folder, [](const std::string& t) { return drives::drive_holding(t); });
}

FrmOption::FrmOption(QWidget* owner) : QDialog(owner) {
  setObjectName("frmOption");
  // Held until the end of the constructor: loading fills the line edits, and their textChanged
  // signals would otherwise run the handlers against half-loaded pages.
  event_lock_ = true;
  setWindowTitle(text("Option1"));
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabBar(this);
  tabs_->setObjectName("TabStrip1");
  tabs_->addTab(text("Option23"));
  tabs_->addTab(text("Option24"));
  layout->addWidget(tabs_);
  for (int i = 0; i < 2; ++i) {
    build_page(i);
    layout->addWidget(pages_[i].frame);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  // The array order fixes the roles used below: 0 is OK, 1 is cancel and 2 is apply.
  const char* keys[] = {"Option20", "Option21", "Option22"};
  std::array<QPushButton*, 3> command{};
  for (int b = 0; b < 3; ++b) {
    command[b] = new QPushButton(text(keys[b]), this);
    command[b]->setObjectName(QString("Command3(%1)").arg(b));
    buttons->addWidget(command[b]);
  }
  layout->addLayout(buttons);
  apply_ = command[2];
  connect(command[0], &QPushButton::clicked, this, [this] { ok_or_apply(true); });
  connect(command[1], &QPushButton::clicked, this, &QDialog::reject);
  connect(command[2], &QPushButton::clicked, this, [this] { ok_or_apply(false); });
  // Connected after both pages are built, because adding the first tab already makes it current
  // and show_tab dereferences the widgets of both pages.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { show_tab(index); });
  LoadLogDataSaveOption();
  apply_->setEnabled(false);
  // Both tabs' pages take the room of the larger, so the dialog keeps its
  // size when the tab changes.
  const QSize page = pages_[0].frame->sizeHint().expandedTo(pages_[1].frame->sizeHint());
  for (Page& p : pages_) p.frame->setMinimumSize(page);
  pages_[1].frame->hide();
  // Puts page 1 in the state show_tab gives an inactive page, since no tab change has fired yet.
  // SetOptionEnabled leaves count and auto_save alone, so calling it next does not reverse this.
  pages_[1].count->setEnabled(false);
  pages_[1].auto_save->setEnabled(false);
  SetOptionEnabled();
  event_lock_ = false;
}

// Creates the widgets of page i and wires them up; it must run before anything touches pages_[i].
// The index becomes part of each object name, so the count box of page 1 is "Text2(1)".
void FrmOption::build_page(int i) {
  Page& p = pages_[i];
  const auto name = [i](const char* control) { return QString("%1(%2)").arg(control).arg(i); };
  p.frame = new QWidget(this);
  p.frame->setObjectName(name("Frame1"));
  auto* grid = new QGridLayout(p.frame);
  auto* caption = new QLabel(text(i == 0 ? "Option9" : "Option19"), p.frame);
  caption->setObjectName(name("Label2"));
  p.count = new QLineEdit(p.frame);
  p.count->setObjectName(name("Text2"));
  p.count->setAlignment(Qt::AlignRight);
  p.lowest = new QLabel(p.frame);
  p.lowest->setObjectName(name("Label4"));
  p.highest = new QLabel(p.frame);
  p.highest->setObjectName(name("Label8"));
  auto* range = new QHBoxLayout;
  range->addWidget(caption);
  range->addWidget(p.count);
  range->addWidget(new QLabel(text("Option10"), p.frame));
  range->addWidget(new QLabel("(", p.frame));
  range->addWidget(p.lowest);
  range->addWidget(new QLabel(text("Option11"), p.frame));
  range->addWidget(p.highest);
  range->addWidget(new QLabel(text("Option10"), p.frame));
  range->addWidget(new QLabel(")", p.frame));
  grid->addLayout(range, 0, 0, 1, 3);
  p.auto_save = new QCheckBox(text("Option12"), p.frame);
  p.auto_save->setObjectName(name("Check2"));
  grid->addWidget(p.auto_save, 1, 0, 1, 3);
  auto* folder_caption = new QLabel(text("Option14"), p.frame);
  folder_caption->setObjectName(name("Label5"));
  p.folder = new QLineEdit(p.frame);
  p.folder->setObjectName(name("Text3"));
  p.browse = new QPushButton(text("Option15"), p.frame);
  p.browse->setObjectName(name("Command2"));
  grid->addWidget(folder_caption, 2, 0);
  grid->addWidget(p.folder, 2, 1);
  grid->addWidget(p.browse, 2, 2);
  // The two radio buttons exclude each other because they share p.frame as parent; the separate
  // frames keep one page's choice from clearing the other's.
  p.to_folder = new QRadioButton(text("Option13"), p.frame);
  p.to_folder->setObjectName(name("Option1"));
  p.html = new QCheckBox(text("Option16"), p.frame);
  p.html->setObjectName(name("Check3"));
  p.to_manager = new QRadioButton(text("Option17"), p.frame);
  p.to_manager->setObjectName(name("Option2"));
  p.shared = new QCheckBox(text("Option25"), p.frame);
  p.shared->setObjectName(name("Check1"));
  grid->addWidget(p.to_folder, 3, 0, 1, 3);
  grid->addWidget(p.html, 4, 1, 1, 2);
  grid->addWidget(p.to_manager, 5, 0, 1, 3);
  grid->addWidget(p.shared, 6, 1, 1, 2);
  // The clicked signal comes from user action, not from setChecked, so restoring stored states
  // does not count as an edit.
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
           p.auto_save, p.to_folder, p.html, p.to_manager, p.shared})
    connect(b, &QAbstractButton::clicked, this, [this] { on_choice(); });
  // Unlike clicked, textChanged also fires on setText, which is why both text handlers test
  // event_lock_.
  connect(p.count, &QLineEdit::textChanged, this, [this, i] { on_count_changed(i); });
  connect(p.folder, &QLineEdit::textChanged, this, [this, i] { on_folder_changed(i); });
  connect(p.browse, &QPushButton::clicked, this, [this, i] {
    std::string chosen;
    // A cancelled or failed selection leaves the box alone. A chosen path is set without the lock,
    // so it meets the same length limit as typed text and enables apply.
    if (form::GetFolderPath(this, trimmed(pages_[i].folder), chosen))
      pages_[i].folder->setText(QString::fromStdString(chosen));
  });
}

// Fills both pages from the settings file, then overrides what the machine cannot support. The
// caller must hold event_lock_, and the overrides must come second or the stored values would
// replace them.
void FrmOption::LoadLogDataSaveOption() {
  for (int i = 0; i < 2; ++i) {
    Page& p = pages_[i];
    const std::string k = prefix(i);
    p.lowest->setText(QString::number(form::GetSettingIntInit(kSection, k + "Min", 100)));
    p.highest->setText(QString::number(form::GetSettingIntInit(kSection, k + "Max", 999)));
    p.count->setText(QString::number(form::GetSettingIntInit(kSection, k + "Value", 999)));
    p.last_count = p.count->text().toStdString();
    p.auto_save->setChecked(form::GetSettingIntInit(kSection, k + "AutoSave", 0) == 1);
    // 0 selects the folder, 1 the manager and 2 the manager with the shared box ticked. Any other
    // number leaves both radio buttons clear.
    const int type = form::GetSettingIntInit(kSection, k + "AutoSaveType", 0);
    p.to_folder->setChecked(type == 0);
    p.to_manager->setChecked(type == 1 || type == 2);
    p.shared->setChecked(type == 2);
    std::string folder = form::GetIniString(kSection, k + "AutoSaveWinFolder",
                                            form::GetSettingFilePath(), "");
    // With no stored folder, one is formed under the settings path from the "Folder" key, which
    // defaults to the prefix, so page 0 uses "SendLog". If it cannot be created the documents
    // folder steps in, and the result is stored for the next load.
    if (folder.empty()) {
      const std::string name = form::GetSettingStringInit(kSection, k + "Folder", k);
      folder = paths::join(form::GetSettingPath(), name);
      if (!form::SetCreateFolder(folder)) folder = form::GetMyDocumentPath();
      profile::write_string(form::GetSettingFilePath(), kSection, k + "AutoSaveWinFolder", folder);
    }
    p.folder->setText(QString::fromStdString(folder));
    p.html->setChecked(form::GetSettingIntInit(kSection, k + "AutoSaveCreateHTML", 0) == 1);
  }
  const bool wsh = form::CheckWshVersion();
  const bool msxml = form::CheckMsxmlVersion();
  // HTML needs both components. The result is kept because SetOptionEnabled consults it each time
  // it regreys the pages.
  html_usable_ = wsh && msxml;
  if (!html_usable_) {
    for (int i = 0; i < 2; ++i) {
      pages_[i].html->setChecked(false);
      pages_[i].html->setEnabled(false);
      profile::write_string(form::GetSettingFilePath(), kSection,
                            prefix(i) + "AutoSaveCreateHTML", "0");
    }
  }
  // A return of 0 is the one result that makes the manager choice available.
  doc_manager_usable_ = ZepCheckBrindonReg(form::GetZepDirectoryPath()) == 0;
  if (!doc_manager_usable_) {
    for (int i = 0; i < 2; ++i) {
      Page& p = pages_[i];
      // Checking this button also clears to_manager through their exclusivity, so the page agrees
      // with the "0" written below.
      p.to_folder->setChecked(true);
      p.to_manager->setEnabled(false);
      profile::write_string(form::GetSettingFilePath(), kSection, prefix(i) + "AutoSaveType", "0");
    }
    // Saving to a folder is now the only choice left, so each page needs a usable one; an unusable
    // folder is replaced by the documents folder on screen and in the file.
    for (int i = 0; i < 2; ++i) {
      Page& p = pages_[i];
      if (save_folder_usable(p.folder->text().toStdString())) continue;
      const std::string documents = form::GetMyDocumentPath();
      p.folder->setText(QString::fromStdString(documents));
      profile::write_string(form::GetSettingFilePath(), kSection, prefix(i) + "AutoSaveWinFolder",
                            QString::fromStdString(documents).trimmed().toStdString());
    }
  }
  // Taken last, after any replacement above, so that a rollback restores the folder actually
  // shown.
  for (Page& p : pages_) p.last_folder = p.folder->text().toStdString();
}

// Derives the enabled state of both pages from their checked boxes, so it must run after any
// change to them. With auto_save and to_folder ticked, the folder row and html are open and shared
// is greyed; with to_manager, the folder row opens only when shared is ticked too.
void FrmOption::SetOptionEnabled() {
  for (Page& p : pages_) {
    const auto folder_row = [&p](bool on) {
      p.folder->setEnabled(on);
      p.browse->setEnabled(on);
    };
    if (p.auto_save->isChecked()) {
      p.to_folder->setEnabled(true);
      p.to_manager->setEnabled(doc_manager_usable_);
      if (p.to_folder->isChecked()) {
        folder_row(true);
        p.html->setEnabled(html_usable_);
        p.shared->setEnabled(false);
      } else if (p.to_manager->isChecked()) {
        p.html->setEnabled(false);
        p.shared->setEnabled(doc_manager_usable_);
        if (doc_manager_usable_) folder_row(p.shared->isChecked());
      }
    } else {
      folder_row(false);
      for (QWidget* w : std::initializer_list<QWidget*>{p.to_folder, p.html, p.to_manager, p.shared})
        w->setEnabled(false);
    }
  }
}

void FrmOption::on_choice() {
  if (event_lock_) return;
  apply_->setEnabled(true);
  SetOptionEnabled();
}

// Serves both the tab bar's signal and fail_at, which passes an index the bar may not show yet.
void FrmOption::show_tab(int index) {
  for (int i = 0; i < 2; ++i) {
    pages_[i].frame->setVisible(i == index);
    pages_[i].count->setEnabled(i == index);
    pages_[i].auto_save->setEnabled(i == index);
  }
  // Moving the bar emits currentChanged and re-enters this method once; by then the indexes match,
  // which ends the recursion.
  if (tabs_->currentIndex() != index) tabs_->setCurrentIndex(index);
}

// Filters the count while it is typed. An empty box is accepted so that it can be cleared and
// retyped, although saving refuses it.
void FrmOption::on_count_changed(int i) {
  if (event_lock_) return;
  Page& p = pages_[i];
  const std::string box = p.count->text().toStdString();
  const std::string t = QString::fromStdString(box).trimmed().toStdString();
  bool accepted = t.empty();
  if (!accepted) {
    int16_t value = 0;
    const bool number = small_int(t, value);
    // Drops a leading zero, turning "05" into "5", while a plain "0" stays because its value is 0.
    // Reading box[0] is valid since t, and therefore box, is not empty.
    if (number && box[0] == '0' && value != 0) {
      event_lock_ = true;
      p.count->setText(QString::fromStdString(box.substr(1)));
      event_lock_ = false;
      return;
    }
    // Only the length is compared here: with a highest of 999, "1000" is refused but "1" passes,
    // as it may be the start of "150". The range itself is tested on saving.
    accepted = number && static_cast<qsizetype>(t.size()) <= p.highest->text().trimmed().size();
  }
  if (accepted) {
    p.last_count = box;
    apply_->setEnabled(true);
  } else {
    // Restoring the last accepted text fires textChanged again, so the lock keeps the handler from
    // treating it as an edit.
    event_lock_ = true;
    p.count->setText(QString::fromStdString(p.last_count));
    event_lock_ = false;
  }
}

// Rolls back the whole edit if the text is too long, even a paste. Whether the folder is usable is
// left to saving, since a half-typed path would fail.
void FrmOption::on_folder_changed(int i) {
  if (event_lock_) return;
  Page& p = pages_[i];
  const std::string text = p.folder->text().toStdString();
  if (form::GetByteLength(text) > kFolderBytes) {
    event_lock_ = true;
    p.folder->setText(QString::fromStdString(p.last_folder));
    event_lock_ = false;
    return;
  }
  p.last_folder = text;
  apply_->setEnabled(true);
}

// The tab must change first, because the count box of an inactive page is disabled and cannot take
// the focus. The false result lets a caller return it directly.
bool FrmOption::fail_at(int tab, QWidget* box) {
  show_tab(tab);
  box->setFocus();
  return false;
}

// Checks the counts and then the folders of both pages before the first write, so a bad entry on
// page 1 also keeps page 0 from being stored. With limits 100 and 999, a count of 50 or an empty
// box fails.
bool FrmOption::SaveLogDataSaveOption() {
  for (int i = 0; i < 2; ++i) {
    Page& p = pages_[i];
    int16_t value = 0, low = 0, high = 0;
    if (!small_int(trimmed(p.count), value) ||
        !small_int(p.lowest->text().trimmed().toStdString(), low) ||
        !small_int(p.highest->text().trimmed().toStdString(), high) || value < low ||
        value > high)
      return fail_at(i, p.count);
  }
  for (int i = 0; i < 2; ++i) {
    Page& p = pages_[i];
    // A folder that the current choices do not use is not tested, yet its text is still stored
    // below.
    const bool folder_used =
        p.to_folder->isChecked() || (p.to_manager->isChecked() && p.shared->isChecked());
    if (p.auto_save->isChecked() && folder_used && !save_folder_usable(trimmed(p.folder)))
      return fail_at(i, p.folder);
  }
  const std::string file = form::GetSettingFilePath();
  bool written = true;
  for (int i = 0; i < 2; ++i) {
    Page& p = pages_[i];
    const std::string k = prefix(i);
    // The &= does not short-circuit, so the remaining keys are still attempted after a failure and
    // the file may end up partly updated when false is returned.
    written &= profile::write_string(file, kSection, k + "Value", trimmed(p.count));
    written &= profile::write_string(file, kSection, k + "AutoSave",
                                     p.auto_save->isChecked() ? "1" : "0");
    // If neither button is checked, the stored type is left as it was.
    if (p.to_folder->isChecked())
      written &= profile::write_string(file, kSection, k + "AutoSaveType", "0");
    else if (p.to_manager->isChecked())
      written &= profile::write_string(file, kSection, k + "AutoSaveType",
                                       p.shared->isChecked() ? "2" : "1");
    written &= profile::write_string(file, kSection, k + "AutoSaveWinFolder", trimmed(p.folder));
    written &= profile::write_string(file, kSection, k + "AutoSaveCreateHTML",
                                     p.html->isChecked() ? "1" : "0");
  }
  // A settings file that cannot be written is a failed check: the scheduler
  // must not be told of keys that are not there.
  return written;
}

// A failed check or write shows one shared warning and keeps the dialog open, with the scheduler
// untold.
void FrmOption::ok_or_apply(bool ok) {
  if (!SaveLogDataSaveOption()) {
    form::show_message({.text = form::GetLabelText("Message31"),
                        .caption = form::GetLabelText("Message32"),
                        .icon = form::MessageIcon::Warning,
                        .buttons = form::MessageButtons::Ok,
                        .owner = this});
    return;
  }
  NotifyScheduler();
  if (ok)
    accept();
  else
    apply_->setEnabled(false);
}

void FrmOption::NotifyScheduler() {
  const auto scheduler =
      windows::find_window("cHestor", form::GetBravCtrlString("DisplayItem", "SchedulerCaption"));
  // With no scheduler window found, nothing is posted and the settings simply stay in the file.
  if (scheduler) windows::post_command(*scheduler, kSaveLogsCommand, 0);
}

}  // namespace zep::journal

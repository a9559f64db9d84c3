// The cover-sheet font dialog (see font_select.h).
#include "zep/tollan/font_select.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

#include "zep/cover_sheet_file.h"
#include "zep/form/settings_paths.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_preview.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/option_panel.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/send_checks.h"

namespace zep::tollan {

namespace {

constexpr int kRecipientItems = 12;
constexpr int kSenderItems = 9;

QString label(const char* key) { return QString::fromStdString(GetLanguageText(key)); }

std::string font_key(int index) { return "FONTNAME" + std::to_string(index); }

// Writes the family into every item of `section` whose font name is set.
void write_present(const std::string& sheet, const char* section, int items, const std::string& family) {
  for (int i = 0; i < items; ++i)
    if (!form::GetIniString(section, font_key(i), sheet, "").empty())
      profile::write_string(sheet, section, font_key(i), family);
}

// Writes the family into the first `OBJCOUNT` `count_key` items of `section`;
// a sheet holds at most `most` of them, whatever its count says.
void write_counted(const std::string& sheet, std::string_view count_key, const char* section, int most,
                   const std::string& family) {
  const int32_t count = std::clamp(form::GetIniInt("OBJCOUNT", count_key, sheet, 0), 0, most);
  for (int i = 0; i < count; ++i) profile::write_string(sheet, section, font_key(i), family);
}

}  // namespace


void FillFontList(QComboBox* list) {
  list->clear();
  // A family that several foundries make is listed once, by its face name
  // alone, as the sheet file and the page renderer name it.
  for (QString family : QFontDatabase::families()) {
    if (const qsizetype foundry = family.indexOf(" ["); foundry > 0) family.truncate(foundry);
    if (list->findText(family, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) list->addItem(family);
  }
}

FontSelect::FontSelect(QWidget* parent) : QDialog(parent) {
  setObjectName("frmFontSelect");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setModal(true);
  label1_ = new QLabel(this);
  label1_->setObjectName("Label1");
  combo1_ = new QComboBox(this);
  combo1_->setObjectName("Combo1");
  for (int i = 0; i < 2; ++i) {
    command1_[static_cast<std::size_t>(i)] = new QPushButton(this);
    command1_[static_cast<std::size_t>(i)]->setObjectName(QString("Command1(%1)").arg(i));
  }
  command1_[0]->setDefault(true);
  // The list, then the captions; the family chosen last when listed.
  FillFontList(combo1_);
  setWindowTitle(label("FontSetCaption"));
  label1_->setText(label("FontSetLabel1"));
  command1_[0]->setText(label("FontSetCommand1"));
  command1_[1]->setText(label("FontSetCommand2"));
  if (combo1_->count() > 0) combo1_->setCurrentIndex(0);
  const std::string& last = program_state().g_strLastFontName;
  if (!last.empty()) {
    const int found = combo1_->findText(QString::fromStdString(last), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0) combo1_->setCurrentIndex(found);
  }
  connect(command1_[0], &QPushButton::clicked, this, [this] { Ok(); });
  connect(command1_[1], &QPushButton::clicked, this, &QDialog::reject);

  auto* grid = new QGridLayout(this);
  grid->addWidget(label1_, 0, 0);
  grid->addWidget(combo1_, 1, 0);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(command1_[0]);
  buttons->addWidget(command1_[1]);
  grid->addLayout(buttons, 2, 0);
  setMinimumWidth(360);
}

void FontSelect::Ok() {
  ProgramState& s = program_state();
  const std::string family = combo1_->currentText().toStdString();
  const std::string sheet = paths::join(s.g_strCoverSheetPath, s.g_strCoverSheetName);
  s.g_strLastFontName = family;
  // Only a sheet that is there takes the keys (a write would make a file);
  // WriteCoverSheetFont tells of a missing one.
  if (!IsBareFileName(s.g_strCoverSheetName) || !FileExists(sheet)) {
    WriteCoverSheetFont();
    accept();
    return;
  }
  // Subject and comment, when the sheet has them; their fonts follow.
  const char* sections[] = {"SUBJECT", "COMMENT"};
  for (int item = 0; item < 2; ++item) {
    if (!CheckCoverSheetItem(item, s.g_strCoverSheetName)) continue;
    profile::write_string(sheet, sections[item], font_key(0), family);
    ReadCoverSheetFont(item, s.g_strCoverSheetName);
  }
  write_counted(sheet, coversheet::key::kFreeTextCount, "FREESEL", coversheet::kMaxFreeTextFrames, family);
  write_counted(sheet, coversheet::key::kDateCount, "DATESEL", coversheet::kMaxDateFrames, family);
  write_present(sheet, "S_Sel", kRecipientItems, family);
  write_present(sheet, "H_Sel", kSenderItems, family);
  WriteCoverSheetFont();
  if (Preview* preview = current_preview(); s.g_WindowView.bPreviewWindow && preview != nullptr)
    preview->SetSelectKqtNamePreview();
  accept();
}

void ShowCoverSheetFontDialog() {
  FontSelect dialog(current_send_panel());
  dialog.exec();
}

}  // namespace zep::tollan

// The address-book card (see frm_personal.h).
#include "zep/tollan/frm_personal.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QToolTip>

#include "zep/form/geometry.h"
#include "zep/form/record_access.h"
#include "zep/form/settings_paths.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/program_state.h"

namespace zep::tollan {

namespace {

// Shows one address-book entry as a frameless tooltip-style card. The constructor reads the
// position and the entry's id from program_state(), so both must be set beforehand; it then
// fetches the row, and card_of turns it into the label text. showEvent fits the window round the
// label. Lengths in twips, 1440 to the inch, become pixels at the screen's resolution.
constexpr int kCardMarginTwips = 30;

double screen_dpi() {
  const QScreen* screen = QApplication::primaryScreen();
  return screen != nullptr ? screen->logicalDotsPerInch() : 96.0;
}

// The card text of the entry's row.
std::string card_of(const db::Recordset& row) {
  // Each line ends in "\r". Null fields are left out; a name or fax number that is empty but not
  // null still takes a line, while the three fields in the loop are skipped when empty.
  std::string text;
  const auto field = [&](const char* name) { return row.get_text(name); };
  if (!row.is_null("Name")) text = field("Name") + "\r";
  if (!row.is_null("gaisenfax")) text += field("gaisenfax") + "\r";
  text += GetLanguageText("LabelCaption0") + "\r";
  for (const char* name : {"CompanyName", "Address", "gaisentel"})
    if (!row.is_null(name) && !field(name).empty()) text += field(name) + "\r";
  if (!row.is_null("mailaddress")) {
    // The mail address closes the card without a break. When it is empty, the break of the line
    // before is taken off instead, so that no blank line follows.
    const std::string mail = field("mailaddress");
    if (!mail.empty())
      text += mail;
    else if (!text.empty())
      text.pop_back();
  }
  return text;
}

}  // namespace

FrmPersonal::FrmPersonal(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint) {
  setObjectName("frmPersonal");
  const ProgramState& s = program_state();
  label1_ = new QLabel(this);
  label1_->setObjectName("Label1");
  label1_->setWordWrap(true);
  label1_->setFrameShape(QFrame::Box);
  label1_->setAutoFillBackground(true);
  label1_->setPalette(QToolTip::palette());
  label1_->setMargin(2);
  // 1. At the place the panel worked out.
  const double dpi = screen_dpi();
  move(form::twips_to_pixels(static_cast<int>(s.g_sngPersonalLeft), dpi),
       form::twips_to_pixels(static_cast<int>(s.g_sngPersonalTop), dpi));
  // 2-4. The entry's row.
  form::OpenedRecordset entry;
  // The id is bound as a parameter, not pasted into the SQL text. If opening fails, the user is
  // warned and the card stays empty.
  if (form::OpenRecordsetRetry(entry, "SELECT * FROM datBrennow WHERE tourokuid = ?",
                               {s.g_lPersonalId}, form::GetDatabaseFilePath()) != form::kOpenDone) {
    ShowMessage(GetLanguageText("Message11") + "\r\n" + GetLanguageText("Message24"),
                "MessageCaption13", form::MessageIcon::Warning);
  } else {
    // text_ is assigned, not appended, so with several rows the last one is shown.
    for (; !entry.recordset->eof(); entry.recordset->move_next()) text_ = card_of(*entry.recordset);
  }
  QString shown = QString::fromStdString(text_);
  shown.replace('\r', '\n');
  label1_->setText(shown);
  label1_->adjustSize();
}

void FrmPersonal::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // 5. A little larger than the label.
  const int margin = form::twips_to_pixels(kCardMarginTwips, screen_dpi());
  // At 96 dpi the 30 twips make 30 * 96 / 1440 = 2 pixels of margin.
  label1_->adjustSize();
  resize(label1_->width() + margin, label1_->height() + margin);
}

}  // namespace zep::tollan

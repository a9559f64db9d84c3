// The new-folder dialog (see frm_ch_folda.h).
#include "zep/vessik/frm_ch_folda.h"

#include <QLabel>
#include <QPushButton>

#include "zep/cover_sheet_library.h"
#include "zep/form/dialogs.h"
#include "zep/form/folder_name_box.h"
#include "zep/form/geometry.h"
#include "zep/vessik/db_access.h"
#include "zep/vessik/vessik_messages.h"
#include "zep/vessik/vessik_state.h"

namespace zep::vessik {

namespace {

// How an attempt to create a folder ended: kExists when the name is already taken, kFull when the
// insert hands back no id. Only kCreated closes the dialog; the other two pick the warning that is
// shown.
enum class Outcome { kCreated, kExists, kFull };

std::string trimmed(const std::string& text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

}  // namespace

FrmChFolda::FrmChFolda(QWidget* owner) : QDialog(owner) {
  setObjectName("frmChFolda");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setModal(true);
  prompt_ = new QLabel(this);
  prompt_->setObjectName("Label1");
  name_ = new form::FolderNameBox(this);
  name_->setObjectName("Text1");
  create_ = new QPushButton(this);
  create_->setObjectName("Command1");
  create_->setDefault(true);
  cancel_ = new QPushButton(this);
  cancel_->setObjectName("Command2");
  const double dpi = logicalDpiX();
  // A twip is 1/1440 inch, so at 96 dpi 15 twips make one pixel and the form of 6300 by 1050 twips
  // comes to 420 by 70 pixels.
  const auto px = [dpi](int twips) { return form::twips_to_pixels(twips, dpi); };
  setFixedSize(px(6300), px(1050));
  prompt_->setGeometry(px(120), px(120), px(4215), px(315));
  name_->setGeometry(px(120), px(600), px(4215), px(300));
  create_->setGeometry(px(4740), px(60), px(1455), px(375));
  cancel_->setGeometry(px(4740), px(540), px(1455), px(375));
  name_->set_create_button(create_);
  connect(create_, &QPushButton::clicked, this, [this] { CreateFolder(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void FrmChFolda::load() {
  // Set before the dialog runs, so leaving by Cancel or the close box needs no code of its own;
  // CreateFolder overwrites it only after a successful insert.
  g_DialogResult = kDialogCancelled;
  setWindowTitle(QString::fromStdString(GetLabelName(83)));
  prompt_->setText(QString::fromStdString(GetLabelName(80)));
  create_->setText(QString::fromStdString(GetLabelName(51)));
  cancel_->setText(QString::fromStdString(GetLabelName(52)));
  name_->clear();
  // Comes after clear(), so the button starts out disabled whatever the emptied box did to it.
  create_->setEnabled(false);
}

// Looks for the name and inserts the folder inside one transaction, then turns the outcome into a
// warning or a closed dialog. A name of spaces only is ignored without a message.
void FrmChFolda::CreateFolder() {
  const std::string typed = name_->text().toStdString();
  const std::string name = trimmed(typed);
  if (name.empty()) return;
  Outcome outcome = Outcome::kFull;
  std::optional<int32_t> id;
  const bool done = WithDatabase(
      [&] {
        db::Database database = OpenFaxDatabase();
        RunWithLockWait([&] {
          db::Transaction transaction(database);
          db::Recordset same = database.open_recordset(
              "SELECT 1 FROM datFolda WHERE foldaid < 100 AND countrycode = ? AND foldaname = ?",
              {static_cast<int>(g_CountryCode), name});
          if (!same.eof()) {
            outcome = Outcome::kExists;
            return;
          }
          same.close();
          id = cover_library::InsertCoverFolder(database, typed, g_CountryCode);
          // InsertCoverFolder gives an empty id when it adds no folder; that is reported as kFull,
          // and nothing is committed.
          outcome = id ? Outcome::kCreated : Outcome::kFull;
          if (id) transaction.commit();
        });
      },
      this);
  if (!done) return;
  if (outcome != Outcome::kCreated) {
    form::MessageRequest warning =
        outcome == Outcome::kExists ? messages::FolderExists() : messages::FoldersFull();
    warning.owner = this;
    form::show_message(warning);
    // The dialog stays open after a warning, with the typed name still in the box to be changed.
    name_->setFocus();
    return;
  }
  // The id can be read here without a test, because kCreated is set only together with a filled
  // id.
  created_ = *id;
  g_DialogResult = kDialogConfirmed;
  accept();
}

}  // namespace zep::vessik

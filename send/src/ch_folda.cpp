// The folder dialog of the cover-sheet tab (see ch_folda.h).
#include "zep/tollan/ch_folda.h"

#include <QLabel>
#include <QPushButton>

#include "zep/cover_sheet_library.h"
#include "zep/form/folder_name_box.h"
#include "zep/form/geometry.h"
#include "zep/form/record_access.h"
#include "zep/text.h"
#include "zep/tollan/address_database.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/option_panel.h"
#include "zep/tollan/program_state.h"

namespace zep::tollan {

namespace {

// save_folder returns the first four; kFailed is only the value Command1_Click starts from, and it
// stays when no connection is open or no try runs to its end.
enum class Outcome { kSaved, kNameTaken, kFull, kGone, kFailed };

QString label(const char* key) { return QString::fromStdString(GetLanguageText(key)); }

// One try of the save on the shared connection, in one write transaction.
Outcome save_folder(db::Database& database, const std::string& name, const std::string& typed) {
  const ProgramState& s = program_state();
  const int country = s.g_CountryCode;
  // The name check and the write share this transaction, and only the path that ends in kSaved
  // reaches commit(). Each earlier return leaves without committing.
  db::Transaction transaction(database);
  {
    // The inner block ends the recordset's life before the write below begins. A name counts as
    // taken only among rows with foldaid under 100 in the same country.
    db::Recordset same = database.open_recordset(
        "SELECT 1 FROM datFolda WHERE foldaid < 100 AND countrycode = ? AND foldaname = ?", {country, name});
    if (!same.eof()) return Outcome::kNameTaken;
  }
  // An edit id of -1 stands for a new folder; any other value is the foldaid of the row to rename.
  if (s.g_FolderEditId == -1) {
    if (!cover_library::InsertCoverFolder(database, typed, country)) return Outcome::kFull;
  } else {
    const int64_t changed = database.execute(
        "UPDATE datFolda SET foldaname = ? WHERE foldaid = ? AND countrycode = ?",
        {text::utf8_cut(typed, cover_library::kFolderNameBytes), static_cast<int>(s.g_FolderEditId), country});
    // No row changed means that no folder with this id is left in this country, so there is
    // nothing to rename.
    if (changed == 0) return Outcome::kGone;
  }
  transaction.commit();
  return Outcome::kSaved;
}

}  // namespace

ChFolda::ChFolda(QWidget* parent) : QDialog(parent) {
  setObjectName("frmChFolda");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setModal(true);
  const ProgramState& s = program_state();
  label1_ = new QLabel(label("CoverSheet13"), this);
  label1_->setObjectName("Label1");
  text1_ = new form::FolderNameBox(this);
  text1_->setObjectName("Text1");
  command1_ = new QPushButton(label("CoverSheet14"), this);
  command1_->setObjectName("Command1");
  command1_->setDefault(true);
  command2_ = new QPushButton(label("CoverSheet10"), this);
  command2_->setObjectName("Command2");
  const double dpi = logicalDpiX();
  // Sizes are given in twips, 1440 to the inch: at 96 dpi one pixel is 15 twips, so the 6300 by
  // 1050 dialog becomes 420 by 70 pixels.
  const auto px = [dpi](int twips) { return form::twips_to_pixels(twips, dpi); };
  setFixedSize(px(6300), px(1050));
  label1_->setGeometry(px(120), px(120), px(4215), px(315));
  text1_->setGeometry(px(120), px(600), px(4215), px(300));
  command1_->setGeometry(px(4740), px(60), px(1455), px(375));
  command2_->setGeometry(px(4740), px(540), px(1455), px(375));
  setWindowTitle(label(s.g_FolderEditId == -1 ? "CoverSheet16" : "CoverSheet17"));
  // The button starts disabled and is handed to the box before the text goes in; nothing else in
  // this class enables it again.
  command1_->setEnabled(false);
  text1_->set_create_button(command1_);
  text1_->setText(QString::fromStdString(s.g_FolderEditName));
  connect(command1_, &QPushButton::clicked, this, [this] { Command1_Click(); });
  connect(command2_, &QPushButton::clicked, this, &QDialog::reject);
}

void ChFolda::Command1_Click() {
  const std::string typed = text1_->text().toStdString();
  const std::string name = text1_->text().trimmed().toStdString();
  // A name of blanks alone ends here without a message, and the dialog stays open.
  if (name.empty()) return;
  std::optional<db::Database>& database = fax_database();
  Outcome outcome = Outcome::kFailed;
  if (database) {
    // The result comes out through the captured variable, so a repeated try runs the whole save
    // again in a new transaction and overwrites it.
    form::RetryStep({}, "[frmChFolda] Save", [&] { outcome = save_folder(*database, name, typed); });
  }
  switch (outcome) {
    case Outcome::kSaved:
      accept();
      return;
    case Outcome::kNameTaken:
      ShowLabelMessage("Message69", "CoverSheet16", form::MessageIcon::Warning);
      break;
    case Outcome::kFull:
      ShowLabelMessage("CoverSheet18", "CoverSheet16", form::MessageIcon::Warning);
      break;
    case Outcome::kGone:
      ShowLabelMessage("CoverSheet19", "CoverSheet17", form::MessageIcon::Warning);
      break;
    case Outcome::kFailed:
      ShowAddressDatabaseWarning();
      break;
  }
  // Reached by every outcome but kSaved: the dialog stays open with the typed text for another
  // try.
  text1_->setFocus();
}

}  // namespace zep::tollan

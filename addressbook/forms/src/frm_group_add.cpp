// The group name dialog (see frm_group_add.h).
#include "zep/brennow/frm_group_add.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "zep/addressbook/services.h"
#include "zep/brennow/dialog_text.h"
#include "zep/brennow/twips_place.h"
#include "zep/form/common_procedures.h"
#include "zep/form/dialogs.h"
#include "zep/form/trace_log.h"
#include "zep/norbelnet_schema.h"
#include "zep/text.h"

namespace zep::brennow {

namespace {

namespace ab = addressbook;
namespace schema = norbelnet_schema;


// Shared by the two refusals of SaveGroupName, a name in use and a full book; the owner ties the
// box to the dialog.
void warn(int text_label, QWidget* owner) {
  form::show_message({.text = ab::GetLabelName(text_label),
                      .caption = ab::GetLabelName(kLabelGroupMessageTitle),
                      .icon = form::MessageIcon::Warning,
                      .buttons = form::MessageButtons::Ok,
                      .owner = owner});
}

// The lowest group id of the country that no row holds; 0 when all are taken.
int16_t free_group_id(db::Database& database, int32_t country) {
  // The order by foldaid lets a single pass find the gap; unsorted rows would end the loop too
  // early.
  db::Recordset rows = database.open_recordset(
      "SELECT foldaid FROM datFolda WHERE foldaid >= ? AND foldaid <= ? AND countrycode = ? "
      "ORDER BY foldaid",
      {schema::kFirstGroupId, schema::kLastGroupId, country});
  int32_t candidate = schema::kFirstGroupId;
  // Ends at the first row above the candidate. With first id F and rows F, F+1, F+3 the candidate
  // climbs to F+2 and stays there. A repeated id is then below the candidate and is passed over.
  for (; !rows.eof() && rows.get_int(0) <= candidate; rows.move_next())
    if (rows.get_int(0) == candidate) ++candidate;
  // With no gap the candidate ends one past kLastGroupId, which becomes 0; it is an int32_t so
  // that this step and the test come before the narrowing.
  return candidate <= schema::kLastGroupId ? static_cast<int16_t>(candidate) : 0;
}

}  // namespace

FrmGroupAdd::FrmGroupAdd(QWidget* owner) : QDialog(owner) {
  setObjectName("frmGroupAdd");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  fix_client_twips(this, 4380, 1245);
  loading_ = true;
  name_ = new QLineEdit(this);
  name_->setObjectName("Text1");
  place_twips(name_, 240, 240, 3855, 270);
  // Lets eventFilter see a key before the box handles it.
  name_->installEventFilter(this);
  ok_ = new QPushButton(label_qtext(35), this);
  ok_->setObjectName("Command1(0)");
  ok_->setDefault(true);
  place_twips(ok_, 480, 720, 1455, 375);
  auto* cancel = new QPushButton(label_qtext(36), this);
  cancel->setObjectName("Command1(1)");
  cancel->setAutoDefault(false);
  place_twips(cancel, 2400, 720, 1455, 375);
  // An empty g_strGroupName means a new group, otherwise it holds the name to change. The text
  // goes in before textChanged is connected, so filling the box does not enable OK.
  name_->setText(QString::fromStdString(g_strGroupName));
  setWindowTitle(label_qtext(name_->text().isEmpty() ? kLabelNewGroupCaption
                                               : kLabelRenameGroupCaption));
  // OK waits for a change, also when renaming.
  ok_->setEnabled(false);
  connect(name_, &QLineEdit::textChanged, this, [this] { text_changed(); });
  // A refused save leaves the dialog open with the typed name still in it.
  connect(ok_, &QPushButton::clicked, this, [this] {
    if (SaveGroupName()) accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  loading_ = false;
}

// Catches what the key filter lets through, such as pasted text or a multi-byte character typed
// just below the limit.
void FrmGroupAdd::text_changed() {
  if (loading_) return;
  const std::string text = name_->text().toStdString();
  if (form::GetByteLength(text) > kGroupNameBytes) {
    // Setting the cut text comes back here and decides OK.
    name_->setText(QString::fromStdString(std::string(text::utf8_cut(text, kGroupNameBytes))));
    return;
  }
  // An empty text and one of spaces alone both give npos, so neither can be saved.
  ok_->setEnabled(text.find_first_not_of(' ') != std::string::npos);
}

bool FrmGroupAdd::eventFilter(QObject* watched, QEvent* event) {
  if (watched == name_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_A && key->modifiers() == Qt::ControlModifier) {
      form::EditSelectAll(name_);
      return true;
    }
    // Keys without text, such as the arrows, pass. Backspace, Enter and Escape carry text but must
    // still work in a full box, so they are excepted by key code.
    if (key->key() != Qt::Key_Backspace && !key->text().isEmpty() &&
        key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter &&
        key->key() != Qt::Key_Escape) {
      // Typing replaces the selection, so selected bytes do not count: 20 bytes with 3 selected
      // keep 17.
      const int kept = form::GetByteLength(name_->text().toStdString()) -
                       form::GetByteLength(name_->selectedText().toStdString());
      if (kept >= kGroupNameBytes) return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

bool FrmGroupAdd::SaveGroupName() {
  // The trimmed name is both compared and stored, so blanks around it cannot make a second group
  // of the same name.
  const std::string name = trim_blanks(name_->text().toStdString());
  const int32_t country = ab::GetCountryCode();
  {
    // Person folders and groups of the country: a name may be neither.
    form::OpenedRecordset query;
    if (!ab::OpenRecordsetWithMessage(
            query,
            "SELECT foldaname FROM datFolda WHERE foldaid > 99 AND foldaid < 302 AND "
            "countrycode = ? ORDER BY foldaid",
            {country}, false))
      return false;
    // The surrounding block ends the recordset's life before UpdateDatabase starts writing.
    for (db::Recordset& rows = *query.recordset; !rows.eof(); rows.move_next()) {
      if (rows.is_null(0) || rows.get_text(0) != name) continue;
      warn(kLabelGroupNameInUse, this);
      name_->setFocus();
      return false;
    }
  }
  const bool renaming = !g_strGroupName.empty();
  const int16_t renamed = g_intSelectedGroupId;
  int16_t created = 0;
  const int16_t result = ab::UpdateDatabase(
      [&](db::Database& database) {
        if (renaming) {
          const std::string sql =
              "UPDATE datFolda SET foldaname = ? WHERE foldaid = ? AND countrycode = ?";
          form::WriteTraceLog("[SaveGroupName] " +
                              ab::statement_trace_text(sql, {name, renamed, country}));
          database.execute(sql, {name, renamed, country});
          return;
        }
        // Searching inside the update callback puts the search and the insert on the same database
        // object. When no id is free nothing is written, and created stays 0 to report that after
        // the call.
        created = free_group_id(database, country);
        if (created == 0) return;
        // No columns are named, so the values must follow the table's order: id, name, country.
        const std::string sql = "INSERT INTO datFolda VALUES (?, ?, ?)";
        form::WriteTraceLog("[SaveGroupName] " +
                            ab::statement_trace_text(sql, {created, name, country}));
        database.execute(sql, {created, name, country});
      },
      false);
  if (result != ab::kUpdateDone) return false;
  if (!renaming) {
    if (created == 0) {
      warn(ab::kLabelBookFull, this);
      return false;
    }
    // Hands the new group's id to the caller; a rename leaves this global alone.
    g_intTargetGroupId = created;
  }
  return true;
}

}  // namespace zep::brennow

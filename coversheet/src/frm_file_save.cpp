// The save-as dialog (see frm_file_save.h).
#include "zep/vessik/frm_file_save.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>

#include "zep/cover_sheet_library.h"
#include "zep/form/dialogs.h"
#include "zep/text.h"
#include "zep/vessik/db_access.h"
#include "zep/vessik/frm_ch_folda.h"
#include "zep/vessik/support_services.h"
#include "zep/vessik/vessik_messages.h"
#include "zep/vessik/vessik_state.h"

namespace zep::vessik {

namespace {

// The character limits apply to the edit boxes, the byte limits to the UTF-8 text taken from them.
// Both are needed: 20 characters of three bytes fit the name box but make 60 bytes, more than the
// 46 kept.
constexpr int kNameCharacters = 50;
constexpr int kKindCharacters = 40;
constexpr std::size_t kNameBytes = 46;
constexpr std::size_t kKindBytes = 40;

std::string trimmed(const std::string& text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

// Cuts at the first place the extension occurs, wherever that is; a name without it comes back
// whole. The empty case is needed because find() matches an empty string at position 0, which
// would cut every name to nothing.
std::string before_extension(const std::string& name) {
  const std::string extension = GetLabelName(171);
  if (extension.empty()) return name;
  return name.substr(0, name.find(extension));
}

}  // namespace

FrmFileSave::FrmFileSave(QWidget* owner) : LibraryBrowser(owner, "FrmFileSave") {
  for (int i = 0; i < 3; ++i) {
    labels_[i] = new QLabel(this);
    labels_[i]->setObjectName(QString("Label1(%1)").arg(i));
  }
  name_ = new QLineEdit(this);
  name_->setObjectName("Text1(0)");
  name_->setMaxLength(kNameCharacters);
  kind_ = new QLineEdit(this);
  kind_->setObjectName("Text1(1)");
  kind_->setMaxLength(kKindCharacters);
  new_folder_ = new QPushButton(this);
  new_folder_->setObjectName("Command2");
  save_ = new QPushButton(this);
  save_->setObjectName("Command1(0)");
  save_->setDefault(true);
  cancel_ = new QPushButton(this);
  cancel_->setObjectName("Command1(1)");
  size_form(5745, 5295);
  place(tree_, 180, 120, 2700, 2775);
  place(list_, 2900, 120, 2700, 2775);
  place(labels_[0], 180, 3120, 5355, 255);
  place(name_, 180, 3420, 4695, 324);
  place(labels_[1], 4980, 3480, 555, 255);
  place(labels_[2], 180, 3900, 5355, 255);
  place(kind_, 180, 4200, 5355, 324);
  place(new_folder_, 240, 4620, 1455, 520);
  place(save_, 2460, 4620, 1455, 520);
  place(cancel_, 4080, 4620, 1455, 520);
  connect(name_, &QLineEdit::textChanged, this, [this] { name_changed(); });
  connect(save_, &QPushButton::clicked, this, [this] { Save(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(new_folder_, &QPushButton::clicked, this, [this] { NewFolder(); });
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    ShowChosenSheet(item->text().toStdString());
  });
  // Lets eventFilter see focus and arrow keys in the list, which itemClicked does not report.
  list_->installEventFilter(this);
}

bool FrmFileSave::load() {
  m_bFolderChosen = 0;
  setWindowTitle(QString::fromStdString(GetLabelName(5)));
  labels_[0]->setText(QString::fromStdString(GetLabelName(98)));
  labels_[1]->setText(QString::fromStdString(GetLabelName(171)));
  labels_[2]->setText(QString::fromStdString(GetLabelName(81)));
  new_folder_->setText(QString::fromStdString(GetLabelName(180)));
  save_->setText(QString::fromStdString(GetLabelName(170)));
  cancel_->setText(QString::fromStdString(GetLabelName(52)));
  kind_->setText(QString::fromStdString(g_strSheetKind));
  // The tree has to be filled first, since SelectSheetFolder searches its nodes for the sheet's
  // folder.
  const bool tree = LoadFolderTree();
  SelectSheetFolder();
  g_DialogResult = kDialogCancelled;
  return tree;
}

void FrmFileSave::set_name(const std::string& name) {
  name_->setText(QString::fromStdString(name));
  // textChanged is not emitted when an empty box is set to empty again, so name_changed cannot be
  // relied on to disable the button.
  if (name.empty()) save_->setEnabled(false);
}

// The open sheet's folder becomes the current one with the sheet selected;
// a sheet without a row, or filed under an id the tree does not show, leaves
// the root current.
void FrmFileSave::SelectSheetFolder() {
  // Node numbers start at 1, which is the root; the search below therefore starts at 2.
  m_CurrentNode = 1;
  mark_current(1);
  if (g_strSheetName.empty()) {
    LoadSheetList();
    return;
  }
  std::optional<int> folder;
  WithDatabase(
      [&] {
        db::Database database = OpenFaxDatabase();
        RunWithLockWait([&] {
          db::Recordset rows = database.open_recordset(
              cover_library::WhereSheetName("SELECT foldaid FROM datVessik"), {g_strSheetName});
          // Assigned in both cases, so a repeated run leaves no folder from an earlier one.
          folder = rows.eof() ? std::nullopt : std::optional<int>(static_cast<int>(rows.get_int(0)));
        });
      },
      this);
  // Empty when the sheet has no row and also when the read failed; either way Save is disabled
  // until a later choice enables it.
  if (!folder) {
    LoadSheetList();
    save_->setEnabled(false);
    return;
  }
  for (int i = 2; i <= node_count(); ++i)
    if (folder_of_node(i) == *folder) {
      m_CurrentNode = i;
      tree_->setCurrentItem(node(i));
      mark_current(i);
      break;
    }
  LoadSheetList();
  // Clears the current row first, so a sheet that is not in this list leaves no row current.
  list_->setCurrentRow(-1);
  for (int row = 0; row < list_->count(); ++row)
    if (list_->item(row)->text().toStdString() == g_strSheetName) list_->setCurrentRow(row);
}

// Lets the base class handle the click, then decides whether saving is possible: the root takes no
// sheets, and any other node needs a name in the box. m_bFolderChosen holds -1 for yes and 0 for
// no, and name_changed reads it on later edits.
void FrmFileSave::NodeClick() {
  LibraryBrowser::NodeClick();
  if (selected_node() == 1) {
    m_bFolderChosen = 0;
    save_->setEnabled(false);
  } else {
    m_bFolderChosen = -1;
    save_->setEnabled(!name_->text().isEmpty());
  }
}

void FrmFileSave::name_changed() {
  // A text longer than the box's limit in bytes changes nothing.
  if (name_->text().toUtf8().size() > name_->maxLength()) return;
  // An empty name disables Save; a filled one enables it only when a folder was chosen and
  // otherwise leaves the button as it is.
  if (name_->text().isEmpty())
    save_->setEnabled(false);
  else if (m_bFolderChosen != 0)
    save_->setEnabled(true);
}

// Offers the clicked sheet's name for saving over it. Setting the text runs name_changed, which
// may enable Save.
void FrmFileSave::ShowChosenSheet(const std::string& item) {
  name_->setText(QString::fromStdString(before_extension(item)));
  kind_->clear();
}

bool FrmFileSave::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && list_->count() > 0 && list_->currentItem() != nullptr) {
    // The four arrow key codes are consecutive, from Left through Up and Right to Down, so the
    // range covers exactly these.
    const bool arrow = event->type() == QEvent::KeyRelease &&
                       static_cast<QKeyEvent*>(event)->key() >= Qt::Key_Left &&
                       static_cast<QKeyEvent*>(event)->key() <= Qt::Key_Down;
    if (event->type() == QEvent::FocusIn || arrow)
      ShowChosenSheet(list_->currentItem()->text().toStdString());
  }
  return LibraryBrowser::eventFilter(watched, event);
}

// Checks the name and folder, stores the final name and kind in the shared state, and asks before
// anything is replaced. True means that Save may go on; any failed check, database failure or
// refusal gives false and keeps the dialog open.
bool FrmFileSave::CheckFileName() {
  const std::string typed = trimmed(name_->text().toStdString());
  if (typed.empty()) return false;
  if (!CheckSheetName(typed)) {
    name_->setFocus();
    return false;
  }
  const int chosen = selected_node();
  if (chosen <= 1) return false;
  // Save takes the folder id from m_CurrentNode, so it must follow the node selected in the tree.
  m_CurrentNode = chosen;
  const std::string extension = GetLabelName(171);
  // The extension is taken off and put back below, so typing it does not double it: if it were
  // .ext, both Memo and Memo.ext would become Memo.ext. The second trim is needed because the cut
  // can leave a space at the end.
  const std::string base(text::utf8_cut(trimmed(before_extension(typed)), kNameBytes));
  g_strSheetName = trimmed(base) + extension;
  g_strSheetKind = std::string(text::utf8_cut(kind_->text().toStdString(), kKindBytes));
  std::optional<int> registered_folder;
  if (!WithDatabase(
          [&] {
            db::Database database = OpenFaxDatabase();
            RunWithLockWait([&] {
              db::Recordset rows = database.open_recordset(
                  cover_library::WhereSheetName("SELECT foldaid FROM datVessik"), {g_strSheetName});
              registered_folder =
                  rows.eof() ? std::nullopt : std::optional<int>(static_cast<int>(rows.get_int(0)));
            });
          },
          this))
    return false;
  std::optional<form::MessageRequest> question;
  std::error_code ec;
  // A row in another folder comes first: filed under 3 with folder 5 selected asks about the other
  // folder, while 5 and 5 asks about replacing in place. A file on disk without a row also counts
  // as a replacement.
  if (registered_folder && *registered_folder != folder_of_node(m_CurrentNode))
    question = messages::ReplaceFromOtherFolder();
  else if (registered_folder || std::filesystem::exists(SheetFilePath(g_strSheetName), ec))
    question = messages::ReplaceInFolder();
  if (!question) return true;
  question->owner = this;
  return form::show_message(*question) == form::MessageAnswer::Ok;
}

// The folder id is read only after CheckFileName, which brings m_CurrentNode up to date.
void FrmFileSave::Save() {
  if (!CheckFileName()) return;
  g_SheetFolderId = static_cast<int16_t>(folder_of_node(m_CurrentNode));
  g_DialogResult = kDialogConfirmed;
  accept();
}

// Runs the new-folder dialog, rebuilds the tree, and selects the created folder or, if none was
// created, the one selected before.
void FrmFileSave::NewFolder() {
  const int before = selected_node();
  // The node's text is copied now, because the tree is loaded again before it is compared.
  const QString noted = before != 0 ? node(before)->text(0) : QString();
  std::optional<int> created;
  {
    FrmChFolda dialog(this);
    dialog.load();
    dialog.exec();
    created = dialog.created_folder();
  }
  LoadFolderTree();
  SelectSheetFolder();
  int chosen = 0;
  for (int i = 1; i <= node_count(); ++i) {
    // A created folder is found by id; otherwise the earlier node is found by its text, and the
    // first match wins.
    const bool match = created ? folder_of_node(i) == *created : node(i)->text(0) == noted;
    if (match) {
      chosen = i;
      break;
    }
  }
  // A folder just created counts as chosen, so later edits of the name can enable Save.
  if (created) m_bFolderChosen = -1;
  if (chosen != 0) {
    m_CurrentNode = chosen;
    tree_->setCurrentItem(node(chosen));
    mark_current(chosen);
  }
  // SelectSheetFolder filled the list for the open sheet's folder; it is read again for the node
  // chosen here.
  LoadSheetList();
  if (!name_->text().isEmpty()) save_->setEnabled(true);
  // The new-folder dialog uses the same global and may have left it confirmed; without this,
  // cancelling the save afterwards would look like a confirmed one.
  g_DialogResult = kDialogCancelled;
}

}  // namespace zep::vessik

// The cover-sheet lists: a drop-down list of the registered sheets with the
// current one selected (the send panel's and the preview's), and the options
// dialog's cover-sheet tab brought to the current choice (see
// cover_preview.h).
//
// The registered sheets are datVessik's rows in row order, read by one
// query per call; the first entry of every list is the label "CrossSelect2",
// no cover sheet.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>

#include "zep/form/list_controls.h"
#include "zep/form/record_access.h"
#include "zep/form/settings_paths.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/option_panel.h"
#include "zep/tollan/program_state.h"

namespace zep::tollan {

namespace {

// Must equal the constant of the same name in cover_preview.cpp, as both are compared with
// g_CoverSheetSetting.
constexpr int16_t kCoverSheetNone = 2;
constexpr const char* kFontMenuEntry = "menu33(3)";

void enable_font_menu(bool enabled) {
  if (SendPanel* panel = current_send_panel())
    if (QAction* entry = panel->menu_item(kFontMenuEntry)) entry->setEnabled(enabled);
}

// One row copied out of the query. has_kind keeps a null syurui apart from an empty one.
struct Sheet {
  QString name;
  bool has_kind = false;
  QString kind;
};

}  // namespace

// Fills the list and selects the given name; mode 1 with a label also shows the sheet's kind. It
// is more than display: a name that is not found resets the program's cover-sheet choice to none.
void SetCoverSheetList(QComboBox* combo, QLabel* kind, const std::string& name, int mode) {
  ProgramState& s = program_state();
  if (combo == nullptr) return;
  if (combo->count() > 0) combo->clear();
  const bool with_kind = mode == 1 && kind != nullptr;
  std::vector<Sheet> sheets;
  {
    // The inner block closes the recordset before the list is filled, so handlers set off by the
    // combo box do not run with the query still open.
    form::OpenedRecordset rows;
    if (form::OpenRecordsetRetry(rows, "SELECT Kqtname, syurui FROM datVessik ORDER BY rowid", {},
                                 form::GetDatabaseFilePath()) != form::kOpenDone) {
      // When the query fails the list stays empty with nothing selected, and the windows are
      // enabled again. The stored choice is not touched, unlike when a name is not found.
      ShowAddressDatabaseWarning();
      combo->setCurrentIndex(-1);
      combo->setEditText({});
      if (with_kind) kind->clear();
      SetWindowEnable(1);
      return;
    }
    // Row names are trimmed but the wanted name is not, so a name passed in with outer blanks
    // finds no entry.
    for (; !rows.recordset->eof(); rows.recordset->move_next())
      sheets.push_back({QString::fromStdString(rows.recordset->get_text("Kqtname")).trimmed(),
                        !rows.recordset->is_null("syurui"),
                        QString::fromStdString(rows.recordset->get_text("syurui"))});
  }
  const QString none = QString::fromStdString(GetLanguageText("CrossSelect2"));
  combo->addItem(none);
  for (const Sheet& sheet : sheets) combo->addItem(sheet.name);
  const QString wanted = QString::fromStdString(name);
  // A name that no row holds (exactly) is shown as the no-cover entry, and
  // that is what is sent: no cover page.
  const int found = !name.empty() && wanted != none
                        ? combo->findText(wanted, Qt::MatchExactly | Qt::MatchCaseSensitive)
                        : -1;
  // findText gives -1 for no match and index 0 is the no-cover entry, so sheets start at 1: the
  // second row's sheet is found at 2.
  if (found > 0) {
    enable_font_menu(true);
    combo->setCurrentIndex(found);
    if (with_kind) {
      kind->clear();
      // The loop runs through to the end, so among rows of the same name the last one with a kind
      // decides the text.
      for (const Sheet& sheet : sheets)
        if (sheet.name == combo->currentText() && sheet.has_kind) kind->setText(sheet.kind);
    }
  } else {
    combo->setCurrentIndex(0);
    s.g_CoverSheetSetting = kCoverSheetNone;
    s.g_strCoverSheetName.clear();
    if (with_kind) kind->clear();
    enable_font_menu(false);
  }
  // Cleared last, so a handler set off by the selection above cannot leave the flag up.
  s.g_bCoverSheetChanged = false;
}

void ShowCoverSheetChoice() {
  OptionPanel* options = current_option_panel();
  if (options == nullptr) return;
  ProgramState& s = program_state();
  const QString chosen = QString::fromStdString(s.g_strCoverSheetName);
  const QString none = QString::fromStdString(GetLanguageText("CrossSelect2"));
  // The first list item of the chosen name selected; its text, or "".
  const auto select_listed = [&]() -> QTreeWidgetItem* {
    QTreeWidget* list = options->ListView1();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(0) == chosen) {
        list->setCurrentItem(list->topLevelItem(i));
        list->topLevelItem(i)->setSelected(true);
        return list->topLevelItem(i);
      }
    return nullptr;
  };
  // The stored way, 0 or 1, can still tell which of the two options to mark while
  // g_CoverSheetSetting itself says none.
  const int16_t way = s.g_nCoverSheetSetting_S;
  if (s.g_bCoverSheetUsable) {
    // Tells the dialog's handlers that these changes come from the program and not from the user;
    // it has to be lowered again before the return.
    s.g_bOptionLoading = true;
    if (s.g_CoverSheetSetting == kCoverSheetNone) {
      options->SetLabel1(none);
      SetBoxColour(options->Label1(), false);
      options->Option5()->setChecked(true);
      options->Option1(0)->setEnabled(false);
      options->Option1(1)->setEnabled(false);
      QTreeWidget* tree = options->TreeView1();
      for (QTreeWidgetItem* node : form::tree_nodes(tree))
        if (node->text(0) == chosen) {
          {
            // Blocks the tree's signals for the selection alone; they are on again before the
            // node's image is changed.
            const QSignalBlocker quiet(tree);
            tree->setCurrentItem(node);
          }
          form::SetTreeOpenImage(tree, form::node_index(tree, node), "");
          break;
        }
    } else {
      options->Option5()->setChecked(false);
      // Any other value leaves both options as they are.
      if (way == 0 || way == 1) options->Option1(way)->setChecked(true);
      options->Option1(0)->setEnabled(true);
      options->Option1(1)->setEnabled(true);
      options->Command1()->setEnabled(true);
      SetBoxColour(options->Label1(), true);
      options->SetLabel1(chosen);
      QTreeWidget* tree = options->TreeView1();
      if (QTreeWidgetItem* root = form::tree_node(tree, 1)) {
        const QSignalBlocker quiet(tree);
        tree->setCurrentItem(root);
      }
      form::SetTreeOpenImage(tree, 1, "");
      // Has to come before select_listed, which searches the list as it stands after this call.
      options->SetListview(0);
      if (QTreeWidgetItem* item = select_listed()) options->Label3()->setText(item->text(0));
    }
    s.g_bOptionLoading = false;
    return;
  }
  // The last rendering failed: the handlers are not held off.
  if (s.g_CoverSheetSetting == kCoverSheetNone) {
    options->Option5()->setChecked(true);
    if (way == 0 || way == 1) options->Option1(way)->setChecked(true);
    options->Option1(0)->setEnabled(false);
    options->Option1(1)->setEnabled(false);
    SetBoxColour(options->Label1(), false);
    options->Command1()->setEnabled(false);
  } else {
    options->Option5()->setChecked(false);
    options->Option1(0)->setEnabled(true);
    options->Option1(1)->setEnabled(true);
    // Here the option follows g_CoverSheetSetting itself, not the stored way used in the branches
    // above.
    if (s.g_CoverSheetSetting == 0 || s.g_CoverSheetSetting == 1)
      options->Option1(s.g_CoverSheetSetting)->setChecked(true);
    SetBoxColour(options->Label1(), true);
    options->Command1()->setEnabled(true);
  }
  options->SetLabel1(chosen);
  // If the list does not hold the name, Label3 keeps its text.
  if (QTreeWidgetItem* item = select_listed()) options->Label3()->setText(item->text(0));
  // Done after the setChecked calls, whose handlers do run on this path, so the button ends up
  // disabled whatever they did.
  options->Command2(2)->setEnabled(false);
}

}  // namespace zep::tollan

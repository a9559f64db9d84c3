// The send panel's menus, its two hidden pop-up menus and its icon pane: one
// dispatch table from every entry and icon to a PanelCommand, and RunCommand,
// which carries each out (see frm_send_panel.h).
//
// The Edit menu acts on the control that has the focus; its entries are
// enabled when it opens: Paste while the clipboard holds text, Undo while
// the focused box can undo, Cut and Copy while a box has a selection, Select
// all while a box has text; nothing but Undo for the lists, the tree, the
// combo or the buttons.
//
// A sibling program ("Ravelle", "Brennow", "Vessik", "Dovrik") is the file
// of that name in the Directory Path, started there without arguments
// (an argument vector, no shell); each command starts it again, and it
// keeps its own single instance.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QHeaderView>

#include "zep/addressbook/folder_rows.h"
#include "zep/form/form_program.h"
#include "zep/form/geometry.h"
#include "zep/form/icon_pane.h"
#include "zep/form/settings_paths.h"
#include "zep/paths.h"
#include "zep/process.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_about.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

// One entry of a menu: its name with index, the label key of its caption,
// its shortcut and its command; a separator has no name.
struct MenuEntry {
  const char* name;
  const char* caption_key;
  const char* shortcut;
  PanelCommand command;
};
constexpr MenuEntry kSeparator{nullptr, nullptr, nullptr, PanelCommand::Close};

struct MenuSpec {
  const char* name;
  const char* caption_key;
  std::vector<MenuEntry> entries;
};

const std::vector<MenuSpec>& menu_specs() {
  static const std::vector<MenuSpec> specs = {
      {"menu1", "MenuFile0",
       {{"menu11(0)", "MenuFile1", "", PanelCommand::OpenDocument}, kSeparator, kSeparator,
        {"menu11(3)", "MenuFile3", "Ctrl+S", PanelCommand::Send},
        {"menu11(4)", "MenuFile4", "Ctrl+W", PanelCommand::Preview}, kSeparator,
        {"menu11(6)", "MenuFile6", "", PanelCommand::Close}}},
      {"menu7", "MenuEdit0",
       {{"menu77(0)", "MenuEdit1", "Ctrl+Z", PanelCommand::Undo}, kSeparator,
        {"menu77(2)", "MenuEdit2", "Ctrl+X", PanelCommand::Cut},
        {"menu77(3)", "MenuEdit3", "Ctrl+C", PanelCommand::Copy},
        {"menu77(4)", "MenuEdit4", "Ctrl+V", PanelCommand::Paste}, kSeparator,
        {"menu77(6)", "MenuEdit5", "Ctrl+A", PanelCommand::SelectAll}}},
      {"menu2", "MenuPhone0",
       {{"menu22(0)", "MenuPhone1", "Ctrl+B", PanelCommand::StartAddressBook}, kSeparator,
        // menu22(2), the hidden tab sub-menu, is made beside this table.
        kSeparator, {"menu22(4)", "MenuPhone6", "F5", PanelCommand::RefreshAddressBook}}},
      {"menu3", "MenuOption0",
       {{"menu33(0)", "MenuOption1", "Ctrl+O", PanelCommand::Options}, kSeparator, kSeparator,
        {"menu33(3)", "MenuOption5", "", PanelCommand::CoverSheetFonts},
        {"menu33(4)", "MenuOption3", "", PanelCommand::StartCoverSheetEditor}, kSeparator,
        {"menu33(6)", "MenuOption4", "Ctrl+L", PanelCommand::StartJournal}, kSeparator,
        {"menu33(8)", "MenuOption8", "", PanelCommand::StartDeviceManager}}},
      {"menu4", "MenuHelp0",
       {{"menu44(0)", "MenuHelp1", "F1", PanelCommand::Help}, kSeparator,
        {"menu44(2)", "MenuHelp2", "", PanelCommand::About}}},
  };
  return specs;
}

// The icons' commands, cell by cell from the top.
constexpr PanelCommand kIconCommands[] = {
    PanelCommand::Send,         PanelCommand::Preview,          PanelCommand::OpenDocument,
    PanelCommand::StartJournal, PanelCommand::StartAddressBook, PanelCommand::StartCoverSheetEditor,
    PanelCommand::Help};

QWidget* focused_box() {
  QWidget* focused = QApplication::focusWidget();
  if (qobject_cast<QLineEdit*>(focused) != nullptr || qobject_cast<QPlainTextEdit*>(focused) != nullptr ||
      qobject_cast<QTextEdit*>(focused) != nullptr)
    return focused;
  return nullptr;
}

bool can_undo(QWidget* box) {
  if (auto* line = qobject_cast<QLineEdit*>(box)) return line->isUndoAvailable();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) return plain->document()->isUndoAvailable();
  if (auto* rich = qobject_cast<QTextEdit*>(box)) return rich->document()->isUndoAvailable();
  return false;
}

bool has_selection(QWidget* box) {
  if (auto* line = qobject_cast<QLineEdit*>(box)) return line->hasSelectedText();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) return plain->textCursor().hasSelection();
  if (auto* rich = qobject_cast<QTextEdit*>(box)) return rich->textCursor().hasSelection();
  return false;
}

}  // namespace

void SendPanel::build_menus() {
  const auto add = [this](QMenu* menu, const MenuEntry& entry) {
    if (entry.name == nullptr) {
      menu->addSeparator();
      return static_cast<QAction*>(nullptr);
    }
    QAction* action = menu->addAction(QString());
    action->setObjectName(entry.name);
    action->setProperty("caption_key", entry.caption_key);
    if (*entry.shortcut != '\0') action->setShortcut(QKeySequence(entry.shortcut));
    const PanelCommand command = entry.command;
    connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
    actions_.push_back(action);
    return action;
  };
  for (const MenuSpec& spec : menu_specs()) {
    QMenu* menu = menuBar()->addMenu(QString());
    menu->setObjectName(spec.name);
    menu->setProperty("caption_key", spec.caption_key);
    for (std::size_t i = 0; i < spec.entries.size(); ++i) {
      add(menu, spec.entries[i]);
      if (std::string(spec.name) != "menu2" || i != 1) continue;
      // menu22(2): the hidden sub-menu that chooses a tab.
      QMenu* tabs = menu->addMenu(QString());
      tabs->setObjectName("menu22(2)");
      tabs->setProperty("caption_key", "MenuPhone2");
      tabs->menuAction()->setObjectName("menu22(2)");
      tabs->menuAction()->setVisible(false);
      add(tabs, {"menu222(0)", "MenuPhone5", "", PanelCommand::DirectInputTab});
      add(tabs, {"menu222(1)", "MenuPhone3", "", PanelCommand::AddressBookTab});
    }
    if (std::string(spec.name) == "menu7")
      connect(menu, &QMenu::aboutToShow, this, &SendPanel::EditMenuOpening);
  }
  // The pop-ups, never in the menu bar.
  menu5_ = new QMenu(this);
  menu5_->setObjectName("menu5");
  add(menu5_, {"menu55", "MenuPop10", "", PanelCommand::DeleteDestinations});
  menu6_ = new QMenu(this);
  menu6_->setObjectName("menu6");
  add(menu6_, {"menu66", "MenuPop11", "", PanelCommand::AddGroupMembers});
  // Shortcuts work while the menus are closed.
  for (QAction* action : actions_) addAction(action);
}

QAction* SendPanel::menu_item(const std::string& name) const {
  for (QAction* action : actions_)
    if (action->objectName().toStdString() == name) return action;
  return nullptr;
}

void SendPanel::connect_commands() {
  connect(icon_pane_, &form::IconPane::commandClicked, this, &SendPanel::IconCommand);
  connect(command2_[0], &QPushButton::clicked, this, [this] {
    run_command([this] {
      if (m_iSelectedTab == kDirectInputTab) {
        AddDirectInputToSendList();
        text1_[0]->setFocus();
      } else if (m_iSelectedTab == kAddressBookTab) {
        AddAddressEntriesToSendList();
      }
    });
  });
  connect(command2_[1], &QPushButton::clicked, this, [this] {
    run_command([this] { DeleteFromSendList(); });
    list_view1_->setFocus();
  });
  // ColumnClick of the two lists.
  connect(list_view1_->header(), &QHeaderView::sectionClicked, this,
          [this](int section) { SortSendList(section + 1); });
  connect(list_view2_->header(), &QHeaderView::sectionClicked, this,
          [this](int section) { SortAddressList(section + 1); });
  connect(list_view1_, &QAbstractItemView::clicked, this, [this] { SetAddDeleteButtons(); });
  connect(list_view2_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { SetAddDeleteButtons(); });
  // The tab strip: a change of tab (by click, key or code), and a click on
  // the tab already chosen.
  connect(tab_strip_, &QTabWidget::currentChanged, this, [this] { TabStrip1_Click(); });
  connect(tab_strip_, &QTabWidget::tabBarClicked, this, [this](int index) {
    if (index == tab_strip_->currentIndex()) TabStrip1_Click();
  });
  // A node chosen by the keyboard; the mouse's choice is the release's.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) {
    if (node != nullptr && !tree_filling_ && !tree_mouse_down_) TreeView1_NodeClick(node);
  });
}

void SendPanel::IconCommand(int index) {
  SetAddDeleteButtons();
  if (index < 0 || index >= static_cast<int>(std::size(kIconCommands))) return;
  RunCommand(kIconCommands[index]);
}

void SendPanel::RunCommand(PanelCommand command) {
  ProgramState& s = program_state();
  switch (command) {
    case PanelCommand::OpenDocument: run_command([this] { DocumentFileOpen(); }); break;
    case PanelCommand::Send: run_command([this] { SendFaxCommand(); }); break;
    case PanelCommand::Preview:
      // A preview opened by hand is never taken for an automatic one.
      s.g_bStartFromOtherApp = false;
      s.g_bCommandTiff = false;
      run_command([] { ShowPreviewWindow(); });
      break;
    case PanelCommand::Close: close(); break;
    case PanelCommand::Undo: EditUndo(QApplication::focusWidget()); break;
    case PanelCommand::Cut: EditCut(QApplication::focusWidget()); break;
    case PanelCommand::Copy: EditCopy(QApplication::focusWidget()); break;
    case PanelCommand::Paste: EditPaste(QApplication::focusWidget()); break;
    case PanelCommand::SelectAll: SelectAllActiveText(); break;
    case PanelCommand::StartAddressBook: start_sibling("Brennow"); break;
    case PanelCommand::RefreshAddressBook:
      m_bImportDevPhone = true;
      run_command([this] { RefreshPhoneBook(0); });
      break;
    case PanelCommand::DirectInputTab: SelectTab(kDirectInputTab); break;
    case PanelCommand::AddressBookTab: SelectTab(kAddressBookTab); break;
    case PanelCommand::Options: run_command([] { ShowOptionPanel(); }); break;
    case PanelCommand::CoverSheetFonts: run_command([] { ShowCoverSheetFontDialog(); }); break;
    case PanelCommand::StartCoverSheetEditor: start_sibling("Vessik"); break;
    case PanelCommand::StartJournal: start_sibling("Ravelle"); break;
    case PanelCommand::StartDeviceManager: start_sibling("Dovrik"); break;
    case PanelCommand::Help: SendHelpKeyDown(); break;
    case PanelCommand::About:
      run_command([this] {
        FrmAbout about(this);
        about.exec();
      });
      break;
    case PanelCommand::DeleteDestinations:
      run_command([this] { DeleteFromSendList(); });
      SetAddDeleteButtons();
      break;
    case PanelCommand::AddGroupMembers:
      if (addressbook::is_group_id(m_SelectedFolderId))
        run_command([this] { AddAddressEntriesToSendList(); });
      SetAddDeleteButtons();
      break;
  }
}

void SendPanel::start_sibling(const char* program) {
  run_command([program] {
    const std::string folder = form::GetDirectoryPath();
    EnterDirectoryPath();
    ShellProgramIfExists(paths::join(folder, program), {}, folder);
  });
}

void SendPanel::EditMenuOpening() {
  const QMimeData* clipboard = QApplication::clipboard()->mimeData();
  menu_item("menu77(4)")->setEnabled(clipboard != nullptr && clipboard->hasText());
  QWidget* box = focused_box();
  menu_item("menu77(0)")->setEnabled(can_undo(box));
  if (box != nullptr) {
    const bool selected = has_selection(box);
    menu_item("menu77(2)")->setEnabled(selected);
    menu_item("menu77(3)")->setEnabled(selected);
    menu_item("menu77(6)")->setEnabled(EditGetTextLength(box) > 0);
  } else {
    for (const char* name : {"menu77(2)", "menu77(3)", "menu77(4)", "menu77(6)"})
      menu_item(name)->setEnabled(false);
  }
}

std::string SendPanel::help_file() const {
  return (form::program_folder() / "Help" / "Kestrum.html").string();
}

// The F1 key's help: the help file of the program's own folder, opened by
// the desktop's document opener.
void SendPanel::SendHelpKeyDown() { show_help(); }

void SendPanel::show_help() { process::open_document(help_file()); }

}  // namespace zep::tollan

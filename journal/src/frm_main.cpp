// The journal's main window: loading, lists, device boxes, menus, keys and
// the refresh timer (see frm_main.h). The commands are in
// journal_commands.cpp.
#include "zep/journal/frm_main.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "zep/form/common_procedures.h"
#include "zep/form/dialogs.h"
#include "zep/form/form_windows.h"
#include "zep/form/form_program.h"
#include "zep/form/geometry.h"
#include "zep/form/icon_pane.h"
#include "zep/form/labels.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/form/window_place.h"
#include "zep/journal/device_registry.h"
#include "zep/journal/frm_change_pass.h"
#include "zep/journal/frm_option.h"
#include "zep/journal/journal_loader.h"
#include "zep/journal/support_calls.h"
#include "zep/paths.h"
#include "zep/process.h"
#include "zep/registry.h"

namespace zep::journal {

namespace {

// Builds the journal window, fills its three lists and keeps them fresh. Menus, icons, device
// boxes, function keys and the timer end in LoadRavelles, which refills one row model, sorts it
// again and updates status text and menus. The list that is not hidden decides the current kind,
// and the hidden combo2_ holds the device code that filters a load. build must run first, then
// load, which places the window and does the first fill. While form_loading_ is set, device box
// choices are ignored and resizing does not store the window's place.
constexpr uint32_t kVkF1 = 0x70;
constexpr uint32_t kVkF9 = 0x78;
constexpr uint32_t kVkF10 = 0x79;
// The codes run on without a gap from F1, which keyPressEvent relies on: F17 is 0x70 + 16 = 0x80.
constexpr uint32_t kVkF17 = 0x80;
constexpr int kMaxTimerSeconds = 65;
// Caps how many selected rows RefreshTick carries over a reload; selected rows beyond it lose
// their selection.
constexpr int kRememberedLimit = 32000;

QString label(std::string_view key) { return QString::fromStdString(form::GetLabelText(key)); }

std::string item_name(const char* menu, int index) {
  return std::string(menu) + "(" + std::to_string(index) + ")";
}

// Reads the number at the start of a label and ignores what follows it. A label that does not
// begin with a number, or whose number does not fit an int, gives def.
int label_number(std::string_view key, int def) {
  const std::string text = form::GetLabelText(key);
  int value = def;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() ? value : def;
}

std::string placement_key() {
  return form::GetBravCtrlInitValue("fax_subkey") + "\\" + form::form_program().name;
}

}  // namespace

FrmMain::FrmMain(JournalSession& session, QWidget* parent)
    : QMainWindow(parent), session_(session) {
  // The models must exist before build, which hands them to the views. The index is the list kind,
  // the same number that indexes lists_.
  for (int k = 0; k < 3; ++k) models_[k] = std::make_unique<JournalRowModel>(k);
  build();
}

FrmMain::~FrmMain() = default;

// The object name is the item's identity: menu_item searches items_ for it. The text stays blank
// until SetMainCaptions fills it in.
QAction* FrmMain::add_item(QMenu* menu, const std::string& name) {
  auto* action = menu->addAction(QString());
  action->setObjectName(QString::fromStdString(name));
  items_.push_back(action);
  return action;
}

// Gives nullptr for an unknown name. Callers here use the result unchecked, so a name must be
// spelled exactly as it was when the item was added.
QAction* FrmMain::menu_item(const std::string& name) const {
  for (QAction* action : items_)
    if (action->objectName().toStdString() == name) return action;
  return nullptr;
}

// Creates widgets and connections but no texts or data; those come with InitMainWindow. The order
// matters in places: the pane goes into the outer layout before the right column, and the command
// pairs are connected after both the File menu and the popup exist.
void FrmMain::build() {
  setObjectName("frmMain");
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* outer = new QHBoxLayout(central);
  outer->setContentsMargins(0, 0, 0, 0);
  form::IconPaneSpec spec;
  spec.cell_count = 5;
  spec.caption_of_cell = {0, 1, 2, 3, 4};
  spec.caption_keys = {"Log13", "CommandRecv", "CommandViewer", "Log14", "CommandHelp"};
  spec.caption_control = "Text2";
  spec.settings_section = "Ravelle";
  pane_ = new form::IconPane(spec, central);
  connect(pane_, &form::IconPane::commandClicked, this, [this](int k) { on_icon(k); });
  const QStyle::StandardPixmap icons[] = {QStyle::SP_ArrowUp, QStyle::SP_ArrowDown,
                                          QStyle::SP_FileDialogContentsView,
                                          QStyle::SP_DialogSaveButton, QStyle::SP_DialogHelpButton};
  for (int k = 0; k < 5; ++k) pane_->set_icon(k, style()->standardPixmap(icons[k]));
  outer->addWidget(pane_);
  auto* right = new QVBoxLayout;
  outer->addLayout(right, 1);
  caption_box_ = new QLineEdit(central);
  caption_box_->setObjectName("Text1");
  caption_box_->setReadOnly(true);
  caption_box_->setAlignment(Qt::AlignCenter);
  caption_box_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  right->addWidget(caption_box_);
  for (int k = 0; k < 3; ++k) {
    auto* view = new QTreeView(central);
    view->setObjectName(QString("ListView1(%1)").arg(k));
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A view does not take ownership of its model, so the models stay with models_.
    view->setModel(models_[k].get());
    view->header()->setSectionsClickable(true);
    view->header()->setSortIndicatorShown(false);
    // Qt counts header sections from 0 and SortListByColumn counts columns from 1, so a click on
    // the first header sorts by column 1.
    connect(view->header(), &QHeaderView::sectionClicked, this, [this](int section) {
      SortListByColumn(section + 1);
    });
    connect(view, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
      if (index.isValid()) ViewFaxImage();
    });
    // Two filters are needed because key events reach the view itself, while mouse presses reach
    // its viewport.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    // The lists start hidden, and ShowListView later reveals one. They share the same place in the
    // layout.
    view->hide();
    right->addWidget(view, 1);
    lists_[k] = view;
  }
  bottom_bar_ = new QFrame(central);
  bottom_bar_->setObjectName("Frame2");
  auto* bar = new QHBoxLayout(bottom_bar_);
  device_label_ = new QLabel(bottom_bar_);
  device_label_->setObjectName("Label2");
  combo1_ = new QComboBox(bottom_bar_);
  combo1_->setObjectName("Combo1");
  combo3_ = new QComboBox(bottom_bar_);
  combo3_->setObjectName("Combo3");
  // This box is not shown or laid out. It runs parallel to combo1_ and holds the device code that
  // belongs to the name at the same index.
  combo2_ = new QComboBox(bottom_bar_);
  combo2_->setObjectName("Combo2");
  combo2_->hide();
  close_button_ = new QPushButton(bottom_bar_);
  close_button_->setObjectName("Command2");
  bar->addStretch(1);
  bar->addWidget(device_label_);
  bar->addWidget(combo1_);
  bar->addWidget(combo3_);
  bar->addWidget(close_button_);
  right->addWidget(bottom_bar_);
  // The activated signal comes from a choice by the user and not from setCurrentIndex, so the
  // handlers can set the other boxes without starting further loads.
  connect(combo1_, &QComboBox::activated, this, [this](int i) { on_combo1(i); });
  connect(combo3_, &QComboBox::activated, this, [this](int i) { on_combo3(i); });
  connect(close_button_, &QPushButton::clicked, this, &QWidget::close);

  status_bar_ = new QStatusBar(this);
  status_bar_->setObjectName("StatusBar1");
  status_panel_ = new QLabel(status_bar_);
  status_bar_->addWidget(status_panel_, 1);
  setStatusBar(status_bar_);

  timer_ = new QTimer(this);
  timer_->setObjectName("Timer1");
  connect(timer_, &QTimer::timeout, this, [this] { RefreshTick(); });

  // File menu.
  auto* file = menuBar()->addMenu(QString());
  file->setObjectName("menu1");
  for (int i = 0; i <= 13; ++i) {
    QAction* a = add_item(file, item_name("menu11", i));
    if (i == 2 || i == 4 || i == 7 || i == 12) a->setSeparator(true);
  }
  menu_item("menu11(6)")->setVisible(false);
  menu_item("menu11(0)")->setCheckable(true);
  menu_item("menu11(1)")->setCheckable(true);
  menu_item("menu11(0)")->setShortcut(QKeySequence("Ctrl+S"));
  menu_item("menu11(1)")->setShortcut(QKeySequence("Ctrl+R"));
  menu_item("menu11(3)")->setShortcut(QKeySequence("Ctrl+W"));
  menu_item("menu11(8)")->setShortcut(QKeySequence(Qt::Key_Delete));
  menu_item("menu11(11)")->setShortcut(QKeySequence("Ctrl+A"));
  // The enabled states depend on the selection, so they are worked out again each time the menu
  // opens.
  connect(file, &QMenu::aboutToShow, this, [this] { UpdateMenuState(); });
  connect(menu_item("menu11(0)"), &QAction::triggered, this, [this] { show_send_list(); });
  connect(menu_item("menu11(1)"), &QAction::triggered, this,
          [this] { show_list_and_load(kReceiveList); });
  connect(menu_item("menu11(13)"), &QAction::triggered, this, &QWidget::close);

  // View menu.
  view_menu_ = menuBar()->addMenu(QString());
  view_menu_->setObjectName("menu2");
  QAction* status_item = add_item(view_menu_, "menu22(0)");
  status_item->setCheckable(true);
  status_item->setChecked(true);
  // A checkable action has already changed its mark when triggered arrives, so the handler reads
  // the new state.
  connect(status_item, &QAction::triggered, this, [this] { toggle_status_bar(); });
  add_item(view_menu_, "menu22(1)")->setSeparator(true);
  auto* sort_menu = view_menu_->addMenu(QString());
  sort_menu->setObjectName("menu22(2)");
  // The submenu is not made through add_item, so its action is named and put into items_ by hand.
  // Without that, menu_item could not find "menu22(2)" for its caption.
  sort_menu->menuAction()->setObjectName("menu22(2)");
  items_.push_back(sort_menu->menuAction());
  for (int i = 0; i <= 10; ++i)
    connect(add_item(sort_menu, item_name("menu222", i)), &QAction::triggered, this,
            [this, i] { on_sort_item(i); });
  add_item(view_menu_, "menu22(3)")->setSeparator(true);
  QAction* all_item = add_item(view_menu_, "menu22(4)");
  all_item->setCheckable(true);
  connect(all_item, &QAction::triggered, this, [this] {
    // The choice between this computer and all computers concerns the send lists, so with the
    // receive list showing just the mark changes. show_send_list and the F17 key read the mark
    // later.
    if (GetListKind() == kReceiveList) return;
    show_list_and_load(menu_item("menu22(4)")->isChecked() ? kSendAllComputers
                                                           : kSendThisComputer);
  });
  add_item(view_menu_, "menu22(5)")->setSeparator(true);
  QAction* refresh = add_item(view_menu_, "menu22(6)");
  refresh->setShortcut(QKeySequence(Qt::Key_F5));
  // Besides reloading, this command calls ZepSetUpdateLogEvent with the setting path, which the
  // timer and the F10 key do not do.
  connect(refresh, &QAction::triggered, this, [this] {
    LoadRavelles(GetListKind(), device_code());
    ZepSetUpdateLogEvent(form::GetSettingPath());
  });
  connect(view_menu_, &QMenu::aboutToShow, this, [this] { on_view_menu_about_to_show(); });

  // Tools menu.
  tools_menu_ = menuBar()->addMenu(QString());
  tools_menu_->setObjectName("menu3");
  QAction* options = add_item(tools_menu_, "menu33(0)");
  options->setShortcut(QKeySequence("Ctrl+O"));
  add_item(tools_menu_, "menu33(1)")->setSeparator(true);
  QAction* password = add_item(tools_menu_, "menu33(2)");
  connect(tools_menu_, &QMenu::aboutToShow, this, [this] { on_tools_menu_about_to_show(); });
  connect(options, &QAction::triggered, this, [this] {
    // exec runs an event loop of its own, so posted keys can still reach HandleWindowKey while the
    // dialog is open. The flag stops F9 and F17 from moving the focus to a list then.
    dialog_open_ = true;
    FrmOption dialog(this);
    dialog.exec();
    dialog_open_ = false;
  });
  connect(password, &QAction::triggered, this, [this] {
    dialog_open_ = true;
    FrmChangePass dialog(this);
    dialog.exec();
    dialog_open_ = false;
  });

  // Help menu.
  auto* help = menuBar()->addMenu(QString());
  help->setObjectName("menu4");
  QAction* help_item = add_item(help, "menu44");
  help_item->setShortcut(QKeySequence(Qt::Key_F1));
  // Help is sent through the same key handler as a posted F1, so both open the same document.
  connect(help_item, &QAction::triggered, this, [this] { HandleWindowKey(kVkF1); });

  // The popup menu of the lists.
  popup_ = new QMenu(this);
  popup_->setObjectName("menu5");
  for (int i = 0; i <= 7; ++i) {
    QAction* a = add_item(popup_, item_name("menu55", i));
    if (i == 1 || i == 3) a->setSeparator(true);
  }
  const std::pair<const char*, const char*> pairs[] = {
      {"menu11(3)", "menu55(0)"}, {"menu11(5)", "menu55(2)"}, {"menu11(8)", "menu55(4)"},
      {"menu11(9)", "menu55(5)"}, {"menu11(10)", "menu55(6)"}, {"menu11(11)", "menu55(7)"}};
  // This table runs parallel to pairs: entry 3 joins "menu11(9)" and "menu55(5)" to RetrySend. A
  // command added to one table needs its partner at the same position in the other.
  void (FrmMain::*commands[])() = {&FrmMain::ViewFaxImage, &FrmMain::LogSave,
                                   &FrmMain::DeleteLogEntries, &FrmMain::RetrySend,
                                   &FrmMain::CancelSend, &FrmMain::SelectAllRows};
  for (std::size_t i = 0; i < std::size(pairs); ++i) {
    auto command = commands[i];
    connect(menu_item(pairs[i].first), &QAction::triggered, this, [this, command] {
      (this->*command)();
    });
    connect(menu_item(pairs[i].second), &QAction::triggered, this, [this, command] {
      (this->*command)();
    });
  }
  // Shortcuts of the File menu work while the menu bar is closed.
  for (QAction* a : items_) addAction(a);
}

// Gives texts to the items and menus that build left blank. The names in the first table must all
// exist, since the result of menu_item is used unchecked.
void FrmMain::SetMainCaptions() {
  const std::pair<const char*, const char*> captions[] = {
      {"menu11(0)", "Log2"},       {"menu11(1)", "MenuRavelleRecv"},
      {"menu11(3)", "MenuRavellePageViewer"}, {"menu11(5)", "Log3"},
      {"menu11(6)", "Log4"},       {"menu11(8)", "MenuRavelleDelete"},
      {"menu11(9)", "MenuRavelleRetry"},      {"menu11(10)", "MenuRavelleCancel"},
      {"menu11(11)", "Log5"},      {"menu11(13)", "MenuRavelleClose"},
      {"menu22(0)", "Log7"},       {"menu22(2)", "Log8"},
      {"menu22(4)", "Log10"},      {"menu22(6)", "MenuRavelleUpdate"},
      {"menu33(0)", "Log12"},      {"menu33(2)", "MenuAdminPassword"},
      {"menu44", "MenuHelpIndicate"},         {"menu55(0)", "MenuRavellePageViewer"},
      {"menu55(2)", "Log3"},       {"menu55(4)", "MenuRavelleDelete"},
      {"menu55(5)", "MenuRavelleRetry"},      {"menu55(6)", "MenuRavelleCancel"},
      {"menu55(7)", "Log5"}};
  for (const auto& [name, key] : captions) menu_item(name)->setText(label(key));
  // The position is the item number of "menu222", so this order must agree with the columns that
  // on_sort_item derives from those numbers.
  const char* sort_keys[] = {"ColumnHeaders1",  "ColumnHeaders2",  "Log9",
                             "ColumnHeaders6",  "ColumnHeaders17", "ColumnHeaders14",
                             "ColumnHeaders8",  "ColumnHeaders11", "ColumnHeaders12",
                             "ColumnHeaders15", "ColumnHeaders16"};
  for (int i = 0; i <= 10; ++i) menu_item(item_name("menu222", i))->setText(label(sort_keys[i]));
  const std::pair<const char*, const char*> menus[] = {
      {"menu1", "Log1"}, {"menu2", "Log6"}, {"menu3", "Log11"}, {"menu4", "MenuHelp"}};
  for (const auto& [name, key] : menus)
    if (auto* m = menuBar()->findChild<QMenu*>(name)) m->setTitle(label(key));
  close_button_->setText(label("CommandClose"));
  device_label_->setText(label("Label02"));
}

// The entry time of a journal row as the list shows it, at its widest in
// this locale: each month's name with a two-digit day and late hour.
QString FrmMain::widest_display_time(const QAbstractItemView& list) {
  QString widest;
  int widest_width = 0;
  for (int month = 1; month <= 12; ++month) {
    char journal_time[32];
    std::snprintf(journal_time, sizeof journal_time, "26/%02d/28 23:58:58", month);
    const QString text = QString::fromStdString(form::FormatLocaleDateTime(journal_time));
    const int width = form::cell_width_needed(list, text);
    // Widths are measured on the given list. On a tie the earlier month stays, and the text
    // remains empty if no width is above zero.
    if (width > widest_width) {
      widest = text;
      widest_width = width;
    }
  }
  return widest;
}

void FrmMain::SetupListColumns() {
  // One cache serves all three lists, for the column captions, the widths and the sort marks.
  LoadCache labels;
  const double dpi = logicalDpiX();
  for (int k = 0; k < 3; ++k) {
    JournalRowModel& m = *models_[k];
    m.set_captions(labels);
    const auto& keys = column_keys(k);
    QHeaderView* header = lists_[k]->header();
    for (int c = 0; c < m.columns().total; ++c) {
      // Columns past the shown ones are hidden but stay in the model, where code can still read
      // their cells.
      if (c >= m.columns().shown) {
        lists_[k]->setColumnHidden(c, true);
        continue;
      }
      const std::string& width = labels.label(keys[c].width);
      int twips = 0;
      const auto [end, ec] = std::from_chars(width.data(), width.data() + width.size(), twips);
      // A width that is missing, not a number or not positive leaves the section at the size it
      // had.
      if (ec == std::errc() && twips > 0) header->resizeSection(c, form::twips_to_pixels(twips, dpi));
    }
    sorter_.mark_initial(m, labels);
    // The label file's widths stand where they fit; a column is widened to
    // show its caption with its sort mark, and the date column a whole date
    // and time as this locale writes it.
    std::vector<QString> typical(static_cast<std::size_t>(m.columns().shown));
    // kDateColumn counts from 1, the vector from 0. The other entries stay empty, so just the date
    // column has a sample text.
    typical[kDateColumn - 1] = widest_display_time(*lists_[k]);
    form::widen_columns_to_fit(*lists_[k], typical);
  }
}

// Fills three boxes that must stay in step. combo1_ lists all devices, automatic, the devices,
// then no target; combo2_ has the matching code at each of those positions. combo3_, used with the
// receive list, has no automatic entry, so from its second entry on it lies one index behind the
// others.
void FrmMain::FillDeviceBoxes() {
  combo1_->clear();
  combo2_->clear();
  combo3_->clear();
  combo1_->addItem(label("AllDevice"));
  combo3_->addItem(label("AllDevice"));
  combo2_->addItem("");
  combo1_->addItem(label("AutoDevice"));
  combo2_->addItem(kAutomaticDevice);
  const std::string ini = file_in_folder(form::GetFaxDataPath(), kDeviceIni);
  const int count = form::GetIniInt("Configuration", "RegisteredDevices", ini, 0);
  for (int n = 1; n <= count; ++n) {
    const std::string section = device_section(n);
    std::string name = form::GetIniString(section, "DisplayName", ini, "");
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // A device of type 99 is left out of all three boxes, which keeps their indexes aligned.
    if (form::GetIniInt(section, "Type", ini, 0) == 99) continue;
    combo1_->addItem(QString::fromStdString(name));
    combo3_->addItem(QString::fromStdString(name));
    // The code is what follows "Device": section "Device03" gives "03".
    combo2_->addItem(QString::fromStdString(section.substr(6)));
  }
  combo1_->addItem(label("NoTargetDevice"));
  combo3_->addItem(label("NoTargetDevice"));
  combo2_->addItem(kNoTargetCode);
  combo1_->setCurrentIndex(0);
  combo3_->setCurrentIndex(0);
  // With no current entry device_code gives an empty text, the same as the blank first entry that
  // goes with all devices.
  combo2_->setCurrentIndex(-1);
}

// The text is kept in code_ so that a reference can be returned. The next call overwrites it, so a
// caller that needs the old code must copy it.
const std::string& FrmMain::device_code() const {
  code_ = combo2_->currentIndex() < 0 ? std::string() : combo2_->currentText().toStdString();
  return code_;
}

// Runs the start-up in order: title and key window, stored place, then texts, devices and first
// load. It returns false when that first load fails, and the minimum size is then not applied.
bool FrmMain::load() {
  form::WriteTraceLog("Ravelle -Started");
  if (!form::IsDebugMode()) {
    form::SetMinMaxHook(this, label_number("MainWindowMinWidth", 0),
                        label_number("MainWindowMinHeght", 0), 2048, 2048);
  }
  QApplication::clipboard()->clear();
  // Set before the window is placed, so the resizes that follow do not overwrite the stored place.
  // changeEvent clears it once the window becomes active.
  form_loading_ = true;
  const std::string caption = form::GetLabelText("Form");
  setWindowTitle(QString::fromStdString(caption));
  form_window_ = form::FormWindow::create(caption, this);
  // create may give nothing; the window then works without posted keys.
  if (form_window_)
    connect(form_window_.get(), &form::FormWindow::keyPosted, this,
            [this](uint32_t key, int64_t) { HandleWindowKey(key); });
  // The label sizes are in twips, with 9630 by 6810 as the fallback. They are also the default for
  // the stored width and height read below.
  const int width = label_number("FormWidth", 9630);
  const int height = label_number("FormHeight", 6810);
  const double dpi = logicalDpiX();
  const auto twips = [&](const char* name, int def) {
    return form::twips_to_pixels(static_cast<int>(form::GetUserRegistryDword(name, def)), dpi);
  };
  form::place_frame(*this, {twips("MainLeft", 0), twips("MainTop", 0), twips("MainWidth", width),
                            twips("MainHeight", height)},
                    {0, 0, form::twips_to_pixels(width, dpi), form::twips_to_pixels(height, dpi)});
  help_file_ = paths::join(form::program_folder().string(), "Help/Kestrum.html");
  if (!InitMainWindow()) return false;
  // With its texts and device names in place, the window is never smaller
  // than its controls need, whatever the labels or the stored place ask.
  form::raise_to_layout_minimum(*this, layout_minimum());
  return true;
}

// Adds up what the controls need side by side and one above the other. It reads the texts and
// device names already in the controls, so it has to run after InitMainWindow.
QSize FrmMain::layout_minimum() const {
  constexpr int kListRoom = 1440;  // twips of list: a header and a few rows
  const auto* outer = static_cast<const QBoxLayout*>(centralWidget()->layout());
  // Relies on build adding the pane as item 0 and the right column as item 1 of the outer layout.
  const auto* right = static_cast<const QBoxLayout*>(outer->itemAt(1)->layout());
  const QSize bar = bottom_bar_->minimumSizeHint();
  // The caption box holds the widest of the lists' captions, besides its
  // frame and margins.
  const QFontMetrics metrics(caption_box_->font());
  int caption = 0;
  for (const char* key : {"TextJusin", "TextSosin", "TextSosinMine"})
    caption = std::max(caption, metrics.horizontalAdvance(label(key)));
  caption += caption_box_->minimumSizeHint().width();
  // At 96 dots per inch 1440 twips are 96 pixels, one inch.
  const int list_room = form::twips_to_pixels(kListRoom, logicalDpiY());
  const int width = pane_->minimumWidth() + outer->spacing() + std::max({bar.width(), caption, list_room});
  // Two spacings are enough because one list shows at a time, which leaves three stacked parts:
  // caption box, list and bottom bar.
  const int height = menuBar()->sizeHint().height() + caption_box_->sizeHint().height() + list_room +
                     bar.height() + 2 * right->spacing() + status_bar_->sizeHint().height();
  return {width, height};
}

// Fills texts, columns and device boxes before the first list is shown and loaded, and reads the
// timer setting after that. A failed load returns false and skips the remaining steps.
bool FrmMain::InitMainWindow() {
  SetMainCaptions();
  SetupListColumns();
  FillDeviceBoxes();
  const bool admin = session_.access_mode == kAccessAdministrator;
  menu_item("menu22(4)")->setEnabled(admin);
  menu_item("menu33(2)")->setEnabled(admin);
  // The argument "-r" starts with the receive list. Otherwise the list of this computer's sent
  // faxes opens, for an administrator too.
  const int kind = session_.argument == "-r" ? kReceiveList : kSendThisComputer;
  ShowListView(kind);
  if (!LoadRavelles(kind, "")) return false;
  ApplyReceiveAvailability();
  int seconds = form::GetIniInt("Ravelle", "Log Update Timer", form::GetSettingFilePath(), 3);
  // A setting of 100 becomes 65 and a negative one becomes 0, and 0 leaves the automatic refresh
  // off. The interval also serves as the switch elsewhere: code that stopped the timer restarts it
  // when the interval is above 0.
  seconds = std::clamp(seconds, 0, kMaxTimerSeconds);
  timer_->setInterval(seconds * 1000);
  if (seconds > 0) timer_->start();
  // Deleting received entries is barred for a user without administrator access when the setting
  // is "1". UpdateMenuState applies it.
  recv_delete_barred_ =
      !admin && form::GetSettingStringInit("Ravelle", "LogDeleteImpropriety", "0") == "1";
  ApplyStatusBarSetting();
  return true;
}

// Receiving stays available unless the installation type is 2, the ability setting is 1 and no
// registered device has type 0 or 2. A missing Type reads as -1 and does not count, and with no
// devices at all receiving is unavailable.
void FrmMain::ApplyReceiveAvailability() {
  receive_available_ = true;
  const std::string settings = form::GetSettingFilePath();
  if (form::GetIniInt("Configuration", "QUORREL Installation Type", settings, 0) != 2) return;
  if (form::GetIniInt("Dovrik", "SupportPopReceiveAbility", settings, 1) != 1) return;
  const std::string ini = file_in_folder(form::GetFaxDataPath(), kDeviceIni);
  const int count = form::GetIniInt("Configuration", "RegisteredDevices", ini, 0);
  for (int n = 1; n <= count; ++n) {
    const int type = form::GetIniInt(device_section(n), "Type", ini, -1);
    if (type == 0 || type == 2) return;
  }
  receive_available_ = false;
  // Receiving has to be closed at several entrances: the pane's cell here, the menu item with its
  // shortcut below, and the F9 key through receive_available_.
  pane_->set_cell_enabled(1, false);
  // A blank label with the icon's geometry is laid over it, so the receive icon no longer shows.
  if (auto* image = pane_->findChild<QWidget*>("Image1(1)")) {
    auto* replacement = new QLabel(image->parentWidget());
    replacement->setObjectName("Image2");
    replacement->setGeometry(image->geometry());
    replacement->show();
  }
  menu_item("menu11(1)")->setEnabled(false);
}

// Without a stored value the bar is shown. closeEvent writes the menu mark back as 1 or 0.
void FrmMain::ApplyStatusBarSetting() {
  const bool shown = form::GetUserRegistryDword("StatusBar", 1) != 0;
  menu_item("menu22(0)")->setChecked(shown);
  status_bar_->setVisible(shown);
}

void FrmMain::toggle_status_bar() {
  status_bar_->setVisible(menu_item("menu22(0)")->isChecked());
}

// isHidden tells whether a list was hidden on purpose, so the answer is right even before the
// window itself is on screen. The lines after the loop answer for the time when all three lists
// are still hidden.
int FrmMain::GetListKind() const {
  for (int k = 0; k < 3; ++k)
    if (!lists_[k]->isHidden()) return k;
  if (session_.argument == "-r") return kReceiveList;
  if (session_.access_mode == kAccessAdministrator && menu_item("menu22(4)")->isChecked())
    return kSendAllComputers;
  return kSendThisComputer;
}

// Shows one list and brings caption, menu marks and device box into line with it, but loads
// nothing. Callers follow it with LoadRavelles.
void FrmMain::ShowListView(int kind) {
  for (int k = 0; k < 3; ++k) lists_[k]->setVisible(k == kind);
  menu_item("menu11(9)")->setEnabled(true);
  menu_item("menu11(10)")->setEnabled(true);
  if (kind == kReceiveList) {
    caption_box_->setText(label("TextJusin"));
    menu_item("menu11(0)")->setChecked(false);
    menu_item("menu11(1)")->setChecked(true);
    menu_item("menu11(9)")->setEnabled(false);
    menu_item("menu11(10)")->setEnabled(false);
    combo1_->hide();
    combo3_->show();
    // A device chosen in combo1_ is not carried over to combo3_. When combo3_ stands on all
    // devices, the code box is reset too, so that the load filters by what the visible box says.
    if (combo3_->currentIndex() == 0) {
      combo2_->setCurrentIndex(0);
      combo1_->setCurrentIndex(0);
    }
    return;
  }
  menu_item("menu11(0)")->setChecked(true);
  menu_item("menu11(1)")->setChecked(false);
  combo1_->show();
  combo3_->hide();
  // The caption follows the access mode and the menu mark, not kind, so callers must pick the send
  // kind by the same two.
  const bool all = session_.access_mode == kAccessAdministrator &&
                   menu_item("menu22(4)")->isChecked();
  caption_box_->setText(label(all ? "TextSosin" : "TextSosinMine"));
}

// Refills one list from the journal, limited to a device code or, with an empty code, to none in
// particular. The timer is stopped and the window disabled meanwhile. False means nothing could be
// loaded; the list is then empty, because it was cleared first.
bool FrmMain::LoadRavelles(int kind, const std::string& code) {
  form::WriteTraceLog("LOG COMMAND");
  timer_->stop();
  setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::string fax_data = form::EnsureFaxDataPath();
  JournalRowModel& m = *models_[kind];
  m.clear();
  JournalLoader loader(m, fax_data, form::GetComputerNameText());
  const LoadOutcome outcome = loader.load(code);
  // This comes before the check of the outcome, so a failed load can change the caption as well.
  if (!outcome.caption_key.empty()) caption_box_->setText(label(outcome.caption_key));
  // Both ways out must run this. Otherwise the window would stay disabled, the wait cursor would
  // stay on Qt's cursor stack and the refresh would stop.
  const auto finish = [this] {
    if (timer_->interval() > 0) timer_->start();
    setEnabled(true);
    QApplication::restoreOverrideCursor();
  };
  if (!outcome.loaded) {
    finish();
    return false;
  }
  LoadCache& labels = loader.cache();
  const std::string unreadable = report_unreadable(outcome, labels);
  // The row count comes first, then the text about an unreadable journal, then the text for an
  // empty list. With rows present, an unreadable journal therefore does not show in the status
  // bar.
  status_panel_->setText(QString::fromStdString(
      m.size() > 0          ? labels.label("Message16") + std::to_string(m.size())
      : !unreadable.empty() ? unreadable
                            : labels.label(kind == kReceiveList ? "Message14" : "Message13")));
  // The rows arrive in load order, so the sort the user chose has to be applied again after each
  // load.
  sorter_.reapply(m, labels);
  // A text wider than its column widens it; the label file's widths stand
  // where they fit, and so do those the user has made.
  form::widen_columns_to_rows(*lists_[kind]);
  // Clearing the model dropped the selection, so the commands that need selected rows are switched
  // off here.
  UpdateMenuState();
  finish();
  return true;
}

// told_unreadable_ remembers which journals the user was told about, and whether as missing. With
// a refresh every 3 seconds, a missing file therefore brings one message and not one per tick. If
// it then turns up but does not open, the flag changes and a second message follows. The return
// value is the text for the first unreadable journal, told before or not.
std::string FrmMain::report_unreadable(const LoadOutcome& outcome, LoadCache& labels) {
  // A journal that could be read again is forgotten, so a later failure is reported afresh.
  for (const std::string& database : outcome.read) told_unreadable_.erase(database);
  // A journal that was set aside will be missing at the next load. Noting it as told keeps that
  // from raising another message.
  if (!outcome.set_aside.empty()) told_unreadable_[outcome.set_aside] = true;
  std::string status;
  for (const UnreadableJournal& journal : outcome.unreadable) {
    // A missing file is the engine's "no such file" message; one that does
    // not open within the tries gets a text of its own, since Message11
    // speaks of a damaged file that is set aside.
    const std::string text = labels.label(journal.missing ? "Message20" : "MessageJournalUnreadable");
    if (status.empty()) status = text;
    const auto told = told_unreadable_.find(journal.database);
    if (told != told_unreadable_.end() && told->second == journal.missing) continue;
    // Noted before the message box opens, because its event loop can let a posted key start
    // another load, which would otherwise report the same journal again.
    told_unreadable_[journal.database] = journal.missing;
    form::WriteTraceLog("[DATABASE]=" + journal.database + " " + text);
    form::show_message({.text = text,
                        .caption = labels.label("Message5"),
                        .icon = form::MessageIcon::Warning,
                        .buttons = form::MessageButtons::Ok});
  }
  return status;
}

// The selection model gives rows in the order of selecting, so they are sorted into list order.
// The result is empty when nothing is selected.
std::vector<int> FrmMain::selected_rows(int kind) const {
  std::vector<int> rows;
  for (const QModelIndex& index : lists_[kind]->selectionModel()->selectedRows())
    rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Viewing needs exactly one selected row, saving and deleting at least one, and retry and cancel
// at least one in a send list. The shortcuts belong to the same actions, so a disabled item also
// ignores its key. Each File menu command and its popup twin are set together.
void FrmMain::UpdateMenuState() {
  const int k = GetListKind();
  const int n = models_[k]->size();
  const int s = static_cast<int>(selected_rows(k).size());
  const auto set = [this](const char* a, const char* b, bool on) {
    menu_item(a)->setEnabled(on);
    menu_item(b)->setEnabled(on);
  };
  if (n == 0) {
    for (const char* a : {"menu11(3)", "menu11(5)", "menu11(8)", "menu11(9)", "menu11(10)",
                          "menu11(11)"})
      menu_item(a)->setEnabled(false);
    for (const char* b : {"menu55(0)", "menu55(2)", "menu55(4)", "menu55(5)", "menu55(6)",
                          "menu55(7)"})
      menu_item(b)->setEnabled(false);
    return;
  }
  set("menu11(3)", "menu55(0)", s == 1);
  set("menu11(5)", "menu55(2)", s >= 1);
  set("menu11(8)", "menu55(4)", k == kReceiveList ? s >= 1 && !recv_delete_barred_ : s >= 1);
  set("menu11(9)", "menu55(5)", s >= 1 && k != kReceiveList);
  set("menu11(10)", "menu55(6)", s >= 1 && k != kReceiveList);
  set("menu11(11)", "menu55(7)", true);
}

void FrmMain::SelectAllRows() {
  QTreeView* view = lists_[GetListKind()];
  view->selectAll();
  view->setFocus();
}

// Reloads the current list and puts the selection back. The load clears and sorts the model again,
// so row numbers would not survive; the record id and device text are remembered instead.
void FrmMain::RefreshTick() {
  timer_->stop();
  const int k = GetListKind();
  std::vector<std::pair<int32_t, std::string>> remembered;
  const JournalRowModel& m = *models_[k];
  const TwinColumns& cols = m.columns();
  // Column 5 holds the device in the receive list and column 8 in the send lists.
  // restore_selection must use the same numbers.
  const int device_column = k == kReceiveList ? 5 : 8;
  for (int row : selected_rows(k)) {
    if (static_cast<int>(remembered.size()) >= kRememberedLimit) break;
    int32_t id = 0;
    const std::string& text = m.cell(row, cols.record_id);
    std::from_chars(text.data(), text.data() + text.size(), id);
    // The cell text is copied into the pair, since the load below clears the model it comes from.
    remembered.emplace_back(id, m.cell(row, device_column));
  }
  if (!LoadRavelles(GetListKind(), device_code())) {
    if (timer_->interval() > 0) timer_->start();
    return;
  }
  if (!remembered.empty()) {
    restore_selection(k, remembered);
    // The restored selection enables what it allows.
    UpdateMenuState();
  }
  if (timer_->interval() > 0) timer_->start();
}

// Selects the rows whose record id and device text both match a remembered pair; the id alone is
// not enough. A row that is gone from the journal is simply not found.
void FrmMain::restore_selection(int kind,
                                const std::vector<std::pair<int32_t, std::string>>& remembered) {
  QTreeView* view = lists_[kind];
  const JournalRowModel& m = *models_[kind];
  const int device_column = kind == kReceiveList ? 5 : 8;
  view->clearSelection();
  // Matches are gathered and applied in one step, so the view sees one change of selection instead
  // of one per row.
  QItemSelection selection;
  for (int row = 0; row < m.size(); ++row) {
    int32_t id = 0;
    const std::string& text = m.cell(row, m.columns().record_id);
    std::from_chars(text.data(), text.data() + text.size(), id);
    for (const auto& [rid, device] : remembered)
      if (rid == id && device == m.cell(row, device_column)) {
        // The range covers the hidden columns too, because selectedRows reports a row just when
        // its whole width is selected.
        selection.select(m.index(row, 0), m.index(row, m.columns().total - 1));
        break;
      }
  }
  view->selectionModel()->select(selection, QItemSelectionModel::Select);
}

// Takes keys from the keyboard, from the form window and from the help commands. F9 opens the
// receive list, F17 the send list, F10 reloads the current list and F1 opens help; other codes do
// nothing.
void FrmMain::HandleWindowKey(uint32_t key) {
  if (key == kVkF9) {
    if (!receive_available_) return;
    ShowListView(kReceiveList);
    // With a dialog open the list still changes and loads, but the focus stays where it is.
    if (!dialog_open_) lists_[kReceiveList]->setFocus();
    LoadRavelles(kReceiveList, device_code());
  } else if (key == kVkF17) {
    const int kind = session_.access_mode == kAccessAdministrator &&
                             menu_item("menu22(4)")->isChecked()
                         ? kSendAllComputers
                         : kSendThisComputer;
    ShowListView(kind);
    if (!dialog_open_) lists_[kind]->setFocus();
    LoadRavelles(kind, device_code());
  } else if (key == kVkF10) {
    LoadRavelles(GetListKind(), device_code());
  } else if (key == kVkF1) {
    open_help();
  }
}

void FrmMain::open_help() { process::open_document(help_file_); }

void FrmMain::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // F1 and F5 are left to the menu shortcuts. The other function keys are turned into key codes by
  // their distance from F1: F9 gives 0x70 + 8 = 0x78. They go no further, even those
  // HandleWindowKey ignores, such as F3.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24 && key != Qt::Key_F1 && key != Qt::Key_F5) {
    HandleWindowKey(kVkF1 + static_cast<uint32_t>(key - Qt::Key_F1));
    return;
  }
  QMainWindow::keyPressEvent(event);
}

bool FrmMain::eventFilter(QObject* watched, QEvent* event) {
  for (int k = 0; k < 3; ++k) {
    QTreeView* view = lists_[k];
    // Events can arrive while build is still creating the lists, before the later entries are set.
    if (view == nullptr) continue;
    if (watched == view && event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // Enter opens the viewer unless several rows are selected. The key is consumed either way,
        // so the view does not act on it as well.
        if (selected_rows(k).size() <= 1) ViewFaxImage();
        return true;
      }
    }
    if (watched == view && event->type() == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      // Qt numbers the arrow keys in a row from Left to Down, so the range covers all four. The
      // release is used because the press has changed the selection by then. Shift must be the
      // sole modifier.
      if (key->key() >= Qt::Key_Left && key->key() <= Qt::Key_Down &&
          key->modifiers() == Qt::ShiftModifier) {
        const bool one = selected_rows(k).size() <= 1;
        for (const char* a : {"menu11(3)", "menu11(9)", "menu11(10)"})
          menu_item(a)->setEnabled(one);
      }
    }
    if (watched == view->viewport() && event->type() == QEvent::MouseButtonPress) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The press is kept from the view, so show_popup alone decides what happens to the
      // selection. An empty list gets no popup.
      if (mouse->button() == Qt::RightButton) {
        if (models_[k]->size() > 0) show_popup(k, mouse->position().toPoint());
        return true;
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// A right click on blank space clears the selection, and one on an unselected row selects just
// that row. One on a selected row keeps the whole selection, so a command can act on several rows.
void FrmMain::show_popup(int kind, const QPoint& at) {
  QTreeView* view = lists_[kind];
  const QModelIndex hit = view->indexAt(at);
  QTreeView* shown = lists_[GetListKind()];
  if (!hit.isValid()) {
    shown->clearSelection();
  } else if (!shown->selectionModel()->isRowSelected(hit.row(), {})) {
    shown->clearSelection();
    shown->selectionModel()->select(hit, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // No aboutToShow handler is connected to the popup, so its items have to be brought up to date
  // here, after the selection is settled.
  UpdateMenuState();
  popup_->popup(view->viewport()->mapToGlobal(at));
}

// combo1_ and combo2_ have the same order, so the index carries over unchanged to the code box.
void FrmMain::on_combo1(int index) {
  if (form_loading_) return;
  combo2_->setCurrentIndex(index);
  LoadRavelles(GetListKind(), device_code());
}

void FrmMain::on_combo3(int index) {
  if (form_loading_) return;
  // combo3_ lacks the automatic entry at index 1. Index 0 stays 0, while its first device at index
  // 1 is index 2 in the other two boxes.
  const int target = index == 0 ? 0 : index + 1;
  combo1_->setCurrentIndex(target);
  combo2_->setCurrentIndex(target);
  LoadRavelles(GetListKind(), device_code());
}

// The list is shown before it gets the focus, since a hidden widget cannot take it. The device
// filter chosen earlier stays in force.
void FrmMain::show_list_and_load(int kind) {
  ShowListView(kind);
  lists_[kind]->setFocus();
  LoadRavelles(kind, device_code());
}

void FrmMain::show_send_list() {
  show_list_and_load(session_.access_mode == kAccessAdministrator &&
                             menu_item("menu22(4)")->isChecked()
                         ? kSendAllComputers
                         : kSendThisComputer);
}

// The index is the cell position given by caption_keys in build; the last cell, 4, falls to the
// default and opens help.
void FrmMain::on_icon(int index) {
  switch (index) {
    case 0: show_send_list(); break;
    case 1: show_list_and_load(kReceiveList); break;
    case 2: ViewFaxImage(); break;
    case 3: LogSave(); break;
    default: HandleWindowKey(kVkF1); break;
  }
}

// Item 4 sorts by a column offered for the receive list, items 5 to 8 by columns offered for the
// send lists. The all computers item is open to an administrator while a send list shows.
void FrmMain::on_view_menu_about_to_show() {
  const bool receive = GetListKind() == kReceiveList;
  menu_item("menu22(4)")->setEnabled(!receive && session_.access_mode == kAccessAdministrator);
  menu_item("menu222(4)")->setVisible(receive);
  for (int i = 5; i <= 8; ++i) menu_item(item_name("menu222", i))->setVisible(!receive);
}

// Turns an item number into a column counted from 1. Items 0 to 4 give columns 1 to 5. In a send
// list, where item 4 is hidden, items 5 to 10 give the column of the same number. In the receive
// list, where 5 to 8 are hidden, items 9 and 10 give columns 6 and 7.
void FrmMain::on_sort_item(int item) {
  const bool receive = GetListKind() == kReceiveList;
  int column = item <= 4 ? item + 1 : item;
  if (item >= 9 && receive) column = item - 3;
  SortListByColumn(column);
}

std::string FrmMain::SortListByColumn(int column) {
  // The timer is held so that no refresh replaces the rows during the sort. It restarts just when
  // an interval is set.
  timer_->stop();
  setEnabled(false);
  LoadCache labels;
  const std::string caption = sorter_.sort_by_column(*models_[GetListKind()], column, labels);
  // The header that took the sort mark shows it whole.
  form::widen_columns_to_fit(*lists_[GetListKind()]);
  if (timer_->interval() > 0) timer_->start();
  setEnabled(true);
  return caption;
}

// Options opens up when at least one registered device has type 0 or 1; a missing Type reads as 0
// and counts. dev.ini is read at each opening, so a device added meanwhile is noticed.
void FrmMain::on_tools_menu_about_to_show() {
  QAction* options = menu_item("menu33(0)");
  options->setEnabled(false);
  const std::string ini = file_in_folder(form::GetFaxDataPath(), kDeviceIni);
  const int count = form::GetIniInt("Configuration", "RegisteredDevices", ini, 0);
  for (int n = 1; n <= count; ++n) {
    const int type = form::GetIniInt(device_section(n), "Type", ini, 0);
    if (type == 0 || type == 1) {
      options->setEnabled(true);
      return;
    }
  }
}

void FrmMain::save_placement() {
  // A minimized or maximized window is not stored, so the last normal place stays in the registry
  // for the next start.
  if (isMinimized() || isMaximized()) return;
  const double dpi = logicalDpiX();
  const std::string key = placement_key();
  const form::Rect g = form::frame_of(*this);
  const auto put = [&](const char* name, int pixels) {
    // Places are kept in twips, so they do not depend on the screen's resolution: 642 pixels at 96
    // dots per inch are stored as 9630.
    form::SetRegistryDword(key, name, static_cast<uint32_t>(form::pixels_to_twips(pixels, dpi)),
                           registry::Root::CurrentUser);
  };
  put("MainLeft", g.left);
  put("MainTop", g.top);
  put("MainWidth", g.width);
  put("MainHeight", g.height);
}

void FrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The pane reaches from the menu bar to the status bar (or the bottom).
  int height = event->size().height() - menuBar()->sizeHint().height();
  // isVisibleTo tells whether the bar would show along with the window, which also works before
  // the window is on screen.
  if (status_bar_->isVisibleTo(this)) height -= status_bar_->sizeHint().height();
  // The height is held at 0 or more, since a very low window could make the remainder negative.
  // The pane takes it in twips.
  pane_->set_pane_height(form::pixels_to_twips(std::max(height, 0), logicalDpiY()));
  if (!form_loading_) save_placement();
}

void FrmMain::changeEvent(QEvent* event) {
  // The first activation ends the loading phase. From then on the device boxes react and resizes
  // are stored.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) form_loading_ = false;
  QMainWindow::changeEvent(event);
}

// Stores the place once more, so a window that was moved but not resized is remembered as well,
// along with the status bar mark that ApplyStatusBarSetting reads at the next start.
void FrmMain::closeEvent(QCloseEvent* event) {
  save_placement();
  form::SetRegistryDword(placement_key(), "StatusBar",
                         menu_item("menu22(0)")->isChecked() ? 1 : 0, registry::Root::CurrentUser);
  form::WriteTraceLog("Ravelle -Unload");
  QMainWindow::closeEvent(event);
}

}  // namespace zep::journal

// The address book's main window as a whole: its controls, texts, menus,
// placement, layout and splitter, help, unload and the hand-over with the
// send panel (see frm_phone_panel.h). The tree, the list and the commands
// are in folder_tree.cpp, entry_list.cpp and panel_commands.cpp.
//
// Placement: MainLeft, MainTop, MainWidth and MainHeight (twips) are stored
// at every resize in the normal state once the window has been activated,
// and at the unload; SplitterVertical only at the unload in the normal
// state; StatusBar at every unload.
//
// Hand-over states:
//   idle (enabled, Timer1 off) --NotifySendPanel finds the panel-->
//   waiting (F8 posted, disabled, Timer1 on) --F8 posted back, F8 pressed
//   or Timer1's tick: end_hand_over()--> idle
// The command that called NotifySendPanel enables the window when it ends,
// so only Timer1 waits on.
#include "zep/brennow/frm_phone_panel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <cctype>
#include <charconv>

#include "zep/addressbook/device_phone_book.h"
#include "zep/addressbook/services.h"
#include "zep/form/list_controls.h"
#include "zep/brennow/form_launch.h"
#include "zep/brennow/panel_layout.h"
#include "zep/form/form_program.h"
#include "zep/form/form_windows.h"
#include "zep/form/geometry.h"
#include "zep/form/send_panel_notice.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/form/window_place.h"
#include "zep/paths.h"
#include "zep/process.h"
#include "zep/registry.h"
#include "zep/windows.h"

namespace zep::brennow {

namespace {

using addressbook::GetLabelName;

constexpr int kFrameWidth = 9495;  // twips
constexpr int kFrameHeight = 735;
constexpr int kButtonWidth = 1455;
constexpr int kButtonHeight = 520;
constexpr int kButtonTop = 120;
// Lefts of Command1(0) to Command1(5): the close button (4) is the rightmost.
constexpr int kButtonLefts[] = {120, 1680, 3240, 4800, 7920, 6360};
constexpr int kButtonLabels[] = {3, 4, 5, 6, 8, 9};
constexpr int kListColumnWidth = 2400;
constexpr int kTwinColumnWidth = 1700;
constexpr int kShownHeaderLabels[kShownColumns] = {22, 24, 27, 28, 29, 30, 31, 32, 42, 43};
constexpr int kTwinHeaderLabels[kShownColumns] = {22, 25, 27, 28, 29, 30, 31, 32, 42, 43};
constexpr int kLabelMinimumWidth = 201;
constexpr int kLabelMinimumHeight = 202;

constexpr uint32_t kDefaultLeft = 0;
constexpr uint32_t kDefaultTop = 0;
constexpr uint32_t kDefaultWidth = 2000;
constexpr uint32_t kDefaultHeight = 2000;
constexpr uint32_t kDefaultSplitter = 1000;
constexpr uint32_t kDefaultStatusBar = 1;

QString label(int n) { return QString::fromStdString(GetLabelName(n)); }

std::string item_name(const char* array, int index) {
  return std::string(array) + "(" + std::to_string(index) + ")";
}

// Labels 201 and 202 hold pixels; a text that is no whole number gives no
// minimum.
int label_pixels(int n) {
  const std::string text = GetLabelName(n);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value > 0 ? value : 0;
}

std::string placement_key() {
  return form::GetBravCtrlInitValue("fax_subkey") + "\\" + form::form_program().name;
}

// The twin's headers: the same rows and cells, its own captions.
class TwinHeaders : public QIdentityProxyModel {
 public:
  explicit TwinHeaders(EntryRowModel* rows, QObject* parent)
      : QIdentityProxyModel(parent), rows_(rows) {
    setSourceModel(rows);
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kTwinColumns)
      return QIdentityProxyModel::headerData(section, orientation, role);
    return QString::fromStdString(rows_->twin_caption(section));
  }

 private:
  EntryRowModel* rows_;
};

}  // namespace

DialogLaunch DialogLaunch::standard() {
  return {.personal_data = ShowPersonalData,
          .group_dialog = ShowGroupDialog,
          .device_phone_book = ShowDevicePhoneBook,
          .import_entries = brennow::ImportEntries,
          .export_entries = brennow::ExportEntries};
}

FrmPhonePanel::FrmPhonePanel(QWidget* parent)
    : QMainWindow(parent), launch_(DialogLaunch::standard()),
      rows_(std::make_unique<EntryRowModel>()) {
  build();
  build_menus();
  connect_commands();
}

FrmPhonePanel::~FrmPhonePanel() = default;

int FrmPhonePanel::to_twips_x(int pixels) const { return form::pixels_to_twips(pixels, logicalDpiX()); }
int FrmPhonePanel::to_twips_y(int pixels) const { return form::pixels_to_twips(pixels, logicalDpiY()); }
int FrmPhonePanel::to_pixels_x(int twips) const { return form::twips_to_pixels(twips, logicalDpiX()); }
int FrmPhonePanel::to_pixels_y(int twips) const { return form::twips_to_pixels(twips, logicalDpiY()); }

void FrmPhonePanel::build() {
  setObjectName("frmPhonePanel");
  auto* central = new QWidget(this);
  central->setObjectName("ClientArea");
  setCentralWidget(central);

  tree_ = new QTreeWidget(central);
  tree_->setObjectName("TreeView1");
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  // A name wider than the pane scrolls into view instead of being cut.
  tree_->header()->setStretchLastSection(false);
  tree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

  list_ = new QTreeView(central);
  list_->setObjectName("ListView1");
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setModel(rows_.get());
  list_->setColumnHidden(kEntryIdColumn, true);
  list_->header()->setSectionsClickable(true);
  list_->header()->setSortIndicatorShown(false);

  // The twin is never shown: it holds the same rows with their ids.
  twin_ = new QTreeView(central);
  twin_->setObjectName("ListView2");
  twin_->setRootIsDecorated(false);
  twin_->setModel(new TwinHeaders(rows_.get(), twin_));
  twin_->hide();

  handle_ = new QLabel(central);
  handle_->setObjectName("imgSplitter");
  handle_->setCursor(Qt::SplitHCursor);

  bar_ = form::make_drag_bar(central, "picSplitter");

  frame_ = new QFrame(central);
  frame_->setObjectName("Frame1");
  frame_->setFrameShape(QFrame::NoFrame);
  frame_->resize(to_pixels_x(kFrameWidth), to_pixels_y(kFrameHeight));
  for (int i = 0; i < 6; ++i) {
    auto* button = new QPushButton(frame_);
    button->setObjectName(QString::fromStdString(item_name("Command1", i)));
    button->setGeometry(to_pixels_x(kButtonLefts[i]), to_pixels_y(kButtonTop),
                        to_pixels_x(kButtonWidth), to_pixels_y(kButtonHeight));
    buttons_.push_back(button);
  }

  status_ = new QStatusBar(central);
  status_->setObjectName("StatusBar1");
  status_->setSizeGripEnabled(false);
  for (int i = 0; i < 2; ++i) {
    panels_[i] = new QLabel(status_);
    panels_[i]->setObjectName(QString("Panel%1").arg(i + 1));
    // Half the bar each, as its layout shares it after its own margins.
    panels_[i]->setMinimumWidth(1);
    status_->addWidget(panels_[i], 1);
  }

  timer_ = new QTimer(this);
  timer_->setObjectName("Timer1");
  timer_->setInterval(kHandOverMilliseconds);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, [this] { end_hand_over(); });
  // Filters go on once every control exists.
  central->installEventFilter(this);
  for (QObject* watched : {static_cast<QObject*>(tree_->viewport()), static_cast<QObject*>(list_),
                           static_cast<QObject*>(list_->viewport()),
                           static_cast<QObject*>(handle_)})
    watched->installEventFilter(this);
}

void FrmPhonePanel::build_menus() {
  const auto add = [this](QMenu* menu, const std::string& name) {
    QAction* action = menu->addAction(QString());
    action->setObjectName(QString::fromStdString(name));
    items_.push_back(action);
    return action;
  };
  QMenu* first = menuBar()->addMenu(QString());
  first->setObjectName("menu1");
  for (int i = 0; i <= 13; ++i) {
    QAction* item = add(first, item_name("menu11", i));
    if (i == 2 || i == 4 || i == 7 || i == 10 || i == 12) item->setSeparator(true);
  }
  menu_item("menu11(0)")->setShortcut(QKeySequence("Ctrl+N"));
  menu_item("menu11(1)")->setShortcut(QKeySequence("Ctrl+G"));
  menu_item("menu11(5)")->setShortcut(QKeySequence("Ctrl+A"));
  menu_item("menu11(6)")->setShortcut(QKeySequence(Qt::Key_Delete));

  QMenu* second = menuBar()->addMenu(QString());
  second->setObjectName("menu2");
  QAction* status_item = add(second, "menu22(0)");
  status_item->setCheckable(true);
  add(second, "menu22(1)")->setSeparator(true);
  QMenu* sorts = second->addMenu(QString());
  sorts->setObjectName("menu22(2)");
  sorts->menuAction()->setObjectName("menu22(2)");
  items_.push_back(sorts->menuAction());
  for (int i = 0; i <= 9; ++i) add(sorts, item_name("menu222", i));

  QMenu* third = menuBar()->addMenu(QString());
  third->setObjectName("menu3");
  QAction* help = add(third, "menu33");
  help->setShortcut(QKeySequence(Qt::Key_F1));
  connect(help, &QAction::triggered, this, [this] { ShowHelpContents(); });
  // Shortcuts work while the menus are closed.
  for (QAction* action : items_) addAction(action);
}

QAction* FrmPhonePanel::menu_item(const std::string& name) const {
  for (QAction* action : items_)
    if (action->objectName().toStdString() == name) return action;
  return nullptr;
}

std::string FrmPhonePanel::panel_text(int panel) const {
  return panels_[panel - 1]->text().toStdString();
}

void FrmPhonePanel::load() {
  form::WriteTraceLog("AddressBook Start");
  // In debug mode the window has no size limits of its own; the layout's
  // minimum holds in both, since a smaller window cuts off the buttons.
  if (!form::IsDebugMode())
    form::SetMinMaxHook(this, label_pixels(kLabelMinimumWidth), label_pixels(kLabelMinimumHeight),
                        kMaximumTrackPixels, kMaximumTrackPixels);
  form::raise_to_layout_minimum(*this, layout_minimum());
  InitMainWindow();
}

QSize FrmPhonePanel::layout_minimum() const {
  constexpr int kListRoom = 1440;  // twips of tree and list: a header and a few rows
  const int height = menuBar()->sizeHint().height() + to_pixels_y(kListRoom) + frame_->height() +
                     status_->sizeHint().height();
  return {frame_->width(), height};
}

void FrmPhonePanel::InitMainWindow() {
  m_bLoading = true;
  QApplication::clipboard()->clear();
  m_lExpandedNodes.clear();
  InitListColumns();
  LoadFolderTree();
  for (int index : {1, 2})
    if (QTreeWidgetItem* node = form::tree_node(tree_, index)) node->setExpanded(true);
  if (QTreeWidgetItem* first = form::tree_node(tree_, 1)) {
    form::set_node_image(first, form::kImageOpen);
    select_node(first);
  }
  LoadFolderEntries(0);
  if (QTreeWidgetItem* selected = tree_->currentItem()) {
    m_nNodeIndex = form::node_index(tree_, selected);
    m_strNodeText = selected->text(0).toStdString();
  }
  m_lFoldaId = kFolderRootId;
  select_first_row();
  UpdateCommandStates(form::GetSelectedCount(list_));
  set_node_panel(m_strNodeText);
  SetCaptions();
  apply_placement();
  const bool status_shown = form::GetUserRegistryDword("StatusBar", kDefaultStatusBar) != 0;
  menu_item("menu22(0)")->setChecked(status_shown);
  status_->setVisible(status_shown);
  help_file_ = paths::join(form::GetDirectoryPath(), "Help/Kestrum.html");
  // Listed by its caption, so that the send panel and a second start find it.
  form_window_ = form::FormWindow::create(GetLabelName(addressbook::kLabelCaption), this);
  if (form_window_)
    connect(form_window_.get(), &form::FormWindow::keyPosted, this, [this](uint32_t key, int64_t) {
      if (key == kVirtualKeyF8) end_hand_over();
    });
}

void FrmPhonePanel::InitListColumns() {
  rows_->clear();
  std::vector<std::string> shown;
  std::vector<std::string> twin;
  for (int c = 0; c < kShownColumns; ++c) {
    shown.push_back(GetLabelName(kShownHeaderLabels[c]));
    twin.push_back(GetLabelName(kTwinHeaderLabels[c]));
  }
  rows_->set_captions(std::move(shown), std::move(twin));
  for (int c = 0; c < kShownColumns; ++c) list_->header()->resizeSection(c, to_pixels_x(kListColumnWidth));
  for (int c = 0; c < kTwinColumns; ++c) twin_->header()->resizeSection(c, to_pixels_x(kTwinColumnWidth));
  sort_ = ListSortState(kShownColumns);
}

void FrmPhonePanel::SetCaptions() {
  setWindowTitle(label(addressbook::kLabelCaption));
  for (int i = 0; i < 6; ++i) buttons_[i]->setText(label(kButtonLabels[i]));
  const std::pair<const char*, int> items[] = {
      {"menu11(0)", 301}, {"menu11(1)", 302}, {"menu11(3)", 303}, {"menu11(5)", 304},
      {"menu11(6)", 305}, {"menu11(8)", 306}, {"menu11(9)", 307}, {"menu11(11)", 308},
      {"menu11(13)", 309}, {"menu22(0)", 311}, {"menu22(2)", 312}, {"menu33", 324}};
  for (const auto& [name, n] : items) menu_item(name)->setText(label(n));
  for (int i = 0; i <= 9; ++i) menu_item(item_name("menu222", i))->setText(label(313 + i));
  const std::pair<const char*, int> menus[] = {{"menu1", 300}, {"menu2", 310}, {"menu3", 323}};
  for (const auto& [name, n] : menus)
    if (auto* menu = menuBar()->findChild<QMenu*>(name)) menu->setTitle(label(n));
}

// The stored place is the window's outer rectangle, frame included; one
// that lies off the screens now comes back onto them.
void FrmPhonePanel::apply_placement() {
  const auto twips = [](const char* name, uint32_t def) {
    return static_cast<int>(form::GetUserRegistryDword(name, def));
  };
  setWindowState(Qt::WindowNoState);
  form::place_frame(*this, {to_pixels_x(twips("MainLeft", kDefaultLeft)), to_pixels_y(twips("MainTop", kDefaultTop)),
                            to_pixels_x(twips("MainWidth", kDefaultWidth)),
                            to_pixels_y(twips("MainHeight", kDefaultHeight))});
  // Without a stored splitter the tree pane starts wide enough for the
  // names the first fill shows.
  constexpr uint32_t kNotStored = 0xFFFFFFFF;
  splitter_x_ = twips("SplitterVertical", kNotStored);
  if (splitter_x_ == static_cast<int>(kNotStored))
    splitter_x_ = std::max(static_cast<int>(kDefaultSplitter), to_twips_x(tree_width_needed()));
  int x = splitter_x_;
  SizeControls(x);
}

int FrmPhonePanel::tree_width_needed() const {
  tree_->doItemsLayout();
  tree_->resizeColumnToContents(0);
  const int frame = 2 * tree_->frameWidth();
  const int scroll_bar = tree_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree_);
  return tree_->header()->sectionSize(0) + frame + scroll_bar;
}

void FrmPhonePanel::store_placement() {
  const std::string key = placement_key();
  const form::Rect outer = form::frame_of(*this);
  const auto put = [&](const char* name, int twips) {
    form::SetRegistryDword(key, name, static_cast<uint32_t>(twips), registry::Root::CurrentUser);
  };
  put("MainLeft", to_twips_x(outer.left));
  put("MainTop", to_twips_y(outer.top));
  put("MainWidth", to_twips_x(outer.width));
  put("MainHeight", to_twips_y(outer.height));
}

void FrmPhonePanel::SizeControls(int& x) {
  QWidget* client = centralWidget();
  const bool status_shown = menu_item("menu22(0)")->isChecked();
  PanelMetrics metrics{.outer_width = to_twips_x(frameGeometry().width()),
                       .inner_width = to_twips_x(client->width()),
                       .inner_height = to_twips_y(client->height()),
                       .frame_height = to_twips_y(frame_->height()),
                       .status_height = status_shown ? to_twips_y(status_->sizeHint().height()) : 0};
  const PanelLayout layout = layout_panel(x, metrics);
  x = layout.splitter;
  splitter_x_ = layout.splitter;
  const auto place = [this](QWidget* widget, const form::Rect& r) {
    widget->setGeometry(to_pixels_x(r.left), to_pixels_y(r.top), std::max(0, to_pixels_x(r.width)),
                        std::max(0, to_pixels_y(r.height)));
  };
  place(tree_, layout.tree);
  place(handle_, layout.handle);
  place(list_, layout.list);
  frame_->move(0, to_pixels_y(layout.frame_top));
  const int status_height = status_->sizeHint().height();
  status_->setGeometry(0, client->height() - status_height, client->width(), status_height);
  for (QLabel* panel : panels_) panel->setMaximumWidth(std::max(1, to_pixels_x(layout.panel_width)));
}

void FrmPhonePanel::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The window is never narrower than 3000 twips; the widening causes a
  // resize of its own.
  if (!isMinimized() && to_twips_x(frameGeometry().width()) < kMinimumWindowWidth)
    resize(to_pixels_x(kMinimumWindowWidth) - (frameGeometry().width() - width()), height());
  int x = splitter_x_;
  SizeControls(x);
  if (m_bLoading || isMinimized() || isMaximized()) return;
  store_placement();
}

void FrmPhonePanel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) m_bLoading = false;
  QMainWindow::changeEvent(event);
}

void FrmPhonePanel::closeEvent(QCloseEvent* event) {
  // Every other window of the program goes first, the latest one first.
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (*it != this && (*it)->isVisible()) (*it)->close();
  const std::string key = placement_key();
  if (!isMinimized() && !isMaximized()) {
    form::SetRegistryDword(key, "SplitterVertical", static_cast<uint32_t>(splitter_x_),
                           registry::Root::CurrentUser);
    store_placement();
  }
  form::SetRegistryDword(key, "StatusBar", menu_item("menu22(0)")->isChecked() ? 1 : 0,
                         registry::Root::CurrentUser);
  form::WriteTraceLog("AddressBook End");
  event->accept();
}

void FrmPhonePanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F8) {
    end_hand_over();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void FrmPhonePanel::ShowHelpContents() { process::open_document(help_file_); }

void FrmPhonePanel::NotifySendPanel() {
  if (!form::PostKeyToSendPanel(form::kVirtualKeyF8)) return;
  set_window_enabled(false);
  // A second notice while waiting leaves the running wait as it is.
  if (!timer_->isActive()) timer_->start();
}

void FrmPhonePanel::end_hand_over() {
  set_window_enabled(true);
  timer_->stop();
}

// The panes, the button bar and the menus: the modal dialogs a command opens
// are windows of their own and stay usable. The control that had the focus
// gets it back when the window is enabled again.
void FrmPhonePanel::set_window_enabled(bool enabled) {
  if (!enabled && window_enabled_) focus_before_ = QApplication::focusWidget();
  window_enabled_ = enabled;
  centralWidget()->setEnabled(enabled);
  menuBar()->setEnabled(enabled);
  if (enabled && focus_before_ && focus_before_->isEnabled() && isActiveWindow())
    focus_before_->setFocus();
}

void FrmPhonePanel::run_framed(const std::function<void()>& command) {
  if (!window_enabled_) return;
  set_window_enabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  command();
  QApplication::restoreOverrideCursor();
  set_window_enabled(true);
}

void FrmPhonePanel::splitter_event(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      bar_->setGeometry(handle_->x(), handle_->y(), to_pixels_x(kSplitterHandleWidth / 2),
                        std::max(0, handle_->height() - to_pixels_y(20)));
      bar_->show();
      bar_->raise();
      m_bSplitterMoving = true;
      break;
    case QEvent::MouseMove:
      if (m_bSplitterMoving) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        bar_->move(to_pixels_x(drag_bar_left(splitter_x_, to_twips_x(mouse->position().toPoint().x()),
                                             to_twips_x(frameGeometry().width()))),
                   bar_->y());
      }
      break;
    case QEvent::MouseButtonRelease: {
      int x = to_twips_x(bar_->x());
      SizeControls(x);
      tree_->update();
      bar_->hide();
      m_bSplitterMoving = false;
      break;
    }
    default: break;
  }
}

bool FrmPhonePanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == centralWidget() && event->type() == QEvent::Resize) {
    int x = splitter_x_;
    SizeControls(x);
  } else if (watched == handle_) {
    splitter_event(event);
  } else if (watched == tree_->viewport()) {
    tree_event(event);
  } else if (list_event(watched, event)) {
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void FrmPhonePanel::UpdatePersonalData(const std::string& name, const std::string& number,
                                       const std::string& reading) {
  addressbook::UpdatePersonalData(name, number, reading, false);
}

}  // namespace zep::brennow

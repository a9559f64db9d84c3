// The send panel's controls, their names and places, and the routing of the
// events they raise to the handlers of the other panel files (see
// frm_send_panel.h).
#include "zep/tollan/frm_send_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include "zep/addressbook/folder_rows.h"
#include "zep/form/form_windows.h"
#include "zep/tollan/cover_preview.h"
#include "zep/form/send_panel_notice.h"
#include "zep/form/geometry.h"
#include "zep/form/icon_pane.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_personal.h"
#include "zep/tollan/frm_print_message.h"
#include "zep/tollan/program_state.h"

namespace zep::tollan {

namespace {

// Builds the send panel's window from Qt widgets and turns the events they raise into calls of the
// panel's handlers. The constructor makes the controls, menus and command links and only then sets
// controls_built_; until then eventFilter hands events straight to the base class. Places are held
// in geometry_ in twips: apply_geometry brings them to the screen in pixels, and metrics measures
// the window back into twips. Commands that may open dialogs go through run_command, whose depth
// count holds back posted keys until the outermost command has ended. g_panel is null before the
// first panel and after the latest has gone.
SendPanel* g_panel = nullptr;

constexpr int kTimer1IntervalMs = 500;
// Design widths in twips of the four call-type buttons, by option1_ index. A twip is 1/1440 inch,
// so at 96 dpi 1440 becomes 96 pixels. build_direct_input sets them and apply_geometry clips them,
// so both must read the same table.
constexpr int kOptionWidths[] = {1380, 1440, 2520, 2520};

QString label(const char* key) { return QString::fromStdString(GetLanguageText(key)); }

QString indexed(const char* name, int index) { return QString("%1(%2)").arg(name).arg(index); }

// A new control of `parent` with its design name.
template <typename Widget>
Widget* made(QWidget* parent, const QString& name) {
  // The Qt parent owns the widget and deletes it, so the members that keep these pointers must
  // not.
  auto* widget = new Widget(parent);
  widget->setObjectName(name);
  return widget;
}

// Sets up the address list and the send list alike. The view does not own its model; the callers
// give the model the panel as parent.
QTreeView* list_view(QWidget* parent, const char* name, form::PairListModel* model) {
  auto* list = made<QTreeView>(parent, name);
  list->setModel(model);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Editing in place is off because a double click has its own meaning in both lists, given by
  // eventFilter.
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setAllColumnsShowFocus(true);
  list->header()->setSectionsClickable(true);
  // Without stretching, the last column keeps the width it is given, and the user can drag each
  // section.
  list->header()->setStretchLastSection(false);
  list->header()->setSectionResizeMode(QHeaderView::Interactive);
  return list;
}

// The text of ListColumn1 comes first, then ListColumn0: the order here is the column order of
// both lists, not the order of the keys.
QStringList list_headers() {
  return {label("ListColumn1"), label("ListColumn0"), label("ListColumn2")};
}

}  // namespace

SendPanel* current_send_panel() { return g_panel; }

// g_panel is set first, so code called while the controls are being built can already find the
// panel. Menus and command links come after the controls.
SendPanel::SendPanel(QWidget* parent) : QMainWindow(parent) {
  g_panel = this;
  setObjectName("frmSendPanel");
  build_controls();
  build_menus();
  connect_commands();
  controls_built_ = true;
  const std::string caption = GetLanguageText("FormCaption");
  setWindowTitle(QString::fromStdString(caption));
  // The form window carries the same caption as the panel; handle_key finds it by that caption on
  // F9. Keys posted to it arrive in OnKeyPosted. If create gives nothing, the panel still runs and
  // takes F7 to F10 from its own keyboard only.
  form_window_ = form::FormWindow::create(caption, this);
  if (form_window_)
    connect(form_window_.get(), &form::FormWindow::keyPosted, this, &SendPanel::OnKeyPosted);
}

SendPanel::~SendPanel() {
  UnloadPrintMessage();
  UnloadPersonalCard();
  // Cleared only if it still names this panel: a panel made later has put itself there and must
  // stay.
  if (g_panel == this) g_panel = nullptr;
}

// Both directions use the logical dpi of their axis, so a horizontal value must not go through the
// y functions. At 96 dpi one pixel is 15 twips.
int SendPanel::to_twips_x(int pixels) const { return form::pixels_to_twips(pixels, logicalDpiX()); }
int SendPanel::to_twips_y(int pixels) const { return form::pixels_to_twips(pixels, logicalDpiY()); }
int SendPanel::to_pixels_x(int twips) const { return form::twips_to_pixels(twips, logicalDpiX()); }
int SendPanel::to_pixels_y(int twips) const { return form::twips_to_pixels(twips, logicalDpiY()); }

// Width and height are those of the outer frame, title bar and borders included, while
// scale_height is the client area alone. The pane width comes from geometry_ and is in twips
// already.
PanelMetrics SendPanel::metrics() const {
  const QRect outer = frameGeometry();
  return {.width = to_twips_x(outer.width()),
          .height = to_twips_y(outer.height()),
          .scale_height = to_twips_y(centralWidget()->height()),
          .status_height = to_twips_y(status_bar_->height()),
          .pane_width = geometry_.picture1.width};
}

void SendPanel::watch(QWidget* widget) {
  // Mouse tracking makes Qt send moves with no button held, which the hover rule in eventFilter
  // depends on. Controls that get the event filter alone, such as the splitters, report moves only
  // during a press.
  widget->installEventFilter(this);
  widget->setMouseTracking(true);
}

void SendPanel::build_controls() {
  auto* client = made<QWidget>(this, "ClientArea");
  setCentralWidget(client);
  watch(client);

  icon_pane_ = new form::IconPane(form::IconPaneSpec::send_panel(), client);
  const QStyle* style = QApplication::style();
  const QStyle::StandardPixmap icons[] = {
      QStyle::SP_ArrowForward,      QStyle::SP_FileDialogContentsView, QStyle::SP_DialogOpenButton,
      QStyle::SP_FileDialogDetailedView, QStyle::SP_DirHomeIcon,      QStyle::SP_FileIcon,
      QStyle::SP_DialogHelpButton};
  // The icon's place in the array is its index in the pane, 0 to 6; the loop bound must follow the
  // array's length.
  for (int k = 0; k < 7; ++k) icon_pane_->set_icon(k, style->standardIcon(icons[k]).pixmap(32, 32));

  // The two pages stay empty and serve only to give the strip its tabs. The panel's frames are
  // siblings of the strip, made after it and therefore stacked above it.
  tab_strip_ = made<QTabWidget>(client, "TabStrip1");
  tab_strip_->addTab(new QWidget, QString());
  tab_strip_->addTab(new QWidget, QString());
  watch(tab_strip_);
  watch(tab_strip_->tabBar());

  build_direct_input();
  build_address_frame();

  img_splitter_ = made<QLabel>(client, "imgSplitter");
  img_splitter_->setCursor(Qt::SplitHCursor);
  img_splitter_->installEventFilter(this);

  build_send_list_frame();

  img_splitter2_ = made<QLabel>(client, "imgSplitter2");
  img_splitter2_->setCursor(Qt::SplitVCursor);
  img_splitter2_->installEventFilter(this);
  label7_ = made<QFrame>(client, "Label7");
  label7_->setFrameShape(QFrame::HLine);
  label7_->setFrameShadow(QFrame::Sunken);
  watch(label7_);

  build_cover_sheet_frame();
  build_status_bar();

  // The drag bars lie above everything while they show.
  pic_splitter_ = form::make_drag_bar(client, "picSplitter");
  pic_splitter2_ = form::make_drag_bar(client, "picSplitter2");
  pic_splitter3_ = form::make_drag_bar(client, "picSplitter3");

  timer1_ = made<QTimer>(this, "Timer1");
  timer1_->setInterval(kTimer1IntervalMs);
  connect(timer1_, &QTimer::timeout, this, &SendPanel::Timer1_Timer);

  // Until the first resize the window has the form's design size.
  resize(to_pixels_x(9480), to_pixels_y(8220));
  // Needs every control built, the status bar included, as it places them and reads metrics(). At
  // 96 dpi the design size of 9480 by 8220 twips is 632 by 548 pixels.
  apply_geometry();
}

void SendPanel::build_direct_input() {
  QWidget* client = centralWidget();
  frame4_[0] = made<QFrame>(client, "Frame4(0)");
  watch(frame4_[0]);
  frame1_ = made<QFrame>(frame4_[0], "Frame1");
  for (int i = 0; i < 4; ++i) {
    auto* caption = made<QLabel>(frame4_[0], indexed("Label3", i));
    watch(caption);
    label3_[static_cast<std::size_t>(i)] = caption;
    auto* box = made<QLineEdit>(frame4_[0], indexed("Text1", i));
    watch(box);
    text1_[static_cast<std::size_t>(i)] = box;
    // The captured index tells the shared handler which box changed. textChanged also fires when
    // code sets the text, not only on typing.
    connect(box, &QLineEdit::textChanged, this, [this, i] { Text1_Change(i); });
    // The four buttons have Frame1 as parent, which makes Qt treat them as one exclusive group;
    // moving one to another parent would break that.
    auto* option = made<QRadioButton>(frame1_, indexed("Option1", i));
    option->installEventFilter(this);
    option1_[static_cast<std::size_t>(i)] = option;
  }
  // The call-type buttons' places (twips inside Frame1); the tops of (0) to
  // (2) follow the re-entry box (TabStrip1_Init).
  const int lefts[] = {120, 1560, 120, 120};
  // Buttons 0 and 1 share the first row, 2 and 3 have a row each. Button 1, for example, starts at
  // 1560 twips, which is 104 pixels at 96 dpi.
  const int tops[] = {160, 160, 510, 860};
  for (std::size_t i = 0; i < 4; ++i)
    option1_[i]->setGeometry(to_pixels_x(lefts[i]), to_pixels_y(tops[i]), to_pixels_x(kOptionWidths[i]),
                             to_pixels_y(240));
  // The re-entry box lies over the call-type frame.
  label3_[3]->raise();
  // Frame1 was made before these boxes, but raising them keeps the overlap independent of the
  // order of creation.
  text1_[3]->raise();
}

void SendPanel::build_address_frame() {
  QWidget* client = centralWidget();
  frame4_[1] = made<QFrame>(client, "Frame4(1)");
  watch(frame4_[1]);
  tree_ = made<QTreeWidget>(frame4_[1], "TreeView1");
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  // With the stretch off, the single column grows with its contents, so long or deeply nested
  // names can be scrolled to instead of being cut.
  tree_->header()->setStretchLastSection(false);
  tree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  watch(tree_);
  // Mouse events of a scroll area go to its viewport, while keys and focus go to the widget
  // itself. eventFilter tests for both objects, so both must be watched; the same holds for the
  // two lists.
  watch(tree_->viewport());
  label8_ = made<QLabel>(frame4_[1], "Label8");
  label8_->setCursor(Qt::SplitHCursor);
  label8_->setAutoFillBackground(true);  // a label is opaque
  label8_->installEventFilter(this);
  address_list_ = new form::PairListModel(list_headers(), this);
  list_view2_ = list_view(frame4_[1], "ListView2", address_list_);
  watch(list_view2_);
  watch(list_view2_->viewport());
  // Both input frames belong to the same area; the direct input is the one left showing at the
  // start.
  frame4_[1]->hide();
}

void SendPanel::build_send_list_frame() {
  QWidget* client = centralWidget();
  frame3_ = made<QFrame>(client, "Frame3");
  watch(frame3_);
  label2_ = new QLabel("0", frame3_);
  label2_->setObjectName("Label2");
  label2_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  watch(label2_);
  label1_ = made<QLabel>(frame3_, "Label1(0)");
  watch(label1_);
  const QStyle* style = QApplication::style();
  const QStyle::StandardPixmap pictures[] = {QStyle::SP_ArrowRight, QStyle::SP_TrashIcon};
  for (int i = 0; i < 2; ++i) {
    auto* button = made<QPushButton>(frame3_, indexed("Command2", i));
    button->setIcon(style->standardIcon(pictures[i]));
    // Both buttons start disabled, as the send list is new and nothing has been chosen yet.
    button->setEnabled(false);
    watch(button);
    command2_[static_cast<std::size_t>(i)] = button;
  }
  send_list_ = new form::PairListModel(list_headers(), this);
  list_view1_ = list_view(frame3_, "ListView1", send_list_);
  watch(list_view1_);
  watch(list_view1_->viewport());
}

void SendPanel::build_cover_sheet_frame() {
  QWidget* client = centralWidget();
  frame5_ = made<QFrame>(client, "Frame5");
  watch(frame5_);
  label6_ = made<QLabel>(frame5_, "Label6");
  watch(label6_);
  text2_ = made<QLineEdit>(frame5_, "Text2");
  watch(text2_);
  text3_ = made<QPlainTextEdit>(frame5_, "Text3");
  text3_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  watch(text3_);
  label11_ = made<QLabel>(frame5_, "Label11");
  watch(label11_);
  combo1_ = made<QComboBox>(frame5_, "Combo1");
  combo1_->installEventFilter(this);
  label9_ = made<QLabel>(frame5_, "Label9");
  // activated fires only on a choice by the user, not when code fills the list or sets the index.
  // That is why the F7 branch of handle_key calls Combo1_Click itself.
  connect(combo1_, &QComboBox::activated, this, [this] { Combo1_Click(); });
  // Index 0 stands for the one-line box and 1 for the multi-line box, here and in
  // CoverText_GotFocus.
  connect(text2_, &QLineEdit::textChanged, this, [this] { CoverText_Change(0); });
  connect(text3_, &QPlainTextEdit::textChanged, this, [this] { CoverText_Change(1); });
  for (int i = 0; i < 2; ++i) {
    label4_[static_cast<std::size_t>(i)] = made<QLabel>(frame5_, indexed("Label4", i));
    watch(label4_[static_cast<std::size_t>(i)]);
    label5_[static_cast<std::size_t>(i)] = made<QLabel>(frame5_, indexed("Label5", i));
    watch(label5_[static_cast<std::size_t>(i)]);
  }
}

void SendPanel::build_status_bar() {
  // The bar is a child of the client area and is not handed to QMainWindow, so the window's layout
  // leaves it alone and apply_geometry must place it.
  status_bar_ = made<QStatusBar>(centralWidget(), "StatusBar1");
  status_bar_->setSizeGripEnabled(false);
  for (int i = 0; i < 3; ++i) {
    panels_[static_cast<std::size_t>(i)] = made<QLabel>(status_bar_, QString("Panel%1").arg(i + 1));
    // The small minimum lets a panel shrink below the width of its text, so a long text cannot
    // force the bar wider.
    panels_[static_cast<std::size_t>(i)]->setMinimumWidth(1);
    status_bar_->addWidget(panels_[static_cast<std::size_t>(i)], 1);
  }
}

void SendPanel::ShowDocumentPaper(const std::string& paper) {
  label4_[1]->setText(QString::fromStdString(paper));
  // An empty paper name hides both labels, the caption as well as the value; a later name brings
  // them back.
  for (QLabel* label : label4_) label->setVisible(!paper.empty());
}

// Every control at its place in geometry_ (twips to pixels).
void SendPanel::apply_geometry() {
  const auto place = [this](QWidget* widget, const Rect& r) {
    widget->setGeometry(to_pixels_x(r.left), to_pixels_y(r.top), to_pixels_x(r.width),
                        to_pixels_y(r.height));
  };
  const PanelGeometry& g = geometry_;
  icon_pane_->move(0, 0);
  place(tab_strip_, g.tab_strip);
  for (std::size_t i = 0; i < 2; ++i) place(frame4_[i], g.frame4[i]);
  for (std::size_t i = 0; i < 4; ++i) {
    place(text1_[i], g.text1[i]);
    place(label3_[i], g.label3[i]);
  }
  place(frame1_, g.frame1);
  // The call-type buttons keep their design widths while the frame has room.
  for (std::size_t i = 0; i < 4; ++i) {
    QRadioButton* option = option1_[i];
    const int design = to_pixels_x(kOptionWidths[i]);
    // The left edge stays as set at build time, so Frame1 must be placed before this. With a frame
    // 180 pixels wide and button 1 at x 104, the room is 180 - 104 - 2 = 74, less than the design
    // 96, so it gets 74. A frame narrower than x gives 0, never a negative width.
    option->resize(std::max(0, std::min(design, frame1_->width() - option->x() - 2)), option->height());
  }
  place(tree_, g.tree_view1);
  place(label8_, g.label8);
  place(list_view2_, g.list_view2);
  place(img_splitter_, g.img_splitter);
  place(frame3_, g.frame3);
  place(label2_, g.label2);
  place(label1_, g.label1);
  for (std::size_t i = 0; i < 2; ++i) place(command2_[i], g.command2[i]);
  place(list_view1_, g.list_view1);
  place(img_splitter2_, g.img_splitter2);
  place(label7_, g.label7);
  place(frame5_, g.frame5);
  place(label6_, g.label6);
  place(text2_, g.text2);
  place(text3_, g.text3);
  place(label11_, g.label11);
  place(combo1_, g.combo1);
  place(label9_, g.label9);
  for (std::size_t i = 0; i < 2; ++i) {
    place(label4_[i], g.label4[i]);
    place(label5_[i], g.label5[i]);
  }
  // The drag bars keep their places while hidden; a drag places its own.
  if (!pic_splitter_->isVisible()) place(pic_splitter_, g.pic_splitter);
  // A visible bar is in the middle of a drag, and placing it here would pull it away from the
  // pointer.
  if (!pic_splitter2_->isVisible()) place(pic_splitter2_, g.pic_splitter2);
  QWidget* client = centralWidget();
  const int status_height = status_bar_->sizeHint().height();
  status_bar_->setGeometry(0, client->height() - status_height, client->width(), status_height);
  // Each panel gets a third of the outer width less 8 pixels, and at least 1. At 96 dpi a width of
  // 9000 twips gives 3000, or 200 pixels, and so 192.
  for (QLabel* panel : panels_)
    panel->setFixedWidth(std::max(1, to_pixels_x(metrics().width / 3) - 8));
}

// The member is cleared before the card closes, so a call that comes in during close() finds
// nothing to do. deleteLater keeps the object alive until control is back in the event loop, as
// this is called from inside event handling.
void SendPanel::UnloadPersonalCard() {
  if (personal_ == nullptr) return;
  FrmPersonal* card = personal_;
  personal_ = nullptr;
  card->close();
  card->deleteLater();
}

void SendPanel::ShowPrintMessage() {
  if (print_message_ == nullptr) {
    print_message_ = new FrmPrintMessage(this);
    // The window can go away without UnloadPrintMessage; clearing the pointer here makes the next
    // ShowPrintMessage build a new one.
    connect(print_message_, &FrmPrintMessage::unloaded, this, [this] { print_message_ = nullptr; });
    // A user who closes the window gives up waiting for the document.
    connect(print_message_, &FrmPrintMessage::closedByUser, this, [this] {
      timer1_->stop();
      SetWindowEnable(1);
    });
  }
  print_message_->show();
  print_message_->raise();
}

void SendPanel::UnloadPrintMessage() {
  if (print_message_ == nullptr) return;
  FrmPrintMessage* window = print_message_;
  // Cleared before Unload, so a nested call returns at once.
  print_message_ = nullptr;
  window->Unload();
}

// Commands may nest: the depth goes 0, 1, 2, 1, 0, and only the return to 0 schedules the waiting
// keys. The zero timer hands them over from the event loop, after the caller of the command has
// finished too.
void SendPanel::run_command(const std::function<void()>& command) {
  ++command_depth_;
  command();
  --command_depth_;
  if (command_depth_ == 0 && !pending_keys_.empty())
    QTimer::singleShot(0, this, &SendPanel::drain_pending_keys);
}

void SendPanel::keyPressEvent(QKeyEvent* event) {
  // F7-F10 typed on the panel act as posted; F1 is the Help menu's.
  switch (event->key()) {
    // Returning without the base class ends the key's journey here. OnKeyPosted ignores the second
    // argument, and it queues the key if a command is running.
    case Qt::Key_F7: OnKeyPosted(form::kVirtualKeyF7, 1); return;
    case Qt::Key_F8: OnKeyPosted(form::kVirtualKeyF8, 1); return;
    case Qt::Key_F9: OnKeyPosted(form::kVirtualKeyF9, 1); return;
    case Qt::Key_F10: OnKeyPosted(form::kVirtualKeyF10, 1); return;
    default: break;
  }
  QMainWindow::keyPressEvent(event);
}

// Returning true keeps the event from the widget; otherwise the widget still handles it after the
// panel's handler has run. The order matters: the splitters are asked first, and an event they
// take reaches no other rule.
bool SendPanel::eventFilter(QObject* watched, QEvent* event) {
  // Events raised while the controls are being made find half of them.
  if (!controls_built_) return QMainWindow::eventFilter(watched, event);
  const QEvent::Type type = event->type();
  if (splitter_event(watched, event)) return true;
  // The focus a closing menu or pop-up gives back is no new focus: the
  // GotFocus handlers would undo what the menu's opening set (a group's add
  // button).
  const bool got_focus =
      type == QEvent::FocusIn && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason;
  // The text boxes of the direct input.
  for (int i = 0; i < 4; ++i) {
    if (watched != text1_[static_cast<std::size_t>(i)]) continue;
    // A true result swallows the key, so the box never sees the character.
    if (type == QEvent::KeyPress && Text1_KeyPress(i, static_cast<QKeyEvent*>(event))) return true;
    if (got_focus) Text1_GotFocus(i);
  }
  if (got_focus && (watched == text2_ || watched == text3_)) CoverText_GotFocus(watched == text2_ ? 0 : 1);
  if (got_focus) {
    if (watched == combo1_ || watched == tab_strip_ || watched == tab_strip_->tabBar()) SetAddDeleteButtons();
    for (QRadioButton* option : option1_)
      if (watched == option) SetAddDeleteButtons();
    if (watched == list_view1_) SetAddDeleteButtons();
    if (watched == list_view2_) {
      // Remembers which of the two address controls had the focus last; it keeps its value when
      // the focus moves on to a button or the send list.
      m_strActiveAddressControl = "ListView2";
      SetAddDeleteButtons();
    }
    if (watched == tree_) {
      m_strActiveAddressControl = "TreeView1";
      SetAddDeleteButtons();
    }
  }
  // The send list.
  if (watched == list_view1_->viewport()) {
    if (type == QEvent::MouseButtonPress) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      ListView1_MouseDown(mouse->position().toPoint(), mouse->button() == Qt::RightButton);
      // The view does not see a right press, so its own selection handling cannot change what
      // ListView1_MouseDown has set. A left press goes on to the view.
      if (mouse->button() == Qt::RightButton) return true;
    } else if (type == QEvent::MouseButtonDblClick) {
      EditSendListRow();
      return true;
    } else if (type == QEvent::MouseButtonRelease) {
      SetAddDeleteButtons();
    }
  }
  if (watched == list_view1_ && type == QEvent::KeyRelease) {
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
      // Runs as a command, so a posted key cannot change the lists in the middle of the deletion.
      // ListKeyUp below still runs for this key as for others.
      run_command([this] { DeleteFromSendList(); });
      list_view1_->setFocus();
    }
    ListKeyUp();
  }
  // The address tree and list.
  if (watched == tree_->viewport()) {
    if (type == QEvent::MouseButtonPress) tree_mouse_down_ = true;
    if (type == QEvent::MouseButtonRelease) {
      // Cleared before the handler is called, so TreeView1_MouseUp already finds the button up.
      tree_mouse_down_ = false;
      const auto* mouse = static_cast<QMouseEvent*>(event);
      TreeView1_MouseUp(static_cast<int>(mouse->position().y()), mouse->button() == Qt::RightButton);
    }
  }
  if (watched == tree_ && type == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Enter adds the listed entries only when a group is selected and its list has rows; in other
    // cases the tree handles the key itself.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && addressbook::is_group_id(m_SelectedFolderId) &&
        address_list_->size() > 0) {
      run_command([this] { AddAddressEntriesToSendList(); });
      return true;
    }
  }
  if (watched == list_view2_->viewport()) {
    if (type == QEvent::MouseButtonPress) UnloadPersonalCard();
    if (type == QEvent::MouseButtonRelease) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      ListView2_MouseUp(mouse->position().toPoint(), mouse->button() == Qt::RightButton);
    }
    if (type == QEvent::MouseButtonDblClick) {
      // An index of 0 or less is taken as no row hit: nothing is added and the add button goes
      // off. The double click is swallowed either way.
      if (form::GetListViewHitIndex(list_view2_) <= 0)
        command2_[0]->setEnabled(false);
      else
        run_command([this] { AddAddressEntriesToSendList(); });
      return true;
    }
    if (type == QEvent::MouseMove) {
      const QPointF at = static_cast<QMouseEvent*>(event)->position();
      // Qt can report a move although the pointer stands still, so the card closes only when the
      // position differs from listx and listy. Those are in twips: at 96 dpi a step from pixel 100
      // to 101 turns 1500 into 1515.
      if (personal_ != nullptr && (to_twips_x(static_cast<int>(at.x())) != static_cast<int>(listx) ||
                                   to_twips_y(static_cast<int>(at.y())) != static_cast<int>(listy)))
        UnloadPersonalCard();
      HideRaisedIcon();
    }
  }
  if (watched == list_view2_ && type == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Unlike in the tree, no group has to be selected here; a list with rows is enough.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && address_list_->size() > 0) {
      run_command([this] { AddAddressEntriesToSendList(); });
      return true;
    }
  }
  if (watched == list_view2_ && type == QEvent::KeyRelease) ListKeyUp();
  // The hover rule; the input frames and the tab strip close the entry card too.
  if (type == QEvent::MouseMove && watched != list_view2_->viewport()) {
    // The address list is left out of this rule because its own branch above compares positions
    // first; closing the card here without that test would lose it on a move that goes nowhere.
    if (watched == frame4_[0] || watched == frame4_[1] || watched == tab_strip_ ||
        watched == tab_strip_->tabBar())
      UnloadPersonalCard();
    HideRaisedIcon();
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace zep::tollan

// The scheduler's top-level windows; see scheduler_windows.h.
#include "zep/hestor/scheduler_windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QScreen>
#include <QStyle>

#include "zep/hestor/window_screens.h"

namespace zep::hestor {
namespace {

// Builds, lays out and paints the scheduler's top-level windows: the about box, the disconnection
// notice, the exit message and the notices. They share a base window that creates push buttons
// under an id-based object name and later finds them by that name. Button clicks and the window's
// own close box both end in the close event, where the about, disconnection and notice windows
// refuse the event and call the owner's callback instead. Text is painted directly rather than
// held in child widgets, so a change of text needs a repaint. Positions come from the units and
// box helpers, not from Qt layouts.
constexpr int kTextFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

// The bytes are read as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }
QRect R(const Box& box) { return {box.x, box.y, box.width, box.height}; }

// The pictures of the program's icons: its resources "ZEPIcon" and
// "ZEPNotice" (a notice's), and the error icon of the system.
QIcon ProgramIcon() { return WindowScreens::resource_icon(kIconNormal); }
QIcon ErrorIcon() { return QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical); }
QIcon NoticeIcon() { return WindowScreens::resource_icon(kIconNotice); }

// Painting of every window: the default GUI font, a transparent text background.
void PreparePainter(QPainter& painter) {
  painter.setFont(QApplication::font());
  painter.setBackgroundMode(Qt::TransparentMode);
}

// The origin is 0, 0 and not the window's place on the screen, because a painter works in widget
// coordinates.
Box ClientBox(const QWidget& widget) { return {0, 0, widget.width(), widget.height()}; }

}  // namespace

// Adding 0.5 before the cast rounds to the nearest whole DPI: 95.6 becomes 96.1 and then 96, where
// a bare cast would give 95. Without a screen, 96 is assumed.
Units ScreenUnits() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return UnitsForDpi(screen != nullptr ? static_cast<int32_t>(screen->logicalDotsPerInchY() + 0.5) : 96);
}

// Without a primary screen the size is 0 by 0, and set_texts passes those zeros on to the window
// box calculation.
QSize ScreenSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry().size() : QSize(0, 0);
}

// The "offscreen" and "minimal" Qt platforms have no real desktop, so bring_to_front does not
// raise windows there.
bool OnDesktop() {
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Kind 3 gives "cZEPNotice3", which the base constructor stores as the object name.
std::string NoticeWindowClass(int32_t kind) { return "cZEPNotice" + std::to_string(kind); }

// The widget has no Qt parent and does not delete itself on close, so its lifetime rests with
// whoever created it.
SchedulerWindow::SchedulerWindow(const char* window_class, Qt::WindowFlags flags) : QWidget(nullptr, flags) {
  setObjectName(window_class);
  setAttribute(Qt::WA_DeleteOnClose, false);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
}

void SchedulerWindow::place(const Box& box) { setGeometry(R(box)); }

void SchedulerWindow::bring_to_front() {
  if (OnDesktop()) raise();
  activateWindow();
}

// The call is queued, so focus moves only once control is back in the event loop, which lets
// constructors use it before the window is shown. The button is looked up at that later moment,
// and an unknown id does nothing. Qt drops the call if the window is destroyed first.
void SchedulerWindow::post_focus(int32_t id) {
  QMetaObject::invokeMethod(
      this,
      [this, id] {
        if (QPushButton* target = button(id)) target->setFocus(Qt::OtherFocusReason);
      },
      Qt::QueuedConnection);
}

// Returns null when no direct child carries the name that add_button gives, such as "button1" for
// id 1.
QPushButton* SchedulerWindow::button(int32_t id) const {
  return findChild<QPushButton*>(QStringLiteral("button%1").arg(id), Qt::FindDirectChildrenOnly);
}

// Use an id once per window, since button() returns a single match. Qt keeps a child hidden if it
// is added to a window already on show, until it is shown itself.
QPushButton* SchedulerWindow::add_button(int32_t id, const std::string& label, const Box& box) {
  auto* made = new QPushButton(Q(label), this);  // owned by this window
  made->setObjectName(QStringLiteral("button%1").arg(id));
  made->setFont(QApplication::font());
  made->setGeometry(R(box));
  return made;
}

// ---- About ----------------------------------------------------------------

AboutWindow::AboutWindow(const Texts& texts, const Units& units, std::function<void()> on_close)
    : SchedulerWindow("cZEPAbout", Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      texts_(texts), units_(units), on_close_(std::move(on_close)) {
  setWindowTitle(Q(texts_.title));
  setWindowIcon(ProgramIcon());
  QPushButton* ok = add_button(kButton1, texts_.button, AboutButtonBox(units_));
  ok->setDefault(true);
  // The button goes through close(), so it takes the same path through closeEvent as the title
  // bar's close box.
  connect(ok, &QPushButton::clicked, this, [this] { close(); });
  post_focus(kButton1);
}

void AboutWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PreparePainter(painter);
  const int32_t a = units_.a;
  ProgramIcon().paint(&painter, 2 * a, 2 * a, kSystemIconSide, kSystemIconSide);
  // The text starts at 6a and is width - 7a wide, so it ends a margin of a before the right edge:
  // with a = 8 and a width of 400 it runs from 48 to 392.
  painter.drawText(6 * a, a, width() - 7 * a, 2 * a, kTextFlags, Q(texts_.name));
  painter.drawText(6 * a, 3 * a, width() - 7 * a, 2 * a, kTextFlags, Q(texts_.version));
  painter.drawText(6 * a, 5 * a, width() - 7 * a, 2 * a, kTextFlags, Q(texts_.copyright));
  // The separator: two lines in the pen and a white one below them.
  painter.drawLine(a, 9 * a, width() - a, 9 * a);
  painter.drawLine(a, 9 * a + 1, width() - a, 9 * a + 1);
  // The pen stays white for whatever is drawn after this, so the text and the dark lines have to
  // come first.
  painter.setPen(Qt::white);
  painter.drawLine(a, 9 * a + 2, width() - a, 9 * a + 2);
}

void AboutWindow::closeEvent(QCloseEvent* event) {
  // The owner destroys the window; Qt must not hide it behind its back.
  event->ignore();
  // Without a callback the window simply stays open, because the event has already been refused.
  if (on_close_) on_close_();
}

// ---- Disconnection notice --------------------------------------------------

DisconnectWindow::DisconnectWindow(const Units& units, std::function<void(const DisconnectWindow*)> on_close)
    : SchedulerWindow("cZEPDisconnect", Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      units_(units), on_close_(std::move(on_close)) {
  // The window itself must accept focus for focusInEvent to run and hand it to the button.
  setFocusPolicy(Qt::StrongFocus);
  setWindowIcon(ErrorIcon());
}

// May be called again for a window already in use. The order matters: the message height goes into
// the window box, and the window box into the button box.
void DisconnectWindow::set_texts(const Texts& texts, const Units& units) {
  texts_ = texts;
  units_ = units;
  setWindowTitle(Q(texts_.title));
  const QFontMetrics metrics(QApplication::font());
  // Only the width limits the wrapping; the height of 1 << 20 = 1,048,576 is ample room, so the
  // result is the height that the wrapped message needs.
  const QRect measured =
      metrics.boundingRect(QRect(0, 0, DisconnectMessageWidth(units_), 1 << 20), Qt::TextWordWrap, Q(texts_.message));
  const QSize screen = ScreenSize();
  const Box window =
      DisconnectWindowBox(units_, screen.width(), screen.height(), CountLineFeeds(texts_.subject), measured.height());
  place(window);
  // The label length is counted in UTF-16 units, not bytes: a label of three kana counts as 3,
  // though it takes 9 bytes in UTF-8.
  const Box button_box =
      DisconnectButtonBox(units_, window, static_cast<int32_t>(QString::fromStdString(texts_.button).size()));
  // Later calls reuse the button; adding another would leave two under one name and connect a
  // second click handler.
  if (QPushButton* ok = button(kButton1)) {
    ok->setText(Q(texts_.button));
    ok->setGeometry(R(button_box));
  } else {
    ok = add_button(kButton1, texts_.button, button_box);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { close(); });
    post_focus(kButton1);
  }
  update();
}

void DisconnectWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PreparePainter(painter);
  ErrorIcon().paint(&painter, 2 * units_.b, units_.a, kSystemIconSide, kSystemIconSide);
  painter.drawText(R(FramedTextBox(units_, ClientBox(*this))), kTextFlags, Q(text()));
}

void DisconnectWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  // Passing the window itself lets one callback tell several notices apart.
  if (on_close_) on_close_(this);
}

// Until set_texts has made the button there is nothing to hand the focus to, and it stays on the
// window.
void DisconnectWindow::focusInEvent(QFocusEvent*) {
  if (QPushButton* ok = button(kButton1)) ok->setFocus(Qt::OtherFocusReason);
}

// ---- Exit message ------------------------------------------------------------

ExitMessageWindow::ExitMessageWindow(const std::string& title, const std::string& message, const Units& units)
    : SchedulerWindow("cZEPExitMessage", Qt::Dialog | Qt::WindowSystemMenuHint), message_(message), units_(units) {
  // This window gets no push button, and its flags leave out the close button hint.
  setWindowTitle(Q(title));
  setWindowIcon(ProgramIcon());
}

void ExitMessageWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PreparePainter(painter);
  ProgramIcon().paint(&painter, 2 * units_.b, units_.a, kSystemIconSide, kSystemIconSide);
  painter.drawText(R(FramedTextBox(units_, ClientBox(*this))), kTextFlags, Q(message_));
}

// ---- Notice windows -----------------------------------------------------------

NoticeWindow::NoticeWindow(int32_t kind, int32_t mode, const NoticeTexts& texts, bool button1_usable,
                           const Units& units, Actions actions)
    : SchedulerWindow(NoticeWindowClass(kind).c_str(),
                      mode == kModeMessage ? Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                                           : Qt::Tool | Qt::FramelessWindowHint),
      kind_(kind), mode_(mode), texts_(texts), units_(units), actions_(std::move(actions)) {
  setWindowIcon(NoticeIcon());
  hide_timer_.setSingleShot(true);
  // Hiding sends no close event, so on_close is not called when the time runs out. The timer runs
  // only after start_hide_timer.
  connect(&hide_timer_, &QTimer::timeout, this, [this] { hide(); });
  if (mode_ != kModeMessage) {
    // Icon mode: the caption holds the icon file; the picture is its first icon.
    icon_ = QIcon(Q(texts_.caption));
    // Changing a flag hides a window that is already visible, so this belongs here, before the
    // first show.
    if (mode_ == kModeIconTimed) setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Icon windows end here without title, buttons or focus policy, so button() returns null for
    // them.
    return;
  }
  setWindowTitle(Q(texts_.caption));
  setFocusPolicy(Qt::StrongFocus);
  // This box only serves to lay out the buttons; the constructor does not place the window.
  const Box window = NoticeWindowBox(units_, 0, 0, 0);
  QPushButton* first = add_button(kButton1, texts_.button1, NoticeButtonBox(units_, window, kButton1));
  QPushButton* second = add_button(kButton2, texts_.button2, NoticeButtonBox(units_, window, kButton2));
  // When button 1 is unusable, button 2 becomes the default and receives the first focus.
  first->setEnabled(button1_usable);
  (button1_usable ? first : second)->setDefault(true);
  for (int32_t id : {kButton1, kButton2})
    connect(button(id), &QPushButton::clicked, this, [this, id] {
      // Runs before on_close, and must not destroy the window, which is still used to post the
      // close.
      if (actions_.on_button) actions_.on_button(id);
      // The close is posted, so the window is not destroyed inside its own click.
      QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    });
  post_focus(button1_usable ? kButton1 : kButton2);
}

// The time is in milliseconds; a call while the timer is running starts the count again.
void NoticeWindow::start_hide_timer() { hide_timer_.start(texts_.icon_time); }

void NoticeWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PreparePainter(painter);
  if (mode_ != kModeMessage) {
    icon_.paint(&painter, 0, 0, kSystemIconSide, kSystemIconSide);
    return;
  }
  painter.drawText(R(NoticeTextBox(units_, ClientBox(*this))), kTextFlags, Q(texts_.message));
}

void NoticeWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (actions_.on_close) actions_.on_close(this);
}

void NoticeWindow::focusInEvent(QFocusEvent*) {
  QPushButton* first = button(kButton1);
  // A disabled button cannot take focus, so button 2 stands in for it.
  QPushButton* target = first != nullptr && first->isEnabled() ? first : button(kButton2);
  if (target != nullptr) target->setFocus(Qt::OtherFocusReason);
}

}  // namespace zep::hestor

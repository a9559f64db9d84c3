// Frame placement of top-level windows (see window_place.h).
//
// A placed window goes through two states:
//   asked (the frame's corner asked for, the inner size from the margins we
//   guess) --first expose of the framed window: the inner rectangle set from
//   the frame's real margins (FramePlace::on_framed)--> framed
// While framed, every move and resize in the normal state records the frame
// of the normal state (FramePlace::eventFilter).
#include "zep/form/window_place.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace zep::form {

namespace {

constexpr const char* kFramePlaceName = "zep-frame-place";
constexpr std::chrono::milliseconds kSettleTime{500};

QRect to_qrect(const Rect& r) { return QRect(r.left, r.top, r.width, r.height); }
Rect to_rect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// The frame's margins of a window that the window manager has framed.
QMargins margins_of(const QWidget& window) {
  const QRect outer = window.frameGeometry();
  const QRect inner = window.geometry();
  return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                  outer.bottom() - inner.bottom());
}

bool is_framed(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  return window.isVisible() && handle != nullptr && handle->isExposed();
}

// The margins that a window of this program will most likely get: those of
// another of its windows that is framed now (the window manager frames the
// windows of one program alike), else those the platform gives a window of
// the same kind as it makes it (where the frame is not the window manager's
// to add later), else none.
QMargins likely_margins(const QWidget& window) {
  for (QWidget* other : QApplication::topLevelWidgets())
    if (other != &window && is_framed(*other) && !other->isMaximized() && !other->isFullScreen())
      return margins_of(*other);
  QWindow probe;
  probe.setFlags(window.windowFlags());
  probe.create();
  return probe.frameMargins();
}

// What a placement asks for: the frame of a given size goes where `where`
// puts it; the frame's size is `size`, or the inner size and the margins
// when none is given (a dialog keeps the inner size it was laid out at).
struct FrameAsk {
  std::optional<QSize> size;
  std::function<Rect(const QSize& frame)> where;
};

class FramePlace : public QObject {
 public:
  explicit FramePlace(QWidget& window) : QObject(&window), window_(window) {
    setObjectName(kFramePlaceName);
    window.installEventFilter(this);
  }

  static FramePlace& of(QWidget& window) {
    if (auto* place = window.findChild<FramePlace*>(kFramePlaceName, Qt::FindDirectChildrenOnly)) return *place;
    return *new FramePlace(window);  // owned by the window
  }
  static const FramePlace* find(const QWidget& window) {
    return window.findChild<const FramePlace*>(kFramePlaceName, Qt::FindDirectChildrenOnly);
  }

  void place(FrameAsk ask) {
    ask_ = std::move(ask);
    if (is_framed(window_)) {
      pending_ = false;
      const QMargins margins = margins_of(window_);
      set_frame(ask_.where(ask_.size.value_or(window_.size().grownBy(margins))), margins);
      return;
    }
    guessed_ = likely_margins(window_);
    const Rect frame = ask_.where(ask_.size.value_or(window_.size().grownBy(guessed_)));
    pending_ = true;
    if (!window_.testAttribute(Qt::WA_WState_Created)) {
      // Moved before it exists, a window is placed by its frame's corner.
      window_.move(frame.left, frame.top);
    } else {
      // A window that exists is moved by its inner corner.
      window_.move(frame.left + guessed_.left(), frame.top + guessed_.top());
    }
    window_.resize(to_qrect(frame).marginsRemoved(guessed_).size().expandedTo(QSize(1, 1)));
    watch_handle();
  }

  // The frame of a window not yet framed: at its frame's corner, as large as
  // the inner size (which the window's minimum may have raised since) with
  // the margins guessed.
  std::optional<Rect> asked() const {
    if (!pending_) return std::nullopt;
    const QSize size = window_.size().grownBy(guessed_);
    // Before it exists a window's position is its frame's.
    const QPoint corner = window_.testAttribute(Qt::WA_WState_Created)
                              ? window_.pos() - QPoint(guessed_.left(), guessed_.top())
                              : window_.pos();
    return Rect{corner.x(), corner.y(), size.width(), size.height()};
  }
  std::optional<Rect> last_normal() const { return last_normal_; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_) {
      switch (event->type()) {
        case QEvent::Show:
          // The platform window exists from the first show on (and again
          // after Qt made it anew).
          if (pending_) watch_handle();
          break;
        case QEvent::Move:
        case QEvent::Resize:
          if (pending_ || window_.windowState() != Qt::WindowNoState || !is_framed(window_)) break;
          if (!settling_.hasExpired()) {
            // Qt may still hand the window manager the frame's corner as
            // the inner one, which puts the title bar above that corner.
            const QMargins margins = margins_of(window_);
            const Rect frame = ask_.where(window_.size().grownBy(margins));
            if (window_.frameGeometry().top() == frame.top - margins.top() && margins.top() != 0)
              set_frame(frame, margins);
          }
          last_normal_ = to_rect(window_.frameGeometry());
          break;
        default:
          break;
      }
    } else if (watched == handle_ && event->type() == QEvent::Expose && handle_->isExposed() && pending_) {
      on_framed();
    }
    return false;
  }

 private:
  void watch_handle() {
    QWindow* handle = window_.windowHandle();
    if (handle == handle_) return;
    if (handle_) handle_->removeEventFilter(this);
    handle_ = handle;
    if (handle_) handle_->installEventFilter(this);
  }

  // The window manager has framed the window: its margins are known. The
  // frame keeps the size the guess gave it (with what the program changed
  // since), or the inner size where the ask keeps that.
  void on_framed() {
    pending_ = false;
    if (handle_) handle_->removeEventFilter(this);
    handle_ = nullptr;
    if (window_.windowState() != Qt::WindowNoState) return;
    const QWindow* handle = window_.windowHandle();
    const QMargins margins = handle != nullptr ? handle->frameMargins() : QMargins();
    const QSize size = ask_.size ? window_.size().grownBy(guessed_) : window_.size().grownBy(margins);
    set_frame(ask_.where(size), margins);
    last_normal_ = to_rect(window_.frameGeometry());
    settling_.setRemainingTime(kSettleTime);
  }

  void set_frame(const Rect& frame, const QMargins& margins) {
    const QRect inner = to_qrect(frame).marginsRemoved(margins);
    if (window_.geometry() != inner) window_.setGeometry(inner);
  }

  QWidget& window_;
  FrameAsk ask_;
  bool pending_ = false;
  // For a moment after the frame is known, a window put by its inner corner
  // where its frame's should be is put right.
  QDeadlineTimer settling_{0};
  QMargins guessed_;
  std::optional<Rect> last_normal_;
  QPointer<QWindow> handle_;
};

Rect area_of(const QScreen* screen) {
  return screen != nullptr ? to_rect(screen->availableGeometry()) : Rect{0, 0, 1024, 768};
}

}  // namespace

std::vector<Rect> screen_areas() {
  std::vector<Rect> areas;
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary != nullptr) areas.push_back(area_of(primary));
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen != primary) areas.push_back(area_of(screen));
  if (areas.empty()) areas.push_back(area_of(nullptr));
  return areas;
}

void place_frame(QWidget& window, const Rect& frame, const Rect& fallback) {
  const Rect fitted = fit_on_screens(frame, screen_areas(), fallback);
  // The size the program gives the window after this (a minimum, a size of
  // its own) is kept as it is.
  FramePlace::of(window).place({QSize(fitted.width, fitted.height), [fitted](const QSize& size) {
                                  return Rect{fitted.left, fitted.top, size.width(), size.height()};
                                }});
}

Rect frame_of(const QWidget& window) {
  if (const FramePlace* place = FramePlace::find(window))
    if (const std::optional<Rect> asked = place->asked()) return *asked;
  return to_rect(window.frameGeometry());
}

Rect normal_frame_of(const QWidget& window) {
  if (window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
    if (const FramePlace* place = FramePlace::find(window))
      if (const std::optional<Rect> normal = place->last_normal()) return *normal;
  return frame_of(window);
}

void centre_frame(QWidget& window, const QWidget* owner, bool on_screen) {
  const QWidget* owner_window = owner != nullptr ? owner->window() : nullptr;
  Rect around;
  if (owner_window != nullptr && !on_screen) {
    around = frame_of(*owner_window);
  } else {
    const QScreen* screen = owner_window != nullptr ? owner_window->screen() : QGuiApplication::primaryScreen();
    around = area_of(screen);
  }
  FramePlace::of(window).place({std::nullopt, [around](const QSize& size) {
                                  return fit_on_screens(centred_on(around, size.width(), size.height()),
                                                        screen_areas(), {});
                                }});
}

}  // namespace zep::form

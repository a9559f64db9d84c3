// The scheduler's own top-level windows, one class each: About (cZEPAbout),
// the disconnection notice (cZEPDisconnect), the exit message
// (cZEPExitMessage) and a notice window (cZEPNotice0 .. cZEPNotice3). The
// objectName of each is its window class; buttons are "button1" and
// "button2".
//
// A window only draws and reports: its texts and geometry come from the
// caller (WindowScreens, which reads them through window_layout.h), and its
// buttons and close call the caller's functions, which decide what is posted
// to the main window. The focus message (1327 in the window's class) is a
// queued call that puts the focus on the button of that id.
//
// Window thread only.
#pragma once

#include <QIcon>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "zep/hestor/window_layout.h"

namespace zep::hestor {

// The focus message: puts the focus on the child button whose id is wParam.
inline constexpr uint32_t kUmSetControlFocus = 1327;

// What every window here shares: geometry from a Box, the queued focus
// message, the default GUI font and being brought to the front.
class SchedulerWindow : public QWidget {
 public:
  SchedulerWindow(const char* window_class, Qt::WindowFlags flags);
  void place(const Box& box);
  void bring_to_front();
  // The focus message for button `id` (1 or 2).
  void post_focus(int32_t id);
  QPushButton* button(int32_t id) const;

 protected:
  QPushButton* add_button(int32_t id, const std::string& label, const Box& box);
};

class AboutWindow : public SchedulerWindow {
 public:
  struct Texts {
    std::string title, name, version, copyright, button;
  };
  AboutWindow(const Texts& texts, const Units& units, std::function<void()> on_close);
  const Texts& texts() const { return texts_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  Texts texts_;
  Units units_;
  std::function<void()> on_close_;
};

class DisconnectWindow : public SchedulerWindow {
 public:
  struct Texts {
    std::string title, subject, message, pop_title, button;
  };
  // `on_close` names the window, so a late close of a window already
  // replaced is told apart.
  DisconnectWindow(const Units& units, std::function<void(const DisconnectWindow*)> on_close);
  // Takes new texts and lays the window out again; the button is made once.
  void set_texts(const Texts& texts, const Units& units);
  // What the window draws.
  std::string text() const { return DisconnectText(texts_.subject, texts_.message, texts_.pop_title); }
  const Texts& texts() const { return texts_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  Texts texts_;
  Units units_;
  std::function<void(const DisconnectWindow*)> on_close_;
};

class ExitMessageWindow : public SchedulerWindow {
 public:
  ExitMessageWindow(const std::string& title, const std::string& message, const Units& units);
  const std::string& message() const { return message_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string message_;
  Units units_;
};

class NoticeWindow : public SchedulerWindow {
 public:
  struct Actions {
    std::function<void(int32_t button)> on_button;  // then a close is posted
    std::function<void(const NoticeWindow*)> on_close;  // names the window
  };
  // Message mode (mode 1) with buttons; any other mode an icon window.
  NoticeWindow(int32_t kind, int32_t mode, const NoticeTexts& texts, bool button1_usable, const Units& units,
               Actions actions);
  int32_t kind() const { return kind_; }
  int32_t mode() const { return mode_; }
  const NoticeTexts& texts() const { return texts_; }
  // Mode 2: shown topmost and hidden after the icon time; restarted on each show.
  void start_hide_timer();
  bool hide_timer_active() const { return hide_timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  int32_t kind_;
  int32_t mode_;
  NoticeTexts texts_;
  Units units_;
  QIcon icon_;
  QTimer hide_timer_;
  Actions actions_;
};

// The primary screen's units (a from its logical DPI) and size, at this layout.
Units ScreenUnits();
QSize ScreenSize();
// True on a desktop, where windows stack and a tray can show the icon.
// Without a display Hestor runs on Qt's offscreen platform, which has
// neither: its windows are not raised there and its tray icon is not shown.
bool OnDesktop();

// "cZEPNotice<kind>".
std::string NoticeWindowClass(int32_t kind);

}  // namespace zep::hestor

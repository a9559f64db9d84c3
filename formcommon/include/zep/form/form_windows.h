// The Qt side of zep::windows for the form programs: a top-level form is
// listed as a window of the shared class "ZepForm" with its caption, so that
// another program (or a second start of the same one) finds it by class and
// caption and posts it keys (WM_KEYDOWN, wParam the virtual key), which the
// form receives as its keyPosted signal on the UI thread.
//
// A second start of a program brings the first copy's window forward with a
// posted restore-and-raise (WM_SYSCOMMAND with SC_RESTORE): the form window
// that receives it restores its widget when minimised, raises and activates
// it. The post is the only way in, since one process cannot show another's
// Qt widgets.
//
// One FormWindowHub per UI thread owns the thread's message queue and the
// socket notifier that dispatches its messages inside Qt's event loop.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zep/messages.h"
#include "zep/single_instance.h"
#include "zep/windows.h"

class QSocketNotifier;
class QWidget;

namespace zep::form {

inline constexpr const char* kFormWindowClass = "ZepForm";
inline constexpr uint32_t kVirtualKeyF9 = 0x78;
inline constexpr uint32_t kVirtualKeyF10 = 0x79;
inline constexpr uint32_t kWmSysCommand = 0x0112;
inline constexpr uint64_t kScRestore = 0xF120;
inline constexpr uint64_t kScMinimize = 0xF020;
inline constexpr uint64_t kScMaximize = 0xF030;
inline constexpr uint64_t kScClose = 0xF060;

// The title bar's text of a window that names a program and its open
// document: "program - document", or the program alone without one; blanks
// at either end of both are left out. The listed window's caption, by which
// other programs find it, stays as the program builds it.
std::string shown_title(std::string_view program, std::string_view document);

// Restores the window when minimised, raises and activates it: what a
// posted restore-and-raise does to a form window's widget.
void ForceForegroundWindow(QWidget* window);

// A form's listed window. Emits keyPosted for each WM_KEYDOWN and
// messagePosted for any other message; a restore-and-raise is carried out
// on the parent widget (when the parent is one) and not emitted.
class FormWindow : public QObject {
  Q_OBJECT
 public:
  // Null when the thread has no FormWindowHub.
  static std::unique_ptr<FormWindow> create(const std::string& caption, QObject* parent = nullptr);
  FormWindow() = default;  // use create()
  windows::WindowId id() const;
  void set_caption(const std::string& caption);
  // A property of the listed window, as other processes see it (the settings
  // dialog is found by one). False when it could not be set.
  bool set_property(const std::string& name, int64_t value);

 signals:
  void keyPosted(uint32_t virtual_key, int64_t lparam);
  void messagePosted(uint32_t message, uint64_t wparam, int64_t lparam);

 private:
  std::unique_ptr<windows::Window> window_;
};

class FormWindowHub : public QObject {
  Q_OBJECT
 public:
  FormWindowHub();
  ~FormWindowHub() override;
  bool valid() const;

 private:
  void pump();
  std::unique_ptr<messages::ThreadQueue> queue_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// The single-instance check of a form program: true when this is the first
// copy (the lock is held until `lock` goes). A second copy finds the first
// copy's form by class and caption, posts it `hand_over_key` (when not 0)
// and answers false: the caller ends.
struct InstanceLock {
  explicit InstanceLock(const std::string& name) : instance(name) {}
  instance::SingleInstance instance;
};
bool CheckPrevInstance(const std::string& program_name, const std::string& caption,
                       uint32_t hand_over_key, std::unique_ptr<InstanceLock>& lock);

// The second copy's hand-over of SignalPrevInstance: finds the form window of
// that caption and posts it the restore-and-raise. True when one was found
// (the caller then ends); false when none is listed or the post failed.
bool RaisePrevInstance(const std::string& caption);

}  // namespace zep::form

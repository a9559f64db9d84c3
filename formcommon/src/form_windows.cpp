// Form windows and the key hand-over between form programs (see
// form_windows.h).
#include "zep/form/form_windows.h"

#include <QSocketNotifier>
#include <QWidget>

namespace zep::form {

namespace {

// Strips blanks only, not tabs or line breaks. Text of nothing but blanks returns early, as there
// is no first character to cut from. The result is a view into the caller's text and must not
// outlive it.
std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// The dash appears only between two non-blank parts: "A" and " B " give "A - B", while a blank
// part leaves the other alone.
std::string shown_title(std::string_view program, std::string_view document) {
  std::string title(trimmed(program));
  const std::string_view name = trimmed(document);
  if (!name.empty()) title += (title.empty() ? "" : " - ") + std::string(name);
  return title;
}

void ForceForegroundWindow(QWidget* window) {
  if (window == nullptr) return;
  // Only a minimized window is restored, because showNormal would also undo a maximized one.
  if (window->isMinimized()) window->showNormal();
  window->raise();
  window->activateWindow();
}

// The parent is also the widget that a restore request brings to the front. Since the returned
// pointer owns the form too, it must be released before the parent is destroyed, or the parent
// would delete its child as well.
std::unique_ptr<FormWindow> FormWindow::create(const std::string& caption, QObject* parent) {
  auto form = std::make_unique<FormWindow>();
  form->setParent(parent);
  FormWindow* self = form.get();
  form->window_ = windows::Window::create(kFormWindowClass, caption,
                                          [self](const windows::Message& msg) -> int64_t {
                                            if (msg.id == messages::kWmKeyDown)
                                              emit self->keyPosted(
                                                  static_cast<uint32_t>(msg.wparam), msg.lparam);
                                            else if (msg.id == kWmSysCommand &&
                                                     msg.wparam == kScRestore)
                                              ForceForegroundWindow(qobject_cast<QWidget*>(self->parent()));
                                            else
                                              emit self->messagePosted(msg.id, msg.wparam,
                                                                       msg.lparam);
                                            return 0;
                                          });
  if (!form->window_) return nullptr;
  return form;
}

windows::WindowId FormWindow::id() const { return window_ ? window_->id() : 0; }

void FormWindow::set_caption(const std::string& caption) {
  if (window_) window_->set_caption(caption);
}

bool FormWindow::set_property(const std::string& name, int64_t value) {
  return window_ && window_->set_property(name, value);
}

FormWindowHub::FormWindowHub() : queue_(std::make_unique<messages::ThreadQueue>()) {
  if (!queue_->valid()) return;
  // Messages are dispatched from Qt's event loop when the queue's descriptor becomes readable, so
  // none arrive through here while that loop is not running.
  notifier_ = std::make_unique<QSocketNotifier>(queue_->fd(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { pump(); });
}

FormWindowHub::~FormWindowHub() = default;

bool FormWindowHub::valid() const { return queue_->valid(); }

void FormWindowHub::pump() { windows::dispatch_pending(*queue_); }

// On true the caller holds the lock in the output parameter; on false it is reset to null. A key
// of 0 means nothing is handed over, and a missing window of the first program does not change the
// result.
bool CheckPrevInstance(const std::string& program_name, const std::string& caption,
                       uint32_t hand_over_key, std::unique_ptr<InstanceLock>& lock) {
  lock = std::make_unique<InstanceLock>(program_name);
  if (lock->instance.first()) return true;
  if (hand_over_key != 0)
    if (const auto first = windows::find_window(kFormWindowClass, caption))
      windows::post_key(*first, hand_over_key);
  lock.reset();
  return false;
}

// Posts the restore command that the handler in FormWindow::create answers by raising its parent.
// True means the message was posted, not that the window has come forward.
bool RaisePrevInstance(const std::string& caption) {
  const auto first = windows::find_window(kFormWindowClass, caption);
  return first && windows::post(*first, kWmSysCommand, kScRestore, 0).ok();
}

}  // namespace zep::form

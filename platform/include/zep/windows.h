// Windows and window messages: the scheduler's hidden window that takes every
// command, the form programs' main windows that take key presses from each
// other, the device manager's and the settings dialog's single-instance
// property, and the command service's look-up of the scheduler.
//
// A window here is an id with a class name, a caption, properties (name ->
// integer) and a handler. It belongs to the thread that made it, which must own
// a ThreadQueue: the window's messages arrive in that queue, and the thread
// hands them to the handler with dispatch() (its loop, run_message_loop, or
// dispatch_pending from a Qt socket notifier on ThreadQueue::fd()).
//
// Every window is listed in the namespace folder ("window.<id>", written
// atomically), so find_window works across processes; an entry whose owner
// thread has died is ignored and removed by the next look-up. Messages to a
// window of another process travel over its owner queue's socket, where the
// receiver checks the sender's uid (see zep/messages.h).
//
// Names compare as the system compares them: class and property names without
// regard to ASCII case, captions exactly. Window ids are 32-bit, non-zero and
// unique among the live windows of a namespace.
//
// Records in lParam: post_pointer() carries a pointer for a window of this
// process (the scheduler posts heap copies of notice records to its own
// window; the receiver frees them). Such a post to another process's window is
// refused and nothing is sent.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zep/api.h"
#include "zep/messages.h"

namespace zep::windows {

using messages::Message;
using messages::PostResult;
using messages::PostStatus;
using messages::ThreadId;
using messages::WindowId;

// The handler's result is what a synchronous send returns.
using WindowHandler = std::function<int64_t(const Message& msg)>;

// A window, listed while this object lives.
class ZEP_API Window {
 public:
  // Makes a window of the calling thread. Null when the thread has no
  // ThreadQueue, the handler is empty or the namespace folder cannot be used.
  static std::unique_ptr<Window> create(std::string_view class_name, std::string_view caption,
                                        WindowHandler handler);
  // Takes the window out of the list without calling the handler (use
  // destroy() for WM_DESTROY).
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowId id() const { return id_; }
  const std::string& class_name() const;
  std::string caption() const;

  bool set_caption(std::string_view caption);
  // Properties, as other processes see them (names up to 255 bytes).
  bool set_property(std::string_view name, int64_t value);
  bool remove_property(std::string_view name);
  std::optional<int64_t> property(std::string_view name) const;

  // Window timers: WM_TIMER with wParam = timer_id to this window's handler
  // every `period_ms` until killed. Timer ids are the window's own (the
  // scheduler uses its command ids); setting a running id restarts it.
  bool set_timer(uint32_t timer_id, uint32_t period_ms);
  bool kill_timer(uint32_t timer_id);

  // Sends WM_DESTROY to the handler on the calling thread, then takes the
  // window out of the list and stops its timers. Messages still queued for it
  // are dropped when they are dispatched.
  void destroy();

  struct Record;
  // Only create() can make the key.
  class Key {
    friend class Window;
    Key() = default;
  };
  Window(Key, std::shared_ptr<Record> record);

 private:
  void unlist();
  std::shared_ptr<Record> record_;
  WindowId id_ = 0;
};

// What the list says about a window.
struct WindowInfo {
  WindowId id = 0;
  std::string class_name;
  std::string caption;
  std::map<std::string, int64_t> properties;  // names as set
  int32_t pid = 0;
  ThreadId thread = 0;
};

// The live windows of the namespace, the most recently made first (the order
// in which the system meets top-level windows).
ZEP_API std::vector<WindowInfo> list_windows();
ZEP_API std::optional<WindowInfo> window_info(WindowId window);
ZEP_API bool is_window(WindowId window);
// A property of any window, as listed.
ZEP_API std::optional<int64_t> get_property(WindowId window, std::string_view name);

// The first window with this class and caption; an empty class or caption
// matches any.
ZEP_API std::optional<WindowId> find_window(std::string_view class_name, std::string_view caption);
// The first window that carries a property of this name.
ZEP_API std::optional<WindowId> find_window_with_property(std::string_view name);

// Posts (does not wait). PostStatus::kNoSuchQueue: no such window, or its
// thread is gone.
ZEP_API PostResult post(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam);
ZEP_API PostResult post_pointer(WindowId window, uint32_t message, uint64_t wparam,
                                const void* pointer);
// WM_COMMAND with the command id in the low 16 bits of wParam.
ZEP_API PostResult post_command(WindowId window, uint16_t command, int64_t lparam);
// WM_KEYDOWN with the virtual key in wParam and lParam 1, as the form programs
// hand keys to each other.
ZEP_API PostResult post_key(WindowId window, uint32_t virtual_key);

// The command id of a WM_COMMAND: the low 16 bits of wParam.
inline uint16_t command_id(const Message& msg) { return static_cast<uint16_t>(msg.wparam & 0xFFFFu); }

enum class SendStatus : int32_t {
  kHandled = 0,
  kNoSuchWindow = -1,            // no such window, or it went before its handler ran
  kTimedOut = -2,                // the owner thread did not take it in time
  kPointerAcrossProcesses = -3,  // refused: nothing sent
  kFailed = -4,
};

struct SendResult {
  SendStatus status = SendStatus::kFailed;
  int64_t value = 0;  // the handler's result when handled
  bool ok() const { return status == SendStatus::kHandled; }
};

inline constexpr uint32_t kSendWaitForever = 0xFFFFFFFFu;

// Sends a message and waits up to `timeout_ms` for the handler's result. On
// the window's own thread the handler is called directly; another thread of
// this process, or another process, has it run on the owner thread, which
// handles sends inside get/peek/wait before its posted messages. A send to a
// thread of this process that is itself waiting on a send to the caller's
// thread times out rather than deadlocks; keep such timeouts short.
ZEP_API SendResult send(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam,
                        uint32_t timeout_ms);
ZEP_API SendResult send_pointer(WindowId window, uint32_t message, uint64_t wparam,
                                const void* pointer, uint32_t timeout_ms);

// Hands a window message to its window's handler and returns the result (0
// when the window is gone). Call it on the window's thread.
ZEP_API int64_t dispatch(const Message& msg);

// What a loop does with thread messages (window 0) it takes; may be empty.
using ThreadMessageHandler = std::function<void(const Message& msg)>;
// Sees every message first; true when it consumed it (a dialog's key handling).
using PreDispatch = std::function<bool(const Message& msg)>;

// The message loop of a program without Qt: takes messages until the quit
// message, hands window messages to dispatch() and thread messages to
// `on_thread_message`. Returns the quit message's exit code.
ZEP_API int run_message_loop(messages::ThreadQueue& queue,
                             const ThreadMessageHandler& on_thread_message = {},
                             const PreDispatch& pre_dispatch = {});

// For a Qt program: call from the socket notifier of ThreadQueue::fd(). Handles
// every message waiting now without blocking. False when the quit message was
// among them (the exit code is its wParam, passed to `on_quit`).
ZEP_API bool dispatch_pending(messages::ThreadQueue& queue,
                              const ThreadMessageHandler& on_thread_message = {},
                              const std::function<void(int exit_code)>& on_quit = {});

}  // namespace zep::windows

// Windows: the process's window table, the window list in the namespace folder
// that find_window reads across processes, and window messages (post, send,
// dispatch, loops) over the owner threads' queues.
//
// Owns: the table (window id -> Record) of this process's windows and their
// list files "window.<id>". Callers: the scheduler (hidden command window and
// its timers), the form programs (key hand-over, single instance), the device
// manager and settings dialog (instance property), the command service (posts
// to the scheduler).
//
// A list file, written whole by atomic replacement (a new file renamed over
// the name, so a link put in its place is replaced, never written through),
// reads:
//   zep-window 1
//   id=<decimal>      pid=<owner pid>   tid=<owner thread>   start=<thread start time>
//   created=<ns since epoch>  class=<text>  caption=<text>
//   prop=<name>\t<value>      (one line per property)
// one key per line, texts with "\", newline, CR and tab escaped. A file whose
// owner thread is no longer the one that started at `start` is stale.
//
// List files are read without following links or waiting on a FIFO, and only
// when they are regular files of ours or of the namespace group.
//
// Invariants: a window is in the table before its list file exists and leaves
// the table before the file goes, so whatever finds the file can reach it or
// sees it gone; handlers run with no lock of this file held.
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "ipc_internal.h"
#include "message_core.h"
#include "zep/kernel_objects.h"
#include "zep/text.h"
#include "zep/windows.h"

namespace zep::windows {

using messages::ThreadQueue;
namespace detail = messages::detail;

namespace {

// Must match a file's first line exactly; parse_list_file() rejects a file that starts with
// anything else, so a changed format needs a changed header.
constexpr std::string_view kListHeader = "zep-window 1";
// In bytes, checked by set_property() before the name is stored; escaping may make the name longer
// in the file.
constexpr std::size_t kMaxPropertyName = 255;
// Bounds the search for a free id in Window::create(), so a crowded or unwritable folder ends in a
// failure and not in an endless loop.
constexpr int kIdAttempts = 64;

// Keeps a text on one line and free of raw tabs, because the list file ends a field at a newline
// and a property name at a tab. A caption of "a", newline, "b" is written as a\nb. "=" needs no
// escape, since the reader splits a line at its first "=" only.
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

// Undoes escape() in one pass from left to right, so an escaped backslash followed by "n" comes
// back as those two characters and not as a newline. A lone backslash at the end is kept, and an
// unknown escape such as \x yields the character after the backslash.
std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
  }
  return out;
}

// Succeeds only when the whole text is one number: "12" passes, while "12x", " 12" and an empty
// text fail. After a failure like "12x", out already holds 12.
template <class T>
bool parse_number(std::string_view text, T& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

// Eight lower-case digits with leading zeros, so one id has exactly one file name: 0x1A2B gives
// "00001a2b". A 32-bit id needs at most 8 digits and the closing zero, which fit the buffer.
std::string list_file_name(WindowId id) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", id);
  return ipc_file_name("window.", hex);
}

// Creation times of windows from different processes are compared with each other in
// list_windows(), so they come from the system-wide clock. 2 s and 5 ns give 2000000005.
uint64_t realtime_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// One parsed list file.
struct Listed {
  // What callers of the list get to see; the two times beside it serve the liveness check and the
  // sorting and are dropped afterwards.
  WindowInfo info;
  uint64_t start_time = 0;
  uint64_t created = 0;
};

// Reads the text line by line. The header must come first; after it the keys may stand in any
// order, and unknown keys or lines without "=" are skipped. The result is complete enough to reach
// the window, or there is none.
std::optional<Listed> parse_list_file(const std::string& text) {
  Listed out;
  std::size_t pos = 0;
  bool header = false;
  bool have_id = false;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // A last line without a newline still counts; pos then moves past the end and the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (!header) {
      if (line != kListHeader) return std::nullopt;
      header = true;
      continue;
    }
    // Only the first "=" separates, so "caption=a=b" gives the caption "a=b".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    if (key == "id") {
      have_id = parse_number(value, out.info.id);
    } else if (key == "pid") {
      parse_number(value, out.info.pid);
    } else if (key == "tid") {
      parse_number(value, out.info.thread);
    } else if (key == "start") {
      parse_number(value, out.start_time);
    } else if (key == "created") {
      parse_number(value, out.created);
    } else if (key == "class") {
      out.info.class_name = unescape(value);
    } else if (key == "caption") {
      out.info.caption = unescape(value);
    } else if (key == "prop") {
      // escape() leaves no raw tab in the name, so the last tab is the one before the number. A
      // property whose number does not parse is left out, and the rest of the file still counts.
      const std::size_t tab = value.rfind('\t');
      int64_t number = 0;
      if (tab != std::string_view::npos && parse_number(value.substr(tab + 1), number))
        out.info.properties[unescape(value.substr(0, tab))] = number;
    }
  }
  // An id file that create() has only reserved is still empty and fails here for want of a header,
  // so a window stays out of the list until its first publish().
  if (!header || !have_id || out.info.id == 0 || out.info.pid <= 0 || out.info.thread == 0)
    return std::nullopt;
  return out;
}

// Asked anew by each caller; an empty result makes creation fail and the lookups find nothing.
std::optional<IpcNamespace> current_namespace() {
  IpcNamespace ns;
  if (ipc_namespace(ns) != IpcError::kNone) return std::nullopt;
  return ns;
}

// Reads one list file; a stale one (owner thread gone) is removed.
std::optional<Listed> read_listed_file(const IpcNamespace& ns, const std::string& file) {
  std::optional<std::string> text = ipc_detail::read_namespace_file(ns, file);
  if (!text) return std::nullopt;
  std::optional<Listed> listed = parse_list_file(*text);
  // The file is left in place here: it may be an id that another thread or process has just
  // reserved, and removing it would free that id for a second window.
  if (!listed) return std::nullopt;  // being written, or not a list file
  // Thread ids are reused, so the id alone proves nothing; the start time tells the thread that
  // made the window from a later one with the same number.
  if (!ipc_detail::thread_is_alive(listed->info.pid, static_cast<pid_t>(listed->info.thread),
                                   listed->start_time)) {
    ::unlink((ns.folder / file).c_str());
    return std::nullopt;
  }
  return listed;
}

std::optional<WindowInfo> read_listed(const IpcNamespace& ns, const std::string& file) {
  std::optional<Listed> listed = read_listed_file(ns, file);
  if (!listed) return std::nullopt;
  return std::move(listed->info);
}

}  // namespace

// ---------------------------------------------------------------------------
// The process's windows.

struct Window::Record {
  // Stays 0 until create() has reserved a list file; the search loop there uses this as its "not
  // found yet" state.
  WindowId id = 0;
  // Set before the record is shared and not changed afterwards, which is why class_name() may
  // return a reference without a lock.
  std::string class_name;
  ThreadId owner_tid = 0;
  uint64_t owner_start = 0;
  uint64_t created = 0;
  // Weak, so a window does not keep the queue of an ended thread alive. Each use must lock() it
  // and cope with an empty result.
  std::weak_ptr<detail::QueueCore> owner;
  IpcNamespace ns;        // where the list file lives
  std::string list_file;  // its name in ns.folder
  WindowHandler handler;

  // Guarded by the table's lock.
  std::string caption;
  // Names keep the spelling of their first use; lookups go through find_property(), which ignores
  // ASCII case.
  std::map<std::string, int64_t> properties;
  // Turns false once, in unlist(), and never back. publish() checks it under the table's lock, so
  // no list file is written for a window that has gone.
  bool listed = true;

  // Serialises rewrites of the list file, so that the last change wins.
  std::mutex publish_mu;
};

namespace {

// Holds shared pointers, so a record taken from the table stays valid for its user even when the
// window is unlisted meanwhile.
struct WindowTable {
  std::mutex mu;
  std::unordered_map<WindowId, std::shared_ptr<Window::Record>> windows;
};

WindowTable& window_table() {
  static WindowTable table;
  return table;
}

// Returns nullptr for an id that is not a window of this process. The lock is released on return,
// so the caller may run the handler or take the lock again.
std::shared_ptr<Window::Record> find_record(WindowId id) {
  WindowTable& table = window_table();
  std::lock_guard lock(table.mu);
  auto it = table.windows.find(id);
  return it == table.windows.end() ? nullptr : it->second;
}

// Scans all entries because the map is ordered by exact spelling, and find() would miss "zoom"
// stored as "Zoom". The caller must hold the table's lock.
std::map<std::string, int64_t>::iterator find_property(std::map<std::string, int64_t>& props,
                                                       std::string_view name) {
  for (auto it = props.begin(); it != props.end(); ++it)
    if (text::equals_ignore_case(it->first, name)) return it;
  return props.end();
}

// Writes the record's list file from its current state.
bool publish(Window::Record& record) {
  // Taken before the table's lock and held until the file is replaced. Without it, a thread with
  // an older text could write after one with a newer text. Code that needs both locks must keep
  // this order.
  std::lock_guard publish_lock(record.publish_mu);
  std::string text;
  {
    // The table's lock covers only the building of the text; the file is written after its
    // release, so slow disk access does not hold up message lookups.
    WindowTable& table = window_table();
    std::lock_guard lock(table.mu);
    if (!record.listed) return false;
    text += kListHeader;
    text += "\nid=" + std::to_string(record.id);
    text += "\npid=" + std::to_string(::getpid());
    text += "\ntid=" + std::to_string(record.owner_tid);
    text += "\nstart=" + std::to_string(record.owner_start);
    text += "\ncreated=" + std::to_string(record.created);
    text += "\nclass=" + escape(record.class_name);
    text += "\ncaption=" + escape(record.caption);
    for (const auto& [name, value] : record.properties)
      text += "\nprop=" + escape(name) + "\t" + std::to_string(value);
    text += "\n";
  }
  return ipc_detail::replace_namespace_file(record.ns, record.list_file, text);
}

// Stamps the sender's process, user and time, so each message made here carries them, whether it
// stays in this process or leaves it.
Message make_message(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam, bool pointer) {
  Message msg;
  msg.window = window;
  msg.id = message;
  msg.wparam = wparam;
  msg.lparam = lparam;
  msg.lparam_is_pointer = pointer;
  msg.sender_pid = detail::own_pid();
  msg.sender_uid = detail::own_uid();
  msg.time_ms = detail::monotonic_ms();
  return msg;
}

// A window of this process gets the message straight into its owner's queue. For others the list
// file names the owner thread, and the message is delivered to that thread.
PostResult post_message(const Message& msg) {
  if (std::shared_ptr<Window::Record> record = find_record(msg.window)) {
    std::shared_ptr<detail::QueueCore> core = record->owner.lock();
    // The record is still there but its thread's queue has ended, so nobody would ever take the
    // message out.
    if (!core) return {PostStatus::kNoSuchQueue, ESRCH};
    const PostStatus status = core->push_posted(msg);
    // A full queue gives EAGAIN, as a later try may succeed; the other failures give ESRCH.
    return {status, status == PostStatus::kPosted ? 0 : (status == PostStatus::kQueueFull ? EAGAIN : ESRCH)};
  }
  std::optional<WindowInfo> info = window_info(msg.window);
  if (!info) return {PostStatus::kNoSuchQueue, ESRCH};
  // An address has a meaning only inside the process that made it, so such a message is refused
  // before anything is delivered.
  if (info->pid != static_cast<int32_t>(::getpid()) && msg.lparam_is_pointer)
    return {PostStatus::kPointerAcrossProcesses, EINVAL};
  return detail::deliver(info->thread, msg);
}

// Waits for the handler's result, unlike post_message(). There are three ways: a direct call on
// the owner thread, a queue entry with a reply object for another thread of this process, and a
// remote send for another process.
SendResult send_message(const Message& msg, uint32_t timeout_ms) {
  if (std::shared_ptr<Window::Record> record = find_record(msg.window)) {
    // Queueing here would make the thread wait for itself, since only this thread empties the
    // queue.
    if (record->owner_tid == messages::current_thread_id()) {
      // Same thread: the handler runs now, as a direct call.
      WindowHandler handler = record->handler;
      return {SendStatus::kHandled, handler(msg)};
    }
    std::shared_ptr<detail::QueueCore> core = record->owner.lock();
    if (!core) return {SendStatus::kNoSuchWindow, 0};
    // Shared between this caller and the queue entry, so after a time-out the owner thread can
    // still answer into valid memory. A time-out therefore does not mean that the handler will not
    // run.
    auto reply = std::make_shared<detail::LocalReply>();
    if (core->push_sent(detail::Entry{msg, reply}) != PostStatus::kPosted)
      return {SendStatus::kNoSuchWindow, 0};
    bool handled = false;
    int64_t value = 0;
    if (!reply->wait_for(timeout_ms, handled, value)) return {SendStatus::kTimedOut, 0};
    // An unhandled reply means that the window was gone when its thread reached the message, as
    // handle_sent_message() reports it.
    return handled ? SendResult{SendStatus::kHandled, value} : SendResult{SendStatus::kNoSuchWindow, 0};
  }
  std::optional<WindowInfo> info = window_info(msg.window);
  if (!info) return {SendStatus::kNoSuchWindow, 0};
  if (msg.lparam_is_pointer) return {SendStatus::kPointerAcrossProcesses, 0};
  int64_t value = 0;
  // "Not handled" and "no such queue" both look like a missing window to the caller; a failed
  // transfer leaves the switch and becomes kFailed.
  switch (detail::send_remote(info->thread, msg, timeout_ms, value)) {
    case detail::RemoteSendStatus::kHandled: return {SendStatus::kHandled, value};
    case detail::RemoteSendStatus::kNotHandled:
    case detail::RemoteSendStatus::kNoSuchQueue: return {SendStatus::kNoSuchWindow, 0};
    case detail::RemoteSendStatus::kTimedOut: return {SendStatus::kTimedOut, 0};
    case detail::RemoteSendStatus::kFailed: break;
  }
  return {SendStatus::kFailed, 0};
}

}  // namespace

}  // namespace zep::windows

// ---------------------------------------------------------------------------
// Hooks the queues call.

namespace zep::messages::detail {

// Runs the handler for a message sent from elsewhere. The handled flag is needed because 0 is also
// a valid result of a handler.
int64_t handle_sent_message(const Message& msg, bool& handled) {
  std::shared_ptr<windows::Window::Record> record = windows::find_record(msg.window);
  if (!record) {
    handled = false;
    return 0;
  }
  handled = true;
  windows::WindowHandler handler = record->handler;
  return handler(msg);
}

// False for an unknown window as well as for one that belongs to another thread.
bool window_owned_by(WindowId window, ThreadId tid) {
  std::shared_ptr<windows::Window::Record> record = windows::find_record(window);
  return record && record->owner_tid == tid;
}

}  // namespace zep::messages::detail

namespace zep::windows {

// ---------------------------------------------------------------------------
// Window.

std::unique_ptr<Window> Window::create(std::string_view class_name, std::string_view caption,
                                       WindowHandler handler) {
  // The window belongs to the calling thread, which must already have a valid queue; that queue
  // will receive its messages and timers.
  ThreadQueue* queue = ThreadQueue::current();
  if (queue == nullptr || !queue->valid() || !handler) return nullptr;
  std::optional<IpcNamespace> ns = current_namespace();
  if (!ns) return nullptr;

  auto record = std::make_shared<Record>();
  record->class_name = std::string(class_name);
  record->caption = std::string(caption);
  record->handler = std::move(handler);
  record->owner = queue->core();
  record->owner_tid = queue->thread_id();
  record->ns = *ns;
  record->owner_start = ipc_detail::thread_start_time(::getpid(), static_cast<pid_t>(record->owner_tid));
  record->created = realtime_ns();

  // Reserve an id: its list file is made exclusively, so no two live windows
  // of the namespace share one. A stale file of a dead owner is cleared and
  // the id tried again later.
  for (int attempt = 0; attempt < kIdAttempts && record->id == 0; ++attempt) {
    WindowId candidate = 0;
    if (::getrandom(&candidate, sizeof candidate, 0) != sizeof candidate) return nullptr;
    candidate &= 0x7FFFFFFFu;  // positive as a 32-bit signed handle, too
    // 0 stands for "no window" throughout, so it is never given out; drawing it uses up one
    // attempt.
    if (candidate == 0) continue;
    const std::string file = list_file_name(candidate);
    ipc_detail::OpenedFile opened = ipc_detail::open_namespace_file(*ns, file, true);
    // Only the existence of the file matters here, as it holds the id; publish() later replaces it
    // by name.
    if (opened.fd >= 0) ::close(opened.fd);
    if (opened.fd >= 0 && opened.created) {
      record->id = candidate;
      record->list_file = file;
    } else if (opened.fd >= 0) {
      read_listed(*ns, file);  // removes it when stale
    }
  }
  // Every attempt met 0, a taken id or a file that could not be opened. Nothing has been entered
  // in the table yet, so there is nothing to undo.
  if (record->id == 0) return nullptr;
  {
    WindowTable& table = window_table();
    std::lock_guard lock(table.mu);
    table.windows[record->id] = record;
  }
  // Without a readable list file other processes could not find the window, so creation is undone:
  // first the table entry, then the reserved file.
  if (!publish(*record)) {
    WindowTable& table = window_table();
    {
      std::lock_guard lock(table.mu);
      table.windows.erase(record->id);
    }
    ::unlink((record->ns.folder / record->list_file).c_str());
    return nullptr;
  }
  return std::make_unique<Window>(Key{}, std::move(record));
}

// id_ is read through record_, because the parameter has been moved from by then; record_ must
// stay declared before id_ in the class.
Window::Window(Key, std::shared_ptr<Record> record) : record_(std::move(record)), id_(record_->id) {}

Window::~Window() { unlist(); }

// Takes the window out of the table, then removes its file, then its timers. The two locks are
// taken one after the other and not nested, which keeps clear of the opposite order in publish().
void Window::unlist() {
  {
    WindowTable& table = window_table();
    std::lock_guard lock(table.mu);
    // Makes a second call harmless, as when the destructor runs after destroy().
    if (!record_->listed) return;
    record_->listed = false;
    table.windows.erase(record_->id);
  }
  {
    // Wait for a rewrite in progress, which would otherwise put the file back.
    std::lock_guard publish_lock(record_->publish_mu);
    ::unlink((record_->ns.folder / record_->list_file).c_str());
  }
  // The queue may have ended before the window; its timers need no removal then.
  if (std::shared_ptr<detail::QueueCore> core = record_->owner.lock()) core->kill_window_timers(id_);
}

const std::string& Window::class_name() const { return record_->class_name; }

std::string Window::caption() const {
  std::lock_guard lock(window_table().mu);
  return record_->caption;
}

// The new caption holds in this process even when the result is false; false says that the list
// file was not rewritten.
bool Window::set_caption(std::string_view caption) {
  {
    std::lock_guard lock(window_table().mu);
    record_->caption = std::string(caption);
  }
  return publish(*record_);
}

bool Window::set_property(std::string_view name, int64_t value) {
  // Names of 1 to 255 bytes are accepted; a refused one changes neither the record nor the file.
  if (name.empty() || name.size() > kMaxPropertyName) return false;
  {
    std::lock_guard lock(window_table().mu);
    // Setting "ZOOM" after "Zoom" changes the value under the old spelling, so two names that
    // differ only in case never stand side by side.
    auto it = find_property(record_->properties, name);
    if (it != record_->properties.end())
      it->second = value;
    else
      record_->properties[std::string(name)] = value;
  }
  return publish(*record_);
}

bool Window::remove_property(std::string_view name) {
  {
    std::lock_guard lock(window_table().mu);
    auto it = find_property(record_->properties, name);
    // Nothing changed, so the list file is not rewritten.
    if (it == record_->properties.end()) return false;
    record_->properties.erase(it);
  }
  return publish(*record_);
}

std::optional<int64_t> Window::property(std::string_view name) const {
  std::lock_guard lock(window_table().mu);
  auto it = find_property(record_->properties, name);
  if (it == record_->properties.end()) return std::nullopt;
  return it->second;
}

// The timer lives in the owner thread's queue under the window's id and timer_id, so it cannot be
// set once that queue has ended or the window is unlisted.
bool Window::set_timer(uint32_t timer_id, uint32_t period_ms) {
  std::shared_ptr<detail::QueueCore> core = record_->owner.lock();
  return core && record_->listed && core->set_timer(id_, timer_id, period_ms);
}

bool Window::kill_timer(uint32_t timer_id) {
  std::shared_ptr<detail::QueueCore> core = record_->owner.lock();
  return core && core->kill_timer(id_, timer_id);
}

void Window::destroy() {
  if (!record_->listed) return;
  // The handler gets this message by a direct call on the calling thread while the window is still
  // listed, so it can still read its properties. Only then does unlist() make the id unreachable.
  Message msg = make_message(id_, messages::kWmDestroy, 0, 0, false);
  WindowHandler handler = record_->handler;
  handler(msg);
  unlist();
}

// ---------------------------------------------------------------------------
// The list.

std::vector<WindowInfo> list_windows() {
  std::vector<std::pair<uint64_t, WindowInfo>> found;
  std::optional<IpcNamespace> ns = current_namespace();
  if (!ns) return {};
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(ns->folder, ec)) {
    const std::string name = entry.path().filename().string();
    // rfind() with position 0 tests the start of the name only, so other files of the namespace
    // are passed over without being opened.
    if (name.rfind("window.", 0) != 0) continue;
    std::optional<Listed> listed = read_listed_file(*ns, name);
    if (!listed) continue;
    found.emplace_back(listed->created, std::move(listed->info));
  }
  // Newest first, which makes find_window() return the latest of several matches.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<WindowInfo> out;
  out.reserve(found.size());
  for (auto& item : found) out.push_back(std::move(item.second));
  return out;
}

std::optional<WindowInfo> window_info(WindowId window) {
  if (window == 0) return std::nullopt;
  std::optional<IpcNamespace> ns = current_namespace();
  if (!ns) return std::nullopt;
  std::optional<WindowInfo> info = read_listed(*ns, list_file_name(window));
  // The id inside the file must agree with the one in its name; otherwise the file describes some
  // other window.
  if (info && info->id != window) return std::nullopt;
  return info;
}

// True only when the list file can be read and its owner thread still runs; a window whose
// creation is not finished does not count.
bool is_window(WindowId window) { return window_info(window).has_value(); }

std::optional<int64_t> get_property(WindowId window, std::string_view name) {
  std::optional<WindowInfo> info = window_info(window);
  if (!info) return std::nullopt;
  for (const auto& [key, value] : info->properties)
    if (text::equals_ignore_case(key, name)) return value;
  return std::nullopt;
}

// An empty class or caption matches any window. The class is compared without regard to ASCII
// case, the caption exactly.
std::optional<WindowId> find_window(std::string_view class_name, std::string_view caption) {
  for (const WindowInfo& info : list_windows()) {
    if (!class_name.empty() && !text::equals_ignore_case(info.class_name, class_name)) continue;
    if (!caption.empty() && info.caption != caption) continue;
    return info.id;
  }
  return std::nullopt;
}

std::optional<WindowId> find_window_with_property(std::string_view name) {
  for (const WindowInfo& info : list_windows())
    for (const auto& [key, value] : info.properties)
      if (text::equals_ignore_case(key, name)) return info.id;
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Messages.

PostResult post(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam) {
  if (window == 0) return {PostStatus::kNoSuchQueue, EINVAL};
  return post_message(make_message(window, message, wparam, lparam, false));
}

// The pointer travels as the lparam with a flag beside it, by which post_message() keeps it inside
// this process. The data must stay valid until the handler has run, which may be long after this
// call returns.
PostResult post_pointer(WindowId window, uint32_t message, uint64_t wparam, const void* pointer) {
  if (window == 0) return {PostStatus::kNoSuchQueue, EINVAL};
  return post_message(make_message(window, message, wparam,
                                   static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer)), true));
}

// The command number becomes the whole wparam, so its bits above the lowest 16 are zero.
PostResult post_command(WindowId window, uint16_t command, int64_t lparam) {
  return post(window, messages::kWmCommand, command, lparam);
}

PostResult post_key(WindowId window, uint32_t virtual_key) {
  return post(window, messages::kWmKeyDown, virtual_key, 1);
}

SendResult send(WindowId window, uint32_t message, uint64_t wparam, int64_t lparam, uint32_t timeout_ms) {
  if (window == 0) return {SendStatus::kNoSuchWindow, 0};
  return send_message(make_message(window, message, wparam, lparam, false), timeout_ms);
}

SendResult send_pointer(WindowId window, uint32_t message, uint64_t wparam, const void* pointer,
                        uint32_t timeout_ms) {
  if (window == 0) return {SendStatus::kNoSuchWindow, 0};
  return send_message(
      make_message(window, message, wparam, static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer)), true),
      timeout_ms);
}

// A message that was still queued when its window went is dropped here with the result 0.
int64_t dispatch(const Message& msg) {
  std::shared_ptr<Window::Record> record = find_record(msg.window);
  if (!record) return 0;
  WindowHandler handler = record->handler;
  return handler(msg);
}

// Blocks in get() until that returns false. A message goes first to pre_dispatch, which consumes
// it by returning true, then to its window, or to on_thread_message when it names no window.
int run_message_loop(messages::ThreadQueue& queue, const ThreadMessageHandler& on_thread_message,
                     const PreDispatch& pre_dispatch) {
  Message msg;
  while (queue.get(msg)) {
    if (pre_dispatch && pre_dispatch(msg)) continue;
    if (msg.window != 0)
      dispatch(msg);
    else if (on_thread_message)
      on_thread_message(msg);
  }
  // The exit code is taken from the message that ended the loop. The cast through a signed type
  // brings a negative code back: all 64 bits set gives -1.
  return static_cast<int>(static_cast<int64_t>(msg.wparam));
}

// Handles what is waiting and returns without blocking, for threads that have a loop of their own.
// True means the queue is empty, false that a quit message came and the caller should stop.
bool dispatch_pending(messages::ThreadQueue& queue, const ThreadMessageHandler& on_thread_message,
                      const std::function<void(int)>& on_quit) {
  Message msg;
  while (queue.peek(msg, true)) {
    // Checked before dispatching, so quit does not reach on_thread_message; messages behind it
    // stay in the queue.
    if (msg.window == 0 && msg.id == messages::kWmQuit) {
      if (on_quit) on_quit(static_cast<int>(static_cast<int64_t>(msg.wparam)));
      return false;
    }
    if (msg.window != 0)
      dispatch(msg);
    else if (on_thread_message)
      on_thread_message(msg);
  }
  return true;
}

}  // namespace zep::windows

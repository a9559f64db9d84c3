// Windows: finding a window by class and caption or by property from another
// process, key hand-over, synchronous sends and their results, window timers
// in the command id space, destruction, dead owners, pointer records, and the
// loops that hand messages to handlers; list files never read or written
// through a link or a FIFO.
#include "zep/windows.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "temp_root.h"

namespace msg = zep::messages;
namespace win = zep::windows;
using zep::testing::ChildProcess;
using zep::testing::TempRoot;

namespace {

// The message_peer helper as a second process, its report lines on a pipe.
ChildProcess message_peer(std::vector<std::string> args) {
  // The program path goes in front, so callers pass only the helper's mode and its arguments.
  args.insert(args.begin(), zep::testing::helper_path("message_peer"));
  return ChildProcess(std::move(args), {.pipe_stdout = true});
}

constexpr uint32_t kVkF9 = 0x78;

// Zero ids mean that no ready line was read; callers check the window against 0 before they rely
// on it.
struct ReadyPeer {
  win::WindowId window = 0;
  msg::ThreadId thread = 0;
};

// Reads the peer's "ready <id> <tid>" line.
ReadyPeer ready(ChildProcess& peer) {
  ReadyPeer out;
  auto line = peer.read_line();
  // A fatal ASSERT cannot be used in a function that returns a value, so a missing line is
  // recorded here and the zero ids go back to the caller.
  EXPECT_TRUE(line.has_value()) << "peer window not ready";
  if (line) std::sscanf(line->c_str(), "ready %u %u", &out.window, &out.thread);
  return out;
}

// Windows are locals of the tests, so they go before the members their handlers use. Among the
// members, root_ is declared first and therefore outlives the queue.
class WindowTest : public ::testing::Test {
 protected:
  // A window of the test thread that records what reaches its handler and
  // answers a send with wParam * 10 + lParam.
  std::unique_ptr<win::Window> make_window(const std::string& class_name, const std::string& caption) {
    // The handler captures this fixture and appends to seen_ without a lock, so these windows must
    // be created and pumped on the test thread. A message with wParam 4 and lParam 2 is answered
    // with 42.
    return win::Window::create(class_name, caption, [this](const msg::Message& m) -> int64_t {
      seen_.push_back(m);
      return static_cast<int64_t>(m.wparam) * 10 + m.lparam;
    });
  }
  // Handles what waits in the queue for a little while.
  void pump() {
    // The first pass takes what is already queued, the wait gives other processes a moment, and
    // the second pass takes what came meanwhile. The wait also keeps the callers' retry loops from
    // spinning.
    win::dispatch_pending(queue_);
    queue_.wait(10);
    win::dispatch_pending(queue_);
  }

  TempRoot root_;
  msg::ThreadQueue queue_;
  std::vector<msg::Message> seen_;
};

TEST_F(WindowTest, FindWindowMatchesClassWithoutCaseAndCaptionExactly) {
  ChildProcess peer = message_peer({"window", "cHestor", "Fax Scheduler"});
  const ReadyPeer p = ready(peer);
  ASSERT_NE(p.window, 0u);

  struct Case {
    const char* class_name;
    const char* caption;
    bool found;
  };
  // An empty class or caption matches anything. A given class must match in full apart from case,
  // and a given caption byte for byte, so one trailing blank is enough to miss.
  const Case cases[] = {
      {"cHestor", "Fax Scheduler", true},  {"CHESTOR", "Fax Scheduler", true},
      {"", "Fax Scheduler", true},         {"cHestor", "", true},
      {"cHestor", "fax scheduler", false}, {"cHestor", "Fax Scheduler ", false},
      {"cHestorX", "Fax Scheduler", false},
  };
  for (const Case& c : cases) {
    auto id = win::find_window(c.class_name, c.caption);
    EXPECT_EQ(id.has_value(), c.found) << c.class_name << "/" << c.caption;
    if (id && c.found) {
      EXPECT_EQ(*id, p.window);
    }
  }
  auto info = win::window_info(p.window);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->pid, peer.pid());
  EXPECT_EQ(info->thread, p.thread);
  EXPECT_EQ(info->caption, "Fax Scheduler");

  // And the other way: the peer finds a window of this process.
  auto mine = make_window("ThunderRT6FormDC", "Fax Send");
  ASSERT_TRUE(mine);
  // The test thread does not pump while the finder runs, so finding a window must not depend on
  // its owner handling messages.
  ChildProcess finder = message_peer({"find", "ThunderRT6FormDC", "Fax Send"});
  EXPECT_EQ(finder.read_line(), "found " + std::to_string(mine->id()));
}

TEST_F(WindowTest, KeyDownPostedFromAnotherProcessArrivesWithKeyAndLParamOne) {
  auto panel = make_window("ThunderRT6FormDC", "Fax Send");
  ASSERT_TRUE(panel);
  ChildProcess sender = message_peer({"key", "ThunderRT6FormDC", "Fax Send", std::to_string(kVkF9)});
  ASSERT_EQ(sender.wait_exit(std::chrono::seconds(10), [&] { pump(); }), 0);
  // The sender's exit does not prove that its message was already dispatched, so the loop pumps up
  // to 100 more rounds and stops at the first message.
  for (int i = 0; i < 100 && seen_.empty(); ++i) pump();
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].id, msg::kWmKeyDown);
  EXPECT_EQ(seen_[0].wparam, kVkF9);
  EXPECT_EQ(seen_[0].lparam, 1);
  EXPECT_EQ(seen_[0].window, panel->id());
  EXPECT_EQ(seen_[0].sender_pid, sender.pid());

  // A key to a window of another process.
  ChildProcess book = message_peer({"window", "ThunderRT6FormDC", "Address Book"});
  const ReadyPeer p = ready(book);
  // The peer prints message, wParam, lParam and the sender's user id: 256 is the key-down message
  // and 119 is 0x77.
  ASSERT_TRUE(win::post_key(p.window, 0x77).ok());
  EXPECT_EQ(book.read_line(), "msg 256 119 1 " + std::to_string(::geteuid()));
}

TEST_F(WindowTest, SendReturnsTheHandlersResult) {
  // Same thread: a direct call.
  auto mine = make_window("cls", "same thread");
  ASSERT_TRUE(mine);
  // The handler gives 4 * 10 + 2 = 42. Nothing pumps between the send and the size check, so a
  // message that was merely queued would leave seen_ empty.
  win::SendResult r = win::send(mine->id(), msg::kWmCommand, 4, 2, 1000);
  EXPECT_EQ(r.status, win::SendStatus::kHandled);
  EXPECT_EQ(r.value, 42);
  ASSERT_EQ(seen_.size(), 1u) << "the handler did not run inside send";

  // Another thread of this process: the handler runs on the owner thread.
  std::promise<win::WindowId> made;
  std::atomic<bool> stop{false};
  std::atomic<msg::ThreadId> handled_on{0};
  // This thread never dispatches; it only waits on its queue. The send from the test thread must
  // therefore be answered from inside wait, on this thread.
  std::thread owner([&] {
    msg::ThreadQueue q;
    auto w = win::Window::create("cls", "other thread", [&](const msg::Message& m) -> int64_t {
      handled_on = msg::current_thread_id();
      return static_cast<int64_t>(m.wparam) + 1;
    });
    // The promise is fulfilled with 0 even when creation fails; otherwise the test thread would
    // block in get().
    made.set_value(w ? w->id() : 0);
    while (!stop) q.wait(10);
  });
  const win::WindowId other = made.get_future().get();
  ASSERT_NE(other, 0u);
  r = win::send(other, msg::kWmUser + 1, 99, 0, 5000);
  EXPECT_EQ(r.status, win::SendStatus::kHandled);
  EXPECT_EQ(r.value, 100);
  EXPECT_NE(handled_on.load(), msg::current_thread_id());
  stop = true;
  owner.join();
  // The window and its queue were locals of the finished thread, so the send must report a missing
  // window instead of using up its timeout.
  EXPECT_EQ(win::send(other, msg::kWmUser + 1, 99, 0, 1000).status, win::SendStatus::kNoSuchWindow);

  // Another process, both ways.
  ChildProcess peer = message_peer({"window", "cls", "peer"});
  const ReadyPeer p = ready(peer);
  // The peer answers with its own handler: this fixture's formula would give 30 * 10 + 12 = 312,
  // not 42. The 1026 in its report is kWmUser + 2.
  r = win::send(p.window, msg::kWmUser + 2, 30, 12, 5000);
  EXPECT_EQ(r.status, win::SendStatus::kHandled);
  EXPECT_EQ(r.value, 42);
  EXPECT_EQ(peer.read_line(), "msg 1026 30 12 " + std::to_string(::geteuid()));

  // The record of the first send has to go, so that the size check below counts only the message
  // from the other process.
  seen_.clear();
  ChildProcess sender = message_peer({"send", "cls", "same thread", "273", "7", "3"});
  // The sender blocks until this thread answers, so the wait must keep pumping; a plain wait would
  // hold up both sides. 273 is kWmCommand, and 7 * 10 + 3 gives the 73 in the report.
  ASSERT_EQ(sender.wait_exit(std::chrono::seconds(10), [&] { pump(); }), 0);
  EXPECT_EQ(sender.read_line(), "sent 0 73");
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].sender_pid, sender.pid());
}

TEST_F(WindowTest, SendToAThreadThatDoesNotTakeMessagesTimesOut) {
  std::promise<win::WindowId> made;
  std::promise<void> release;
  // The window exists and its thread lives, but after creation the thread never touches its queue.
  // That separates a timeout from a missing window.
  std::thread owner([&] {
    msg::ThreadQueue q;
    auto w = win::Window::create("cls", "busy", [](const msg::Message&) -> int64_t { return 1; });
    made.set_value(w ? w->id() : 0);
    release.get_future().wait();  // busy: takes no messages
  });
  const win::WindowId busy = made.get_future().get();
  ASSERT_NE(busy, 0u);
  EXPECT_EQ(win::send(busy, msg::kWmClose, 0, 0, 50).status, win::SendStatus::kTimedOut);
  // The owner thread waits for this release, so it must come before the join, or the join would
  // never return.
  release.set_value();
  owner.join();
}

TEST_F(WindowTest, TimersShareTheCommandIdSpace) {
  // The scheduler's pattern: a timer tick is killed and turned into the
  // command of the same id, which arms the timer again only when it wants.
  constexpr uint16_t kPollCommand = 768;
  std::vector<std::string> events;
  // Declared before it is assigned, because the handler calls kill_timer through this variable.
  // The handler needs it only for timer ticks, which start after the assignment.
  std::unique_ptr<win::Window> window;
  window = win::Window::create("cHestor", "sched", [&](const msg::Message& m) -> int64_t {
    if (m.id == msg::kWmTimer) {
      events.push_back("timer " + std::to_string(m.wparam));
      // The timer is killed before the command is posted, so one tick yields exactly one command.
      // A timer left running would add more events.
      window->kill_timer(static_cast<uint32_t>(m.wparam));
      win::post_command(m.window, static_cast<uint16_t>(m.wparam), 0);
    } else if (m.id == msg::kWmCommand) {
      events.push_back("command " + std::to_string(win::command_id(m)) + " " + std::to_string(m.lparam));
    }
    return 0;
  });
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->set_timer(kPollCommand, 10));
  for (int i = 0; i < 500 && events.size() < 2; ++i) pump();
  EXPECT_EQ(events, (std::vector<std::string>{"timer 768", "command 768 0"}));
  // A wait that returns false means that nothing arrived; at a period of 10, a live timer would
  // have ticked well within 100.
  EXPECT_FALSE(queue_.wait(100)) << "the killed timer ticked again";

  // A command id in the low 16 bits of wParam; the high bits do not count.
  ASSERT_TRUE(win::post(window->id(), msg::kWmCommand, 0x10000u | 1344u, 0).ok());
  pump();
  EXPECT_EQ(events.back(), "command 1344 0");

  // Timers of a destroyed window stop with it.
  ASSERT_TRUE(window->set_timer(1, 10));
  window.reset();
  EXPECT_FALSE(queue_.wait(100));
}

TEST_F(WindowTest, PropertiesAreSeenFromOtherProcesses) {
  // The last two arguments give the peer's window a property and its value, which this process
  // then reads.
  ChildProcess dovrik = message_peer({"window", "Afx:400000", "Device Manager", "XDovrik", "1"});
  const ReadyPeer p = ready(dovrik);
  EXPECT_EQ(win::find_window_with_property("xdovrik"), p.window) << "property names ignore case";
  EXPECT_EQ(win::get_property(p.window, "XDovrik"), 1);
  EXPECT_FALSE(win::get_property(p.window, "Other").has_value());

  auto mine = make_window("#32770", "Double Click");
  ASSERT_TRUE(mine);
  ASSERT_TRUE(mine->set_property("Double Click", 1));
  ChildProcess finder = message_peer({"find-prop", "Double Click"});
  EXPECT_EQ(finder.read_line(), "found " + std::to_string(mine->id()) + " 1");
  // Set as "Double Click" and removed in lower case: removal ignores case just as the search does.
  ASSERT_TRUE(mine->remove_property("double click"));
  EXPECT_FALSE(mine->property("Double Click").has_value());
  ChildProcess finder2 = message_peer({"find-prop", "Double Click"});
  EXPECT_EQ(finder2.read_line(), "none");

  // The line break must survive the round trip through set_caption and the search, which compares
  // captions exactly.
  ASSERT_TRUE(mine->set_caption("Renamed\nWith a line break"));
  EXPECT_EQ(win::find_window("#32770", "Renamed\nWith a line break"), mine->id());
}

TEST_F(WindowTest, WindowOfADeadProcessIsGone) {
  ChildProcess peer = message_peer({"window", "cHestor", "crashed"});
  const ReadyPeer p = ready(peer);
  ASSERT_TRUE(win::is_window(p.window));
  // A killed process runs no cleanup, so its window is still listed when the lookups below begin.
  peer.kill();
  EXPECT_FALSE(win::find_window("cHestor", "crashed").has_value());
  EXPECT_FALSE(win::is_window(p.window));
  EXPECT_EQ(win::post_command(p.window, 768, 0).status, msg::PostStatus::kNoSuchQueue);
  EXPECT_EQ(win::send(p.window, msg::kWmClose, 0, 0, 1000).status, win::SendStatus::kNoSuchWindow);
  char name[32];
  std::snprintf(name, sizeof name, "window.%08x", p.window);
  // The peer could not remove its own list file, so the file must be gone by the time the lookups
  // above are done.
  EXPECT_FALSE(std::filesystem::exists(root_ / "ipc" / name)) << "the stale list file was kept";
}

std::filesystem::path list_file(const TempRoot& root, win::WindowId id) {
  char name[32];
  // The id is written as eight hex digits with leading zeros, so id 0x1a belongs to
  // window.0000001a.
  std::snprintf(name, sizeof name, "window.%08x", id);
  return root / "ipc" / name;
}

TEST_F(WindowTest, ALinkInPlaceOfTheListFileIsReplacedNotWrittenThrough) {
  namespace fs = std::filesystem;
  auto window = make_window("cHestor", "Fax Scheduler");
  ASSERT_TRUE(window);
  const fs::path precious = root_.write("precious.txt", "keep me");
  const fs::path list = list_file(root_, window->id());
  ASSERT_TRUE(fs::remove(list));
  fs::create_symlink(precious, list);

  // Setting a property rewrites the window's list file, which is now a link to the precious file.
  // Writing through the link would destroy that file's text.
  ASSERT_TRUE(window->set_property("hWnd", 7));
  std::ifstream in(precious);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
  // symlink_status does not follow links, so a link to a regular file would fail here.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(list))) << "the link is still there";
  EXPECT_EQ(win::get_property(window->id(), "hWnd"), 7);
}

TEST_F(WindowTest, AFifoAmongTheListFilesDoesNotBlockTheSearch) {
  auto window = make_window("cHestor", "Fax Scheduler");
  ASSERT_TRUE(window);
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  // The name has the form of a real list file, so the search comes across it.
  ASSERT_EQ(::mkfifo(list_file(root_, 0x0badf1f0).c_str(), 0600), 0);
  // In a second process, so that a search that hangs ends with it.
  ChildProcess finder = message_peer({"find", "cHestor", "Fax Scheduler"});
  EXPECT_EQ(finder.read_line(), "found " + std::to_string(window->id()));
  // No window has this property, so the search cannot end early on a match before it reaches the
  // FIFO.
  ChildProcess prober = message_peer({"find-prop", "hWnd"});
  EXPECT_EQ(prober.read_line(), "none");
}

TEST_F(WindowTest, DestroySendsWmDestroyAndUnlistsTheWindow) {
  std::vector<uint32_t> ids;
  auto window = win::Window::create("cHestor", "sched", [&](const msg::Message& m) -> int64_t {
    ids.push_back(m.id);
    // The quit is posted from inside the destroy handler, the usual way for a main window to end
    // its thread's loop.
    if (m.id == msg::kWmDestroy) queue_.post_quit(0);
    return 0;
  });
  ASSERT_TRUE(window);
  const win::WindowId id = window->id();
  // This command stays in the queue, since nothing is dispatched before destroy(). The check on
  // ids shows that destroy() calls the handler directly and does not deliver waiting messages
  // first.
  ASSERT_TRUE(win::post_command(id, 256, 0).ok());
  window->destroy();
  EXPECT_EQ(ids, (std::vector<uint32_t>{msg::kWmDestroy}));
  EXPECT_FALSE(win::find_window("cHestor", "sched").has_value());
  EXPECT_FALSE(win::is_window(id));
  // The command posted before the end is dropped; the quit ends the loop.
  EXPECT_EQ(win::run_message_loop(queue_), 0);
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(win::post_command(id, 256, 0).status, msg::PostStatus::kNoSuchQueue);
}

TEST_F(WindowTest, PointerRecordsStayInsideTheirProcess) {
  auto mine = make_window("cHestor", "notices");
  ASSERT_TRUE(mine);
  // Only the address travels in the message, so the record must live until the handler has run;
  // static storage ensures that.
  static char notice[2216] = "send result";
  ASSERT_TRUE(win::post_pointer(mine->id(), msg::kWmCommand, 1314, notice).ok());
  pump();
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].pointer<char>(), notice);

  ChildProcess peer = message_peer({"window", "cHestor", "other"});
  const ReadyPeer p = ready(peer);
  EXPECT_EQ(win::post_pointer(p.window, msg::kWmCommand, 1314, notice).status,
            msg::PostStatus::kPointerAcrossProcesses);
  EXPECT_EQ(win::send_pointer(p.window, msg::kWmCommand, 1314, notice, 1000).status,
            win::SendStatus::kPointerAcrossProcesses);
  // Nothing reached the peer: the marker behind is the first thing it sees.
  ASSERT_TRUE(win::post_command(p.window, 1332, 5).ok());
  EXPECT_EQ(peer.read_line(), "msg 273 1332 5 " + std::to_string(::geteuid()));

  ChildProcess poster = message_peer({"window-pointer", "cHestor", "notices"});
  EXPECT_EQ(poster.read_line(),
            "status " + std::to_string(static_cast<int>(msg::PostStatus::kPointerAcrossProcesses)));
}

TEST_F(WindowTest, DispatchPendingSplitsWindowAndThreadMessagesAndStopsAtQuit) {
  auto mine = make_window("cls", "qt");
  ASSERT_TRUE(mine);
  std::vector<uint32_t> thread_messages;
  int exit_code = -1;
  ASSERT_TRUE(win::post_command(mine->id(), 1, 0).ok());
  ASSERT_TRUE(msg::post(queue_.thread_id(), 1025, 0, 0).ok());
  // The window message goes to its window's handler and the one posted to the thread goes to the
  // callback. A true result means that no quit was met.
  EXPECT_TRUE(win::dispatch_pending(queue_, [&](const msg::Message& m) { thread_messages.push_back(m.id); }));
  EXPECT_EQ(seen_.size(), 1u);
  EXPECT_EQ(thread_messages, (std::vector<uint32_t>{1025}));
  queue_.post_quit(4);
  // The quit code goes to the third argument and the result turns false, which tells the caller to
  // leave its loop.
  EXPECT_FALSE(win::dispatch_pending(queue_, {}, [&](int code) { exit_code = code; }));
  EXPECT_EQ(exit_code, 4);
}

TEST_F(WindowTest, WindowNeedsAThreadWithAQueue) {
  std::unique_ptr<win::Window> made;
  // This thread makes no ThreadQueue, so creation must fail. The join comes before the check, so
  // "made" is not read while the thread may still write it.
  std::thread([&] {
    made = win::Window::create("cls", "no queue", [](const msg::Message&) -> int64_t { return 0; });
  }).join();
  EXPECT_EQ(made, nullptr);
  // The test thread has a queue, so the empty handler alone is the reason for this refusal.
  EXPECT_EQ(win::Window::create("cls", "no handler", {}), nullptr);
}

}  // namespace

// Named kernel objects between real processes: the namespace folder and its
// modes, shared memory, mutexes (recursion, abandonment), events, semaphores,
// waits on several objects, and the kernel-freed named lock. The second
// process is kernel_object_peer, started as a child process; every wait here is
// bounded, and a peer still running at the end of a test is killed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include "child_process.h"
#include "temp_root.h"
#include "zep/kernel_objects.h"

namespace {

namespace fs = std::filesystem;
using zep::IpcError;
using zep::testing::ChildProcess;
using zep::testing::process_state;
using zep::WaitStatus;

// Limits how long a broken test can hang on one line; a passing test gets its lines well before
// this.
constexpr std::chrono::milliseconds kPeerLineTimeout{10000};
// Timeout for waits that are expected to be granted, so its length costs nothing when a test
// passes. Waits expected to run out use short times of their own.
constexpr uint32_t kLongWaitMs = 10000;

// One running kernel_object_peer with its stdin and stdout on pipes; it ends
// by itself when its stdin closes (finish()).
ChildProcess peer_process(std::vector<std::string> args) {
  // The helper's path goes in front as the program to run, so callers begin with the peer's
  // command: {"mutex-hold", "Exit Owner"} becomes helper path, mutex-hold, Exit Owner.
  args.insert(args.begin(), zep::testing::helper_path("kernel_object_peer"));
  return ChildProcess(std::move(args), {.pipe_stdin = true, .pipe_stdout = true});
}

// The next line the peer prints, or "<no line>" when none came in time.
std::string line_of(ChildProcess& peer) {
  // A missing line becomes a text that matches no expected answer, so the comparison fails with a
  // readable message and an empty optional is never dereferenced.
  return peer.read_line(kPeerLineTimeout).value_or("<no line>");
}

// Stops the process (SIGSTOP) and waits, bounded, until it is stopped.
bool stop_process(pid_t pid) {
  ::kill(pid, SIGSTOP);
  // kill() can return before the target has really stopped, so its state is polled, up to 2000
  // times with a sleep of at least 1 ms between.
  for (int i = 0; i < 2000; ++i) {
    if (process_state(pid) == 'T') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // False means the process may still be running, so callers assert on the result before they rely
  // on the stop.
  return false;
}

// Waits, bounded, until the process sleeps (in a wait, once it said "ready").
bool asleep(pid_t pid) {
  for (int i = 0; i < 2000; ++i) {
    // 'S' is the state of any interruptible sleep, a read from an empty pipe included. Only after
    // the peer's "ready" line does it point to the wait under test.
    if (process_state(pid) == 'S') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Gives the permission bits of the path itself: lstat() does not follow a link. A path that can't
// be examined gives 0, which equals none of the modes the tests expect here.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  // The mask drops the file type but keeps the sticky, setuid and setgid bits: a regular file with
  // st_mode 0100600 gives 0600.
  return st.st_mode & 07777;
}

// GoogleTest builds a new fixture object for each test, so root_ is made before and removed after
// every one of them.
class KernelObjects : public ::testing::Test {
 protected:
  zep::testing::TempRoot root_;
  fs::path ipc() const { return root_ / "ipc"; }
};

// ---------------------------------------------------------------------------
// Namespace folder.

TEST_F(KernelObjects, MissingFolderIsMadeOwnerOnlyAndObjectFilesAreOwnerOnly) {
  // Neither "fresh" nor "zep" exists yet, so the library has to make the parent folder as well as
  // the namespace folder.
  const fs::path folder = root_ / "fresh" / "zep";
  ::setenv("ZEP_IPC_NAMESPACE", folder.c_str(), 1);
  ::umask(022);
  zep::SharedMemory memory = zep::SharedMemory::create_or_open("Modes", 64);
  ASSERT_TRUE(memory) << zep::ipc_error_text(memory.error());
  // Under the umask of 022 set above, a folder asked for with 0777 would come out as 0755. Exactly
  // 0700 therefore shows that the mode is the library's own choice.
  EXPECT_EQ(mode_of(folder), 0700u);
  int files = 0;
  // Every entry is checked, whatever its name, so a file of a new kind in this folder falls under
  // the same rule without a change here.
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(mode_of(entry.path()), 0600u) << entry.path();
    ++files;
  }
  EXPECT_GE(files, 2);  // the table and the block
}

// One folder to try: it is made with the given mode, offered to the library in one of two ways,
// and the outcome is compared with the expected error.
struct FolderCase {
  const char* what;
  mode_t mode;
  bool configured;  // through ZEP_IPC_NAMESPACE, or as the default under XDG_RUNTIME_DIR
  IpcError expected;
  // Compared only when the folder is accepted; refused rows hold 0 as a filler.
  mode_t file_mode;
};

TEST_F(KernelObjects, FolderModesDecideWhetherTheFolderIsUsed) {
  // The mode 01770 appears twice, accepted when configured and refused as the default folder. This
  // pair shows that group access needs an explicit setting, while the 0770 row shows that it also
  // needs the sticky bit.
  const FolderCase cases[] = {
      {"private", 0700, true, IpcError::kNone, 0600},
      {"configured group folder", 01770, true, IpcError::kNone, 0660},
      {"group folder without the sticky bit", 0770, true, IpcError::kAccessDenied, 0},
      {"world-writable", 0777, true, IpcError::kAccessDenied, 0},
      {"world-writable sticky", 01777, true, IpcError::kAccessDenied, 0},
      {"group-writable default folder", 01770, false, IpcError::kAccessDenied, 0},
      {"private default folder", 0700, false, IpcError::kNone, 0600},
  };
  // Put back the runtime folder the cases move.
  const char* saved_runtime = std::getenv("XDG_RUNTIME_DIR");
  // The value is copied because a later setenv() or unsetenv() of the same variable may invalidate
  // the pointer that getenv() gave.
  const std::string runtime_before = saved_runtime ? saved_runtime : "";
  // The destructor puts the variable back however the test body is left. The flag had keeps a
  // variable that was unset apart from one that was set to an empty text.
  struct Restore {
    bool had;
    std::string value;
    ~Restore() {
      if (had) ::setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
      else ::unsetenv("XDG_RUNTIME_DIR");
    }
  } restore{saved_runtime != nullptr, runtime_before};
  int n = 0;
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own runtime folder, run0 to run6, so a table file left by an accepted
    // case can't be mistaken for one made in a later case.
    const fs::path runtime = root_ / ("run" + std::to_string(n++));
    const fs::path folder = runtime / "zep";
    // The mode of a folder made here is cut by the umask, so the exact mode of the case is set by
    // a separate chmod() afterwards.
    fs::create_directories(folder);
    ::chmod(folder.c_str(), c.mode);
    if (c.configured) {
      ::setenv("ZEP_IPC_NAMESPACE", folder.c_str(), 1);
    } else {
      ::unsetenv("ZEP_IPC_NAMESPACE");
      ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    zep::IpcNamespace ns;
    EXPECT_EQ(zep::ipc_namespace(ns), c.expected);
    // Creating an object must lead to the same verdict as asking for the namespace directly, so
    // both ways in are checked against the same expected error.
    zep::Event event = zep::Event::create("Folder Case", zep::EventReset::kManual);
    EXPECT_EQ(event.error(), c.expected);
    if (c.expected == IpcError::kNone) {
      EXPECT_EQ(ns.folder, folder);
      EXPECT_EQ(ns.file_mode, c.file_mode);
      EXPECT_EQ(mode_of(folder / "objects-v2.table"), c.file_mode);
    } else {
      // A refused folder must be left as it was: the check has to come before the table file is
      // created in it.
      EXPECT_FALSE(fs::exists(folder / "objects-v2.table"));
    }
  }
}

// The target of the link is our own folder with mode 0700, which would be accepted by itself, so
// the link is the only reason left for the refusal.
TEST_F(KernelObjects, LinkInPlaceOfTheFolderIsRefused) {
  const fs::path real = root_ / "elsewhere";
  fs::create_directories(real);
  ::chmod(real.c_str(), 0700);
  fs::create_directory_symlink(real, root_ / "linked");
  ::setenv("ZEP_IPC_NAMESPACE", (root_ / "linked").c_str(), 1);
  zep::IpcNamespace ns;
  EXPECT_EQ(zep::ipc_namespace(ns), IpcError::kAccessDenied);
}

// A plain TEST without the fixture is enough, since only names are turned into names and no
// namespace folder is used.
TEST(IpcFileName, NamesBecomeSafeDistinctFileNames) {
  const std::string long_a(400, 'a');
  // Differs from long_a only in its 401st character. Both are beyond the 200 allowed below, so
  // simply cutting long names would give the two the same file.
  const std::string long_b = long_a + "b";
  // "%41" and "A" are a pair: %41 is the percent-encoded form of A, so an encoding that left the
  // percent sign alone could confuse them. The names with dots and slashes would leave the folder
  // if used as they are.
  const std::string names[] = {"", "..", ".", "a/b", "../../etc/passwd", "TULK QUORREL  Share Memory",
                               "Global\\x", "%41", "A", long_a, long_b, std::string("\xe3\x81\x82")};
  std::vector<std::string> seen;
  for (const std::string& name : names) {
    const std::string file = zep::ipc_file_name("shm.", name);
    SCOPED_TRACE(name);
    EXPECT_EQ(file.find('/'), std::string::npos);
    EXPECT_NE(file, ".");
    EXPECT_NE(file, "..");
    EXPECT_LE(file.size(), 200u);
    // The same name must give the same file on every call, since separate processes find each
    // other's objects only by working out the name for themselves.
    EXPECT_EQ(file, zep::ipc_file_name("shm.", name));
    // Each file name is compared with all earlier ones, so the 12 names are checked as 66 pairs.
    for (const std::string& other : seen) EXPECT_NE(file, other);
    seen.push_back(file);
  }
}

// ---------------------------------------------------------------------------
// Names and kinds.

TEST_F(KernelObjects, NameBelongsToOneKind) {
  // This handle stays open to the end of the test. Without it the name would become free and the
  // creations of other kinds below could succeed.
  zep::Event event = zep::Event::create("Shared Name", zep::EventReset::kManual);
  ASSERT_TRUE(event);
  EXPECT_EQ(zep::Mutex::create("Shared Name").error(), IpcError::kWrongKind);
  EXPECT_EQ(zep::Semaphore::open("Shared Name").error(), IpcError::kWrongKind);
  EXPECT_EQ(zep::SharedMemory::create_or_open("Shared Name", 16).error(), IpcError::kWrongKind);
  // "Global\" names the same object; the kernel-freed lock is a separate kind of name.
  zep::Event global = zep::Event::open("Global\\Shared Name");
  EXPECT_TRUE(global);
  EXPECT_TRUE(zep::NamedLock::try_acquire("Shared Name"));
  // One character above the limit, the smallest length that must be refused.
  EXPECT_EQ(zep::Event::create(std::string(zep::kMaxObjectNameLength + 1, 'x'), zep::EventReset::kAuto).error(),
            IpcError::kInvalidName);
  // The explicit length 3 keeps the zero byte inside the string; built from the literal alone it
  // would be just "a", a valid name.
  EXPECT_EQ(zep::Event::create(std::string("a\0b", 3), zep::EventReset::kAuto).error(), IpcError::kInvalidName);
}

TEST_F(KernelObjects, ObjectGoesWithItsLastHandle) {
  {
    zep::Event first = zep::Event::create("Short Lived", zep::EventReset::kManual, true);
    // Asks for auto reset and not set, the opposite of the first creation. The waits on the third
    // handle show that these arguments had no effect on the existing event.
    zep::Event second = zep::Event::create("Short Lived", zep::EventReset::kAuto, false);
    EXPECT_TRUE(second.already_existed());
    first.close();
    // Still there through the second handle, with the first creator's state.
    zep::Event third = zep::Event::open("Short Lived");
    ASSERT_TRUE(third);
    // Succeeding at all shows that the initial state "set" was kept. An auto-reset event would be
    // used up here and the next wait would time out.
    EXPECT_EQ(third.wait(0).status, WaitStatus::kSignaled);
    EXPECT_EQ(third.wait(0).status, WaitStatus::kSignaled);  // manual reset, as first made
  }
  // The end of the block closed the second and third handles, and the first was closed by hand, so
  // no handle is left.
  EXPECT_EQ(zep::Event::open("Short Lived").error(), IpcError::kNotFound);
  // The name is free for another kind now.
  EXPECT_TRUE(zep::Mutex::create("Short Lived"));
}

TEST_F(KernelObjects, UnnamedObjectsAreDistinct) {
  zep::Event a = zep::Event::create("", zep::EventReset::kManual);
  zep::Event b = zep::Event::create("", zep::EventReset::kManual);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(b.already_existed());
  // Only one of the two is set; if both empty names led to one object, the poll of the other would
  // be granted too.
  ASSERT_EQ(a.set(), IpcError::kNone);
  EXPECT_EQ(b.wait(0).status, WaitStatus::kTimeout);
  EXPECT_EQ(zep::Event::open("").error(), IpcError::kNotFound);

  // No kind of unnamed object can be reached by opening the empty name.
  zep::Mutex mutex = zep::Mutex::create("");
  zep::Semaphore semaphore = zep::Semaphore::create("", 1, 1);
  ASSERT_TRUE(mutex && semaphore);
  EXPECT_EQ(zep::Mutex::open("").error(), IpcError::kNotFound);
  EXPECT_EQ(zep::Semaphore::open("").error(), IpcError::kNotFound);
}

// ---------------------------------------------------------------------------
// Mutex.

TEST_F(KernelObjects, MutexIsRecursiveForItsOwnerAndRefusedToOthers) {
  zep::Mutex mutex = zep::Mutex::create("DAO Mutex");
  ASSERT_TRUE(mutex);
  ASSERT_EQ(mutex.wait(0).status, WaitStatus::kSignaled);
  // The owner is granted the mutex again at once, and it now takes two releases to free it.
  ASSERT_EQ(mutex.wait(100).status, WaitStatus::kSignaled);

  WaitStatus other_while_held = WaitStatus::kFailed;
  IpcError other_release = IpcError::kNone;
  // Ownership belongs to a thread, not to the Mutex object: this thread uses the same object and
  // is still refused. It is joined at once, so the captured results are complete when they are
  // checked.
  std::thread([&] {
    other_while_held = mutex.wait(100).status;
    other_release = mutex.release();
  }).join();
  EXPECT_EQ(other_while_held, WaitStatus::kTimeout);
  EXPECT_EQ(other_release, IpcError::kNotOwner);

  EXPECT_EQ(mutex.release(), IpcError::kNone);
  // Taken twice, so still ours after one release.
  std::thread([&] { other_while_held = mutex.wait(0).status; }).join();
  EXPECT_EQ(other_while_held, WaitStatus::kTimeout);
  EXPECT_EQ(mutex.release(), IpcError::kNone);
  // Two waits were granted, so the first two releases succeed and this third one finds nothing
  // left to release.
  EXPECT_EQ(mutex.release(), IpcError::kNotOwner);

  std::thread([&] {
    other_while_held = mutex.wait(kLongWaitMs).status;
    // The thread must let go before it ends, or its end would leave the mutex abandoned.
    mutex.release();
  }).join();
  EXPECT_EQ(other_while_held, WaitStatus::kSignaled);
}

TEST_F(KernelObjects, InitialOwnershipOnlyForTheCreator) {
  zep::Mutex created = zep::Mutex::create("Single Instance", true);
  ASSERT_TRUE(created);
  EXPECT_FALSE(created.already_existed());
  IpcError second_release = IpcError::kNone;
  bool second_existed = false;
  // The second creation needs a thread of its own. On this thread, which already owns the mutex,
  // release() would succeed and would not show that the request for ownership was ignored.
  std::thread([&] {
    zep::Mutex second = zep::Mutex::create("Single Instance", true);
    second_existed = second.already_existed();
    second_release = second.release();
  }).join();
  EXPECT_TRUE(second_existed);
  EXPECT_EQ(second_release, IpcError::kNotOwner);
  EXPECT_EQ(created.release(), IpcError::kNone);
}

TEST_F(KernelObjects, ThreadEndingWithTheMutexAbandonsItOnce) {
  zep::Mutex mutex = zep::Mutex::create("Thread Owner");
  // The thread takes the mutex and ends without a release, which is what abandons it.
  std::thread([&] { ASSERT_TRUE(mutex.wait(0).granted()); }).join();
  // kAbandoned is a grant with a warning: the caller now owns the mutex and has to release it like
  // any other.
  zep::WaitResult first = mutex.wait(kLongWaitMs);
  EXPECT_EQ(first.status, WaitStatus::kAbandoned);
  EXPECT_TRUE(first.granted());
  EXPECT_EQ(mutex.release(), IpcError::kNone);
  // A plain kSignaled shows that the abandonment was reported to one waiter only and then
  // forgotten.
  EXPECT_EQ(mutex.wait(0).status, WaitStatus::kSignaled);
  mutex.release();
}

TEST_F(KernelObjects, KilledHolderProcessMakesNextWaiterAbandoned) {
  zep::Mutex mutex = zep::Mutex::create("Database Semaphore Flag");
  ChildProcess holder = peer_process({"mutex-hold", "Database Semaphore Flag"});
  ASSERT_EQ(line_of(holder), "held");
  // The timeout proves that the peer really holds the mutex before it is killed; otherwise the
  // later grant would mean nothing.
  EXPECT_EQ(mutex.wait(50).status, WaitStatus::kTimeout);

  // A waiter already asleep when the holder dies is granted too.
  zep::WaitResult result;
  std::thread waiter([&] {
    result = mutex.wait(kLongWaitMs);
    // The release must happen on the waiter thread, as the owner. If the thread ended while
    // holding the mutex, it would be abandoned a second time and the wait after the join would not
    // give kSignaled.
    if (result.granted()) mutex.release();
  });
  holder.kill();
  waiter.join();
  EXPECT_EQ(result.status, WaitStatus::kAbandoned);
  EXPECT_EQ(mutex.wait(0).status, WaitStatus::kSignaled);
  mutex.release();
}

TEST_F(KernelObjects, HolderThatEndsNormallyStillAbandonsTheMutex) {
  zep::Mutex mutex = zep::Mutex::create("Exit Owner");
  ChildProcess holder = peer_process({"mutex-hold", "Exit Owner"});
  ASSERT_EQ(line_of(holder), "held");
  // finish() closes the peer's stdin and the peer ends with code 0. A clean exit while holding the
  // mutex must be reported to the next waiter just as a kill is.
  EXPECT_EQ(holder.finish().exit_code, 0);
  EXPECT_EQ(mutex.wait(kLongWaitMs).status, WaitStatus::kAbandoned);
  mutex.release();
}

// ---------------------------------------------------------------------------
// Events.

TEST_F(KernelObjects, EventSetInOneProcessWakesAWaiterInAnother) {
  // With manual reset the order of events does not matter: if set() comes after "ready" but before
  // the peer sleeps, the event is still set when the peer looks.
  zep::Event event = zep::Event::create("StartSend", zep::EventReset::kManual);
  ChildProcess waiter = peer_process({"event-wait", "StartSend", std::to_string(kLongWaitMs)});
  ASSERT_EQ(line_of(waiter), "ready");
  ASSERT_EQ(event.set(), IpcError::kNone);
  EXPECT_EQ(line_of(waiter), "signaled");
  EXPECT_EQ(waiter.finish().exit_code, 0);
}

TEST_F(KernelObjects, EventSetByAnotherProcessWakesUs) {
  // Created before the setter starts, so the name exists when the peer looks for it. A set that
  // comes before our wait is kept until the wait takes it.
  zep::Event event = zep::Event::create("TempEntry", zep::EventReset::kAuto);
  ChildProcess setter = peer_process({"event-set", "TempEntry"});
  EXPECT_EQ(event.wait(kLongWaitMs).status, WaitStatus::kSignaled);
  EXPECT_EQ(setter.finish().exit_code, 0);
  EXPECT_EQ(event.wait(0).status, WaitStatus::kTimeout);  // auto reset consumed it
}

TEST_F(KernelObjects, OpenOnlyFailsUntilSomeoneCreatesTheEvent) {
  EXPECT_EQ(zep::Event::open("UpdateLog").error(), IpcError::kNotFound);
  {
    ChildProcess opener = peer_process({"event-open", "UpdateLog"});
    EXPECT_EQ(line_of(opener), "missing 2");
  }
  // Held to the end of the test, so that the second opener finds the event still there.
  zep::Event event = zep::Event::create("UpdateLog", zep::EventReset::kManual);
  ChildProcess opener = peer_process({"event-open", "UpdateLog"});
  EXPECT_EQ(line_of(opener), "found");
}

TEST_F(KernelObjects, ManualResetStaysSetAndWakesEveryWaiter) {
  zep::Event event = zep::Event::create("Manual", zep::EventReset::kManual);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  // The threads need not be asleep when the event is set: a late one finds it still set, so the
  // count reaches 3 in any order of events.
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (event.wait(kLongWaitMs).status == WaitStatus::kSignaled) ++woken;
    });
  event.set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken, 3);
  EXPECT_EQ(event.wait(0).status, WaitStatus::kSignaled);
  // The successful waits have not cleared the event; only this call does.
  event.reset();
  EXPECT_EQ(event.wait(0).status, WaitStatus::kTimeout);
}

TEST_F(KernelObjects, AutoResetSetWakesOneWaiterOnly) {
  zep::Event event = zep::Event::create("Auto", zep::EventReset::kAuto);
  // Both peers wait 1500 ms, so the one that gets nothing prints "timeout" well within the 10
  // seconds that line_of() allows.
  ChildProcess first = peer_process({"event-wait", "Auto", "1500"});
  ChildProcess second = peer_process({"event-wait", "Auto", "1500"});
  ASSERT_EQ(line_of(first), "ready");
  ASSERT_EQ(line_of(second), "ready");
  event.set();
  const std::string a = line_of(first);
  const std::string b = line_of(second);
  // Comparing two bools with != means exactly one of them is true: "signaled" with "timeout"
  // passes, while two "signaled" or none fails. Which peer wins is left open.
  EXPECT_TRUE((a == "signaled") != (b == "signaled")) << a << " / " << b;
  // The loser must have timed out properly; an error text or "<no line>" would pass the check
  // above but not this one.
  EXPECT_TRUE(a == "timeout" || b == "timeout") << a << " / " << b;
}

TEST_F(KernelObjects, InitialStateAndPolling) {
  zep::Event set = zep::Event::create("Initially Set", zep::EventReset::kAuto, true);
  EXPECT_EQ(set.wait(0).status, WaitStatus::kSignaled);
  EXPECT_EQ(set.wait(0).status, WaitStatus::kTimeout);
  // The polls with 0 return without sleeping, so a short real wait is tried as well.
  EXPECT_EQ(set.wait(20).status, WaitStatus::kTimeout);
}

// ---------------------------------------------------------------------------
// Waits on several objects.

TEST_F(KernelObjects, LowestSignalledIndexWinsAndOnlyItIsConsumed) {
  std::vector<zep::Event> events;
  std::vector<zep::Waitable*> objects;
  for (int i = 0; i < 5; ++i)
    events.push_back(zep::Event::create("DevScdl " + std::to_string(i), zep::EventReset::kAuto));
  // The pointers are taken in a second loop, once the vector is complete: a push_back that grows
  // the vector moves its elements and would leave earlier pointers dangling.
  for (auto& e : events) objects.push_back(&e);
  // The higher index is set first, so the result 2 can't come from the order in which the events
  // were set.
  events[4].set();
  events[2].set();
  zep::WaitResult result = zep::wait_any(objects, 0);
  EXPECT_EQ(result.status, WaitStatus::kSignaled);
  EXPECT_EQ(result.index, 2);
  result = zep::wait_any(objects, 0);
  // Event 4 is still set, which shows that the first wait consumed nothing but event 2. After this
  // none is left and the last wait times out.
  EXPECT_EQ(result.index, 4);
  EXPECT_EQ(zep::wait_any(objects, 10).status, WaitStatus::kTimeout);
}

TEST_F(KernelObjects, MixedObjectsInOneWait) {
  zep::Mutex busy = zep::Mutex::create("Busy Mutex");
  zep::Mutex orphan = zep::Mutex::create("Orphan Mutex");
  zep::Semaphore empty = zep::Semaphore::create("Empty Semaphore", 0, 1);
  zep::Event event = zep::Event::create("Mixed Event", zep::EventReset::kManual, true);

  std::atomic<bool> held{false};
  std::atomic<bool> let_go{false};
  // The busy mutex must be held by another thread, because a wait on the thread that owns it would
  // be granted. The two flags make sure it is held before the waits begin and let go only when
  // asked.
  std::thread owner([&] {
    held = busy.wait(0).granted();
    while (!let_go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    busy.release();
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread([&] { orphan.wait(0); }).join();  // ends holding it

  // The abandoned mutex at index 1 comes before the set event at index 3.
  zep::Waitable* all[] = {&busy, &orphan, &empty, &event};
  zep::WaitResult result = zep::wait_any(all, 0);
  EXPECT_EQ(result.status, WaitStatus::kAbandoned);
  EXPECT_EQ(result.index, 1);
  EXPECT_EQ(orphan.release(), IpcError::kNone);

  zep::Waitable* rest[] = {&busy, &empty, &event};
  // Indexes now count within rest: busy is held and the semaphore is at 0, so the event, which
  // stays set, wins at index 2. One release of the semaphore makes index 1 win once, and then it
  // is 2 again.
  EXPECT_EQ(zep::wait_any(rest, 0).index, 2);
  empty.release();
  EXPECT_EQ(zep::wait_any(rest, 0).index, 1);  // only the semaphore is taken
  EXPECT_EQ(zep::wait_any(rest, 0).index, 2);
  let_go = true;
  // Joining makes sure busy has been released before the next wait. It was released properly, so
  // the result is kSignaled and not kAbandoned.
  owner.join();
  result = zep::wait_any(rest, 0);
  EXPECT_EQ(result.status, WaitStatus::kSignaled);
  EXPECT_EQ(result.index, 0);
  busy.release();
}

struct SeveralCase {
  const char* what;
  std::vector<int> set;  // indexes set once the waiter sleeps
  uint32_t timeout_ms;
  // The peer's answer may be any one of these, for cases where timing decides between several
  // right ones.
  std::vector<std::string> accepted;
};

TEST_F(KernelObjects, WaitOnSeveralAcrossProcesses) {
  const SeveralCase cases[] = {
      {"the last one set", {6}, kLongWaitMs, {"index 6"}},
      // Whichever set the peer saw first, the lowest set index wins from then on.
      {"two set", {5, 3}, kLongWaitMs, {"index 5", "index 3"}},
      {"none set", {}, 200, {"timeout"}},
  };
  int n = 0;
  for (const SeveralCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> names;
    std::vector<zep::Event> events;
    for (int i = 0; i < 7; ++i) {
      // The case number is part of the name, as in "DevScdl Event 1.3", so no two cases share a
      // name.
      names.push_back("DevScdl Event " + std::to_string(n) + "." + std::to_string(i));
      events.push_back(zep::Event::create(names.back(), zep::EventReset::kManual));
    }
    ++n;
    std::vector<std::string> args = {"wait-any", std::to_string(c.timeout_ms)};
    args.insert(args.end(), names.begin(), names.end());
    ChildProcess waiter = peer_process(args);
    ASSERT_EQ(line_of(waiter), "ready");
    // "ready" only says that the peer is about to wait. Waiting until it sleeps makes the sets
    // below wake a blocked wait, not one that finds the events already set.
    ASSERT_TRUE(asleep(waiter.pid()));
    // For {5, 3} the peer may wake between the two calls and answer "index 5", or look after both
    // and answer "index 3".
    for (int index : c.set) events[index].set();
    const std::string line = line_of(waiter);
    EXPECT_NE(std::find(c.accepted.begin(), c.accepted.end(), line), c.accepted.end()) << line;
  }
}

TEST_F(KernelObjects, SameObjectTwiceInOneWait) {
  zep::Event a = zep::Event::create("Twice A", zep::EventReset::kAuto);
  zep::Event b = zep::Event::create("Twice B", zep::EventReset::kAuto);
  // The same event stands at indexes 0 and 2, so the wait has to cope with meeting one object
  // twice, both when it sleeps and when it picks a winner.
  zep::Waitable* objects[] = {&a, &b, &a};
  EXPECT_EQ(zep::wait_any(objects, 20).status, WaitStatus::kTimeout);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    b.set();
  });
  EXPECT_EQ(zep::wait_any(objects, kLongWaitMs).index, 1);
  setter.join();
  a.set();
  // The lower of the two places is reported and the event is consumed once, so the next poll times
  // out and does not report index 2.
  EXPECT_EQ(zep::wait_any(objects, 0).index, 0);
  EXPECT_EQ(zep::wait_any(objects, 0).status, WaitStatus::kTimeout);
}

// Processor time used by the calling thread alone, in milliseconds: 1 s and 500000000 ns give
// 1500.0. Time spent asleep does not count, which is how sleeping and spinning are told apart.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A wait sleeps out its timeout: it neither ends early nor spins.
TEST_F(KernelObjects, WaitSleepsUntilItsTimeout) {
  std::vector<zep::Event> events;
  for (int i = 0; i < 3; ++i)
    events.push_back(zep::Event::create("Quiet " + std::to_string(i), zep::EventReset::kAuto));
  // Runs the same measurement for a wait on one object and for a wait on several.
  for (std::size_t count : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(count);
    std::vector<zep::Waitable*> objects;
    for (std::size_t i = 0; i < count; ++i) objects.push_back(&events[i]);
    const auto start = std::chrono::steady_clock::now();
    const double cpu_before = thread_cpu_ms();
    EXPECT_EQ(zep::wait_any(objects, 300).status, WaitStatus::kTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    // A wait that spun for 300 ms could use up to that much processor time; one that sleeps uses
    // next to none, so 100 leaves ample room on a busy machine.
    EXPECT_LT(thread_cpu_ms() - cpu_before, 100.0);
  }
}

TEST_F(KernelObjects, WaitRefusesBadArguments) {
  zep::Event event = zep::Event::create("Arg Event", zep::EventReset::kManual);
  zep::Event closed = zep::Event::create("Closed Event", zep::EventReset::kManual);
  closed.close();
  zep::Waitable* with_closed[] = {&event, &closed};
  EXPECT_EQ(zep::wait_any(with_closed, 0).error, IpcError::kInvalidHandle);
  zep::Waitable* with_null[] = {&event, nullptr};
  EXPECT_EQ(zep::wait_any(with_null, 0).status, WaitStatus::kFailed);
  // Repeating one valid event is allowed, as the test above shows, so the count, one above the
  // limit, is the only thing wrong here.
  std::vector<zep::Waitable*> too_many(zep::kMaxWaitObjects + 1, &event);
  EXPECT_EQ(zep::wait_any(too_many, 0).error, IpcError::kInvalidArgument);
  EXPECT_EQ(zep::wait_any({}, 0).error, IpcError::kInvalidArgument);
  EXPECT_EQ(closed.set(), IpcError::kInvalidHandle);
}

// ---------------------------------------------------------------------------
// A stopped process holds up only the users of what it holds.

// A churner makes, sets, takes and closes its own event over and over, so a
// SIGSTOP finds it inside the table lock or its own event's lock most of the
// time. Each time it is stopped, a pair of other processes on other events
// must still make a round trip; at the end it is killed while stopped, and
// what it held is recovered.
TEST_F(KernelObjects, StoppedProcessHoldsUpNoOneElse) {
  // This process keeps both events of the pair open, so they exist for the whole test whatever the
  // peers do.
  zep::Event ping = zep::Event::create("Pair Ping", zep::EventReset::kAuto);
  zep::Event pong = zep::Event::create("Pair Pong", zep::EventReset::kAuto);
  ChildProcess echo = peer_process({"event-echo", "Pair Ping", "Pair Pong"});
  ChildProcess pinger = peer_process({"round-trip", "Pair Ping", "Pair Pong", "3000"});
  ChildProcess churner = peer_process({"churn", "Churner Own"});
  ASSERT_EQ(line_of(echo), "ready");
  ASSERT_EQ(line_of(pinger), "ready");
  ASSERT_EQ(line_of(churner), "ready");

  auto round_trip = [&] {
    // One "go" asks for one round trip and brings one answer line, so each answer belongs to the
    // stop that was just made.
    pinger.write_line("go");
    return pinger.read_line(std::chrono::milliseconds(5000)).value_or("<no answer>");
  };
  for (int stop = 0; stop < 40; ++stop) {
    // The delay runs through 0, 300, up to 1800 microseconds and then starts over, so that the
    // stops hit the churner at different points of its cycle.
    std::this_thread::sleep_for(std::chrono::microseconds(300 * (stop % 7)));
    ASSERT_TRUE(stop_process(churner.pid()));
    const std::string answer = round_trip();
    ::kill(churner.pid(), SIGCONT);
    // Checked only after the churner has been continued, since a failed assertion leaves the test
    // at once.
    ASSERT_EQ(answer, "signaled") << "stop " << stop;
  }

  ASSERT_TRUE(stop_process(churner.pid()));
  churner.kill();
  // The pair must still get through with the churner dead and before anything here opens an object
  // again.
  EXPECT_EQ(round_trip(), "signaled");
  // The next open finds the churner dead: its event is gone, the table usable.
  EXPECT_EQ(zep::Event::open("Churner Own").error(), IpcError::kNotFound);
  EXPECT_TRUE(zep::Event::create("After The Churner", zep::EventReset::kAuto));
}

// ---------------------------------------------------------------------------
// Semaphores.

TEST_F(KernelObjects, SemaphoreCountsBetweenZeroAndMaximum) {
  // The count starts at 2 with a maximum of 3, so two waits are granted and the third finds 0.
  zep::Semaphore semaphore = zep::Semaphore::create("DevCtrl Thread Semaphore", 2, 3);
  ASSERT_TRUE(semaphore);
  EXPECT_EQ(semaphore.wait(0).status, WaitStatus::kSignaled);
  EXPECT_EQ(semaphore.wait(0).status, WaitStatus::kSignaled);
  EXPECT_EQ(semaphore.wait(0).status, WaitStatus::kTimeout);
  int32_t previous = -1;
  EXPECT_EQ(semaphore.release(2, &previous), IpcError::kNone);
  EXPECT_EQ(previous, 0);
  // The count is 2, and 2 more would make 4, above the maximum of 3. The whole release is refused
  // and nothing is added: the next one still reports 2 as the previous count.
  EXPECT_EQ(semaphore.release(2, &previous), IpcError::kTooManyPosts);
  EXPECT_EQ(semaphore.release(1, &previous), IpcError::kNone);
  EXPECT_EQ(previous, 2);
  EXPECT_EQ(semaphore.release(0), IpcError::kInvalidArgument);
  // A second creator gets the existing count, not its own.
  zep::Semaphore again = zep::Semaphore::create("DevCtrl Thread Semaphore", 0, 1);
  EXPECT_TRUE(again.already_existed());
  // The count stands at 3 of 3, so one more is refused. With the second creator's 0 of 1 it would
  // have been accepted.
  EXPECT_EQ(again.release(1), IpcError::kTooManyPosts);
}

TEST_F(KernelObjects, SemaphoreCreateRefusesBadCounts) {
  // Each pair breaks one rule: a maximum of 0, a negative initial count, and an initial count
  // above the maximum.
  const struct {
    int32_t initial, maximum;
  } bad[] = {{0, 0}, {-1, 1}, {2, 1}};
  for (const auto& c : bad)
    EXPECT_EQ(zep::Semaphore::create("", c.initial, c.maximum).error(), IpcError::kInvalidArgument)
        << c.initial << "/" << c.maximum;
}

TEST_F(KernelObjects, SemaphoreReleasedHereWakesAWaiterThere) {
  zep::Semaphore semaphore = zep::Semaphore::create("LOG Semaphore", 0, 1);
  ChildProcess waiter = peer_process({"sem-wait", "LOG Semaphore", std::to_string(kLongWaitMs)});
  ASSERT_EQ(line_of(waiter), "ready");
  semaphore.release();
  EXPECT_EQ(line_of(waiter), "signaled");
  // The peer's wait took the single count that was released, so none is left here.
  EXPECT_EQ(semaphore.wait(0).status, WaitStatus::kTimeout);
}

// ---------------------------------------------------------------------------
// Shared memory.

constexpr std::size_t kConfigBlockSize = 1358872;
// Shared by the calls here, the peer's arguments and the file name check; the double space is part
// of the name, so all of them have to use the same text.
const char kConfigBlock[] = "TULK QUORREL  QUORREL Share Memory";

TEST_F(KernelObjects, SharedBlockIsCreatedOnceZeroFilledAndSeenByTheOtherProcess) {
  zep::SharedMemory block = zep::SharedMemory::create_or_open(kConfigBlock, kConfigBlockSize);
  ASSERT_TRUE(block) << zep::ipc_error_text(block.error());
  EXPECT_FALSE(block.already_existed());
  ASSERT_EQ(block.size(), kConfigBlockSize);
  auto* bytes = static_cast<unsigned char*>(block.data());
  bool zero = true;
  for (std::size_t i = 0; i < block.size(); ++i) zero = zero && bytes[i] == 0;
  EXPECT_TRUE(zero);
  bytes[0] = 0x11;
  // Marking the very last byte as well as the first shows that the peer maps the block in its full
  // length; it prints the two values in hexadecimal.
  bytes[kConfigBlockSize - 1] = 0x22;
  {
    ChildProcess peer = peer_process({"shm", kConfigBlock, std::to_string(kConfigBlockSize)});
    EXPECT_EQ(line_of(peer), "existed=1 zero=0 first=11 last=22");
    // Waiting for this line makes sure that the peer's write has been done before byte 1 is read.
    ASSERT_EQ(line_of(peer), "wrote");
    EXPECT_EQ(bytes[1], 0x5A);
    EXPECT_EQ(peer.finish().exit_code, 0);
  }
  // Still here while we hold it.
  EXPECT_TRUE(zep::SharedMemory::open(kConfigBlock));
  block.close();
  // The peer has ended and the handle opened for the check above was a temporary, so closing block
  // removed the last user.
  EXPECT_EQ(zep::SharedMemory::open(kConfigBlock).error(), IpcError::kNotFound);
  EXPECT_FALSE(fs::exists(ipc() / zep::ipc_file_name("shm.", kConfigBlock)));
  // A new block of the name starts from zero again.
  zep::SharedMemory fresh = zep::SharedMemory::create_or_open(kConfigBlock, 16);
  EXPECT_FALSE(fresh.already_existed());
  // The first byte was 0x11 in the old block, so 0 here shows that none of its content came back.
  EXPECT_EQ(static_cast<unsigned char*>(fresh.data())[0], 0);
}

TEST_F(KernelObjects, KilledUserDoesNotKeepTheBlock) {
  {
    ChildProcess peer = peer_process({"shm", "Command Demand Buffer", "128"});
    // existed=0 shows that the peer itself made the block, so after the kill no living user is
    // left.
    ASSERT_EQ(line_of(peer), "existed=0 zero=1 first=00 last=00");
    ASSERT_EQ(line_of(peer), "wrote");
    peer.kill();
  }
  // The next open recognises the dead user and removes what it left.
  EXPECT_EQ(zep::SharedMemory::open("Command Demand Buffer").error(), IpcError::kNotFound);
  // This has to follow the open(): the dead peer could not tidy up, and it is the open that
  // removes its file.
  EXPECT_FALSE(fs::exists(ipc() / zep::ipc_file_name("shm.", "Command Demand Buffer")));

  // A killed user of a block others still use leaves it to them.
  zep::SharedMemory ours = zep::SharedMemory::create_or_open("Send Buffer", 256);
  {
    ChildProcess peer = peer_process({"shm", "Send Buffer", "256"});
    ASSERT_EQ(line_of(peer), "existed=1 zero=1 first=00 last=00");
    ASSERT_EQ(line_of(peer), "wrote");
    peer.kill();
  }
  zep::SharedMemory again = zep::SharedMemory::open("Send Buffer");
  ASSERT_TRUE(again);
  // The byte written by the killed peer is still there: its death removes its use of the block,
  // not the content.
  EXPECT_EQ(static_cast<unsigned char*>(again.data())[1], 0x5A);
  ours.close();
  again.close();
  // Needs both closes above, since each handle alone keeps the block.
  EXPECT_EQ(zep::SharedMemory::open("Send Buffer").error(), IpcError::kNotFound);
}

TEST_F(KernelObjects, SharedMemorySizes) {
  zep::SharedMemory block = zep::SharedMemory::create_or_open("Sized", 4096);
  ASSERT_TRUE(block);
  // One byte more than the block has; an existing block is not made larger for a later caller.
  EXPECT_EQ(zep::SharedMemory::create_or_open("Sized", 4097).error(), IpcError::kTooLarge);
  EXPECT_EQ(zep::SharedMemory::open("Sized", 8192).error(), IpcError::kTooLarge);
  EXPECT_EQ(zep::SharedMemory::open("Sized").size(), 4096u);
  zep::SharedMemory part = zep::SharedMemory::create_or_open("Sized", 12);
  EXPECT_TRUE(part.already_existed());
  // A smaller request is granted, and size() then gives the 12 bytes asked for, not the 4096 of
  // the block.
  EXPECT_EQ(part.size(), 12u);
  EXPECT_EQ(zep::SharedMemory::create_or_open("Zero", 0).error(), IpcError::kInvalidArgument);
  // Unlike events, mutexes and semaphores, shared memory can't be created without a name.
  EXPECT_EQ(zep::SharedMemory::create_or_open("", 8).error(), IpcError::kInvalidName);
  EXPECT_EQ(zep::SharedMemory::open("Never Made").error(), IpcError::kNotFound);
}

// ---------------------------------------------------------------------------
// Named lock.

TEST_F(KernelObjects, NamedLockIsReentrantForItsThreadOnly) {
  zep::NamedLock first = zep::NamedLock::try_acquire("TIFF Object");
  ASSERT_TRUE(first);
  // The timeout of 0 shows that the second take by the same thread does not have to wait for the
  // first.
  zep::NamedLock second = zep::NamedLock::acquire("TIFF Object", 0);
  ASSERT_TRUE(second);

  IpcError other_thread = IpcError::kNone;
  std::thread([&] { other_thread = zep::NamedLock::acquire("TIFF Object", 50).error(); }).join();
  EXPECT_EQ(other_thread, IpcError::kTimeout);
  {
    ChildProcess other = peer_process({"lock-try", "TIFF Object"});
    EXPECT_EQ(line_of(other), "busy");
  }
  first.release();
  {
    ChildProcess other = peer_process({"lock-try", "TIFF Object"});
    EXPECT_EQ(line_of(other), "busy");  // the second take still holds it
  }
  second.release();
  ChildProcess other = peer_process({"lock-try", "TIFF Object"});
  EXPECT_EQ(line_of(other), "taken");
}

TEST_F(KernelObjects, NamedLockOfAKilledHolderIsFree) {
  ChildProcess holder = peer_process({"lock-hold", "Pellmark Print Process Object Name"});
  ASSERT_EQ(line_of(holder), "held");
  // The short attempt must fail while the holder lives, so that the later success can only come
  // from its death.
  zep::NamedLock lock = zep::NamedLock::acquire("Pellmark Print Process Object Name", 30);
  EXPECT_FALSE(lock);
  EXPECT_EQ(lock.error(), IpcError::kTimeout);
  holder.kill();
  lock = zep::NamedLock::acquire("Pellmark Print Process Object Name", kLongWaitMs);
  EXPECT_TRUE(lock);
}

// The last release removes the lock file; a taker that comes between another's
// failed create and its open must make the file anew, never fail.
TEST_F(KernelObjects, NamedLockTakenByManyProcessesNeverFails) {
  std::vector<ChildProcess> churners;
  // All four are started before any answer is read, so they compete for the one lock file at the
  // same time.
  for (int i = 0; i < 4; ++i) churners.push_back(peer_process({"lock-churn", "Tiff Lock", "1500"}));
  for (ChildProcess& churner : churners) EXPECT_EQ(line_of(churner), "done");
}

TEST_F(KernelObjects, NamedLockWaiterGetsItWhenTheHolderLetsGo) {
  ChildProcess holder = peer_process({"lock-hold", "Error Message Object"});
  ASSERT_EQ(line_of(holder), "held");
  // acquire() blocks this thread, so the holder has to be ended from another one. The 30 ms delay
  // gives acquire() time to find the lock taken first.
  std::thread letgo([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    holder.finish();
  });
  zep::NamedLock lock = zep::NamedLock::acquire("Error Message Object", kLongWaitMs);
  // The thread must be joined before its object is destroyed, or the program would be terminated.
  letgo.join();
  EXPECT_TRUE(lock);
}

}  // namespace

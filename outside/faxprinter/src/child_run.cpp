// Child processes of the fax printer (see child_run.h).
#include "child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace zep::faxprinter {
namespace {

using Clock = std::chrono::steady_clock;

// The result borrows the characters of `texts`, which must outlive it unchanged; a temporary
// passed here would leave dangling pointers. The closing null is how posix_spawn finds the end of
// both the arguments and the environment.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (const std::string& text : texts) result.push_back(const_cast<char*>(text.c_str()));
  result.push_back(nullptr);
  return result;
}

// Spawn attributes: default handling of every signal and an empty mask (ours
// blocks SIGTERM), plus `flags`.
class Attributes {
 public:
  // Blocked and ignored signals survive an exec, so without this a child would start with SIGTERM
  // blocked and could not be ended by it. The mask and the defaults count only because their two
  // flags are set along with the caller's.
  explicit Attributes(short flags) {
    posix_spawnattr_init(&attr_);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setflags(&attr_, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  }
  ~Attributes() { posix_spawnattr_destroy(&attr_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// Owns the list of steps the child carries out, in the order they were added, before the program
// starts. Not copyable, since two owners would destroy the same list twice.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

CancelSignal::CancelSignal() {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  // The signal has to be blocked first: unblocked, SIGTERM would take its usual effect instead of
  // waiting to be read from the descriptor. The mask belongs to the calling thread and is
  // inherited by threads it starts later.
  if (sigprocmask(SIG_BLOCK, &term, nullptr) == 0) fd_ = signalfd(-1, &term, SFD_CLOEXEC | SFD_NONBLOCK);
}

CancelSignal::~CancelSignal() {
  if (fd_ >= 0) close(fd_);
}

// Reading the descriptor consumes the signal, so seen_ keeps the answer for later calls. Without a
// descriptor it returns at once instead of waiting out the limit; an interrupted poll starts again
// with the full limit.
bool CancelSignal::wait(std::chrono::milliseconds limit) {
  if (seen_ || fd_ < 0) return seen_;
  pollfd p{fd_, POLLIN, 0};
  int ready = 0;
  do {
    ready = poll(&p, 1, static_cast<int>(limit.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready > 0) {
    signalfd_siginfo info{};
    if (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) seen_ = true;
  }
  return seen_;
}

// argv must hold at least the program, whose path is used as given, without a search of PATH.
// Standard error is not redirected, so the child shares the caller's.
RunOutcome run_bounded(const std::vector<std::string>& argv, const std::string& folder,
                       const std::vector<std::string>& environment, std::chrono::milliseconds limit,
                       CancelSignal& cancel) {
  RunOutcome outcome;
  if (cancel.cancelled()) {
    outcome.end = RunEnd::kCancelled;
    return outcome;
  }
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(actions.get(), folder.c_str());
  Attributes attributes(POSIX_SPAWN_SETPGROUP);  // a group of its own, killed as one
  const std::vector<char*> args = pointers(argv);
  const std::vector<char*> env = pointers(environment);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], actions.get(), attributes.get(), args.data(), env.data()) != 0) return outcome;

  // The descriptor becomes readable when the child ends. The pid cannot have passed to another
  // process meanwhile, as the child is not yet waited for.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  const Clock::time_point deadline = Clock::now() + limit;
  outcome.end = RunEnd::kTimedOut;
  for (;;) {
    int status = 0;
    // Asked before the deadline is checked, so a child that has already ended counts as exited
    // even when time is up. Death by a signal gives 128 plus its number: SIGKILL, 9, gives 137.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      outcome.end = RunEnd::kExited;
      outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    // The child's end or the cancel, whichever comes first (a second at most
    // when the pid's descriptor could not be had).
    pollfd waits[2] = {{cancel.fd(), POLLIN, 0}, {pidfd, POLLIN, 0}};
    const int timeout = pidfd >= 0 ? static_cast<int>(left.count()) : std::min<int>(1000, static_cast<int>(left.count()));
    // When the cancel and the child's end arrive together, the cancel wins. Any other wakeup, an
    // interrupted poll included, goes round again with the time left worked out anew.
    if (poll(waits, pidfd >= 0 ? 2 : 1, timeout) > 0 && (waits[0].revents & POLLIN) && cancel.cancelled()) {
      outcome.end = RunEnd::kCancelled;
      break;
    }
  }
  if (outcome.end != RunEnd::kExited) {
    // The negative pid addresses the whole group, so helpers the child started in it end too. Only
    // done while the child is not yet reaped, which keeps the number from being reused; the wait
    // below then collects it.
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (pidfd >= 0) close(pidfd);
  return outcome;
}

bool start_detached(const std::string& program, const std::string& folder,
                    const std::vector<std::string>& environment) {
  FileActions actions;
  for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(actions.get(), stream, "/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(actions.get(), folder.c_str());
  // A session of its own takes the program out of the caller's process group and away from its
  // terminal.
  Attributes attributes(POSIX_SPAWN_SETSID);
  const std::vector<std::string> argv = {program};  // outlives the pointers into it
  const std::vector<char*> args = pointers(argv);
  const std::vector<char*> env = pointers(environment);
  pid_t pid = -1;
  // True means only that the program was started; the pid is dropped, so its end and exit code are
  // not followed here.
  return posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), args.data(), env.data()) == 0;
}

}  // namespace zep::faxprinter

// Child processes: posix_spawn with an argument vector, timed waits, reaping.
//
// Life of a Process:
//
//   start() --spawn ok--> Running --waitpid--> Reaped (exit_code set)
//      |                    |
//      |                    |--timeout + Kill: SIGKILL, waitpid--> Reaped
//      | spawn failed       |
//      v                    `--detach() / destructor--> handed to a waiter
//   Empty (start_error)          thread that blocks in waitpid until it ends
//
// pid_ > 0 exactly while the child is ours and not yet reaped, so the pid can
// never have been reused by another process while we signal it.
// Timed waits use a pidfd (poll until the child ends or the time is up); on
// kernels without pidfd_open they poll waitpid every few milliseconds.
#include "zep/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace zep::process {
namespace {

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnAttributes {
  posix_spawnattr_t attr;
  SpawnAttributes() { ::posix_spawnattr_init(&attr); }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

struct SpawnFileActions {
  posix_spawn_file_actions_t actions;
  SpawnFileActions() { ::posix_spawn_file_actions_init(&actions); }
  ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
};

// Reaps `pid` in the background. If no thread can be made, the child is left
// for the next chance to reap (it stays a zombie until this process ends).
void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

// Waits until `pid` has ended or `timeout` has passed, without reaping it.
// True when it has ended (or cannot be watched any more).
bool wait_for_end(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    bool ended = false;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{pidfd, POLLIN, 0};
      const int rc = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
      if (rc > 0) {
        ended = true;
        break;
      }
      if (rc == 0) break;
      if (errno != EINTR) {
        ended = true;  // cannot watch: let the caller's waitpid decide
        break;
      }
    }
    ::close(pidfd);
    return ended;
  }
  // No pidfd: look with waitid(WNOWAIT), which leaves the child unreaped.
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
      return true;
    if (info.si_pid == pid) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

Process::~Process() { detach(); }

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      own_group_(other.own_group_),
      start_error_(other.start_error_),
      exit_code_(std::move(other.exit_code_)),
      term_signal_(std::move(other.term_signal_)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    detach();
    pid_ = std::exchange(other.pid_, -1);
    own_group_ = other.own_group_;
    start_error_ = other.start_error_;
    exit_code_ = std::move(other.exit_code_);
    term_signal_ = std::move(other.term_signal_);
  }
  return *this;
}

Process Process::start(const std::string& program, const std::vector<std::string>& arguments,
                       const StartOptions& options) {
  Process p;
  if (program.empty()) {
    p.start_error_ = ENOENT;
    return p;
  }
  // A program named with a "/" runs from that file, made absolute first so a
  // working folder does not change which file it is.
  std::string file = program;
  const bool search = program.find('/') == std::string::npos;
  if (!search) {
    std::error_code ec;
    file = std::filesystem::absolute(program, ec).string();
    if (ec) file = program;
  }

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  SpawnFileActions fa;
  if (!options.working_folder.empty())
    ::posix_spawn_file_actions_addchdir_np(&fa.actions, options.working_folder.c_str());
  if (!options.stdout_file.empty())
    ::posix_spawn_file_actions_addopen(&fa.actions, STDOUT_FILENO, options.stdout_file.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!options.stderr_file.empty())
    ::posix_spawn_file_actions_addopen(&fa.actions, STDERR_FILENO, options.stderr_file.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (options.daemon) {
    ::posix_spawn_file_actions_addopen(&fa.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.stdout_file.empty())
      ::posix_spawn_file_actions_addopen(&fa.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (options.stderr_file.empty())
      ::posix_spawn_file_actions_addopen(&fa.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }

  // The child starts with no blocked signals and every signal at its default,
  // whatever the caller's threads have blocked or ignored.
  SpawnAttributes sa;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&sa.attr, &none);
  ::posix_spawnattr_setsigdefault(&sa.attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.daemon) {
    flags |= POSIX_SPAWN_SETSID;  // a session of its own leads a group of its own too
  } else if (options.own_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    ::posix_spawnattr_setpgroup(&sa.attr, 0);
  }
  ::posix_spawnattr_setflags(&sa.attr, flags);

  pid_t pid = -1;
  const int rc = search ? ::posix_spawnp(&pid, file.c_str(), &fa.actions, &sa.attr, argv.data(), environ)
                        : ::posix_spawn(&pid, file.c_str(), &fa.actions, &sa.attr, argv.data(), environ);
  if (rc != 0) {
    p.start_error_ = rc;
    return p;
  }
  p.pid_ = pid;
  p.own_group_ = options.own_group;
  return p;
}

std::string Process::start_error_text() const {
  if (start_error_ == 0) return {};
  return std::error_code(start_error_, std::generic_category()).message();
}

void Process::record_status(int status) {
  if (WIFEXITED(status)) {
    exit_code_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    term_signal_ = WTERMSIG(status);
    exit_code_ = 128 + WTERMSIG(status);
  }
}

// Reaps the child when it has ended (or waits for that when `block`). True
// when the child is gone: reaped now, or no longer ours to reap.
bool Process::reap(bool block) {
  if (pid_ <= 0) return true;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  if (r == pid_) record_status(status);
  // r < 0: ECHILD, someone else reaped it (SIGCHLD ignored, or a waitpid(-1)
  // elsewhere); there is nothing left to wait for.
  pid_ = -1;
  return true;
}

WaitResult Process::wait(std::optional<std::chrono::milliseconds> timeout, OnTimeout on_timeout) {
  if (pid_ <= 0) return exit_code_ ? WaitResult::Exited : WaitResult::Failed;
  if (!timeout) {
    reap(true);
    return exit_code_ ? WaitResult::Exited : WaitResult::Failed;
  }
  if (wait_for_end(pid_, std::max(*timeout, std::chrono::milliseconds(0))) && reap(false))
    return exit_code_ ? WaitResult::Exited : WaitResult::Failed;
  if (reap(false)) return exit_code_ ? WaitResult::Exited : WaitResult::Failed;
  if (on_timeout == OnTimeout::Leave) return WaitResult::TimedOut;
  kill();
  return WaitResult::Killed;
}

bool Process::running() { return !reap(false); }

bool Process::kill() {
  if (pid_ <= 0) return false;
  // The group goes first, also when its leader has just ended: the leader,
  // not reaped yet, keeps the group's id from reuse.
  if (own_group_) ::kill(-pid_, SIGKILL);
  if (reap(false)) return false;
  if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return false;
  reap(true);
  return true;
}

void Process::detach() {
  if (pid_ > 0 && !reap(false)) reap_in_background(pid_);
  // Empty from here on, whether the child was still running or had ended.
  pid_ = -1;
  exit_code_.reset();
  term_signal_.reset();
}

std::optional<int> run(const std::string& program, const std::vector<std::string>& arguments,
                       std::optional<std::chrono::milliseconds> timeout,
                       const StartOptions& options) {
  Process p = Process::start(program, arguments, options);
  if (!p.started()) return std::nullopt;
  if (p.wait(timeout, OnTimeout::Kill) != WaitResult::Exited) return std::nullopt;
  return p.exit_code();
}

std::vector<std::string> split_command_line(const std::string& text) {
  std::vector<std::string> arguments;
  std::string current;
  bool in_argument = false;  // an argument has begun (it may still be empty: "")
  bool quoted = false;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const char c = text[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (in_argument) arguments.push_back(std::move(current));
      current.clear();
      in_argument = false;
      ++i;
      continue;
    }
    in_argument = true;
    if (c == '\\') {
      size_t slashes = 0;
      while (i < n && text[i] == '\\') ++slashes, ++i;
      if (i < n && text[i] == '"') {
        current.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          current.push_back('"');
          ++i;
        }
        // An even count leaves the quote to the next turn, where it quotes.
      } else {
        current.append(slashes, '\\');
      }
      continue;
    }
    if (c == '"') {
      if (quoted && i + 1 < n && text[i + 1] == '"') {
        current.push_back('"');
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    current.push_back(c);
    ++i;
  }
  if (in_argument) arguments.push_back(std::move(current));
  return arguments;
}

bool open_document(const Path& document) {
  if (document.empty()) return false;
  std::error_code ec;
  const Path absolute = std::filesystem::absolute(document, ec);
  if (ec) return false;
  const char* opener = std::getenv("ZEP_DOCUMENT_OPENER");
  Process p = Process::start(opener != nullptr && *opener != '\0' ? opener : "xdg-open",
                             {absolute.string()});
  if (!p.started()) return false;
  p.detach();
  return true;
}

std::optional<uint64_t> start_time(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  // The command name in parentheses may hold blanks: fields count after it.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  fields >> state;
  if (state == "Z" || state == "X" || state == "x") return std::nullopt;
  std::string skip;
  for (int field = 4; field < 22; ++field) fields >> skip;  // ppid .. itrealvalue
  uint64_t start = 0;
  if (!(fields >> start)) return std::nullopt;
  return start;
}

}  // namespace zep::process

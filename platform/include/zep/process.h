// Starting programs, waiting for them, and opening documents.
//
// A program is started with posix_spawn and an argument vector: no shell ever
// sees the arguments, so a file name or a setting cannot turn into a command.
// A program given with a "/" is run from that file; a bare name is looked up
// in $PATH (as "xdg-open" is).
//
// A Process owns its child until the child has been reaped:
//   - wait() with a timeout returns TimedOut and leaves the child running, or,
//     when asked (OnTimeout::Kill), kills it and reaps it before returning;
//   - a Process that goes out of scope (or is detached) while its child still
//     runs hands the child to a waiter thread that reaps it when it ends, so
//     no zombie stays behind and the child is never killed by our leaving, as
//     closing a process handle on the system this mirrors does not end it.
// Exit codes are the child's exit status; a child ended by a signal reports
// 128 + the signal number, as shells do, and term_signal() says which.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zep/api.h"

namespace zep::process {

using Path = std::filesystem::path;

struct StartOptions {
  // Folder the program starts in; empty: the caller's current folder.
  Path working_folder;
  // Files to take the place of the standard output and error (created or
  // truncated, mode 0600); empty: inherited from the caller.
  Path stdout_file;
  Path stderr_file;
  // A service started on its own (a client starting the service it needs):
  // it gets /dev/null for standard input, and for output and error unless a
  // file is named above, and a session of its own, so that it never holds
  // its starter's terminal or pipes (a test runner waits for those to close)
  // and a signal to the starter's process group does not reach it.
  bool daemon = false;
  // A process group of its own (led by the child), ended as one: a kill (at
  // a timeout or by kill()) reaches every process the child started that
  // stayed in its group, not the child alone. For a program that hands its
  // work to a child of its own.
  bool own_group = false;
};

enum class WaitResult {
  Exited,    // the child ended; exit_code() holds its code
  TimedOut,  // still running (OnTimeout::Leave)
  Killed,    // ran past the timeout and was killed and reaped (OnTimeout::Kill)
  Failed,    // nothing to wait for (not started, or already reaped elsewhere)
};

enum class OnTimeout { Leave, Kill };

class ZEP_API Process {
 public:
  Process() = default;
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts `program` with `arguments` (argv[1] onwards; argv[0] is the
  // program as given). The environment is the caller's. Check started().
  static Process start(const std::string& program, const std::vector<std::string>& arguments,
                       const StartOptions& options = {});

  bool started() const { return pid_ > 0 || exit_code_.has_value(); }
  explicit operator bool() const { return started(); }
  // errno of a failed start (ENOENT for a missing program or folder), and as
  // text.
  int start_error() const { return start_error_; }
  std::string start_error_text() const;
  pid_t id() const { return pid_; }

  // Waits for the child to end. No timeout: wait as long as it runs. With a
  // timeout (milliseconds): see WaitResult and OnTimeout.
  WaitResult wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                  OnTimeout on_timeout = OnTimeout::Leave);
  // True while the child runs (reaps it when it has ended).
  bool running();
  // Sends SIGKILL to a running child (its whole group when started with
  // own_group) and reaps it. False when there is none.
  bool kill();

  // The exit code once the child has been reaped.
  std::optional<int> exit_code() const { return exit_code_; }
  // The signal that ended the child, when one did.
  std::optional<int> term_signal() const { return term_signal_; }

  // Lets the child run on its own: it is reaped in the background when it
  // ends. The Process becomes empty.
  void detach();

 private:
  void record_status(int status);
  bool reap(bool block);

  pid_t pid_ = -1;
  bool own_group_ = false;
  int start_error_ = 0;
  std::optional<int> exit_code_;
  std::optional<int> term_signal_;
};

// Runs `program` and waits for it: its exit code, or nullopt when it could not
// be started or was killed at the timeout.
ZEP_API std::optional<int> run(const std::string& program, const std::vector<std::string>& arguments,
                               std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                               const StartOptions& options = {});

// The start time of a living process (clock ticks since boot), or nullopt
// when none lives by that pid (gone, or a zombie). Owner records pair it with
// the pid, so that a pid used again by a later process is not taken for the
// owner.
ZEP_API std::optional<uint64_t> start_time(pid_t pid);

// Splits a parameter text the way a Windows program splits its command line,
// so that settings written for that system ("Kill Option", a program's
// parameters) reach the child as the same arguments:
//   - blanks and tabs outside double quotes separate arguments;
//   - a double quote starts or ends a quoted stretch (and is dropped); inside
//     a quoted stretch "" is one literal quote;
//   - 2n backslashes before a quote give n backslashes and the quote acts as
//     above; 2n+1 give n backslashes and a literal quote; backslashes before
//     anything else stay as they are;
//   - "" standing alone is an empty argument.
ZEP_API std::vector<std::string> split_command_line(const std::string& text);

// Opens a document or folder with the desktop's handler: xdg-open, or the
// program named by $ZEP_DOCUMENT_OPENER, given the absolute path as its one
// argument (so a name that starts with "-" is never taken for an option).
// True when the opener was started; it runs on its own and is reaped in the
// background.
ZEP_API bool open_document(const Path& document);

}  // namespace zep::process

// Running the account and share tools (tool_run.h). The platform's process
// starter has no standard input to hand a password over, so this one opens
// two pipes of its own: the input is written whole into the first before the
// child starts (a password is far below the pipe's capacity), then closed.
#include "tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>

#include "zep/unique_fd.h"

extern char** environ;

namespace zep::server_mode {

namespace {

// What a pipe holds at the least (PIPE_BUF is only the atomic size).
constexpr std::size_t kPipeCapacity = 4096;

std::string system_program(const std::string& name) {
  for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    std::filesystem::path candidate = std::filesystem::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

struct Pipe {
  UniqueFd read_end, write_end;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return true;
  }
};

// posix_spawn's file actions, destroyed on every path.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { ::posix_spawn_file_actions_init(&actions); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

}  // namespace

ToolResult run_tool(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& standard_input, std::chrono::milliseconds limit) {
  ToolResult result;
  const std::string path = system_program(program);
  Pipe in, out;
  if (path.empty() || !in.open() || !out.open()) return result;

  FileActions fa;
  ::posix_spawn_file_actions_adddup2(&fa.actions, in.read_end.get(), STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&fa.actions, out.write_end.get(), STDOUT_FILENO);
  // Diagnostics are not parsed: only standard output answers questions.
  ::posix_spawn_file_actions_addopen(&fa.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The input goes into the pipe before the tool starts: our read end is
  // still open, so the write cannot meet a closed pipe (and its SIGPIPE).
  // It must fit the pipe whole; a longer one would block.
  if (standard_input.size() > kPipeCapacity) return result;
  if (!standard_input.empty() &&
      ::write(in.write_end.get(), standard_input.data(), standard_input.size()) !=
          static_cast<ssize_t>(standard_input.size()))
    return result;
  in.write_end.reset();

  pid_t pid = -1;
  if (::posix_spawn(&pid, path.c_str(), &fa.actions, nullptr, argv.data(), environ) != 0) return result;
  in.read_end.reset();
  out.write_end.reset();

  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::array<char, 4096> buffer;
  bool timed_out = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{out.read_end.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timed_out = ready == 0;
      break;
    }
    const ssize_t n = ::read(out.read_end.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace zep::server_mode

// Test fixtures that run the real mail peers of tests/peers as child
// processes: MailPeers (aiosmtpd delivering into a Maildir, dovecot serving
// it over POP3) and ScriptedResponder (an SMTP or POP3 responder with
// scripted replies). Everything listens on 127.0.0.1 only.
//
// A peer is stopped when its fixture is destroyed: its standard input (a
// pipe from the test) is closed, which the scripts take as "stop", and its
// process group gets SIGTERM, then SIGKILL if it lingers. When the test
// process dies instead, the closed pipe and a parent-death signal stop it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zep::testing {

// One script started with pipes on its standard input and output.
class PeerProcess {
 public:
  explicit PeerProcess(std::vector<std::string> argv) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Everything the child needs is prepared before fork: between fork and
    // exec only async-signal-safe calls are made.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(1);
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~PeerProcess() {
    if (stdin_ >= 0) ::close(stdin_);
    if (stdout_ >= 0) ::close(stdout_);
    if (pid_ <= 0) return;
    // The closed pipe asks the script to stop; give it time to stop its own
    // children before the group is signalled.
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(-pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // The first line the script prints, waiting at most `seconds`.
  std::string read_line(int seconds) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char c;
      if (::read(stdout_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    throw std::runtime_error("peer did not report ready: " + line);
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

inline std::string peer_script(const char* name) {
  return std::string(ZEP_SOURCE_DIR) + "/tests/peers/" + name;
}

// "key=value key=value" after the READY word.
inline std::map<std::string, std::string> parse_ready(const std::string& line) {
  std::map<std::string, std::string> values;
  std::istringstream words(line);
  std::string word;
  words >> word;
  if (word != "READY") throw std::runtime_error("unexpected peer output: " + line);
  while (words >> word) {
    auto eq = word.find('=');
    if (eq != std::string::npos) values[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return values;
}

class MailPeers {
 public:
  MailPeers() : process_({peer_script("mail_peers.py")}) {
    auto values = parse_ready(process_.read_line(60));
    smtp_port = std::stoi(values.at("smtp"));
    pop3_port = std::stoi(values.at("pop3"));
    user = values.at("user");
    password = values.at("password");
    maildir = values.at("maildir");
    uid_ = static_cast<uid_t>(std::stoul(values.at("uid")));
    gid_ = static_cast<gid_t>(std::stoul(values.at("gid")));
  }

  // Puts a message straight into the Maildir, as a delivery agent would.
  void deliver_raw(const std::string& message) {
    std::string name = std::to_string(::getpid()) + "." + std::to_string(++delivered_) + ".zeptest";
    auto tmp = maildir / "tmp" / name;
    std::ofstream(tmp, std::ios::binary) << message;
    if (::geteuid() == 0 && ::chown(tmp.c_str(), uid_, gid_) != 0) throw std::runtime_error("chown");
    std::filesystem::rename(tmp, maildir / "new" / name);
  }

  int smtp_port = 0;
  int pop3_port = 0;
  std::string user;
  std::string password;
  std::filesystem::path maildir;

 private:
  PeerProcess process_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  int delivered_ = 0;
};

// A scripted responder: smtp_responder.py by default, or another script of
// the same form (pop3_responder.py).
class ScriptedResponder {
 public:
  explicit ScriptedResponder(const std::string& mode, const char* script = "smtp_responder.py")
      : events_(make_events_file()),
        process_({peer_script(script), mode, events_.string()}) {
    port = std::stoi(process_.read_line(30).substr(6));
  }
  ~ScriptedResponder() {
    std::error_code ignored;
    std::filesystem::remove(events_, ignored);
  }
  // What reached the responder so far: "CONNECT", command lines, "MESSAGE".
  std::vector<std::string> events() const {
    std::vector<std::string> lines;
    std::ifstream in(events_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Waits until `event` was recorded, at most `seconds`.
  bool wait_for(const std::string& event, int seconds) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
      for (const auto& line : events())
        if (line == event) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  int port = 0;

 private:
  static std::filesystem::path make_events_file() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zepresponder.XXXXXX").string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp");
    ::close(fd);
    return pattern;
  }
  std::filesystem::path events_;
  PeerProcess process_;
};

// Whether a TCP socket can take `port` on every address right now.
inline bool tcp_port_free(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

// A TCP port that nothing listens on, free on every address. It is chosen
// at random below the system's range of ports for outgoing connections
// (ip_local_port_range): a port from that range may be taken by a connection
// that a test running beside makes before the caller binds it. Without room
// below the range, a port the system picks (bound, then released).
inline int closed_port() {
  int range_start = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> range_start;
  constexpr int kFirst = 20000;
  if (range_start > kFirst + 1000) {
    static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<int> pick(kFirst, range_start - 1);
    for (int attempt = 0; attempt < 1000; ++attempt)
      if (const int port = pick(random); tcp_port_free(port)) return port;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A listening socket on a free 127.0.0.1 port; `port` gets its number.
inline int listen_on_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(fd, 8);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// A port that accepts connections (the kernel completes them) but whose
// server never says anything: a listening socket nobody accepts on.
class SilentListener {
 public:
  SilentListener() { fd_ = listen_on_loopback(port); }
  ~SilentListener() { ::close(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port = 0;

 private:
  int fd_ = -1;
};

}  // namespace zep::testing

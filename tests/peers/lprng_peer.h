// Test peer: LPRng's lpd as a device's LPD service on TCP 515, inside the
// test's own network and mount namespace (netns_rerun.h). It mounts a private
// tmpfs over /var/spool and the test's configuration folder over /etc/lprng
// (both seen by this namespace only), starts lpd in the foreground and stops it
// when the peer goes. Its queue "lp" keeps each job: the data files under the
// names they were sent with, and LPRng's job file hfA<nnn> ("KEY=value" lines:
// H, P, datafiles, hfdatafiles with each file's format and name).
//
// lpd comes unpacked by scripts/install-packages (its package conflicts with
// cups-client): ZEP_LPRNG_LPD names another binary.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "child_process.h"
#include "netns_rerun.h"

namespace zep::testing {

inline std::string lprng_lpd_program() {
  const char* chosen = std::getenv("ZEP_LPRNG_LPD");
  return chosen != nullptr ? chosen : "/usr/local/lib/zep-peers/lprng/usr/sbin/lpd";
}

inline bool tcp_port_answers(const char* address, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address, &target.sin_addr);
  bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
  ::close(fd);
  return answered;
}

class LprngPeer {
 public:
  static constexpr const char* kSpool = "/var/spool/lpd/lp";

  // `config_folder` holds lpd.conf, printcap and lpd.perms.
  explicit LprngPeer(const std::filesystem::path& config_folder) {
    if (!inside_test_netns()) return;  // never touch the real mount table
    if (::mount("tmpfs", "/var/spool", "tmpfs", 0, "mode=0755") != 0) return;
    std::filesystem::create_directories(kSpool);
    if (::chown("/var/spool/lpd", 1, 1) != 0 || ::chown(kSpool, 1, 1) != 0) return;  // daemon
    if (::mount(config_folder.c_str(), "/etc/lprng", nullptr, MS_BIND, nullptr) != 0) return;
    lpd_.emplace(std::vector<std::string>{lprng_lpd_program(), "-F"});
    for (int i = 0; i < 200 && lpd_->started(); ++i) {
      if (tcp_port_answers("127.0.0.1", 515)) {
        ready_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // SIGTERM first: lpd then ends the server processes it forked, which a
  // SIGKILL would leave running.
  ~LprngPeer() {
    if (!lpd_ || !lpd_->started()) return;
    ::kill(lpd_->pid(), SIGTERM);
    if (lpd_->wait_exit(std::chrono::seconds(10)) == ChildProcess::kNotExited) lpd_->kill();
    end_stray_servers();
  }

  bool ready() const { return ready_; }

  // The job file of the only job in the queue, as KEY=value pairs, once it is
  // there (the job is complete when lpd wrote it).
  std::optional<std::map<std::string, std::string>> only_job(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& entry : std::filesystem::directory_iterator(kSpool)) {
        if (!entry.path().filename().string().starts_with("hfA")) continue;
        std::map<std::string, std::string> fields;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
          if (auto eq = line.find('='); eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
        if (fields.count("datafiles") != 0) return fields;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

  // The bytes of a spooled data file.
  static std::string data_file(const std::string& name) {
    std::ifstream in(std::filesystem::path(kSpool) / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  static bool queue_empty() {
    for (const auto& entry : std::filesystem::directory_iterator(kSpool))
      if (entry.path().filename().string().starts_with("df")) return false;
    return true;
  }

 private:
  // A server that lpd forked just before its SIGTERM may miss the end it
  // passes on ("lpd Waiting" was seen left on a busy machine). The namespace
  // has its own process table, so every live lpd process in it is the peer's:
  // they get a moment to end, then SIGKILL.
  static void end_stray_servers() {
    const auto live_servers = [] {
      std::vector<pid_t> found;
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) continue;
        const std::string command = line.substr(open + 1, close - open - 1);
        const char state = line[close + 2];
        if (command.starts_with("lpd") && state != 'Z' && state != 'X') found.push_back(std::stoi(name));
      }
      return found;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (std::vector<pid_t> left = live_servers(); !left.empty(); left = live_servers()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        for (pid_t pid : left) ::kill(pid, SIGKILL);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  std::optional<ChildProcess> lpd_;
  bool ready_ = false;
};

}  // namespace zep::testing

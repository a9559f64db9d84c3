// Test fixtures for printing through a real CUPS server: CupsPeer runs
// cupsd on 127.0.0.1 with its own cupsd.conf and cups-files.conf (every
// folder in one temporary folder), and makes raw queues on it with lpadmin
// whose device is a socket:// URI; PrintSink is the TCP listener such a
// queue prints to, keeping every connection's bytes.
//
// With CupsPeerOptions the server also has backends of ours: its ServerBin
// is then a folder of its own that holds the system's programs (linked) and
// copies of the given backends, owned by the test's user with mode 0700, so
// that a cupsd run as root runs them as root, as an installed backend of
// that mode is run. SetEnv lines hand variables to every job's programs.
//
// With debian_policies the server's policies are the ones of Debian's own
// cupsd.conf (printing and administration need an authenticated user), and
// it also listens on a domain socket of its own, where a local user is known
// by the socket's peer credentials without a password; server() then names
// that socket, so that CUPS's tools and the tests' prints go there. A print
// as another user (print() with a user) runs lp as that user, never with a
// claimed name (-U).
//
// The temporary folder is made readable for all (mode 0755): cupsd runs its
// filters as its unprivileged user, which must reach the spool. Nothing in
// it is secret. Everything is stopped and removed when the fixture goes;
// cupsd gets SIGTERM through ChildProcess and never outlives the test.
// Job states are read with libcups (job_state(), wait_for_job()): a test that
// calls them links libcups.
#pragma once

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "mail_peers.h"

namespace zep::testing {

// Accepts connections on a free 127.0.0.1 port and keeps what each sends.
// Given an answer, it is an HTTP server of the simplest kind: it sends the
// answer once a request's head has come, and ends the connection.
class PrintSink {
 public:
  explicit PrintSink(std::string answer = {}) : answer_(std::move(answer)) {
    fd_ = listen_on_loopback(port);
    thread_ = std::thread([this] { serve(); });
  }
  ~PrintSink() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  PrintSink(const PrintSink&) = delete;
  PrintSink& operator=(const PrintSink&) = delete;

  // The bytes of every finished connection so far.
  std::vector<std::string> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Waits up to `limit` for `count` finished connections.
  std::vector<std::string> wait_for(std::size_t count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto now = received();
      if (now.size() >= count) return now;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return received();
  }

  int port = 0;

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string bytes;
      char buffer[65536];
      // One connection at a time, read to its end (bounded by the stop flag).
      while (!stop_) {
        pollfd c{client, POLLIN, 0};
        if (::poll(&c, 1, 100) <= 0) continue;
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (!answer_.empty() && bytes.find("\r\n\r\n") != std::string::npos) {
          if (::send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL) < 0) {
            // The client went: nothing more to tell it.
          }
          break;
        }
      }
      ::close(client);
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(bytes));
    }
  }

  std::string answer_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
};

struct CupsPeerOptions {
  // Backend programs copied into the server's own ServerBin/backend.
  std::vector<std::filesystem::path> backends;
  // SetEnv variable value, for every job's filters and backend.
  std::vector<std::pair<std::string, std::string>> set_env;
  // Debian's own policies, and the domain socket (see the top of the file).
  bool debian_policies = false;
};

class CupsPeer {
 public:
  explicit CupsPeer(const CupsPeerOptions& options = {}) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zepcups.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                              std::filesystem::perms::group_exec |
                                              std::filesystem::perms::others_read |
                                              std::filesystem::perms::others_exec);
    for (const char* sub : {"conf/ppd", "conf/ssl", "spool/tmp", "cache", "state", "log"})
      std::filesystem::create_directories(folder_ / sub);
    port = closed_port();
    std::string environment;
    for (const auto& [name, value] : options.set_env) environment += "SetEnv " + name + " " + value + "\n";
    std::string access = "DefaultAuthType None\n";
    std::string policies = "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    if (options.debian_policies) {
      socket_ = folder_ / "cups.sock";
      policies = debian_policies();
      access = "DefaultAuthType Basic\nListen " + socket_.string() + "\n";
      if (policies.empty() || socket_.native().size() >= sizeof(sockaddr_un::sun_path)) return;
    }
    write("conf/cupsd.conf", "Listen 127.0.0.1:" + std::to_string(port) +
                                 "\nLogLevel warn\nWebInterface No\nBrowsing No\n" + access + environment +
                                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n" + policies);
    const std::string f = folder_.string();
    const std::string server_bin = options.backends.empty() ? "/usr/lib/cups" : make_server_bin(options.backends);
    write("conf/cups-files.conf", "ServerRoot " + f + "/conf\nRequestRoot " + f + "/spool\nCacheDir " + f +
                                      "/cache\nStateDir " + f + "/state\nTempDir " + f + "/spool/tmp\nErrorLog " +
                                      f + "/log/error_log\nAccessLog " + f + "/log/access_log\nPageLog " + f +
                                      "/log/page_log\nServerBin " + server_bin + "\nDataDir /usr/share/cups\n"
                                      "Sandboxing Relaxed\nFileDevice No\n" + environment);
    daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/sbin/cupsd", "-f", "-c", f + "/conf/cupsd.conf", "-s", f + "/conf/cups-files.conf"});
    ready_ = wait_for_port(std::chrono::seconds(20));
  }
  ~CupsPeer() {
    daemon_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  CupsPeer(const CupsPeer&) = delete;
  CupsPeer& operator=(const CupsPeer&) = delete;

  bool ready() const { return ready_; }
  // "127.0.0.1:<port>", or the domain socket's path with debian_policies: for
  // CUPS_SERVER and lpadmin -h.
  std::string server() const { return socket_.empty() ? "127.0.0.1:" + std::to_string(port) : socket_.string(); }
  std::string error_log() const {
    std::ifstream in(folder_ / "log" / "error_log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // A raw queue printing to socket://127.0.0.1:<sink_port>; true when made.
  bool add_raw_queue(const std::string& name, int sink_port) {
    return run({"/usr/sbin/lpadmin", "-h", server(), "-p", name, "-E", "-v",
                "socket://127.0.0.1:" + std::to_string(sink_port)});
  }
  bool set_default(const std::string& name) { return run({"/usr/sbin/lpadmin", "-h", server(), "-d", name}); }
  // lpadmin -h <server> with these arguments; true when it succeeded.
  bool lpadmin(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"/usr/sbin/lpadmin", "-h", server()});
    return run(std::move(arguments));
  }

  // Prints `file` to `queue` with lp, run as `user` when one is named (the
  // file must be theirs to read), with any further lp arguments; the job id,
  // or nullopt when lp refused it or was refused. lp runs without a terminal:
  // a server that asks for a password is answered with none.
  std::optional<int> print(const std::string& queue, const std::string& file, const std::string& user = "",
                           const std::vector<std::string>& more = {}) const {
    std::vector<std::string> argv = {"/usr/bin/setsid", "/usr/bin/lp", "-h", server(), "-d", queue};
    argv.insert(argv.end(), more.begin(), more.end());
    argv.push_back(file);
    ChildOptions options{.pipe_stdin = true, .pipe_stdout = true};
    if (!user.empty()) {
      std::vector<char> buffer(16384);
      passwd entry {};
      passwd* found = nullptr;
      if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
      options.as_user = found->pw_uid;
      options.as_group = found->pw_gid;
    }
    ChildProcess lp(std::move(argv), options);
    lp.close_stdin();
    const ChildResult result = lp.finish(std::chrono::seconds(30));
    // "request id is <queue>-<id> (1 file(s))"
    const std::string prefix = "request id is " + queue + "-";
    const std::size_t at = result.output.find(prefix);
    if (result.exit_code != 0 || at == std::string::npos) return std::nullopt;
    const std::size_t digits = at + prefix.size();
    const std::size_t end = result.output.find_first_not_of("0123456789", digits);
    if (end == digits) return std::nullopt;
    return std::stoi(result.output.substr(digits, end - digits));
  }

  // The state of job `id` (IPP_JSTATE_*), or nullopt when the server does not
  // know it.
  std::optional<ipp_jstate_t> job_state(int id) const {
    http_t* http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (http == nullptr) return std::nullopt;
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    std::optional<ipp_jstate_t> state;
    for (int i = 0; i < count; ++i)
      if (jobs[i].id == id) state = jobs[i].state;
    cupsFreeJobs(count, jobs);
    httpClose(http);
    return state;
  }
  // Waits up to `limit` for job `id` to end (completed, cancelled or
  // aborted); its last state seen. The server offers nothing to wait on for
  // a job's end, so its state is asked every 100 ms.
  std::optional<ipp_jstate_t> wait_for_job(int id, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<ipp_jstate_t> state;
    while (std::chrono::steady_clock::now() < deadline) {
      state = job_state(id);
      if (state && *state >= IPP_JSTATE_CANCELED) return state;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return state;
  }
  // A text or keyword attribute of queue `name` ("printer-error-policy"), or
  // nullopt when the server has none.
  std::optional<std::string> printer_attribute(const std::string& name, const std::string& attribute) const {
    http_t* http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (http == nullptr) return std::nullopt;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    const std::string uri = "ipp://127.0.0.1:" + std::to_string(port) + "/printers/" + name;
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, attribute.c_str());
    ipp_t* response = cupsDoRequest(http, request, "/");
    std::optional<std::string> value;
    if (ipp_attribute_t* found = ippFindAttribute(response, attribute.c_str(), IPP_TAG_ZERO))
      if (const char* text = ippGetString(found, 0, nullptr)) value = text;
    ippDelete(response);
    httpClose(http);
    return value;
  }
  // Cancels job `id` (CUPS ends its backend with SIGTERM).
  bool cancel(int id) const { return run({"/usr/bin/cancel", "-h", server(), std::to_string(id)}); }
  // The server's program folder (its own when it was given backends).
  std::filesystem::path server_bin() const {
    return std::filesystem::exists(folder_ / "serverbin") ? folder_ / "serverbin" : "/usr/lib/cups";
  }
  // The server's temporary folder, where jobs' programs keep their files.
  std::filesystem::path temp_folder() const { return folder_ / "spool" / "tmp"; }

  int port = 0;

 private:
  // The <Policy> sections of Debian's default cupsd.conf; "" when it is
  // missing or holds none.
  static std::string debian_policies() {
    std::ifstream in("/usr/share/cups/cupsd.conf.default");
    std::string policies;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("<Policy ", 0) == 0) inside = true;
      if (inside) policies += line + "\n";
      if (line.rfind("</Policy>", 0) == 0) inside = false;
    }
    return policies;
  }
  void write(const std::string& relative, const std::string& text) const {
    std::ofstream(folder_ / relative) << text;
  }
  // A ServerBin of our own: the system's folders linked, the backend folder
  // holding links to the system's backends and copies of `backends` (0700).
  std::string make_server_bin(const std::vector<std::filesystem::path>& backends) const {
    namespace fs = std::filesystem;
    const fs::path bin = folder_ / "serverbin";
    fs::create_directories(bin / "backend");
    for (const auto& entry : fs::directory_iterator("/usr/lib/cups"))
      if (entry.path().filename() != "backend") fs::create_symlink(entry.path(), bin / entry.path().filename());
    for (const auto& entry : fs::directory_iterator("/usr/lib/cups/backend"))
      fs::create_symlink(entry.path(), bin / "backend" / entry.path().filename());
    for (const fs::path& backend : backends) {
      const fs::path copy = bin / "backend" / backend.filename();
      fs::remove(copy);
      fs::copy_file(backend, copy);
      fs::permissions(copy, fs::perms::owner_all, fs::perm_options::replace);
    }
    return bin.string();
  }
  static bool run(std::vector<std::string> argv) {
    ChildProcess child(std::move(argv));
    return child.wait_exit(std::chrono::seconds(30)) == 0;
  }
  bool wait_for_port(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(port));
      const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
      if (up) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::filesystem::path folder_;
  std::filesystem::path socket_;
  std::unique_ptr<ChildProcess> daemon_;
  bool ready_ = false;
};

}  // namespace zep::testing

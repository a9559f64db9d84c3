// Sorvin.so, bound by its file as its callers bind it: jobs sent by rlpr and
// by a scripted client, the callback's records and thread, the names files
// are stored under, the document name, one service per process, the bound of
// the folder's free space, the stop that leaves no callback behind, the
// partial files a killed process leaves, and peers that stall, trickle or
// never read served beside a good device and cut off by the time limits.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "lpd_service.h"
#include "mail_peers.h"
#include "netns_rerun.h"
#include "zep/library.h"
#include "zep/lpr_records.h"
#include "zep/sorvin.h"

// A file system without the no-replace rename, for the test that needs one:
// while the mark is set, renameat2 with flags fails as it fails there. The
// test program exports this definition, so Sorvin.so binds to it.
std::atomic<bool> g_no_replace_rename_unsupported{false};

extern "C" __attribute__((visibility("default"))) int renameat2(int from_folder, const char* from, int to_folder,
                                                                const char* to, unsigned int flags) noexcept {
  if (flags != 0 && g_no_replace_rename_unsupported) {
    errno = EINVAL;
    return -1;
  }
  using Real = int (*)(int, const char*, int, const char*, unsigned int);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "renameat2"));
  return real(from_folder, from, to_folder, to, flags);
}

namespace {

namespace fs = std::filesystem;
namespace sorvin = zep::sorvin;
using namespace std::chrono_literals;

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What the service handed out: each call's record, tags, thread and the file's bytes then.
struct Delivery {
  LprReceiveRecord record;
  std::vector<LprTagRecord> tags;
  std::thread::id thread;
  std::string bytes;
};

std::mutex g_mutex;
std::condition_variable g_arrived;
std::vector<Delivery> g_deliveries;

int32_t record_delivery(const LprReceiveRecord* record, void* unused, const LprTagRecord* tags) {
  Delivery delivery{*record, {}, std::this_thread::get_id(), read_file(record->file)};
  EXPECT_EQ(unused, nullptr);
  EXPECT_NE(tags, nullptr);
  if (tags != nullptr) delivery.tags.assign(tags, tags + record->tag_count);
  std::lock_guard lock(g_mutex);
  g_deliveries.push_back(delivery);
  g_arrived.notify_all();
  return 0;
}

// A client that speaks the protocol line by line, for jobs rlpr would never send.
class ScriptedClient {
 public:
  // `receive_buffer`: a small one makes a client that does not read its
  // answers stop the service's sends soon. `from`: a loopback address of
  // 127/8 the client connects from, so that it is another peer to the service.
  explicit ScriptedClient(int port, int receive_buffer = 0, const char* from = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    if (from != nullptr) {
      sockaddr_in source{};
      source.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &source.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) return;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    timeval limit{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~ScriptedClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  // Opens a job on the queue; true when the service took it.
  bool begin_job() {
    send("\2lp\n");
    return answer() == 0;
  }
  void send(const std::string& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
  // The service's one-byte answer: 0 taken, 1 refused, -1 closed.
  int answer() {
    char byte = 0;
    return ::recv(fd_, &byte, 1, 0) == 1 ? byte : -1;
  }
  void close() {
    ::close(fd_);
    fd_ = -1;
  }
  // Ends the client's side and waits for the service to close its own: by
  // then the service has dropped or handed out what the connection brought.
  bool finish() {
    ::shutdown(fd_, SHUT_WR);
    char bytes[256];
    for (;;) {
      const ssize_t got = ::recv(fd_, bytes, sizeof bytes, 0);
      if (got == 0 || (got < 0 && errno == ECONNRESET)) return true;
      if (got < 0) return false;  // the 10 s receive limit
    }
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Sends one data file of a job on an open connection: the service's answer to
// the file's line, and when that took it, its answer to the bytes.
int send_data_file(ScriptedClient& client, const std::string& name, const std::string& bytes) {
  client.send("\3" + std::to_string(bytes.size()) + " " + name + "\n");
  int answer = client.answer();
  if (answer != 0) return answer;
  client.send(bytes + std::string(1, '\0'));
  return client.answer();
}

// A whole job of one data file and `control` as its control file; false when the service refused a step.
bool send_job(int port, const std::string& control, const std::string& data) {
  ScriptedClient client(port);
  if (!client.connected() || !client.begin_job() || send_data_file(client, "dfA001host", data) != 0) return false;
  client.send("\2" + std::to_string(control.size()) + " cfA001host\n");
  if (client.answer() != 0) return false;
  client.send(control + std::string(1, '\0'));
  return client.answer() == 0;
}

// `count` abort lines ("\1" and a line end), each of which the service acks.
std::string abort_lines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "\1\n";
  return lines;
}

// A peer that opens a job and then sends aborts ("\1\n") without ever
// reading the service's acks, until the service no longer reads either: true
// once nothing more goes out for a while.
bool flood_without_reading(ScriptedClient& client) {
  client.send("\2lp\n");
  const std::string aborts = abort_lines(32 * 1024);
  for (std::size_t sent = 0; sent < (64u << 20);) {
    const ssize_t n = ::send(client.fd(), aborts.data(), aborts.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN) return false;
    pollfd writable{client.fd(), POLLOUT, 0};
    if (::poll(&writable, 1, 300) == 0) return true;
  }
  return false;
}

// The time until the service cuts a flooding client off (its connection
// reset), at most `limit`. The client goes on sending aborts whenever it can:
// a service that has read all that was sent before would otherwise wait for
// more and end the connection by its idle limit on reads, with an orderly
// close instead of the reset of a peer cut off while it still sends.
std::chrono::milliseconds time_to_reset(ScriptedClient& client, std::chrono::milliseconds limit) {
  const auto began = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  };
  const std::string aborts = abort_lines(2048);
  while (elapsed() < limit) {
    const ssize_t n = ::send(client.fd(), aborts.data(), aborts.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;  // reset: cut off
    pollfd watched{client.fd(), POLLOUT, 0};
    ::poll(&watched, 1, 50);
    if ((watched.revents & (POLLHUP | POLLERR)) != 0) break;
  }
  return elapsed();
}

// True when the service closes a client's connection within `limit`, for a
// client the service has nothing more to say to.
bool closed_within(ScriptedClient& client, std::chrono::milliseconds limit) {
  pollfd readable{client.fd(), POLLIN | POLLRDHUP, 0};
  if (::poll(&readable, 1, static_cast<int>(limit.count())) != 1) return false;
  char byte = 0;
  return ::recv(client.fd(), &byte, 1, MSG_DONTWAIT) <= 0;
}

// The time until the service closes a client that sends a byte of its data
// file every 300 ms (`trickle`) or nothing at all, at most `limit`.
std::chrono::milliseconds time_to_close(ScriptedClient& client, bool trickle, std::chrono::milliseconds limit) {
  const auto began = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - began < limit) {
    pollfd readable{client.fd(), POLLIN, 0};
    if (::poll(&readable, 1, 300) == 1) {
      char byte = 0;
      if (::recv(client.fd(), &byte, 1, 0) <= 0) break;
    } else if (trickle && ::send(client.fd(), "x", 1, MSG_NOSIGNAL) != 1) {
      break;
    }
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
}

// An environment variable set for one case.
struct ScopedSetting {
  ScopedSetting(const char* name, const char* value) : name(name) { ::setenv(name, value, 1); }
  ~ScopedSetting() { ::unsetenv(name); }
  const char* name;
};

class SorvinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = zep::library::Library::open_file(std::string(ZEP_TEST_BIN_DIR) + "/Sorvin.so");
    ASSERT_TRUE(library_.loaded()) << library_.error();
    start_ = library_.function<SorvinStartFn>("SorvinStart");
    end_ = library_.function<SorvinEndFn>("SorvinEnd");
    path_change_ = library_.function<SorvinPathChangeFn>("SorvinPathChange");
    ASSERT_TRUE(start_ && end_ && path_change_);
    folder_ = make_folder();
    std::lock_guard lock(g_mutex);
    g_deliveries.clear();
  }
  void TearDown() override {
    end_();
    for (const fs::path& folder : folders_) fs::remove_all(folder);
  }

  fs::path make_folder() {
    char pattern[] = "/tmp/sorvin.XXXXXX";
    EXPECT_NE(::mkdtemp(pattern), nullptr);
    folders_.push_back(pattern);
    return pattern;
  }

  std::vector<Delivery> wait_for_deliveries(std::size_t count, std::chrono::seconds limit = 10s) {
    std::unique_lock lock(g_mutex);
    g_arrived.wait_for(lock, limit, [&] { return g_deliveries.size() >= count; });
    return g_deliveries;
  }

  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
  }

  static int run_rlpr(std::vector<std::string> args) {
    std::vector<std::string> argv{"/usr/bin/rlpr", "-q"};
    argv.insert(argv.end(), args.begin(), args.end());
    zep::testing::ChildProcess rlpr(argv);
    return rlpr.wait_exit(30s);
  }

  // Files of someone else's at every name a TIFF of job 1 would take from a
  // second ago to ten seconds on.
  std::vector<fs::path> take_names_of_job_1() {
    std::vector<fs::path> taken;
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now - 1; t <= now + 10; ++t) {
      std::tm local{};
      ::localtime_r(&t, &local);
      char stamp[32];
      std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
      taken.push_back(folder_ / ("LPD" + std::string(stamp) + "-001-1.tif"));
      std::ofstream(taken.back()) << "mine";
    }
    return taken;
  }

  const std::string tiff_ = std::string("II*\0", 4) + std::string(3000, '\x11');
  zep::library::Library library_;
  SorvinStartFn start_ = nullptr;
  SorvinEndFn end_ = nullptr;
  SorvinPathChangeFn path_change_ = nullptr;
  fs::path folder_;
  std::vector<fs::path> folders_;
};

TEST_F(SorvinTest, RlprJobOnPort515IsStoredUnderANameOfItsOwnAndHandedOut) {
  if (zep::testing::rerun_in_netns()) return;
  ASSERT_EQ(start_(515, folder_.c_str(), record_delivery), sorvin::kOk);
  fs::path source = make_folder() / "page one.tif";
  std::ofstream(source, std::ios::binary) << tiff_;

  ASSERT_EQ(run_rlpr({"-N", "-H", "127.0.0.1", "-P", "lp", "-J", "Scan 7", source.string()}), 0);
  auto deliveries = wait_for_deliveries(1);
  ASSERT_EQ(deliveries.size(), 1u);
  const Delivery& d = deliveries[0];
  EXPECT_EQ(d.record.kind, kLprReceiveKindFile);
  EXPECT_EQ(d.record.code, 1);
  EXPECT_GE(d.record.job_id, 0);
  EXPECT_LT(d.record.job_id, 1000);
  EXPECT_STREQ(d.record.peer, "127.0.0.1");
  EXPECT_STREQ(d.record.document, "Scan 7");
  EXPECT_EQ(d.record.tag_count, 0);
  EXPECT_NE(d.thread, std::this_thread::get_id());
  EXPECT_EQ(d.bytes, tiff_);
  fs::path stored(d.record.file);
  EXPECT_EQ(stored.parent_path(), folder_);
  EXPECT_TRUE(stored.filename().string().starts_with("LPD")) << stored;
  EXPECT_EQ(stored.extension(), ".tif");
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{stored.filename().string()});
}

TEST_F(SorvinTest, FirstOfTwoFilesBecomesTheTagRecordsOfTheImage) {
  int port = zep::testing::closed_port();
  ASSERT_EQ(start_(port, folder_.c_str(), record_delivery), sorvin::kOk);
  std::vector<LprTagRecord> sent(2);
  sent[0].tag = 0x03;
  sent[0].length = 1;
  sent[0].value[0] = 4;
  sent[1].tag = kLprTagFaxNumber;
  sent[1].length = 4;
  std::memcpy(sent[1].value, "0312", 4);
  std::string header = zep::lpr::encode_tag_header(sent);
  std::string jpeg = "\xFF\xD8\xFF\xE0" + std::string(100, 'j');
  // The control file names the image first and the header second: print order is the
  // order of the 'l' lines, not of arrival.
  std::string control = "Hscanner\nPscan\nJDoc A\nldfA002scanner\nldfB002scanner\n";

  ScriptedClient client(port);
  ASSERT_TRUE(client.connected());
  client.send("\2lp\n");
  ASSERT_EQ(client.answer(), 0);
  for (auto [name, bytes] : {std::pair{std::string("dfB002scanner"), jpeg}, std::pair{std::string("dfA002scanner"), header}}) {
    client.send("\3" + std::to_string(bytes.size()) + " " + name + "\n");
    ASSERT_EQ(client.answer(), 0);
    client.send(bytes + std::string(1, '\0'));
    ASSERT_EQ(client.answer(), 0);
  }
  client.send("\2" + std::to_string(control.size()) + " cfA002scanner\n");
  ASSERT_EQ(client.answer(), 0);
  client.send(control + std::string(1, '\0'));
  ASSERT_EQ(client.answer(), 0);
  client.close();

  auto deliveries = wait_for_deliveries(1);
  ASSERT_EQ(deliveries.size(), 1u);
  const Delivery& d = deliveries[0];
  EXPECT_EQ(d.record.job_id, 2);
  EXPECT_STREQ(d.record.document, "Doc A");
  EXPECT_EQ(d.bytes, jpeg);
  EXPECT_EQ(fs::path(d.record.file).extension(), ".jpg");
  ASSERT_EQ(d.record.tag_count, 2);
  EXPECT_EQ(d.tags[0].tag, 0x03);
  EXPECT_EQ(d.tags[0].value[0], 4);
  EXPECT_EQ(d.tags[1].tag, kLprTagFaxNumber);
  EXPECT_STREQ(d.tags[1].value, "0312");
  // The header is not stored; only the image stays.
  EXPECT_EQ(names_in(folder_).size(), 1u);
}

TEST_F(SorvinTest, BrokenJobsLeaveNoFileAndTheServiceGoesOn) {
  int port = zep::testing::closed_port();
  ASSERT_EQ(start_(port, folder_.c_str(), record_delivery), sorvin::kOk);
  struct Case {
    const char* what;
    std::vector<std::string> steps;  // sent in order; "?0" / "?1" expect that answer
  };
  const Case cases[] = {
      {"data file cut short", {"\2lp\n", "?0", "\003100 dfA001h\n", "?0", "only a few bytes"}},
      {"data file without its zero byte", {"\2lp\n", "?0", "\0034 dfA001h\n", "?0", "abcdX"}},
      {"no control file", {"\2lp\n", "?0", "\0034 dfA001h\n", "?0", std::string("abcd\0", 5), "?0"}},
      {"control file without data file", {"\2lp\n", "?0", "\0026 cfA001h\n", "?0", std::string("Hhost\n\0", 7), "?0"}},
      {"count not a number", {"\2lp\n", "?0", "\3x12 dfA001h\n", "?1"}},
      {"count far too large", {"\2lp\n", "?0", "\0039999999999999 dfA001h\n", "?1"}},
      {"unknown subcommand", {"\2lp\n", "?0", "\x07" "4 dfA001h\n", "?1"}},
      {"aborted job", {"\2lp\n", "?0", "\0034 dfA001h\n", "?0", std::string("abcd\0", 5), "?0", "\1\n", "?0",
                       "\0026 cfA001h\n", "?0", std::string("Hhost\n\0", 7), "?0"}},
  };
  for (const Case& c : cases) {
    ScriptedClient client(port);
    ASSERT_TRUE(client.connected()) << c.what;
    for (const std::string& step : c.steps) {
      if (step == "?0" || step == "?1")
        ASSERT_EQ(client.answer(), step[1] - '0') << c.what;
      else
        client.send(step);
    }
    ASSERT_TRUE(client.finish()) << c.what;
  }
  // A good job after them all: each broken job has been dropped by now.
  fs::path source = make_folder() / "ok.tif";
  std::ofstream(source, std::ios::binary) << tiff_;
  ASSERT_EQ(run_rlpr({"-N", "--port=" + std::to_string(port), "-H", "127.0.0.1", "-P", "lp", source.string()}), 0);
  auto deliveries = wait_for_deliveries(1);
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{fs::path(deliveries[0].record.file).filename().string()});
}

TEST_F(SorvinTest, OneServicePerProcessAndArgumentsChecked) {
  int port = zep::testing::closed_port();
  EXPECT_EQ(end_(), sorvin::kNotRunning);
  EXPECT_EQ(path_change_(folder_.c_str()), sorvin::kNotRunning);
  struct Case {
    int32_t port;
    const char* folder;
    LprReceiveCallback callback;
  };
  fs::path missing = folder_ / "missing";
  for (const Case& c : {Case{port, folder_.c_str(), nullptr}, Case{0, folder_.c_str(), record_delivery},
                        Case{70000, folder_.c_str(), record_delivery}, Case{port, nullptr, record_delivery},
                        Case{port, "relative", record_delivery}, Case{port, missing.c_str(), record_delivery}})
    EXPECT_EQ(start_(c.port, c.folder, c.callback), sorvin::kBadArgument) << c.port << " " << (c.folder ? c.folder : "null");

  ASSERT_EQ(start_(port, folder_.c_str(), record_delivery), sorvin::kOk);
  EXPECT_EQ(start_(zep::testing::closed_port(), folder_.c_str(), record_delivery), sorvin::kAlreadyRunning);
  EXPECT_EQ(end_(), sorvin::kOk);
  EXPECT_EQ(end_(), sorvin::kNotRunning);

  // The port is free again for the next start; one taken by another socket is refused.
  ASSERT_EQ(start_(port, folder_.c_str(), record_delivery), sorvin::kOk);
  EXPECT_EQ(end_(), sorvin::kOk);
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  EXPECT_EQ(start_(port, folder_.c_str(), record_delivery), sorvin::kListenFailed);
  ::close(holder);
}

TEST_F(SorvinTest, LaterJobsGoToTheChangedFolder) {
  int port = zep::testing::closed_port();
  ASSERT_EQ(start_(port, folder_.c_str(), record_delivery), sorvin::kOk);
  fs::path moved = make_folder();
  ASSERT_EQ(path_change_(moved.c_str()), sorvin::kOk);
  EXPECT_EQ(path_change_("relative"), sorvin::kBadArgument);
  fs::path source = make_folder() / "a.tif";
  std::ofstream(source, std::ios::binary) << tiff_;
  ASSERT_EQ(run_rlpr({"-N", "--port=" + std::to_string(port), "-H", "127.0.0.1", "-P", "lp", source.string()}), 0);
  auto deliveries = wait_for_deliveries(1);
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(fs::path(deliveries[0].record.file).parent_path(), moved);
  EXPECT_TRUE(names_in(folder_).empty());
}

TEST_F(SorvinTest, EndDropsAStalledJobAndNoCallbackFollows) {
  int port = zep::testing::closed_port();
  ASSERT_EQ(start_(port, folder_.c_str(), record_delivery), sorvin::kOk);
  ScriptedClient client(port);
  ASSERT_TRUE(client.connected());
  client.send("\2lp\n");
  ASSERT_EQ(client.answer(), 0);
  client.send("\0031000 dfA001h\n");
  ASSERT_EQ(client.answer(), 0);
  client.send("the first bytes of a page");
  // The partial file shows the service is inside the job.
  for (int i = 0; i < 200 && names_in(folder_).empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(names_in(folder_).size(), 1u);

  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(end_(), sorvin::kOk);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);  // not the 30 s idle limit
  client.close();
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(wait_for_deliveries(1, 0s).empty());
  EXPECT_TRUE(names_in(folder_).empty());
  EXPECT_FALSE(ScriptedClient(port).connected());
}

TEST_F(SorvinTest, PartialFileOfAKilledServiceIsRemovedAtTheNextStart) {
  int port = zep::testing::closed_port();
  zep::testing::ChildProcess host({std::string(ZEP_TEST_BIN_DIR) + "/sorvin_host", std::string(ZEP_TEST_BIN_DIR) + "/Sorvin.so",
                                   std::to_string(port), folder_.string()},
                                  zep::testing::ChildOptions{.pipe_stdout = true});
  ASSERT_EQ(host.read_line(), "ready");
  {
    ScriptedClient client(port);
    ASSERT_TRUE(client.connected());
    client.send("\2lp\n");
    ASSERT_EQ(client.answer(), 0);
    client.send("\003100 dfA001h\n");
    ASSERT_EQ(client.answer(), 0);
    client.send("half a page");
    for (int i = 0; i < 200 && names_in(folder_).empty(); ++i) std::this_thread::sleep_for(10ms);
    host.kill();  // dies inside the job
  }
  auto left = names_in(folder_);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(sorvin::kPartialPrefix)) << left[0];

  // A file of someone else's in the folder stays.
  std::ofstream(folder_ / "mine.tif") << "keep";
  ASSERT_EQ(start_(zep::testing::closed_port(), folder_.c_str(), record_delivery), sorvin::kOk);
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"mine.tif"});
  EXPECT_TRUE(wait_for_deliveries(1, 0s).empty());
}

TEST_F(SorvinTest, StoredNamesAreOurOwnEndInTheContentsExtensionAndReplaceNoFile) {
  int port = zep::testing::closed_port();
  ASSERT_EQ(start_(port, folder_.c_str(), record_delivery), sorvin::kOk);
  // Files already at the names a TIFF of job 1 would take in the next seconds stay as they are.
  const std::vector<fs::path> taken = take_names_of_job_1();
  struct Case {
    const char* what;
    std::string data;
    const char* extension;
  };
  const Case cases[] = {
      {"TIFF, Intel order", tiff_, ".tif"},
      {"TIFF, Motorola order", std::string("MM\0*", 4) + "rest", ".tif"},
      {"JPEG", "\xFF\xD8\xFF\xE0rest", ".jpg"},
      {"PDF", "%PDF-1.4 rest", ".pdf"},
      {"anything else", "PK\3\4 rest", ".prn"},
  };
  std::size_t delivered = 0;
  for (const Case& c : cases) {
    // The sender's file name asks for a path outside the folder: it is never used.
    ScriptedClient client(port);
    ASSERT_TRUE(client.connected() && client.begin_job());
    ASSERT_EQ(send_data_file(client, "../../evil.tif", c.data), 0) << c.what;
    std::string control = "Hhost\nldfA001host\n";
    client.send("\2" + std::to_string(control.size()) + " cfA001host\n");
    ASSERT_EQ(client.answer(), 0);
    client.send(control + std::string(1, '\0'));
    ASSERT_EQ(client.answer(), 0);
    client.close();
    auto deliveries = wait_for_deliveries(++delivered);
    ASSERT_EQ(deliveries.size(), delivered) << c.what;
    const fs::path stored(deliveries.back().record.file);
    EXPECT_EQ(stored.parent_path(), folder_) << c.what;
    EXPECT_TRUE(stored.filename().string().starts_with("LPD")) << stored;
    EXPECT_EQ(stored.extension(), c.extension) << c.what;
    EXPECT_EQ(deliveries.back().bytes, c.data) << c.what;
    for (const fs::path& mine : taken) EXPECT_NE(stored, mine);
  }
  for (const fs::path& mine : taken) EXPECT_EQ(read_file(mine), "mine") << mine;
  EXPECT_FALSE(fs::exists(folder_.parent_path() / "evil.tif"));
  EXPECT_EQ(names_in(folder_).size(), taken.size() + std::size(cases));
}

TEST_F(SorvinTest, WithoutTheNoReplaceRenameANameIsClaimedExclusively) {
  int port = zep::testing::closed_port();
  ASSERT_EQ(start_(port, folder_.c_str(), record_delivery), sorvin::kOk);
  const std::vector<fs::path> taken = take_names_of_job_1();
  g_no_replace_rename_unsupported = true;
  struct Restore {
    ~Restore() { g_no_replace_rename_unsupported = false; }
  } restore;
  ASSERT_TRUE(send_job(port, "Hhost\nldfA001host\n", tiff_));
  auto deliveries = wait_for_deliveries(1);
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].bytes, tiff_);
  const fs::path stored(deliveries[0].record.file);
  EXPECT_EQ(stored.extension(), ".tif");
  for (const fs::path& mine : taken) {
    EXPECT_NE(stored, mine);
    EXPECT_EQ(read_file(mine), "mine") << mine;
  }
  // The stored file and the others' files: no claim and no partial left over.
  EXPECT_EQ(names_in(folder_).size(), taken.size() + 1);
}

TEST_F(SorvinTest, DocumentNameIsTheJLineElseTheFirstNLine) {
  int port = zep::testing::closed_port();
  ASSERT_EQ(start_(port, folder_.c_str(), record_delivery), sorvin::kOk);
  struct Case {
    const char* control;
    const char* document;
  };
  const Case cases[] = {
      {"Hhost\nJJob title\nNfile.tif\nldfA001host\n", "Job title"},
      {"Hhost\nNfile.tif\nJJob title\nldfA001host\n", "Job title"},
      {"Hhost\nNfirst.tif\nNsecond.tif\nldfA001host\n", "first.tif"},
      {"Hhost\nJ\nNfile.tif\nldfA001host\n", "file.tif"},
      {"Hhost\nldfA001host\n", ""},
  };
  std::size_t delivered = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(send_job(port, c.control, tiff_)) << c.control;
    auto deliveries = wait_for_deliveries(++delivered);
    ASSERT_EQ(deliveries.size(), delivered) << c.control;
    EXPECT_STREQ(deliveries.back().record.document, c.document) << c.control;
  }
}

int32_t second_callback(const LprReceiveRecord*, void*, const LprTagRecord*) {
  ADD_FAILURE() << "the refused start's callback ran";
  return 0;
}

TEST_F(SorvinTest, TheFirstStartWinsAndKeepsItsFolderAndCallback) {
  int port = zep::testing::closed_port();
  ASSERT_EQ(start_(port, folder_.c_str(), record_delivery), sorvin::kOk);
  const fs::path other = make_folder();
  EXPECT_EQ(start_(zep::testing::closed_port(), other.c_str(), second_callback), sorvin::kAlreadyRunning);
  ASSERT_TRUE(send_job(port, "Hhost\nldfA001host\n", tiff_));
  auto deliveries = wait_for_deliveries(1);
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(fs::path(deliveries[0].record.file).parent_path(), folder_);
  EXPECT_TRUE(names_in(other).empty());
}

TEST_F(SorvinTest, AJobThatDoesNotFitTheFolderIsRefusedAndLeavesNothing) {
  if (zep::testing::rerun_in_netns()) return;
  // A receive folder of 1 MiB of its own; the mount goes with the test's namespace.
  ASSERT_EQ(::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=1m,mode=0700"), 0) << std::strerror(errno);
  struct Unmount {
    fs::path folder;
    ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
  } unmount{folder_};
  int port = zep::testing::closed_port();
  ASSERT_EQ(start_(port, folder_.c_str(), record_delivery), sorvin::kOk);

  {
    // A single file larger than the folder is refused at its announcement.
    ScriptedClient client(port);
    ASSERT_TRUE(client.connected() && client.begin_job());
    EXPECT_EQ(send_data_file(client, "dfA001host", std::string(2 << 20, 'x')), 1);
    EXPECT_TRUE(client.finish());
  }
  {
    // The job's first file fits; its second no longer does, and the first goes with it.
    ScriptedClient client(port);
    ASSERT_TRUE(client.connected() && client.begin_job());
    ASSERT_EQ(send_data_file(client, "dfA002host", tiff_ + std::string(600 << 10, 'a')), 0);
    EXPECT_EQ(send_data_file(client, "dfB002host", tiff_ + std::string(600 << 10, 'b')), 1);
    EXPECT_TRUE(client.finish());
  }
  // A job that fits still comes through, and it is all the folder holds: the
  // refused connections are closed, so their files are gone by now.
  ASSERT_TRUE(send_job(port, "Hhost\nldfA003host\n", tiff_));
  auto deliveries = wait_for_deliveries(1);
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{fs::path(deliveries[0].record.file).filename().string()});
}

TEST_F(SorvinTest, APeerThatStallsTricklesOrNeverReadsHoldsUpNoOtherDeviceNorTheEnd) {
  // Limits short enough that the good device's bound below is under both: a
  // peer holding the only thread would hold it past the bound.
  ScopedSetting idle("ZEP_LPD_IDLE_TIMEOUT", "5");
  ScopedSetting job("ZEP_LPD_JOB_TIMEOUT", "60");
  int port = zep::testing::closed_port();
  ASSERT_EQ(start_(port, folder_.c_str(), record_delivery), sorvin::kOk);
  // One peer floods the service with aborts and never reads an ack, so the
  // service's sends to it stop; another stops inside a data file, within the
  // idle limit; a third sends its data file a byte a second, each gap well
  // within the idle limit, so only the job limit would end it.
  // Each from an address of its own, so that none waits for another's share.
  ScriptedClient flooding(port, 4096, "127.0.0.2");
  ASSERT_TRUE(flooding.connected());
  ASSERT_TRUE(flood_without_reading(flooding));
  ScriptedClient stalled(port, 0, "127.0.0.3");
  ASSERT_TRUE(stalled.connected() && stalled.begin_job());
  stalled.send("\003100 dfA001h\n");
  ASSERT_EQ(stalled.answer(), 0);
  stalled.send("the first bytes");
  ScriptedClient trickling(port, 0, "127.0.0.4");
  ASSERT_TRUE(trickling.connected() && trickling.begin_job());
  trickling.send("\003100 dfA001h\n");
  ASSERT_EQ(trickling.answer(), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> trickled{0};
  std::thread trickle([&] {
    while (!stop && ::send(trickling.fd(), "x", 1, MSG_NOSIGNAL) == 1) {
      ++trickled;
      for (int i = 0; i < 20 && !stop; ++i) std::this_thread::sleep_for(50ms);
    }
  });
  struct Join {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Join() {
      stop = true;
      thread.join();
    }
  } join{stop, trickle};
  for (int i = 0; i < 300 && trickled < 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GE(trickled.load(), 2) << "the trickling peer is inside its data file";

  // A good device's job beside them is taken at once.
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(send_job(port, "Hhost\nldfA002host\n", tiff_));
  auto deliveries = wait_for_deliveries(1, 3s);
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].bytes, tiff_);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
  // The trickling peer was served all the while: still connected, nothing said to it.
  pollfd trickling_state{trickling.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&trickling_state, 1, 0), 0) << "the trickling peer was cut off or answered";

  // The end does not wait for any peer, and drops the stalled and the trickled jobs.
  const auto ending = std::chrono::steady_clock::now();
  EXPECT_EQ(end_(), sorvin::kOk);
  EXPECT_LT(std::chrono::steady_clock::now() - ending, 3s);
  EXPECT_LT(time_to_reset(flooding, 5s), 5s) << "the flooding peer's connection ends with the service";
  EXPECT_TRUE(closed_within(trickling, 3s)) << "the trickling peer's connection ends with the service";
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{fs::path(deliveries[0].record.file).filename().string()});
  EXPECT_EQ(wait_for_deliveries(2, 0s).size(), 1u);
}

// Slow peers of one address, each within the limits (here: silent inside its
// job, well within the idle limit), as many as there are threads: the address
// is served its share of the threads, its other connections wait unanswered,
// and a device's job is taken at once beside them. A waiting connection is
// served when one of its address's connections ends.
TEST_F(SorvinTest, SlowPeersOfOneAddressHoldOnlyTheirShareAndADeviceIsServedWhileTheyWait) {
  ScopedSetting idle("ZEP_LPD_IDLE_TIMEOUT", "60");
  ScopedSetting job("ZEP_LPD_JOB_TIMEOUT", "120");
  int port = zep::testing::closed_port();
  ASSERT_EQ(start_(port, folder_.c_str(), record_delivery), sorvin::kOk);
  std::vector<std::unique_ptr<ScriptedClient>> slow;
  for (int i = 0; i < sorvin::kConnectionThreads; ++i) {
    slow.push_back(std::make_unique<ScriptedClient>(port, 0, "127.0.0.2"));
    ASSERT_TRUE(slow.back()->connected()) << i;
    slow.back()->send("\2lp\n");
  }
  // The peers with an answer to read (the ack of their job line): once
  // `expected` have one (or after 10 s), and a moment later for any more.
  const auto answered = [&](std::size_t expected) {
    const auto readable = [&] {
      std::vector<ScriptedClient*> clients;
      for (auto& client : slow) {
        pollfd ready{client->fd(), POLLIN, 0};
        if (client->fd() >= 0 && ::poll(&ready, 1, 0) == 1) clients.push_back(client.get());
      }
      return clients;
    };
    for (int i = 0; i < 200 && readable().size() < expected; ++i) std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(500ms);
    return readable();
  };
  std::vector<ScriptedClient*> served = answered(sorvin::kThreadsPerPeer);
  ASSERT_EQ(served.size(), static_cast<std::size_t>(sorvin::kThreadsPerPeer));
  for (ScriptedClient* client : served) EXPECT_EQ(client->answer(), 0);

  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(send_job(port, "Hhost\nldfA002host\n", tiff_));
  ASSERT_EQ(wait_for_deliveries(1, 3s).size(), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);

  // One served peer goes: a waiting one of its address is answered next.
  served[0]->close();
  std::vector<ScriptedClient*> now_served = answered(1);
  ASSERT_EQ(now_served.size(), 1u);
  EXPECT_EQ(now_served[0]->answer(), 0);

  // The end does not wait for the waiting connections and closes them.
  const auto ending = std::chrono::steady_clock::now();
  EXPECT_EQ(end_(), sorvin::kOk);
  EXPECT_LT(std::chrono::steady_clock::now() - ending, 3s);
  for (auto& client : slow) {
    if (client->fd() < 0) continue;
    EXPECT_TRUE(closed_within(*client, 3s));
  }
}

TEST_F(SorvinTest, TheIdleAndTheJobLimitEndAPeerThatStallsTricklesOrNeverReads) {
  ScopedSetting idle("ZEP_LPD_IDLE_TIMEOUT", "1");
  ScopedSetting job("ZEP_LPD_JOB_TIMEOUT", "2");
  int port = zep::testing::closed_port();
  ASSERT_EQ(start_(port, folder_.c_str(), record_delivery), sorvin::kOk);
  enum class Peer { kNeverReads, kStalls, kTrickles };
  struct Case {
    const char* what;
    Peer peer;
    std::chrono::milliseconds at_least;  // the limit that ends it
  };
  const Case cases[] = {
      {"never reads its acks: the idle limit on sends", Peer::kNeverReads, 900ms},
      {"stops sending: the idle limit on reads", Peer::kStalls, 900ms},
      {"a byte every 300 ms: the job limit", Peer::kTrickles, 1900ms},
  };
  for (const Case& c : cases) {
    const auto began = std::chrono::steady_clock::now();
    ScriptedClient client(port, c.peer == Peer::kNeverReads ? 4096 : 0);
    ASSERT_TRUE(client.connected()) << c.what;
    if (c.peer == Peer::kNeverReads) {
      ASSERT_TRUE(flood_without_reading(client)) << c.what;
      time_to_reset(client, 8s);
    } else {
      ASSERT_TRUE(client.begin_job()) << c.what;
      client.send("\003100 dfA001h\n");
      ASSERT_EQ(client.answer(), 0) << c.what;
      time_to_close(client, c.peer == Peer::kTrickles, 8s);
    }
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, c.at_least) << c.what;
    EXPECT_LT(took, 5s) << c.what;
  }
  // Nothing of theirs is left or handed out.
  ScriptedClient last(port);
  ASSERT_TRUE(last.connected() && last.finish());
  EXPECT_TRUE(names_in(folder_).empty());
  EXPECT_TRUE(wait_for_deliveries(1, 0s).empty());
}

}  // namespace

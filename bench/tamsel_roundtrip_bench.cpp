// Benchmark of the device command service's round trip: status commands
// (16-byte request, 64-byte reply) from a client through Tamsel and the port
// library Rostal.so to an echo device on a pseudo-terminal, against the same
// frames written and read on the pseudo-terminal directly. The two sides take
// turns of 1,000 commands each (up to ten), so that the machine's load falls
// on both alike.
//
// Needs Tamsel and Rostal.so in the build's bin folder; prints the raw
// figures and, from the median turn of each side,
// "BENCH tamsel_roundtrip ratio=<service/direct> target=5".
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "temp_root.h"
#include "zep/paths.h"
#include "zep/process.h"
#include "zep/registry.h"
#include "zep/tamsel_client.h"
#include "zep/unique_fd.h"
#include "zep/windows.h"

namespace {

constexpr int kMostTurns = 10;
constexpr int kRound = 1000;
constexpr std::size_t kRequestSize = 16;
constexpr std::size_t kReplySize = 64;
constexpr uint16_t kStatusCommand = 20;
constexpr double kTarget = 5.0;

// Reads `length` bytes, waiting up to 5 s for each piece. The port library
// gives the line its own termios (VMIN/VTIME) while the service has it open,
// and those are the terminal's, shared by every descriptor of the slave: a
// read may come back with 0 bytes before the reply is there.
bool read_exactly(int fd, uint8_t* bytes, std::size_t length) {
  for (std::size_t have = 0; have < length;) {
    pollfd item{fd, POLLIN, 0};
    const int ready = ::poll(&item, 1, 5000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(fd, bytes + have, length - have);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return false;
    have += static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(int fd, const uint8_t* bytes, std::size_t length) {
  for (std::size_t done = 0; done < length;) {
    const ssize_t n = ::write(fd, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The device: reads a request (8-byte head, data length at 2-3) and answers
// a 64-byte reply with status 0, until the master side closes.
void echo_device(int master, const std::atomic<bool>& stop) {
  std::vector<uint8_t> request(8 + 0xFFFF);
  while (!stop) {
    pollfd item{master, POLLIN, 0};
    if (::poll(&item, 1, 100) <= 0) continue;
    if (!read_exactly(master, request.data(), 8)) return;
    const std::size_t data = request[2] | (request[3] << 8);
    if (!read_exactly(master, request.data() + 8, data)) return;
    uint8_t reply[kReplySize] = {};
    reply[0] = 1;
    reply[1] = static_cast<uint8_t>(request[0] + 1);
    reply[2] = static_cast<uint8_t>(kReplySize - 5);
    reply[4] = request[4];
    reply[5] = request[5];
    if (!write_all(master, reply, sizeof reply)) return;
  }
}

std::vector<uint8_t> status_request() {
  std::vector<uint8_t> request(kRequestSize, 0);
  request[2] = static_cast<uint8_t>(kRequestSize - 8);
  request[4] = kStatusCommand;
  return request;
}

}  // namespace

int main() {
  zep::bench::program_name = "tamsel_roundtrip_bench";
  namespace fs = std::filesystem;
  const fs::path built = zep::paths::program_path().parent_path().parent_path() / "bin";
  for (const char* name : {"Tamsel", "Rostal.so", "libzepplatform.so"}) {
    if (!fs::exists(built / name)) {
      std::fprintf(stderr, "tamsel_roundtrip: %s is not built in %s\n", name, built.c_str());
      return 2;
    }
  }
  zep::testing::TempRoot root;
  for (const char* name : {"Tamsel", "Rostal.so", "libzepplatform.so"}) fs::copy_file(built / name, root / "bin" / name);

  // The pseudo-terminal: the device on the master, the port on the slave.
  zep::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master.valid() || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return 2;
  const std::string slave_path = ::ptsname(master.get());
  zep::UniqueFd slave(::open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  termios raw{};
  if (!slave.valid() || ::tcgetattr(slave.get(), &raw) != 0) return 2;
  ::cfmakeraw(&raw);
  ::tcsetattr(slave.get(), TCSANOW, &raw);

  constexpr const char* kSubkey = "Software\\Zep\\Device";
  root.write("bin/BravCtrl.cfg", std::string("[initialization]\nsubkey=") + kSubkey + "\n");
  root.write("bin/Rostal.ini", "[Ports]\nCOM1=" + slave_path + "\n");
  root.write("settings/Protocol.Cfg", "[Protocol Control]\nPort Name=COM1\nLog File Size=0\n");
  using zep::registry::Root;
  zep::registry::set_text(Root::LocalMachine, kSubkey, "Directory Path", (root / "bin").string());
  zep::registry::set_text(Root::LocalMachine, kSubkey, "Setting Path", (root / "settings").string());

  std::atomic<bool> stop{false};
  std::thread device(echo_device, master.get(), std::cref(stop));

  zep::tamsel::ClientSettings settings;
  settings.directory_path = root / "bin";
  settings.object_timeout = std::chrono::milliseconds(10000);
  zep::tamsel::Client client(settings);
  int status = 0;
  if (const int32_t opened = client.open(); opened != 0) {
    std::fprintf(stderr, "tamsel_roundtrip: open gave %d\n", opened);
    status = 2;
  }

  zep::bench::Turns turns({"service", "direct"}, kMostTurns);
  const std::vector<uint8_t> request = status_request();
  std::vector<uint8_t> reply;
  uint8_t direct_reply[kReplySize];
  while (status == 0 && turns.next()) {
    const int done = (turns.taken() - 1) * kRound;
    turns.time(0, [&] {
      for (int i = 0; status == 0 && i < kRound; ++i) {
        if (client.send(request, &reply) != 0 || reply.size() != kReplySize) {
          std::fprintf(stderr, "tamsel_roundtrip: command %d failed through the service\n", done + i);
          status = 2;
        }
      }
    });
    turns.time(1, [&] {
      for (int i = 0; status == 0 && i < kRound; ++i) {
        if (!write_all(slave.get(), request.data(), request.size()) ||
            !read_exactly(slave.get(), direct_reply, sizeof direct_reply)) {
          std::fprintf(stderr, "tamsel_roundtrip: command %d failed directly\n", done + i);
          status = 2;
        }
      }
    });
  }
  client.close();
  client.request_quit();
  stop = true;
  device.join();
  if (status != 0) return status;

  const double service_us = turns.median(0) * 1e6 / kRound;
  const double direct_us = turns.median(1) * 1e6 / kRound;
  std::printf("tamsel_roundtrip: %d turns of %d commands, through the service %.1f us each, direct %.1f us each "
              "(medians)\n",
              turns.taken(), kRound, service_us, direct_us);
  zep::bench::result("tamsel_roundtrip", service_us / direct_us, kTarget);
  return 0;
}

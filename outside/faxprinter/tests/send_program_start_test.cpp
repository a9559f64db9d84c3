// The Wayland socket the send program is started with: looked for in a
// runtime folder made for the test, among files, links, sockets that take a
// connection and sockets a compositor that ended left behind.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "send_program_start.h"
#include "temp_root.h"

namespace {

namespace fs = std::filesystem;
using zep::faxprinter::wayland_socket;

constexpr uid_t kNobody = 65534;

// A Unix socket bound at `path`, listening when `listening`; closed with the
// object (its file stays, as a compositor's that ended does).
class BoundSocket {
 public:
  BoundSocket(const fs::path& path, bool listening) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ = fd_ >= 0 && path.native().size() < sizeof address.sun_path &&
             ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
             (!listening || ::listen(fd_, 4) == 0);
  }
  ~BoundSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

TEST(WaylandSocket, TheLowestNumberedSocketThatTakesAConnectionIsTheSessions) {
  zep::testing::TempRoot runtime;
  const auto at = [&](const std::string& name) { return runtime.path() / name; };
  EXPECT_EQ(wayland_socket(runtime.path(), ::getuid()), "") << "an empty folder";
  EXPECT_EQ(wayland_socket(runtime.path() / "missing", ::getuid()), "") << "no folder";

  // A compositor's lock file, and a plain file under a socket's name.
  runtime.write("wayland-0.lock", "");
  runtime.write("wayland-0", "");
  // A socket left behind by a compositor that ended.
  {
    BoundSocket ended(at("wayland-1"), false);
    ASSERT_TRUE(ended.bound());
  }
  ASSERT_TRUE(fs::is_socket(at("wayland-1")));
  // Two live compositors: 9 comes before 12, whatever the names' order.
  BoundSocket twelve(at("wayland-12"), true);
  BoundSocket nine(at("wayland-9"), true);
  ASSERT_TRUE(twelve.bound() && nine.bound());
  // Names a compositor never gives, and a link to a live socket.
  BoundSocket other(at("wayland-x"), true);
  BoundSocket padded(at("wayland-02"), true);
  ASSERT_TRUE(other.bound() && padded.bound());
  fs::create_symlink(at("wayland-9"), at("wayland-3"));
  EXPECT_EQ(wayland_socket(runtime.path(), ::getuid()), "wayland-9");

  // Another user's socket is not this user's session, even the lowest.
  if (::geteuid() == 0) {
    BoundSocket theirs(at("wayland-4"), true);
    ASSERT_TRUE(theirs.bound());
    ASSERT_EQ(::lchown(at("wayland-4").c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(wayland_socket(runtime.path(), ::getuid()), "wayland-9");
    EXPECT_EQ(wayland_socket(runtime.path(), kNobody), "wayland-4");
  }
  // The lowest live one, once there is one.
  BoundSocket first(at("wayland-2"), true);
  ASSERT_TRUE(first.bound());
  EXPECT_EQ(wayland_socket(runtime.path(), ::getuid()), "wayland-2");
}

}  // namespace

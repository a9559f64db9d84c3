// Tick counts, names, interface addresses and disk space.
#include "zep/system.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "temp_root.h"

namespace {

TEST(TickCount, CountsMillisecondsSinceStart) {
  // The difference check below works modulo 2^32, so it holds even when the low half wraps between
  // the reads: with first 0xFFFFFFFE, low 1 and second 0x100000001, both sides come to 3.
  const uint64_t first = zep::system::tick_count64();
  const uint32_t low = zep::system::tick_count32();
  const uint64_t second = zep::system::tick_count64();
  EXPECT_LE(first, second);
  // The 32-bit tick is the low half of the 64-bit count taken in between.
  EXPECT_LE(static_cast<uint32_t>(low - static_cast<uint32_t>(first)),
            static_cast<uint32_t>(second - first));

  // Milliseconds since boot, as the kernel's uptime says in seconds.
  double uptime = 0;
  // The extraction stops at the first blank, so only the first number is read. If the file cannot
  // be read, uptime stays 0 and the next check ends the test.
  std::ifstream("/proc/uptime") >> uptime;
  ASSERT_GT(uptime, 0);
  const double ticks_seconds = static_cast<double>(zep::system::tick_count64()) / 1000.0;
  EXPECT_NEAR(ticks_seconds, uptime, 5.0);
}

TEST(Names, ComputerUserAndDomain) {
  const std::string computer = zep::system::computer_name();
  const std::string host = zep::system::host_name();
  ASSERT_FALSE(computer.empty());
  EXPECT_EQ(computer.find('.'), std::string::npos);
  EXPECT_EQ(host.substr(0, computer.size()), computer);

  // The expected name belongs to the effective user id, not to a login name or an environment
  // variable.
  const passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(zep::system::user_name(), pw->pw_name);

  const std::string domain = zep::system::domain_name();
  // A host without a domain gives an empty text, and front() and back() must not be called on
  // that.
  if (!domain.empty()) {
    EXPECT_NE(domain.front(), '.');
    EXPECT_NE(domain.back(), '.');
  }
  // A dotted host name carries its domain.
  if (host.find('.') != std::string::npos) {
    EXPECT_EQ(domain, host.substr(host.find('.') + 1));
  }
}

TEST(Names, ComputerNameSetForTheProcessWins) {
  const char* before = std::getenv("ZEP_COMPUTER_NAME");
  // The value is copied because setenv may invalidate the pointer that getenv returned. Afterwards
  // "before" only tells whether the variable was set at all.
  const std::string kept = before != nullptr ? before : "";
  ::setenv("ZEP_COMPUTER_NAME", "PC-OF-TEST", 1);
  EXPECT_EQ(zep::system::computer_name(), "PC-OF-TEST");
  ::setenv("ZEP_COMPUTER_NAME", "", 1);  // empty: the host's own name
  EXPECT_EQ(zep::system::computer_name().find('.'), std::string::npos);
  if (before != nullptr) ::setenv("ZEP_COMPUTER_NAME", kept.c_str(), 1);
  else ::unsetenv("ZEP_COMPUTER_NAME");
}

TEST(InterfaceAddresses, ListsTheLoopbackWithItsMask) {
  const auto list = zep::system::interface_addresses();
  bool loopback_seen = false;
  for (const auto& entry : list) {
    EXPECT_FALSE(entry.interface_name.empty());
    EXPECT_GT(entry.interface_index, 0u);
    if (entry.address == 0x7F000001) {
      loopback_seen = true;
      EXPECT_TRUE(entry.loopback);
      EXPECT_EQ(entry.netmask, 0xFF000000u);
    }
  }
  if (list.empty()) GTEST_SKIP() << "no IPv4 interfaces in this environment";
  EXPECT_TRUE(loopback_seen);
}

TEST(InterfaceAddresses, DottedText) {
  // Byte by byte from the top: 0xC0 is 192, 0xA8 is 168, 0x01 is 1 and 0x25 is 37.
  EXPECT_EQ(zep::system::ipv4_text(0xC0A80125), "192.168.1.37");
  EXPECT_EQ(zep::system::ipv4_text(0), "0.0.0.0");
  EXPECT_EQ(zep::system::ipv4_text(0xFFFFFFFF), "255.255.255.255");
  EXPECT_EQ(zep::system::parse_ipv4("192.168.1.37"), 0xC0A80125u);
  EXPECT_EQ(zep::system::parse_ipv4("127.0.0.1"), 0x7F000001u);
  for (const char* bad : {"", "1.2.3", "256.1.1.1", "a.b.c.d", "1.2.3.4 ", "1.2.3.4.5"})
    EXPECT_EQ(zep::system::parse_ipv4(bad), std::nullopt) << bad;
}

TEST(DiskSpace, OfAFolderAndOfNothing) {
  zep::testing::TempRoot root;
  const auto space = zep::system::disk_space(root.path());
  ASSERT_TRUE(space.has_value());
  EXPECT_GT(space->total, 0u);
  // File systems may reserve free blocks for the superuser, so the space open to an ordinary user
  // can be smaller than the free space.
  EXPECT_LE(space->available, space->free);
  EXPECT_LE(space->free, space->total);
  EXPECT_EQ(zep::system::disk_space(root.path() / "missing"), std::nullopt);
}

}  // namespace

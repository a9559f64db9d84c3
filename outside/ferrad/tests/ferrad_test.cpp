// Ferrad.so bound by name, as its caller binds it, against real snmpd agents
// (one per device address, inside a network namespace): single requests and
// walks into the request block, a device that is switched off or refuses the
// community, and the background device query over an address range.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <unistd.h>

#include "netns_test.h"
#include "snmp_peer.h"
#include "zep/ferrad.h"
#include "zep/library.h"

namespace {

using zep::testing::SnmpAgent;
using zep::testing::SnmpObject;
using zep::testing::snmp_hex;

// The four addresses are consecutive so that one range covers them all, with the unused one
// between devices that answer.
constexpr const char* kDevice = "192.0.2.10";
constexpr const char* kPlainDevice = "192.0.2.11";
constexpr const char* kDeviceOff = "192.0.2.12";  // no one holds it
constexpr const char* kOddDevice = "192.0.2.13";
constexpr const char* kCommunity = "marnex";

// Binds the five exports by name and keeps the library object for as long as the pointers are
// used. The types come from the header through decltype, which does not evaluate its operand, so
// the test needs no link-time reference to the functions.
class Ferrad {
 public:
  Ferrad() : library_(zep::library::Library::open_in_folder(ZEP_TEST_BIN_DIR, "Ferrad.Dll")) {
    open = library_.function<decltype(&FERRAD_OpenEx)>("FERRAD_OpenEx");
    exec = library_.function<decltype(&FERRAD_ExecSnmpFunc)>("FERRAD_ExecSnmpFunc");
    close = library_.function<decltype(&FERRAD_Close)>("FERRAD_Close");
    get_dev_list = library_.function<decltype(&FERRAD_GetDevList)>("FERRAD_GetDevList");
    peek_dev_list = library_.function<decltype(&FERRAD_PeekDevList)>("FERRAD_PeekDevList");
  }
  // Each test checks this before it calls through the pointers, as a call through a null one would
  // crash.
  bool bound() const { return open && exec && close && get_dev_list && peek_dev_list; }

  decltype(&FERRAD_OpenEx) open = nullptr;
  decltype(&FERRAD_ExecSnmpFunc) exec = nullptr;
  decltype(&FERRAD_Close) close = nullptr;
  decltype(&FERRAD_GetDevList) get_dev_list = nullptr;
  decltype(&FERRAD_PeekDevList) peek_dev_list = nullptr;

 private:
  zep::library::Library library_;
};

// A request block as the caller prepares it.
std::unique_ptr<FerradSnmpRequest> request_for(const std::string& oid) {
  // The block is over 30,000 bytes, so it lives on the heap. The copy stops one byte short of the
  // field, and the zeroed last byte stays as the terminator.
  auto request = std::make_unique<FerradSnmpRequest>();
  std::memset(request.get(), 0, sizeof *request);
  request->count = 1;
  std::strncpy(request->oid, oid.c_str(), sizeof request->oid - 1);
  return request;
}

// Takes the length from value_len rather than from a NUL, so binary values with zero bytes compare
// in full. Meaningful only after a call that returned FERRAD_OK.
std::string value_of(const FerradSnmpRequest& request) {
  return std::string(reinterpret_cast<const char*>(request.value), static_cast<std::size_t>(request.value_len));
}

// Device records as a device keeps them: binary, with NUL and high bytes.
const std::string kDirectory("\x00\xc1\x00\x02\x00\x04\x00\x00\xff\x7f", 10);
// The literal is split because a hex escape takes every hex digit that follows: "\x010123" would
// be read as one escape. The explicit length of 8 keeps the leading zero bytes, which would
// otherwise end the string at once.
const std::string kRecord1("\x00\x00\x00\x01" "0123", 8);
const std::string kRecord2("\x00\x00\x00\x02" "\x80\x00\x0a", 7);

// What the capable test device serves: an integer and a binary value for single GETs, a column of
// two records followed by the start of the next column for the walk, and the three objects that
// the device query reads.
std::vector<SnmpObject> device_objects() {
  return {
      {"1.3.6.1.4.1.258.402.1.2.1.3.0", "integer", "-7"},
      {"1.3.6.1.4.1.258.402.1.2.1.5.0", "octet", snmp_hex(kDirectory)},
      {"1.3.6.1.4.1.258.402.1.3.2.1.2.1", "octet", snmp_hex(kRecord1)},
      {"1.3.6.1.4.1.258.402.1.3.2.1.2.2", "octet", snmp_hex(kRecord2)},
      {"1.3.6.1.4.1.258.402.1.3.2.1.3.1", "string", "next column"},
      {"1.3.6.1.4.1.258.402.1.1.1.0", "string", "1,5"},
      {"1.3.6.1.4.1.258.402.1.1.2.0", "integer", std::to_string((1 << 29) | (1 << 25))},
      {"1.3.6.1.4.1.258.402.1.1.3.0", "integer", "12"},
  };
}

// Follows one handle through its whole life: open with a probe, GETs of different types, a walk, a
// missing object, close, and use after close.
TEST(FerradRequests, GetAndWalkFillTheRequestBlock) {
  ZEP_RUN_IN_NETNS({kDevice});
  SnmpAgent agent(kDevice, kCommunity, "Device Model 7", device_objects());
  ASSERT_TRUE(agent.ready());
  Ferrad ferrad;
  ASSERT_TRUE(ferrad.bound());

  int32_t handle = 0;
  FerradOpenInfo info{};
  // The probe ".1" lies before everything the agent serves, so GET-NEXT finds its first object,
  // sysDescr.0.
  ASSERT_EQ(ferrad.open(kDevice, kCommunity, ".1", 1000, 1, &handle, &info), FERRAD_OK);
  EXPECT_NE(handle, 0);
  EXPECT_STREQ(info.first_oid, "1.3.6.1.2.1.1.1.0");

  struct Case {
    const char* oid;
    std::string value;
    int32_t type;
  };
  const Case gets[] = {
      {"1.3.6.1.2.1.1.1.0", "Device Model 7", 0x04},
      {".1.3.6.1.4.1.258.402.1.2.1.3.0", "-7", 0x02},  // integers as decimal text
      {"1.3.6.1.4.1.258.402.1.2.1.5.0", kDirectory, 0x04},  // octet strings raw
  };
  for (const Case& c : gets) {
    auto request = request_for(c.oid);
    ASSERT_EQ(ferrad.exec(handle, FERRAD_FUNC_GET, request.get()), FERRAD_OK) << c.oid;
    EXPECT_EQ(value_of(*request), c.value) << c.oid;
    EXPECT_EQ(request->value_type, c.type) << c.oid;
    // The second case has a leading dot, so this also shows that a GET does not rewrite the
    // identifier in the library's own dotless form.
    EXPECT_STREQ(request->oid, c.oid) << "a GET leaves the identifier";
  }

  // A walk: each GET-NEXT answers the next identifier in the block, so the
  // caller sees where the column ends.
  auto request = request_for("1.3.6.1.4.1.258.402.1.3.2.1.2");
  // The walk starts at the column itself, without an index. The third answer lies under ...2.1.3
  // instead of ...2.1.2, which is how a caller knows that the column has ended.
  const std::pair<std::string, std::string> walk[] = {
      {"1.3.6.1.4.1.258.402.1.3.2.1.2.1", kRecord1},
      {"1.3.6.1.4.1.258.402.1.3.2.1.2.2", kRecord2},
      {"1.3.6.1.4.1.258.402.1.3.2.1.3.1", "next column"},
  };
  for (const auto& [oid, value] : walk) {
    // Copied out first, because the next line replaces the block that holds it. A fresh zeroed
    // block also keeps bytes of a longer earlier value out of the next answer.
    const std::string from = request->oid;
    request = request_for(from);
    ASSERT_EQ(ferrad.exec(handle, FERRAD_FUNC_GETNEXT, request.get()), FERRAD_OK) << from;
    EXPECT_EQ(std::string(request->oid), oid);
    EXPECT_EQ(value_of(*request), value) << oid;
  }

  // The agent serves nothing at this identifier and answers noSuchName, which is reported apart
  // from other agent errors.
  auto missing = request_for("1.3.6.1.4.1.258.402.9.9.0");
  EXPECT_EQ(ferrad.exec(handle, FERRAD_FUNC_GET, missing.get()), FERRAD_NO_SUCH_OBJECT);
  EXPECT_EQ(ferrad.close(handle), FERRAD_OK);
  auto after_close = request_for("1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(ferrad.exec(handle, FERRAD_FUNC_GET, after_close.get()), FERRAD_BAD_HANDLE);
  // The first close removed the entry and numbers are not reused, so a second close finds nothing.
  EXPECT_EQ(ferrad.close(handle), FERRAD_BAD_HANDLE);
}

// Checks both ends of the wait: too short would mean that retries were skipped, too long that the
// limit was not kept.
TEST(FerradRequests, SilentDevicesEndWithinTheTimeOutAndRetries) {
  ZEP_RUN_IN_NETNS({kDevice});
  SnmpAgent agent(kDevice, kCommunity, "Device Model 7", device_objects());
  ASSERT_TRUE(agent.ready());
  Ferrad ferrad;
  ASSERT_TRUE(ferrad.bound());
  // A device switched off, and one that drops a request with a wrong
  // community (SNMPv1 agents answer nothing then): 3 tries of 300 ms.
  struct Case {
    const char* address;
    const char* community;
  };
  for (const Case& c : {Case{kDeviceOff, kCommunity}, Case{kDevice, "wrong"}}) {
    // Any value but 0 serves here: the check at the end of the loop then proves that a failed open
    // cleared it.
    int32_t handle = 99;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ferrad.open(c.address, c.community, ".1", 300, 2, &handle, nullptr), FERRAD_TIMEOUT) << c.address;
    const auto took = std::chrono::steady_clock::now() - start;
    // Three tries of 300 ms make 900 ms; the lower bound leaves 50 ms for timer inaccuracy, the
    // upper one room for a loaded machine.
    EXPECT_GE(took, std::chrono::milliseconds(850)) << c.address;
    EXPECT_LT(took, std::chrono::milliseconds(3000)) << c.address;
    EXPECT_EQ(handle, 0);
  }
}

// The library reads no MIB file and prints nothing, also on a machine that
// has none of the modules net-snmp would look for by default (an empty search
// folder here). It is loaded into the scheduler, whose terminal is the user's.
TEST(FerradRequests, StartsWithoutMibFilesAndPrintsNothing) {
  // mkdtemp replaces the XXXXXX in place, so the text must be writable and holds the real folder
  // name afterwards.
  std::string empty_folder = (std::filesystem::temp_directory_path() / "ferrad-mibs.XXXXXX").string();
  ASSERT_NE(::mkdtemp(empty_folder.data()), nullptr);
  ::setenv("MIBDIRS", empty_folder.c_str(), 1);
  std::string captured = (std::filesystem::temp_directory_path() / "ferrad-stderr.XXXXXX").string();
  const int capture = ::mkstemp(captured.data());
  ASSERT_GE(capture, 0);
  // Kept so that standard error can be put back after the capture.
  const int saved_stderr = ::dup(STDERR_FILENO);
  ASSERT_GE(saved_stderr, 0);
  ::fflush(stderr);
  // Redirecting the descriptor, not a C++ stream, catches output whichever way code in this
  // process writes to standard error.
  ASSERT_EQ(::dup2(capture, STDERR_FILENO), STDERR_FILENO);
  {
    Ferrad ferrad;
    int32_t handle = 0;
    // The first session starts net-snmp; whether something answers on the
    // loopback's SNMP port does not matter here.
    const int32_t opened = ferrad.bound() ? ferrad.open("127.0.0.1", kCommunity, ".1", 100, 0, &handle, nullptr)
                                          : FERRAD_BAD_ARGUMENT;
    if (opened == FERRAD_OK) ferrad.close(handle);
    ::fflush(stderr);
    ::dup2(saved_stderr, STDERR_FILENO);
    // Both results mean that a session was made and a request sent. An unbound library gives
    // FERRAD_BAD_ARGUMENT and fails here.
    EXPECT_TRUE(opened == FERRAD_OK || opened == FERRAD_TIMEOUT) << opened;
  }
  ::close(saved_stderr);
  ::close(capture);
  std::ifstream in(captured);
  // The file is opened anew by name, so reading starts at its beginning. The extra parentheses
  // around the first iterator keep the line from being parsed as a function declaration.
  const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(printed, "");
  std::filesystem::remove(captured);
  // Removes a folder only when it is empty, and throws otherwise.
  std::filesystem::remove(empty_folder);
  ::unsetenv("MIBDIRS");
}

// Needs no agent and no network namespace: each call here is refused before a request is sent.
TEST(FerradRequests, MalformedCallsAreRefused) {
  Ferrad ferrad;
  ASSERT_TRUE(ferrad.bound());
  int32_t handle = 0;
  struct OpenCase {
    const char* address;
    const char* community;
    const char* probe;
    int32_t timeout;
    int32_t expected;
  };
  // A bad identifier or a negative time-out is refused as an argument. A host name or an empty
  // community passes those checks, and it is the session that cannot be made.
  const OpenCase opens[] = {
      {nullptr, kCommunity, ".1", 100, FERRAD_BAD_ARGUMENT},
      {"127.0.0.1", nullptr, ".1", 100, FERRAD_BAD_ARGUMENT},
      {"127.0.0.1", kCommunity, "1..3", 100, FERRAD_BAD_ARGUMENT},
      {"127.0.0.1", kCommunity, "1.3.x", 100, FERRAD_BAD_ARGUMENT},
      {"127.0.0.1", kCommunity, "", 100, FERRAD_BAD_ARGUMENT},
      {"127.0.0.1", kCommunity, ".1", -1, FERRAD_BAD_ARGUMENT},
      {"printer.example", kCommunity, ".1", 100, FERRAD_SESSION_FAILED},  // addresses only, no look-up
      {"127.0.0.1", "", ".1", 100, FERRAD_SESSION_FAILED},
  };
  for (const OpenCase& c : opens)
    EXPECT_EQ(ferrad.open(c.address, c.community, c.probe, c.timeout, 0, &handle, nullptr), c.expected)
        << (c.address ? c.address : "null") << " " << (c.probe ? c.probe : "null");

  auto request = request_for("1.3.6.1.2.1.1.1.0");
  // No handle has this number. A well-formed request therefore gets as far as the look-up, while
  // the malformed ones below are refused before it.
  EXPECT_EQ(ferrad.exec(12345, FERRAD_FUNC_GET, request.get()), FERRAD_BAD_HANDLE);
  EXPECT_EQ(ferrad.exec(12345, 162, request.get()), FERRAD_BAD_ARGUMENT);
  EXPECT_EQ(ferrad.exec(12345, FERRAD_FUNC_GET, nullptr), FERRAD_BAD_ARGUMENT);
  request->count = 2;
  EXPECT_EQ(ferrad.exec(12345, FERRAD_FUNC_GET, request.get()), FERRAD_BAD_ARGUMENT);
  request->count = 1;
  // Fills all 512 bytes, so the search for a terminator finds none within the field.
  std::memset(request->oid, '1', sizeof request->oid);  // no terminator within the field
  EXPECT_EQ(ferrad.exec(12345, FERRAD_FUNC_GET, request.get()), FERRAD_BAD_ARGUMENT);

  FerradDevListProgress progress{};
  EXPECT_EQ(ferrad.peek_dev_list(&progress), FERRAD_NO_QUERY);
  FerradDevListResult result{};
  struct ListCase {
    const char* start;
    const char* end;
    int32_t ranges;
    const char* community;
  };
  // The last range differs by 65536, one more than the largest difference allowed; the second has
  // octets above 255, which are not IPv4 text.
  const ListCase lists[] = {
      {"192.0.2.20", "192.0.2.10", 1, kCommunity},  // end before start
      {"192.0.2.300", "192.0.2.310", 1, kCommunity},
      {"192.0.2.10", "192.0.2.10", 2, kCommunity},
      {"192.0.2.10", "192.0.2.10", 1, ""},
      {"10.0.0.0", "10.1.0.0", 1, kCommunity},  // more than a /16
  };
  for (const ListCase& c : lists) {
    FerradDevListRequest list{};
    std::strcpy(list.community, c.community);
    std::strcpy(list.range_start, c.start);
    std::strcpy(list.range_end, c.end);
    list.range_count = c.ranges;
    list.retries = 1;
    EXPECT_EQ(ferrad.get_dev_list(&list, 1, &result), FERRAD_BAD_ARGUMENT) << c.start << "-" << c.end;
  }
  EXPECT_EQ(ferrad.peek_dev_list(&progress), FERRAD_NO_QUERY) << "a refused query starts nothing";
}

// Covers the three outcomes for an address: capable, plain and silent. The odd device answers all
// its capability objects and so counts as capable, although their values are only partly numbers.
TEST(FerradDeviceQuery, ReportsEachAnsweringDeviceOfTheRange) {
  ZEP_RUN_IN_NETNS({kDevice, kPlainDevice, kOddDevice});
  SnmpAgent capable(kDevice, kCommunity, "Device Model 7", device_objects());
  SnmpAgent plain(kPlainDevice, kCommunity, "Other Model", {});
  // Values of the wrong kind are taken as far as they are numbers.
  SnmpAgent odd(kOddDevice, kCommunity, "Odd Model",
                {{"1.3.6.1.4.1.258.402.1.1.1.0", "string", "5,x,,9"},
                 {"1.3.6.1.4.1.258.402.1.1.2.0", "string", "many"},
                 {"1.3.6.1.4.1.258.402.1.1.3.0", "string", "99999999999999999999"}});
  ASSERT_TRUE(capable.ready());
  ASSERT_TRUE(plain.ready());
  ASSERT_TRUE(odd.ready());
  Ferrad ferrad;
  ASSERT_TRUE(ferrad.bound());

  FerradDevListRequest list{};
  std::strcpy(list.community, kCommunity);
  list.timeout_ms = 400;
  list.retries = 1;
  list.range_count = 1;
  std::strcpy(list.range_start, kDevice);
  std::strcpy(list.range_end, kOddDevice);  // .10 to .13
  // Left uninitialised on purpose of the check on results[3] below: its empty address can be
  // relied on only because the query clears the array.
  FerradDevListResult results[4];
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(ferrad.get_dev_list(&list, 4, results), FERRAD_OK);
  // The unused address alone takes two tries of 400 ms, so the first query is still running at
  // this point.
  EXPECT_EQ(ferrad.get_dev_list(&list, 4, results), FERRAD_BUSY);

  FerradDevListProgress progress{};
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(ferrad.peek_dev_list(&progress), FERRAD_OK);
    // Bounds the loop: four addresses with two requests of at most 800 ms each need 6.4 seconds at
    // worst.
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  } while (progress.busy != 0);
  // The capable and the odd device; the plain one is counted apart, and the silent address shows
  // only in done.
  EXPECT_EQ(progress.found, 2);
  EXPECT_EQ(progress.found_plain, 1);
  EXPECT_EQ(progress.done, 4);
  EXPECT_EQ(progress.remaining, 0);
  EXPECT_EQ(progress.percent, 100);

  EXPECT_STREQ(results[0].address, kDevice);
  EXPECT_STREQ(results[0].product_name, "Device Model 7");
  ASSERT_EQ(results[0].type_count, 2);
  EXPECT_EQ(results[0].type_codes[0], 1);
  EXPECT_EQ(results[0].type_codes[1], 5);
  EXPECT_EQ(results[0].resolution_flags, (1 << 29) | (1 << 25));
  EXPECT_EQ(results[0].paper_flags, 12);

  EXPECT_STREQ(results[1].address, kPlainDevice);
  EXPECT_STREQ(results[1].product_name, "Other Model");
  // A plain device still gets a record, with its name but no capability values.
  EXPECT_EQ(results[1].type_count, 0);
  EXPECT_STREQ(results[2].address, kOddDevice) << "the switched-off address gives no entry";
  EXPECT_STREQ(results[2].product_name, "Odd Model");
  // Of "5,x,,9" the letter and the empty piece are dropped, and the codes kept move together
  // without gaps.
  ASSERT_EQ(results[2].type_count, 2);
  EXPECT_EQ(results[2].type_codes[0], 5);
  EXPECT_EQ(results[2].type_codes[1], 9);
  // "many" is not a number, and the paper value of the same device overflows 64 bits; both count
  // as no flags.
  EXPECT_EQ(results[2].resolution_flags, 0);
  EXPECT_EQ(results[2].paper_flags, 0);
  EXPECT_EQ(results[3].address[0], '\0');

  // A query can be started again once the last one is done.
  std::strcpy(list.range_end, kDevice);
  ASSERT_EQ(ferrad.get_dev_list(&list, 1, results), FERRAD_OK);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(ferrad.peek_dev_list(&progress), FERRAD_OK);
  } while (progress.busy != 0);
  // Were the counters not reset by the new start, this would be 3.
  EXPECT_EQ(progress.found, 1);
  EXPECT_EQ(progress.done, 1);
}

}  // namespace

// Pardell.so, bound by its file as its callers bind it: jobs sent to LPRng's
// lpd (the device) inside a network namespace, the refusals that send
// nothing, and the ICMP reachability test against the namespace's addresses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lprng_peer.h"
#include "netns_rerun.h"
#include "zep/library.h"
#include "zep/lpr_records.h"
#include "zep/pardell.h"
#include "zep/system.h"
#include "zep/text.h"

namespace {

namespace pardell = zep::pardell;

// Each test gets a freshly loaded library, its two exports as function pointers and an image file
// in its own temporary folder. make_job() builds a job the library accepts; a test then alters the
// fields it is about and hands the job over through send(), or calls transfer_ itself when it
// needs null pointers.
class PardellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = zep::library::Library::open_file(std::string(ZEP_TEST_BIN_DIR) + "/Pardell.so");
    ASSERT_TRUE(library_.loaded()) << library_.error();
    transfer_ = library_.function<PardellTransferFn>("PardellTransfer");
    ping_ = library_.function<ZepPingSenderFn>("ZepPingSender");
    ASSERT_NE(transfer_, nullptr);
    ASSERT_NE(ping_, nullptr);
    // mkdtemp() overwrites the X's in place, so the pattern must be a writable array, and folder_
    // may take it only after the call.
    char pattern[] = "/tmp/pardell.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    image_ = folder_ / "fax.tif";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before any test sends it.
    std::ofstream(image_, std::ios::binary) << image_bytes_;
  }
  // GoogleTest runs this even after a fatal failure in SetUp(); folder_ may then still be empty,
  // with nothing to remove.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A job as the network fax-control library makes it: 'H' empty, 'P' with
  // the user, a header of a few tags with two destinations.
  struct Job {
    LprJobRecord record{};
    // All slots exist from the start, zeroed, whatever the record's control_count says; the
    // library reads only the first control_count of them.
    std::vector<LprControlSlot> controls = std::vector<LprControlSlot>(kLprMaxControlSlots);
    std::vector<LprTagRecord> tags;
  };
  Job make_job(const std::string& port_text, const std::string& user = "alice") const {
    Job job;
    job.record.kind = kLprJobKindSend;
    job.record.tcp_port = 515;
    // The job's file names carry the number modulo 1000 in three digits, so 1042 must show up as
    // "042".
    job.record.job_id = 1042;
    zep::text::copy_to_field(job.record.port, port_text);
    zep::text::copy_to_field(job.record.file, image_.string());
    job.controls[0].command = 'H';
    job.controls[1].command = 'P';
    zep::text::copy_to_field(job.controls[1].text, user);
    job.record.control_count = 2;
    // Copies the value without a terminator; length alone says where it ends. A value must fit
    // both the one-byte length and the record's value field.
    auto add = [&](uint8_t tag, std::string value) {
      LprTagRecord record{};
      record.tag = tag;
      record.length = static_cast<uint8_t>(value.size());
      std::memcpy(record.value, value.data(), value.size());
      job.tags.push_back(record);
    };
    add(0x01, std::string(1, '\x04'));
    add(0x03, std::string(1, '\x01'));
    // The explicit length keeps the zero byte inside the value; without it the string would end
    // after its first byte.
    add(0x06, std::string("\xC0\x00\x02\x01", 4));
    add(0x0B, "WORKGROUP");
    add(kLprTagFaxNumber, "0312345678");
    add(kLprTagFaxNumber, "0698765432");
    add(0x32, "Sales desk");
    // Must follow the last add(), since the library reads exactly this many records from the
    // array.
    job.record.tag_count = static_cast<int32_t>(job.tags.size());
    return job;
  }
  int32_t send(const Job& job) const { return transfer_(&job.record, job.controls.data(), job.tags.data()); }

  // 5007 bytes. The tail holds a zero byte, a line feed and a 2, which the protocol also uses as
  // file end, line end and subcommand, so the image survives only if it is handled by its size and
  // not by its content.
  const std::string image_bytes_ = std::string("II*\0", 4) + std::string(5000, '\x5a') + std::string("\0\n\2", 3);
  // Must stay loaded for the whole test, because transfer_ and ping_ point into its code.
  zep::library::Library library_;
  PardellTransferFn transfer_ = nullptr;
  ZepPingSenderFn ping_ = nullptr;
  std::filesystem::path folder_;
  std::filesystem::path image_;
};

TEST_F(PardellTest, JobReachesTheLpQueueWithTheHeaderFirstAndTheImageSecond) {
  // Comes before any network use: when the rerun helper answers true, this process has nothing
  // left to test and returns.
  if (zep::testing::rerun_in_netns()) return;
  zep::testing::LprngPeer lpd(std::filesystem::path(ZEP_SOURCE_DIR) / "outside/pardell/tests/lprng");
  ASSERT_TRUE(lpd.ready()) << "lpd did not start: " << zep::testing::lprng_lpd_program();

  // The port text's suffix after "#" is not part of the address.
  Job job = make_job("192.0.2.1#2");
  ASSERT_EQ(send(job), pardell::kOk);

  auto spooled = lpd.only_job();
  ASSERT_TRUE(spooled.has_value());
  auto& fields = *spooled;
  // The client cuts the name to 31 bytes too. In file names it also turns anything but letters,
  // digits, '-', '.' and '_' into '_', so the names below match only for a plain host name such as
  // "zep-pc".
  std::string host = zep::system::computer_name().substr(0, 31);
  EXPECT_EQ(fields["Q"], "lp");
  EXPECT_EQ(fields["H"], host);  // the empty 'H' became this computer's name
  EXPECT_EQ(fields["P"], "alice");
  EXPECT_EQ(fields["datafile_count"], "2");
  // Both files went as 'l' (literal) files, header first.
  std::string names = fields["datafiles"];
  // The tagged header takes letter A when there are tags, which moves the image on to B.
  std::string header_name = "dfA042" + host;
  std::string image_name = "dfB042" + host;
  EXPECT_EQ(names.find(header_name), 0u) << names;
  EXPECT_NE(names.find(image_name), std::string::npos) << names;
  // Where a format is listed, equal positions mean that the first one is 'l'; the next check rules
  // out an 'f' further on.
  EXPECT_EQ(fields["hfdatafiles"].find("format=l"), fields["hfdatafiles"].find("format="));
  EXPECT_EQ(fields["hfdatafiles"].find("format=f"), std::string::npos) << fields["hfdatafiles"];

  // The header travels as tag, length, value back to back.
  std::string expected_header = std::string("\x01\x01\x04\x03\x01\x01\x06\x04\xC0\x00\x02\x01", 12) +
                                "\x0B\x09WORKGROUP" + "\x31\x0A" "0312345678" + "\x31\x0A" "0698765432" +
                                "\x32\x0A" "Sales desk";
  // The seven tags make 59 bytes: 12 for the first three, 2 + 9 for the workgroup and 2 + 10 for
  // each of the last three. Both fax numbers keep their own record, in the order they were added.
  EXPECT_EQ(lpd.data_file(header_name), expected_header);
  EXPECT_EQ(lpd.data_file(image_name), image_bytes_);
}

TEST_F(PardellTest, JobWithoutUserOrTagsSendsTheImageAlone) {
  if (zep::testing::rerun_in_netns()) return;
  zep::testing::LprngPeer lpd(std::filesystem::path(ZEP_SOURCE_DIR) / "outside/pardell/tests/lprng");
  ASSERT_TRUE(lpd.ready());

  Job job = make_job("192.0.2.1");
  // The 'P' slot is still filled in but lies beyond the count, so it must not reach the control
  // file.
  job.record.control_count = 1;  // 'H' only
  job.record.tag_count = 0;
  job.record.job_id = 7;
  ASSERT_EQ(transfer_(&job.record, job.controls.data(), nullptr), pardell::kOk);

  auto spooled = lpd.only_job();
  ASSERT_TRUE(spooled.has_value());
  EXPECT_EQ((*spooled)["datafile_count"], "1");
  // Job 7 is padded to "007", and without tags the image itself gets letter A.
  std::string image_name = "dfA007" + zep::system::computer_name().substr(0, 31);
  EXPECT_EQ(lpd.data_file(image_name), image_bytes_);
}

TEST_F(PardellTest, BadJobsFailWithoutSendingAnything) {
  if (zep::testing::rerun_in_netns()) return;
  zep::testing::LprngPeer lpd(std::filesystem::path(ZEP_SOURCE_DIR) / "outside/pardell/tests/lprng");
  ASSERT_TRUE(lpd.ready());

  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture; the folder is passed in for the
    // case that needs it.
    void (*spoil)(Job&, const std::filesystem::path& folder);
    int32_t expected;
  };
  const Case cases[] = {
      {"line feed in the user", [](Job& j, const std::filesystem::path&) { std::strcpy(j.controls[1].text, "al\nice"); },
       pardell::kBadControlText},
      {"tab in the user", [](Job& j, const std::filesystem::path&) { std::strcpy(j.controls[1].text, "al\tice"); },
       pardell::kBadControlText},
      {"control command", [](Job& j, const std::filesystem::path&) { j.controls[1].command = '\n'; },
       pardell::kBadControlText},
      {"image missing",
       [](Job& j, const std::filesystem::path& folder) {
         zep::text::copy_to_field(j.record.file, (folder / "gone.tif").string());
       },
       pardell::kFileError},
      {"image empty path", [](Job& j, const std::filesystem::path&) { j.record.file[0] = '\0'; }, pardell::kFileError},
      {"too many control slots", [](Job& j, const std::filesystem::path&) { j.record.control_count = 4; },
       pardell::kBadArgument},
      {"negative tag count", [](Job& j, const std::filesystem::path&) { j.record.tag_count = -1; },
       pardell::kBadArgument},
      {"unknown host", [](Job& j, const std::filesystem::path&) { std::strcpy(j.record.port, "no-such-device.invalid"); },
       pardell::kHostUnknown},
      {"empty host", [](Job& j, const std::filesystem::path&) { std::strcpy(j.record.port, "#1"); },
       pardell::kHostUnknown},
      {"nothing listening", [](Job& j, const std::filesystem::path&) { j.record.tcp_port = 516; },
       pardell::kConnectFailed},
  };
  // Every case starts from a new valid job, so one spoiled field cannot hide behind another's
  // failure.
  for (const Case& c : cases) {
    Job job = make_job("192.0.2.1");
    c.spoil(job, folder_);
    EXPECT_EQ(send(job), c.expected) << c.what;
  }
  EXPECT_EQ(transfer_(nullptr, nullptr, nullptr), pardell::kBadArgument);
  Job job = make_job("192.0.2.1");
  // The counts are still 2 and 7 here, which is why a null array is refused; with a count of zero
  // it is accepted.
  EXPECT_EQ(transfer_(&job.record, nullptr, job.tags.data()), pardell::kBadArgument);
  EXPECT_EQ(transfer_(&job.record, job.controls.data(), nullptr), pardell::kBadArgument);
  EXPECT_TRUE(lpd.queue_empty());
}

TEST_F(PardellTest, PingAnswersZeroOnlyForAnAddressThatEchoes) {
  if (zep::testing::rerun_in_netns({"--device", "192.0.2.2"})) return;
  EXPECT_EQ(ping_("192.0.2.1", 1000, 2), pardell::kOk);
  EXPECT_EQ(ping_("192.0.2.2", 1000, 2), pardell::kOk);
  EXPECT_EQ(ping_("127.0.0.1", 1000, 2), pardell::kOk);
  EXPECT_EQ(ping_("zep-pc", 1000, 2), pardell::kOk);  // the namespace's host name

  // A device switched off: two tries of 300 ms, then no answer, in bounded time.
  auto began = std::chrono::steady_clock::now();
  // The waits add up to about 600 ms at most, so the five-second limit below leaves ample room for
  // a slow machine.
  EXPECT_EQ(ping_("192.0.2.9", 300, 2), pardell::kNoAnswer);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));

  // The name is resolved before a socket is opened, so this failure does not depend on ICMP
  // permissions.
  EXPECT_EQ(ping_("no-such-device.invalid", 1000, 2), pardell::kHostUnknown);
  struct Case {
    const char* address;
    int32_t timeout_ms;
    int32_t count;
  };
  // These are refused before any address lookup. The failure message swaps in "null" because
  // streaming a null char pointer is undefined.
  for (const Case& c : {Case{nullptr, 1000, 2}, Case{"", 1000, 2}, Case{"192.0.2.1", 0, 2},
                        Case{"192.0.2.1", 1000, 0}, Case{"192.0.2.1", -5, 2}})
    EXPECT_EQ(ping_(c.address, c.timeout_ms, c.count), pardell::kBadArgument)
        << (c.address ? c.address : "null") << " " << c.timeout_ms << " " << c.count;
}

}  // namespace

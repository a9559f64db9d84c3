// One delivery pass against the real job store: a network-direct job
// delivered and signalled, a job without a device and a cancelled job closed
// in the local journal, a group of three sharing one page file and one
// signal, busy devices, a read-only page file, a server-attached device and
// one whose server does not resolve; a queued row whose page file is no
// page file of the folder; a pass killed at each gap of a group.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>

#include "delivery_root.h"
#include "zep/db.h"
#include "zep/files.h"
#include "zep/kernel_objects.h"
#include "zep/unique_fd.h"
#include "zep/scheduler/delivery.h"

namespace {

using zep::testing::ChildProcess;
using zep::testing::DeliveryRoot;
using zep::testing::QueuedJob;

// Runs each pass on the test's own thread through ZepDeliveryExecute, with no delivery thread
// started, so rows, files, event and log can be read as soon as the call returns.
class DeliveryPassTest : public ::testing::Test {
 protected:
  // The member d is built before this body runs, and the bind needs that: d adds the store library
  // and makes the program folder the current one, where the binding looks for its configuration.
  DeliveryPassTest() {
    // The sharing library's event, as it makes it while it runs.
    start_send = zep::Event::create("_QUORREL Share Service StartSend Event", zep::EventReset::kManual, false);
    EXPECT_EQ(ZepDeliveryBindStore(&d.table), 0);
  }
  int32_t pass(int32_t request, int32_t& more) { return ZepDeliveryExecute(&d.table, request, &more); }
  // For passes that should leave nothing to retry. Starting more at -1 makes a pass that never
  // writes it fail here, as one that reports 1 does.
  int32_t pass(int32_t request) {
    int32_t more = -1;
    const int32_t result = pass(request, more);
    EXPECT_EQ(more, 0);
    return result;
  }
  // A wait of 0 only polls. The event is manual-reset, so a granted wait leaves it set, and a
  // false answer after several passes covers all of them.
  bool signalled() { return start_send.wait(0).granted(); }

  DeliveryRoot d;
  zep::Event start_send;
};

TEST_F(DeliveryPassTest, ANetworkDirectJobWaitsInTheDevicesFolderAndIsSignalled) {
  d.device(1, {{"Priority", "1"}});
  const int32_t queued = d.enter({QueuedJob{}}).front();
  EXPECT_EQ(pass(zep::scheduler::kRequestWaiting), 0);

  const auto sent = d.send_rows();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].status, 1);
  EXPECT_EQ(sent[0].device_id, "Device01");
  EXPECT_EQ(sent[0].device_type, 1);
  // The file name comes from the RecId of the send row, not of the queued one: RecId 7 gives
  // SND00007.tif here, while a queued row 7 has S_TMP00007.tif.
  EXPECT_EQ(sent[0].job_file, DeliveryRoot::send_file(sent[0].rec_id));
  const auto page = d.root.faxdata() / DeliveryRoot::send_file(sent[0].rec_id);
  EXPECT_EQ(zep::testing::read_file_bytes(page), "pages of the job");
  EXPECT_TRUE(zep::files::is_read_only(page));
  EXPECT_FALSE(std::filesystem::exists(d.root.faxdata() / DeliveryRoot::queued_file(queued)));
  // queued_rows reads only rows with DelFlag 0, so a queued row that is merely marked deleted
  // counts as gone.
  EXPECT_TRUE(d.queued_rows().empty());
  EXPECT_TRUE(signalled());
  // d.device entered Status 0, so the 1 was written by the pass and marks the device busy for
  // later jobs.
  EXPECT_EQ(d.root.dev_value("Device01", "Status"), "1");
  for (const char* line : {">>> ZepDeliveryExecute Start(Req:0)", ">>> ZepCreateRecord Start(Device01",
                           "$$$ StartSend SetEvent OK", "$$$ SmarelTempSendRecord EntryData Nothing!",
                           "<<< ZepDeliveryExecute End  (Req:0)"})
    EXPECT_TRUE(d.logged(line)) << line;
}

TEST_F(DeliveryPassTest, JobsThatCannotGoAreClosedInTheLocalJournal) {
  // Each case enters one job and runs one pass with its own request. The device_id expected is
  // Device00 when the job named no particular device, and the named device otherwise.
  struct Case {
    const char* name;
    std::string device;
    bool cancel;
    int32_t request;
    int32_t err_code;
    std::string device_id;
  };
  // With Status 2 the only device cannot be chosen, so the first case ends with -17. Status 1
  // gives another result: the job then goes back to waiting.
  d.device(1, {{"Priority", "1"}, {"Status", "2"}});
  for (const Case& c : {Case{"no usable device", "Priority", false, 0, -17, "Device00"},
                        Case{"cancelled, Auto", "Auto", true, 10, 1040, "Device00"},
                        Case{"cancelled, named", "Device01", true, 10, 1040, "Device01"}}) {
    SCOPED_TRACE(c.name);
    const int32_t queued = d.enter({QueuedJob{.device = c.device}}).front();
    // Cancelling sets the queued row to Status 11, and the request 10 of these cases takes such
    // rows.
    if (c.cancel) d.cancel(queued);
    EXPECT_EQ(pass(c.request), 0);
    // The journal keeps the rows of earlier cases. Rows come ordered by RecId, so back() is the
    // one this case added.
    const auto sent = d.send_rows();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().status, 16);
    EXPECT_EQ(sent.back().err_code, c.err_code);
    EXPECT_EQ(sent.back().device_id, c.device_id);
    // Closing a job unsent still moves its pages to the send name; they are not thrown away with
    // the queued row.
    EXPECT_TRUE(std::filesystem::exists(d.root.faxdata() / DeliveryRoot::send_file(sent.back().rec_id)));
    EXPECT_TRUE(d.queued_rows().empty());
    EXPECT_FALSE(signalled());
  }
  // Closing a job leaves the device alone, even in the case that names Device01.
  EXPECT_EQ(d.root.dev_value("Device01", "Status"), "2");
  EXPECT_TRUE(d.logged("(E) ZepDeliveryGetDevice Error(-1)"));
}

TEST_F(DeliveryPassTest, AGroupOfThreeSharesOnePageFileAndOneSignal) {
  d.device(1, {{"Priority", "1"}});
  const auto queued = d.enter({QueuedJob{}, QueuedJob{.number = "0322222222"}, QueuedJob{.number = "0333333333"}});
  EXPECT_EQ(pass(zep::scheduler::kRequestWaiting), 0);
  const auto sent = d.send_rows();
  ASSERT_EQ(sent.size(), 3u);
  const std::string file = DeliveryRoot::send_file(sent[0].rec_id);
  for (const auto& row : sent) {
    EXPECT_EQ(row.status, 1);
    // The group number in the send journal is the RecId of the group's first send row. The group
    // number of the queued rows is not carried over.
    EXPECT_EQ(row.bc_id, sent[0].rec_id);
    EXPECT_EQ(row.job_file, file);
  }
  EXPECT_EQ(zep::files::find_names(d.root.faxdata(), "SND*.tif"), (std::vector<std::string>{file}));
  EXPECT_TRUE(d.queued_rows().empty());
  // Three rows but one of each step: the group is made waiting, signalled and given its page file
  // as a whole, not row by row.
  EXPECT_EQ(d.count_logged("<<< ZepWaitReady End"), 1);
  EXPECT_EQ(d.count_logged("$$$ StartSend SetEvent OK"), 1);
  EXPECT_EQ(d.count_logged("<<< ZepDeliveryFileRename End"), 1);
}

TEST_F(DeliveryPassTest, OnlyBusyDevicesSendTheJobBackToWaiting) {
  d.device(1, {{"Priority", "1"}, {"Status", "1"}});
  const int32_t queued = d.enter({QueuedJob{}}).front();
  // Starts at 0, so the 1 expected below must come from the pass.
  int32_t more = 0;
  EXPECT_EQ(pass(zep::scheduler::kRequestWaiting, more), -1);
  EXPECT_EQ(more, 1);
  const auto rows = d.queued_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].rec_id, queued);
  // Status 1 is waiting and 2 is taken by a pass. A row left at 2 would be passed over until a
  // recovery request, so a busy result has to put it back.
  EXPECT_EQ(rows[0].status, 1);
  EXPECT_EQ(rows[0].err_code, 0);
  EXPECT_TRUE(d.send_rows().empty());
  EXPECT_FALSE(signalled());
}

TEST_F(DeliveryPassTest, AServerAttachedDeviceGetsTheRowInTheServersTable) {
  const std::filesystem::path server = d.root.root() / "net" / "127.0.0.1" / "fax$";
  std::filesystem::create_directories(server);
  zep::profile::write_string(server / "dev.ini", "Configuration", "RegisteredDevices", "2");
  zep::profile::write_string(server / "dev.ini", "Device02", "Type", "1");
  // The same port as the local Device01. The server knows that device as its Device02, and the row
  // must carry the server's number and Type 1, not the local Device01 and Type 3.
  zep::profile::write_string(server / "dev.ini", "Device02", "Port", "10.0.0.9");
  d.device(1, {{"Type", "3"}, {"Priority", "1"}, {"Port", "10.0.0.9"}, {"Status", "32"},
               {"RemoteSharedDirectory", "\\\\127.0.0.1\\fax"}});
  d.enter({QueuedJob{}});
  EXPECT_EQ(pass(zep::scheduler::kRequestWaiting), 0);
  const auto sent = DeliveryRoot::rows(server, "T_OutLog");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].status, 1);
  EXPECT_EQ(sent[0].device_id, "Device02");
  EXPECT_EQ(sent[0].device_type, 1);
  EXPECT_TRUE(zep::files::is_read_only(server / DeliveryRoot::send_file(sent[0].rec_id)));
  EXPECT_TRUE(d.send_rows().empty());
  EXPECT_FALSE(signalled());  // the server's own parties send it
  // From 32 to 33: the 1 for busy is added and the 32 stays, where a network-direct device goes
  // from 0 to 1.
  EXPECT_EQ(d.root.dev_value("Device01", "Status"), "33");
  EXPECT_TRUE(d.logged(">>> ZepDeliveryTmpToOut Start(->\\\\127.0.0.1\\fax$)"));
}

TEST_F(DeliveryPassTest, AServerThatDoesNotResolveFailsTheJobAfterTheTries) {
  // The .invalid top-level domain is reserved and never resolves, so the result does not depend on
  // the network the test runs in.
  d.device(1, {{"Type", "3"}, {"Priority", "1"}, {"RemoteSharedDirectory", "\\\\no-such-host.invalid\\fax"}});
  const int32_t queued = d.enter({QueuedJob{}}).front();
  // The counter runs on over the whole process, so only the difference belongs to this pass. With
  // the fixture's pause of 1 ms, kStoreTries pauses add at least that many milliseconds.
  const uint64_t slept = ZepDeliveryRetrySleptMs();
  // The pass itself succeeds although the job fails: 0 with nothing more to do, unlike the -1 for
  // busy devices, so the job is not tried again.
  EXPECT_EQ(pass(zep::scheduler::kRequestWaiting), 0);
  EXPECT_GE(ZepDeliveryRetrySleptMs() - slept, uint64_t{zep::scheduler::kStoreTries});
  // The queued row ends as failed and is not freed; nothing is signalled.
  const auto rows = d.queued_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].rec_id, queued);
  EXPECT_EQ(rows[0].status, 16);
  EXPECT_EQ(rows[0].err_code, -1);
  EXPECT_TRUE(d.send_rows().empty());
  EXPECT_FALSE(signalled());
  EXPECT_TRUE(d.logged(">>> ZepDeliveryTmpToOut Start(->\\\\0.0.0.0\\fax$)"));
  EXPECT_TRUE(d.logged("(E) SmarelCreateRecord Error("));
}

TEST_F(DeliveryPassTest, AReadOnlyPageFileIsDelivered) {
  d.device(1, {{"Priority", "1"}});
  const int32_t queued = d.enter({QueuedJob{}}).front();
  ASSERT_TRUE(zep::files::set_read_only(d.root.faxdata() / DeliveryRoot::queued_file(queued), true));
  EXPECT_EQ(pass(zep::scheduler::kRequestWaiting), 0);
  const auto sent = d.send_rows();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].status, 1);
  EXPECT_FALSE(std::filesystem::exists(d.root.faxdata() / DeliveryRoot::queued_file(queued)));
  EXPECT_TRUE(signalled());
}

// A queued row's JobFile comes from a journal other programs and PCs write:
// what it names is taken only when it is a regular page file of the data
// folder. Anything else fails the job (-1), and the file it names is neither
// copied nor deleted; a FIFO does not hold the pass.
TEST_F(DeliveryPassTest, APageFileThatIsNoPageFileOfTheFolderFailsTheJob) {
  const std::filesystem::path outside = d.root.root().write("private/outside.tif", "not for the fax");
  const std::filesystem::path journal = d.root.root().write("faxdata/RcvRavelle.mdb", "the receive journal");
  struct Case {
    const char* name;
    // Gets the page file that enter wrote, may put something else in its place, and returns the
    // name to store in the row.
    std::function<std::string(const std::filesystem::path& page)> make;  // the row's JobFile
  };
  const Case cases[] = {
      {"another file of the folder", [](const std::filesystem::path&) { return std::string("RcvRavelle.mdb"); }},
      {"a link out of the folder",
       [&](const std::filesystem::path& page) {
         // The name must be free first, since create_symlink fails on an existing one; mkfifo in
         // the next case does too.
         std::filesystem::remove(page);
         std::filesystem::create_symlink(outside, page);
         return page.filename().string();
       }},
      {"a FIFO",
       [](const std::filesystem::path& page) {
         std::filesystem::remove(page);
         EXPECT_EQ(::mkfifo(page.c_str(), 0600), 0);
         return page.filename().string();
       }},
  };
  d.device(1, {{"Priority", "1"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t queued = d.enter({QueuedJob{}}).front();
    const std::filesystem::path page = d.root.faxdata() / DeliveryRoot::queued_file(queued);
    const std::string job_file = c.make(page);
    // Done after enter, because enter has the store name the image itself and would overwrite an
    // earlier change.
    zep::db::Database::open(d.root.faxdata() / "SndRavelle.mdb")
        .execute("UPDATE T_TmpLog SET JobFile = ? WHERE RecId = ?", {job_file, queued});
    // Opening a FIFO to read blocks until a writer comes. On its own thread a stuck pass becomes a
    // failure after 20 seconds instead of a test that hangs.
    auto passed = std::async(std::launch::async, [&] { return pass(zep::scheduler::kRequestWaiting); });
    if (passed.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Needed before leaving: the destructor of a future from std::async waits for its thread, so
      // FAIL would hang on a pass still blocked. O_NONBLOCK makes this open return at once even if
      // nobody reads.
      const zep::UniqueFd writer(::open(page.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));  // lets it go
      FAIL() << "the pass waits on the FIFO";
    }
    EXPECT_EQ(passed.get(), 0);
    const auto sent = d.send_rows();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().status, 16);
    EXPECT_EQ(sent.back().err_code, -1);
    // The send row exists only to record the failure; no page file may appear under its name.
    EXPECT_FALSE(std::filesystem::exists(d.root.faxdata() / DeliveryRoot::send_file(sent.back().rec_id)));
    EXPECT_FALSE(signalled());
  }
  EXPECT_EQ(zep::testing::read_file_bytes(journal), "the receive journal");
  EXPECT_EQ(zep::testing::read_file_bytes(outside), "not for the fax");
  EXPECT_TRUE(d.logged("(E) ZepDeliveryFileRename Error(-1)"));
}

// A scheduler killed at any gap of a group's delivery: the next start's
// passes send each destination once. Nothing is left entered for good, no
// row goes twice, and the queue is empty.
class KilledPass : public DeliveryPassTest, public ::testing::WithParamInterface<const char*> {};

// The killed pass runs in a child process, which gets the kill point through the environment it
// inherits. The variable is unset again before this process runs its own passes. Those recover the
// taken rows first and deliver afterwards.
TEST_P(KilledPass, NextStartSendsEveryJobOnce) {
  d.device(1, {{"Priority", "1"}});
  const auto queued = d.enter({QueuedJob{}, QueuedJob{.number = "0322222222"}});
  ::setenv("ZEP_KILL_POINT", GetParam(), 1);
  ChildProcess killed({zep::testing::helper_path("delivery_pass_killed"), d.root.bin().string(),
                       d.root.settings().string(), d.root.faxdata().string()});
  ::unsetenv("ZEP_KILL_POINT");
  // A child that exits by itself never reached the named gap, and the checks below would then
  // prove nothing about it.
  ASSERT_EQ(killed.wait_exit(std::chrono::seconds(60)), ChildProcess::kNotExited) << "not killed there";

  // The next start: the passes of the first tick.
  for (const int32_t request : {zep::scheduler::kRequestRecoverCancelled, zep::scheduler::kRequestRecoverWaiting,
                                zep::scheduler::kRequestCancelled, zep::scheduler::kRequestWaiting})
    EXPECT_EQ(pass(request), 0) << request;

  const auto sent = DeliveryRoot::rows(d.root.faxdata(), "T_OutLog");
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& row : sent) {
    EXPECT_EQ(row.status, 1) << row.rec_id;
    // Both rows must end in one group with one page file, whichever of them the killed pass had
    // already made.
    EXPECT_EQ(row.bc_id, sent[0].rec_id);
    EXPECT_EQ(row.job_file, DeliveryRoot::send_file(sent[0].rec_id));
  }
  EXPECT_EQ(zep::testing::read_file_bytes(d.root.faxdata() / DeliveryRoot::send_file(sent[0].rec_id)),
            "pages of the job");
  // Counts files rather than rows, so a copy left behind by the killed pass shows up here.
  EXPECT_EQ(zep::files::find_names(d.root.faxdata(), "SND*.tif").size(), 1u);
  EXPECT_TRUE(d.queued_rows().empty());
  EXPECT_FALSE(std::filesystem::exists(d.root.faxdata() / DeliveryRoot::queued_file(queued.front())));
  EXPECT_FALSE(std::filesystem::exists(d.root.faxdata() / "DELIVERY.own"));
}

INSTANTIATE_TEST_SUITE_P(Gaps, KilledPass,
                         ::testing::Values("delivery-owner-written", "delivery-row-made", "delivery-pages-copied",
                                           "delivery-rows-made", "delivery-rows-waiting",
                                           "delivery-queued-finished", "delivery-queued-freed"),
                         [](const auto& info) {
                           std::string name = info.param;
                           // Test names may hold only letters, digits and underscores, so
                           // delivery-row-made becomes deliveryrowmade. Names must also stay
                           // distinct without their hyphens, as this one does from
                           // deliveryrowsmade.
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace

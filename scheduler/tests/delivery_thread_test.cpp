// The delivery thread running: its start and stop results, a store library
// that lacks an export, jobs queued before the start delivered on the first
// tick, later jobs on the TempEntry event set by another process, the retry
// after the delivery period when every device was busy, a job whose event
// was never set taken at the next period, the poll command of
// the directly connected device posted to a window, and the rows a pass
// left taken recovered at UM_START.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "delivery_root.h"
#include "zep/kernel_objects.h"
#include "zep/messages.h"
#include "zep/unique_fd.h"
#include "zep/scheduler/delivery.h"
#include "zep/windows.h"

namespace {

using zep::testing::DeliveryRoot;
using zep::testing::QueuedJob;

constexpr const char* kTempEntry = "_QUORREL Share Service TempEntry Event";
constexpr uint32_t kNoWindow = 0;

// A window of class cHestor on a thread of its own that records the commands it takes.
class CommandWindow {
 public:
  CommandWindow() {
    thread_ = std::thread([this] {
      zep::messages::ThreadQueue queue;
      auto window = zep::windows::Window::create("cHestor", "Delivery test", [this](const zep::windows::Message& msg) {
        if (msg.id == zep::messages::kWmCommand) {
          std::lock_guard hold(lock_);
          commands_.push_back(zep::windows::command_id(msg));
        }
        return int64_t{0};
      });
      id_.store(window ? window->id() : 0);
      ready_.store(true);
      while (!stop_.load())
        if (queue.wait(20)) zep::windows::dispatch_pending(queue);
    });
    while (!ready_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~CommandWindow() {
    stop_.store(true);
    thread_.join();
  }
  uint32_t id() const { return id_.load(); }
  std::vector<uint16_t> commands() {
    std::lock_guard hold(lock_);
    return commands_;
  }

 private:
  std::thread thread_;
  std::atomic<uint32_t> id_{0};
  std::atomic<bool> ready_{false};
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<uint16_t> commands_;
};

class DeliveryThreadTest : public ::testing::Test {
 protected:
  bool delivered(std::size_t rows) {
    return DeliveryRoot::eventually([&] {
      const auto sent = d.send_rows();
      return sent.size() == rows && sent.back().status == 1 && d.queued_rows().empty();
    });
  }

  DeliveryRoot d;
};

TEST_F(DeliveryThreadTest, CreateAndCloseAnswerAsTheWindowThreadExpects) {
  EXPECT_EQ(ZepDeliveryClose(&d.table), 0);  // no thread
  EXPECT_EQ(ZepDeliveryCreate(&d.table, kNoWindow, 10000), 0);
  EXPECT_EQ(ZepDeliveryCreate(&d.table, kNoWindow, 10000), zep::scheduler::kDeliveryAlreadyRunning);
  EXPECT_TRUE(d.logged("[ZepDeliveryCreate] 分配制御ｽﾚｯﾄﾞが既に存在しています。"));
  EXPECT_EQ(ZepDeliveryClose(&d.table), 0);
  EXPECT_EQ(ZepDeliveryCreate(&d.table, kNoWindow, 10000), 0);  // again after a close
  EXPECT_EQ(ZepDeliveryClose(&d.table), 0);
  for (const char* line : {"★ZepDeliveryThread 開始", "★ZepDeliveryThread UM_START受信", "★ZepDeliveryThread UM_QUIT受信",
                           "★ZepDeliveryThread 終了", ">>> ZepDeliveryThreadPost Start(hThreadId=0x",
                           "★_QUORREL Share Service TempEntry Event", "<<< ZepDeliveryClose End"})
    EXPECT_TRUE(d.logged(line)) << line;
}

TEST_F(DeliveryThreadTest, AStoreLibraryWithoutAllNineExportsStartsNoThread) {
  d.replace_store([&] { d.root.add_clear_standin(); });  // FaxTransmission_Clear alone
  EXPECT_EQ(ZepDeliveryCreate(&d.table, kNoWindow, 10000), zep::scheduler::kDeliveryFailed);
  EXPECT_TRUE(d.logged("[ZepDeliveryCreate] Smarel.Dllが存在しないかAPIが不足しています。"));
  EXPECT_FALSE(d.logged("★ZepDeliveryThread 開始"));
  EXPECT_EQ(ZepDeliveryClose(&d.table), 0);
}

// A pass that hangs in a store call does not hold the scheduler's exit for
// ever: the close gives up after its wait, and a later close, once the pass
// has ended, ends the thread.
TEST_F(DeliveryThreadTest, ACloseWaitsForAHangingPassABoundedTime) {
  const std::filesystem::path fifo = d.root.root() / "stuck.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::setenv("STANDIN_STUCK_FIFO", fifo.c_str(), 1);
  d.replace_store([&] { d.root.add_stuck_store(); });
  DeliveryRoot::write_file(d.root.faxdata() / "SndRavelle.mdb", "");  // the queue's journal is there
  ZepDeliverySetCloseWait(300);
  ASSERT_EQ(ZepDeliveryCreate(&d.table, kNoWindow, 10000), 0);
  ASSERT_TRUE(DeliveryRoot::eventually([&] { return d.logged(">>> ZepTempSendRecord Start"); }));
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(ZepDeliveryClose(&d.table), zep::scheduler::kDeliveryFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
  EXPECT_TRUE(d.logged("[ZepDeliveryClose] WaitForSingleObject失敗"));
  // The pass ends; the thread, told to quit already, ends with it.
  { const zep::UniqueFd writer(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC)); }
  ASSERT_TRUE(DeliveryRoot::eventually([&] { return d.logged("★ZepDeliveryThread 終了"); }));
  ZepDeliveryClose(&d.table);
  ZepDeliverySetCloseWait(60000);
  ::unsetenv("STANDIN_STUCK_FIFO");
}

TEST_F(DeliveryThreadTest, QueuedJobsGoAtTheFirstTickLaterOnesOnTheTempEntryEvent) {
  d.device(1, {{"Priority", "1"}});
  d.enter({QueuedJob{}});
  ASSERT_EQ(ZepDeliveryCreate(&d.table, kNoWindow, 10000), 0);
  EXPECT_TRUE(delivered(1));

  // A job entered without the event waits: the thread sleeps on the event.
  // (The device is free again once the pass has marked it busy.)
  ASSERT_TRUE(DeliveryRoot::eventually([&] { return d.root.dev_value("Device01", "Status") == "1"; }));
  d.root.dev("Device01", "Status", "0");
  d.enter({QueuedJob{}});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(d.send_rows().size(), 1u);
  DeliveryRoot::set_event_elsewhere(kTempEntry);
  EXPECT_TRUE(delivered(2));
  EXPECT_TRUE(d.logged("★ZepDeliveryThread TempEntry Event ON"));
  EXPECT_EQ(ZepDeliveryClose(&d.table), 0);
}

// A sender that died after its job was made waiting and before it set the
// event loses nothing: the delivery timer runs a pass each period.
TEST_F(DeliveryThreadTest, AJobWhoseEventWasNeverSetGoesAtTheNextDeliveryPeriod) {
  d.device(1, {{"Priority", "1"}});
  ASSERT_EQ(ZepDeliveryCreate(&d.table, kNoWindow, 1500), 0);
  // The first tick's passes, with nothing queued yet.
  ASSERT_TRUE(DeliveryRoot::eventually([&] { return d.logged("<<< ZepDeliveryExecute End  (Req:0)"); }));
  d.enter({QueuedJob{}});
  EXPECT_TRUE(delivered(1));
  EXPECT_FALSE(d.logged("TempEntry Event ON"));
  EXPECT_EQ(ZepDeliveryClose(&d.table), 0);
}

TEST_F(DeliveryThreadTest, BusyDevicesAreTriedAgainAfterTheDeliveryPeriod) {
  d.device(3, {{"Priority", "1"}, {"Status", "1"}});
  d.enter({QueuedJob{.device = "Device03"}});
  ASSERT_EQ(ZepDeliveryCreate(&d.table, kNoWindow, 700), 0);
  ASSERT_TRUE(DeliveryRoot::eventually([&] { return d.logged("700|★ZepDeliveryThread Delivery Timer ON"); }));
  EXPECT_TRUE(d.send_rows().empty());
  EXPECT_EQ(d.queued_rows().at(0).status, 1);
  // The device frees up; no event is set, the period's tick delivers.
  d.root.dev("Device03", "Status", "0");
  EXPECT_TRUE(delivered(1));
  EXPECT_EQ(d.send_rows().at(0).device_id, "Device03");
  EXPECT_FALSE(d.logged("TempEntry Event ON"));
}

TEST_F(DeliveryThreadTest, ADirectlyConnectedDevicesJobStampsTheTableAndPostsThePoll) {
  d.device(1, {{"Type", "0"}, {"Priority", "1"}});
  CommandWindow window;
  ASSERT_NE(window.id(), 0u);
  d.table.SendStamp = 0;
  d.enter({QueuedJob{}});
  ASSERT_EQ(ZepDeliveryCreate(&d.table, window.id(), 10000), 0);
  ASSERT_TRUE(delivered(1));
  EXPECT_EQ(d.send_rows().at(0).device_type, 0);
  EXPECT_TRUE(DeliveryRoot::eventually([&] { return window.commands() == std::vector<uint16_t>{768}; }));
  EXPECT_EQ(+d.table.SendStamp, 1);
  EXPECT_TRUE(d.logged("$$$ PostMessage(,,IDM_EVENT,)"));
  EXPECT_EQ(d.root.dev_value("Device01", "Status"), "0");  // the poll marks it itself
}

TEST_F(DeliveryThreadTest, RowsLeftTakenAreRecoveredAtTheStart) {
  d.device(1, {{"Priority", "1"}});
  // A pass that ended on a store error (or died) left one waiting row taken
  // (Status 2) and one cancelled row taken (Status 12).
  const int32_t taken = d.enter({QueuedJob{}}).front();
  const int32_t cancelled = d.enter({QueuedJob{.number = "0399999999"}}).front();
  d.cancel(cancelled);
  d.set_queued_status(taken, 2);
  d.set_queued_status(cancelled, 12);
  zep::Event start_send = zep::Event::create("_QUORREL Share Service StartSend Event", zep::EventReset::kManual, false);

  ASSERT_EQ(ZepDeliveryCreate(&d.table, kNoWindow, 10000), 0);
  ASSERT_TRUE(delivered(2));
  const auto sent = d.send_rows();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].status, 16);  // the cancelled one is closed first
  EXPECT_EQ(sent[0].err_code, 1040);
  EXPECT_EQ(sent[1].status, 1);
  EXPECT_EQ(sent[1].device_id, "Device01");
  EXPECT_TRUE(start_send.wait(5000).granted());
  EXPECT_TRUE(d.logged(">>> ZepDeliveryExecute Start(Req:11)"));
  EXPECT_TRUE(d.logged(">>> ZepDeliveryExecute Start(Req:1)"));
}

}  // namespace

// The whole road of a send job to a network fax device: the engine runs in
// this process with a device of the network type bound to the built Wyvel.so
// (and its outside libraries from the suite's Directory Path); a fax-log
// entry added here is picked by the scheduler, rendered and handed to Wyvel,
// which mails it to the device simulator; the simulator's confirmation mail
// goes through the real mail peers (aiosmtpd into a Maildir that dovecot
// serves over POP3), Wyvel reads its journal with the shipped ifax.ini, and
// the report comes back into the entry: 121 with the device's page count, or
// 123 with the device's result code for a failed job.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core_fixture.h"
#include "db_session.h"
#include "device_engine.h"
#include "engine_state.h"
#include "fax_device_sim.h"
#include "fax_test_files.h"
#include "log_entry.h"
#include "mail_peers.h"
#include "zep/registry.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;

constexpr const char* kSubkey = "SOFTWARE\\Test\\NetworkFaxRoad";
constexpr const char* kDeviceMail = "device@fax.test";
constexpr int32_t kSendRequest = 0x04;
constexpr int64_t kEntryFinished = 121;
constexpr int64_t kEntryFailed = 123;
// Wyvel.so and the outside libraries it binds.
constexpr const char* kLibraries[] = {"Wyvel", "Osprel", "Gavrin", "Pardell", "Sorvin", "Ferrad"};

class NetworkFaxRoad : public zep::testing::QuorrelCoreTest {
 protected:
  void SetUp() override {
    peers_ = std::make_unique<zep::testing::MailPeers>();
    zep::testing::FaxDeviceOptions options;
    options.device_mail = kDeviceMail;
    options.pc_mail = peers_->user + "@pc.test";
    options.pc_smtp_port = peers_->smtp_port;
    device_ = std::make_unique<zep::testing::FaxDeviceSim>(options);

    // The suite's Directory Path: the image libraries, Wyvel.so with the
    // outside libraries it binds, and the shipped product and mail patterns.
    ASSERT_NO_FATAL_FAILURE(zep::testing::install_image_libraries(root_, kSubkey));
    const fs::path bin = root_ / "bin";
    for (const char* lib : kLibraries)
      fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / (std::string(lib) + ".so"), bin / (std::string(lib) + ".so"));
    fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "dist" / "bin" / "ifax.ini", bin / "ifax.ini");
    root_.write("bin/BravCtrl.cfg",
                std::string("[initialization]\nzep_subkey=") + kSubkey + "\nfax_subkey=" + kSubkey + "\n");

    // The network type: its capability query asks SNMP briefly (nothing
    // answers on loopback), then the device's SMTP greeting; its parameters
    // above the row's eight come from the type's template. T = 1 s keeps the
    // confirmation time-out short.
    const std::string smtp = std::to_string(device_->smtp_port);
    ASSERT_NO_FATAL_FAILURE(write_settings(
        kSubkey,
        zep::testing::quorrel_ini(
            kSubkey,
            "Debug=0\nDB Semaphore Timer=10000\nDevice Event Timer=4000\nDevice Control Timer=60000\n"
            "Device Safe Wait=10\nFax Schedule Timer=60000\nFax Send Wait=50\nFax Multi Send Wait=50\n"
            "Fax Stop Timer=5000\nDevice Busy Retry Wait=10\n",
            "[Device]\nDLL 01=Wyvel.so\nGetCap before Start=1\n"
            "[Specification01]\nCancellable Status=/105/110/111/\n"
            "[GetCapParam01]\nparam1=200\nparam2=5000\nparam4=" + smtp + "\n"
            "[Parameter01]\nparam_num=32\nparam8=community-secret\nparam9=1000\nparam10=200\n"
            "param12=" + (bin / "ifax.ini").string() + "\nparam14=SMTP\nparam16=POP\nparam22=" + smtp +
            "\nparam23=" + std::to_string(peers_->pop3_port) + "\n")));
    zep::db::Database database = create_database();
    database.execute(
        "INSERT INTO Device (id, name, port, type, status, start, send_priority, product_name, pcsend_mono, "
        "param0, param1, param2, param3, param4, param5) VALUES (1, 'net', '127.0.0.1', 1, 0, 1, 1, '', 4, "
        "?, '127.0.0.1', ?, ?, 'pc@pc.test', 'FAX')",
        {kDeviceMail, peers_->user, peers_->password});
    ASSERT_NO_FATAL_FAILURE(start_core());
    ASSERT_EQ(q::DeviceControl(0, q::kControlStart), 0);
    for (int i = 0; i < 500 && q::thread_ctrl_word(block()).load() != q::kThreadCtrlRunning; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(q::thread_ctrl_word(block()).load(), q::kThreadCtrlRunning);
    // The engine has bound Wyvel.so and Wyvel its libraries: they stay loaded
    // to the end of the process, so that what they keep for the whole
    // process is still theirs (and named) when the leak check runs at exit.
    for (const char* lib : kLibraries)
      ::dlopen((bin / (std::string(lib) + ".so")).c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    // Wyvel's first report (ready) reaches the device row through the
    // engine's status callback.
    ASSERT_TRUE(wait_until("SELECT COUNT(*) FROM Device WHERE id=1 AND start=1 AND status=0", 1, 60))
        << log();
  }
  void TearDown() override {
    q::DeviceControl(0, q::kControlStop | q::kStopForced);
    zep::testing::QuorrelCoreTest::TearDown();
    device_.reset();
    peers_.reset();
  }
  QUORREL_SHAREMEM& block() { return *q::shared_block(); }
  int64_t value(const std::string& sql) {
    const q::Session session(q::kSessionDevice | q::kSessionFaxLog);
    EXPECT_TRUE(session.granted());
    return zep::db::Database::open(db_file()).open_recordset(sql).get_int(0);
  }
  bool wait_until(const std::string& sql, int64_t wanted, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (value(sql) != wanted) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  // A one-page document entered for `destination` as a send job of fax log 1.
  int32_t add_entry(const std::string& destination) {
    const fs::path document = root_ / ("doc" + destination + ".tif");
    EXPECT_NO_FATAL_FAILURE(zep::testing::write_document(document, {zep::testing::Page{.height = 300}}));
    QUORREL_LOGENTRYPARAM param{};
    param.attribute = kSendRequest;
    zep::text::copy_to_field(param.image_tiff, document.string());
    param.image_pages = 1;
    zep::text::copy_to_field(param.opposite_addr, destination);
    return q::LogAddEntry(1, 0, &param);
  }

  std::unique_ptr<zep::testing::MailPeers> peers_;
  std::unique_ptr<zep::testing::FaxDeviceSim> device_;
};

TEST_F(NetworkFaxRoad, ADeliveredJobEnds121AndAFailedOneCarriesTheDevicesCode) {
  struct Case {
    const char* what;
    const char* outcome;  // the simulator's script for the job
    const char* destination;
    int64_t status, err_code, pages;
  };
  const Case cases[] = {
      {"delivered", R"({"result":"delivered","pages":3})", "0311112222", kEntryFinished, 0, 3},
      {"failed", R"({"result":"failed","code":5})", "0322223333", kEntryFailed, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(device_->command(std::string(R"({"cmd":"script","report":"mail","outcomes":[)") + c.outcome + "]}"),
              R"({"ok": true})");
    const int32_t id = add_entry(c.destination);
    ASSERT_GT(id, 0);
    const std::string where = " FROM FaxLogEntry WHERE id=" + std::to_string(id);
    // Ended: neither waiting, nor handed over, nor sending.
    EXPECT_TRUE(wait_until("SELECT status IN (121, 122, 123, 124)" + where, 1, 90))
        << "status " << value("SELECT status" + where) << "\n" << log();
    EXPECT_EQ(value("SELECT status" + where), c.status);
    EXPECT_EQ(value("SELECT err_code" + where), c.err_code);
    EXPECT_EQ(value("SELECT pages" + where), c.pages);
    EXPECT_EQ(value("SELECT jobid" + where), -101) << "an ended entry gives its device job id up";
  }
  // The device took both jobs as mails addressed as the port's prefix says.
  const std::string jobs = device_->command(R"({"cmd":"jobs"})");
  EXPECT_NE(jobs.find(R"("kind": "smtp")"), std::string::npos) << jobs;
}

}  // namespace

// The fax-log side of the end-of-job wait against a real agent: snmpd at the
// device's address serving the device simulator's objects (its fax-log
// directory and records) through Ferrad from the build. Records settle the
// waiting job's destinations once: a record already seen is not applied
// again, also when the device's sequence numbers wrap past 2^32.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fax_device_sim.h"
#include "library_bindings.h"
#include "netns_rerun.h"
#include "port_table.h"
#include "snmp_access.h"
#include "snmp_peer.h"
#include "table_port.h"
#include "temp_root.h"
#include "wyvel_log.h"

namespace {

namespace fs = std::filesystem;
namespace wyvel = zep::wyvel;

using zep::testing::RecordedReports;

class SnmpFaxLog : public ::testing::Test {
 protected:
  static constexpr const char* kDevice = "192.0.2.2";
  zep::testing::TempRoot root;
  std::optional<zep::testing::TablePort> table;

  void SetUp() override {
    if (!zep::testing::inside_test_netns()) return;
    wyvel::init_log((root / "log" / "Wyvel.Log").c_str(), 1024, 1048576);
    ASSERT_EQ(wyvel::LoadFerrad(ZEP_TEST_BIN_DIR), 0);
    zep::testing::keep_loaded({"Ferrad"});
    table.emplace(kDevice);
    table->set(8, "fax-community");
    table->set(16, "Trap");
    table->set(31, "2000,1");
    RecordedReports::clear();
  }
  void TearDown() override {
    if (!zep::testing::inside_test_netns()) return;
    table.reset();
    wyvel::FreeFerrad();
    wyvel::init_log(nullptr, 0, 0);
  }

  // A job of one destination waiting for its device result.
  void wait_for_job(int32_t device_job, const char* number) { table->wait_for_job(device_job, {number}); }
  int32_t check() {
    std::lock_guard<std::recursive_mutex> hold(wyvel::data_lock());
    return wyvel::snmp_fax_log_check(*table->port, *table->channel);
  }
  bool pending() const { return table->pending(0); }
  static std::vector<FaxCtrl_Status> seen() { return RecordedReports::all(); }
};

TEST_F(SnmpFaxLog, RecordsSettleWaitingJobsOnceAcrossTheSequenceWrap) {
  if (zep::testing::rerun_in_netns({"--device", kDevice})) return;
  const std::string own = wyvel::own_address_text();
  const fs::path state = root / "device-objects.json";
  zep::testing::FaxDeviceOptions options;
  options.address = kDevice;
  options.pc_address = own;
  options.state = state;
  options.extra = {"--first-sequence", "4294967294"};
  zep::testing::FaxDeviceSim device(options);
  const fs::path helper = zep::testing::FaxDeviceSim::pass_persist_helper(root.path(), state);
  zep::testing::SnmpAgent agent(kDevice, "fax-community", "TULK FAX 300",
                                zep::testing::SnmpAgent::Helper(helper.string()));
  ASSERT_TRUE(agent.ready());

  // First job: its record (sequence 4294967294) settles it and ends the job.
  wait_for_job(42, "P0N0311112222");  // the dial prefix P...N is not dialled
  ASSERT_NE(device.command(R"({"cmd":"fax_log","job":"42","number":"0311112222","pages":2})"), "");
  EXPECT_EQ(check(), 0);
  EXPECT_FALSE(pending());
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].job_status, kFaxCtrlJobFinished);
  EXPECT_EQ(seen()[0].pages, 2);
  EXPECT_EQ(table->port->jobs_in_use, 0);

  // The same job number waits again: the record already seen is not applied.
  wait_for_job(42, "0311112222");
  check();
  EXPECT_TRUE(pending()) << "an old record settled a job twice";
  EXPECT_EQ(seen().size(), 1u);

  // A failed job (4294967295), then one whose record wraps to 1: each is new.
  wait_for_job(43, "0322223333");
  device.command(R"({"cmd":"fax_log","job":"43","number":"0322223333","code":1234})");
  check();
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[1].job_status, kFaxCtrlJobFailed);
  EXPECT_EQ(seen()[1].err_code, 1234);
  wait_for_job(44, "0333334444");
  EXPECT_EQ(device.command(R"({"cmd":"fax_log","job":"44","number":"0333334444"})"), R"({"sequence": 1})");
  EXPECT_EQ(check(), 0);
  ASSERT_EQ(seen().size(), 3u);
  EXPECT_STREQ(seen()[2].opposite_addr, "0333334444");

  // A record of a job another PC asked for settles nothing.
  wait_for_job(45, "0355556666");
  device.command(R"({"cmd":"fax_log","job":"45","number":"0355556666","requester":"198.51.100.9"})");
  check();
  EXPECT_TRUE(pending());
  EXPECT_EQ(seen().size(), 3u);
  // The community never reaches the log.
  std::ifstream in(root / "log" / "Wyvel.Log", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(log.find("fax-community"), std::string::npos);
  EXPECT_NE(log.find("Saved Branch_Id(top:4294967294 bottom:1)"), std::string::npos) << "the range seen wraps";
  // The directory read takes parameter 31's time-out and retries, the walk its own.
  EXPECT_NE(log.find("$$$ Retry Max(1) Timer(2000ms)"), std::string::npos);
  EXPECT_NE(log.find("$$$ Retry Max(3) Timer(500ms)"), std::string::npos);
}

TEST_F(SnmpFaxLog, ADeviceThatDoesNotAnswerLeavesTheJobWaiting) {
  if (zep::testing::rerun_in_netns({"--device", kDevice})) return;
  wait_for_job(42, "0311112222");
  EXPECT_NE(check(), 0);
  EXPECT_TRUE(pending());
  EXPECT_TRUE(seen().empty());
}

}  // namespace

// The print service against a real cupsd, driven through Quorrel.so's print
// exports as the fax core's callers drive them: the printer list (CUPS
// destinations, device URIs, the default), a TIFF printed through a raw
// socket queue and arriving at the sink byte for byte, its job reaching the
// completed state (9), and the service's own codes for an unknown printer, a
// path that is no readable file, an unknown job and a CUPS server that does
// not answer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "child_process.h"
#include "core_fixture.h"
#include "cups_peer.h"
#include "zep/print_queue.h"
#include "zep/quorrel_print.h"

namespace {

using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::CupsPeer;
using zep::testing::PrintSink;

using GetPrinterListFn = decltype(&QuorrelUtyGetPrinterList);
using PrintImageFn = decltype(&QuorrelUtyPrintImage);
using CheckPrintJobFn = decltype(&QuorrelUtyCheckPrintJob);

constexpr const char* kSubkey = "Software\\Zep\\PrintServiceTest";

// The service started with CUPS_SERVER pointing at `server`; ready once it
// has said so.
class ServiceProcess {
 public:
  explicit ServiceProcess(const std::string& server) {
    ::setenv("CUPS_SERVER", server.c_str(), 1);
    child_ = std::make_unique<ChildProcess>(std::vector<std::string>{zep::testing::helper_path("printservice")},
                                            ChildOptions{.pipe_stdout = true});
    ready_ = child_->read_line(std::chrono::seconds(10)).value_or("") == "ready";
  }
  ~ServiceProcess() {
    ::kill(child_->pid(), SIGTERM);
    child_->wait_exit(std::chrono::seconds(5));
  }
  bool ready() const { return ready_; }

 private:
  std::unique_ptr<ChildProcess> child_;
  bool ready_ = false;
};

class PrintServiceTest : public zep::testing::QuorrelLibraryTest<PrintServiceTest> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(open_suite(kSubkey, zep::testing::quorrel_ini(kSubkey, "Debug=0xffffff\n")));
    get_list_ = entry<GetPrinterListFn>("QuorrelUtyGetPrinterList");
    print_ = entry<PrintImageFn>("QuorrelUtyPrintImage");
    check_ = entry<CheckPrintJobFn>("QuorrelUtyCheckPrintJob");
  }

  static std::string write_file(const std::string& name, const std::string& bytes) {
    const auto path = work() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  static inline GetPrinterListFn get_list_ = nullptr;
  static inline PrintImageFn print_ = nullptr;
  static inline CheckPrintJobFn check_ = nullptr;
};

// A small TIFF-shaped file: the queue is raw, so any bytes travel as they are.
std::string tiff_bytes() {
  std::string bytes("II*\0\x08\0\0\0", 8);
  for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>(i * 37));
  return bytes;
}

TEST_F(PrintServiceTest, ListsPrintsAndReportsThroughCups) {
  PrintSink sink;
  PrintSink other_sink;
  CupsPeer cups;
  ASSERT_TRUE(cups.ready()) << cups.error_log();
  ASSERT_TRUE(cups.add_raw_queue("FaxSink", sink.port));
  ASSERT_TRUE(cups.add_raw_queue("Other", other_sink.port));
  ASSERT_TRUE(cups.set_default("FaxSink"));
  ServiceProcess service(cups.server());
  ASSERT_TRUE(service.ready());

  // The list: both queues with their device URIs, FaxSink as the default;
  // a NULL list still counts and gives the default.
  QUORREL_PRINTERINFO list[4] = {};
  QUORREL_PRINTERINFO default_printer{};
  ASSERT_EQ(get_list_(0, list, 4, &default_printer), 2);
  std::map<std::string, std::string> ports;
  for (int i = 0; i < 2; ++i) ports[list[i].printer_name] = list[i].port;
  EXPECT_EQ(ports["FaxSink"], "socket://127.0.0.1:" + std::to_string(sink.port));
  EXPECT_EQ(ports["Other"], "socket://127.0.0.1:" + std::to_string(other_sink.port));
  EXPECT_STREQ(default_printer.printer_name, "FaxSink");
  QUORREL_PRINTERINFO only_default{};
  EXPECT_EQ(get_list_(0, nullptr, 0, &only_default), 2);
  EXPECT_STREQ(only_default.printer_name, "FaxSink");

  // A TIFF on the default printer (empty name) arrives byte for byte.
  const std::string bytes = tiff_bytes();
  char paths[1][256] = {};
  std::strcpy(paths[0], write_file("page.tif", bytes).c_str());
  const int32_t job = print_("", paths, 1, 1, 0);
  ASSERT_GT(job, 0);
  const auto arrived = sink.wait_for(1, std::chrono::seconds(30));
  ASSERT_EQ(arrived.size(), 1u) << cups.error_log();
  EXPECT_TRUE(arrived[0] == bytes) << arrived[0].size() << " bytes arrived";
  EXPECT_TRUE(other_sink.received().empty());

  // Its state reaches completed (9); states run 3 to 9 on the way.
  int32_t state = 0;
  for (int i = 0; i < 100 && state != 9; ++i) {
    state = check_(job);
    EXPECT_GE(state, 3);
    EXPECT_LE(state, 9);
    if (state != 9) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(state, 9);

  // The service's own codes.
  char missing[1][256] = {};
  std::strcpy(missing[0], (work() / "no-such.tif").c_str());
  char folder[1][256] = {};
  std::strcpy(folder[0], work().c_str());
  EXPECT_EQ(print_("NoSuchQueue", paths, 1, 1, 0), -3);
  EXPECT_EQ(print_("FaxSink", missing, 1, 1, 0), -4);
  EXPECT_EQ(print_("FaxSink", folder, 1, 1, 0), -4);
  EXPECT_EQ(check_(999999), -3);
  EXPECT_EQ(sink.received().size(), 1u);
}

TEST_F(PrintServiceTest, UnreachableCupsAnswersMinusTwo) {
  ServiceProcess service("127.0.0.1:" + std::to_string(zep::testing::closed_port()));
  ASSERT_TRUE(service.ready());
  QUORREL_PRINTERINFO default_printer{};
  EXPECT_EQ(get_list_(0, nullptr, 0, &default_printer), -2);
  char paths[1][256] = {};
  std::strcpy(paths[0], write_file("unreached.tif", tiff_bytes()).c_str());
  EXPECT_EQ(print_("FaxSink", paths, 1, 1, 0), -2);
  EXPECT_EQ(check_(1), -2);
}

}  // namespace

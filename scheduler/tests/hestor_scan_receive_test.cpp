// The real Hestor receiving scans: it loads the real Sorvin.so and Lusker.so
// at init, listens on a free port of 127.0.0.1, and rlpr plays the scanner.
// Programs it starts are recorded by a recording xdg-open first on PATH; its
// boxes go to the message log and take their default button.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "g4_document.h"
#include "hestor_root.h"
#include "recording_programs.h"
#include "zep/profile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zep::testing::RecordingPrograms;
using Args = std::vector<std::string>;

int free_port() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

class HestorScanReceive : public ::testing::Test {
 protected:
  HestorScanReceive() : programs_(root_.root().path() / "programs") {}

  void SetUp() override {
    root_.add_program();
    for (const char* library : {"Sorvin.so", "Lusker.so"})
      fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / library, root_.bin() / library);
    fs::create_directories(scans());
    root_.hestor("Lpd Push Scanner", "1");
    root_.hestor("Scanner Data Path", scans().string());
    root_.hestor("Scanner File Format", "1");
    root_.hestor("Scanner Application Mode", "2");
    zep::profile::write_string(root_.hestor_cfg(), "Network Scanner", "LpdPortNo", std::to_string(port_));
    zep::profile::write_string(root_.bin() / "BravCtrl.cfg", "DisplayItem", "ScnRecvErrorMessage",
                               "The scan could not be filed.");
    opener_ = programs_.add_on_path("xdg-open");
  }
  void TearDown() override {
    if (hestor_) {
      ::kill(hestor_->pid(), SIGTERM);
      EXPECT_EQ(hestor_->wait_exit(30s), 0);
    }
  }

  void start_hestor() {
    ::setenv("ZEP_MESSAGE_LOG", message_log().c_str(), 1);
    hestor_ = std::make_unique<zep::testing::ChildProcess>(Args{(root_.bin() / "Hestor").string()});
    ::unsetenv("ZEP_MESSAGE_LOG");
    ASSERT_TRUE(zep::testing::wait_for_scheduler(30s));
    ASSERT_TRUE(root_.wait_logged("0|<<< NetWork Scanner LoadLibrary End"));
  }

  // rlpr sends `file` as one job; retried while the service is not yet up.
  void send(const fs::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    int exit_code = -1;
    while (exit_code != 0 && std::chrono::steady_clock::now() < deadline) {
      zep::testing::ChildProcess rlpr(Args{"/usr/bin/rlpr", "-q", "-H", "127.0.0.1",
                                           "--port=" + std::to_string(port_), "-P", "scan", file.string()});
      exit_code = rlpr.wait_exit(30s);
      if (exit_code != 0) std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(exit_code, 0);
  }

  std::vector<fs::path> scans_with(const std::string& extension) const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(scans()))
      if (entry.path().extension() == extension) found.push_back(entry.path());
    return found;
  }

  fs::path scans() const { return root_.root().path() / "scans"; }
  fs::path message_log() const { return root_.root().path() / "messages.log"; }

  zep::testing::HestorRoot root_;
  RecordingPrograms programs_;
  fs::path opener_;
  const int port_ = free_port();
  std::unique_ptr<zep::testing::ChildProcess> hestor_;
};

// A single TIFF in folder mode with PDF wanted: a PDF that pdfinfo reads, no
// TIFF left, and the folder opened.
TEST_F(HestorScanReceive, TiffBecomesAPdfAndTheFolderOpens) {
  ASSERT_NO_FATAL_FAILURE(start_hestor());
  const fs::path page = root_.root().path() / "page.tif";
  zep::testing::write_g4_document(page, 1);
  ASSERT_NO_FATAL_FAILURE(send(page));
  EXPECT_EQ(RecordingPrograms::arguments(opener_, 30s), Args{scans().string()});
  EXPECT_TRUE(scans_with(".tif").empty());
  const auto pdfs = scans_with(".pdf");
  ASSERT_EQ(pdfs.size(), 1u);
  zep::testing::ChildProcess pdfinfo(Args{"/usr/bin/pdfinfo", pdfs[0].string()});
  EXPECT_EQ(pdfinfo.wait_exit(30s), 0);
}

// Document-manager mode without a document manager: Hestor.cfg says folder
// mode from now on, the error box shows, then the scan's folder opens.
TEST_F(HestorScanReceive, ModeZeroWithoutTheStoreShowsTheBoxAndOpensTheFolder) {
  root_.hestor("Scanner Application Mode", "0");
  root_.hestor("Scanner File Format", "0");
  ASSERT_NO_FATAL_FAILURE(start_hestor());
  // The init found no document manager and chose the folder; a scanner that
  // asks for the document manager itself still meets none.
  root_.hestor("Scanner Application Mode", "0");
  const fs::path page = root_.root().path() / "page.tif";
  zep::testing::write_g4_document(page, 1);
  ASSERT_NO_FATAL_FAILURE(send(page));
  EXPECT_EQ(RecordingPrograms::arguments(opener_, 30s), Args{scans().string()});
  EXPECT_EQ(zep::profile::get_string(root_.hestor_cfg(), "ZEP Control", "Scanner Application Mode", ""), "2");
  EXPECT_NE(zep::testing::read_file_bytes(message_log().string()).find("The scan could not be filed."),
            std::string::npos);
  EXPECT_EQ(scans_with(".tif").size(), 1u);
}

}  // namespace

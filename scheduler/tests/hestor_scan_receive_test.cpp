// The real Hestor receiving scans: it loads the real Sorvin.so and Lusker.so
// at init, listens on a free port of 127.0.0.1, and rlpr plays the scanner.
// Programs it starts are recorded by a recording xdg-open first on PATH; its
// boxes go to the message log and take their default button.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "g4_document.h"
#include "mail_peers.h"
#include "hestor_root.h"
#include "jpeg_page.h"
#include "recording_programs.h"
#include "zep/profile.h"
#include "zep/registry.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zep::testing::RecordingPrograms;
using Args = std::vector<std::string>;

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

  // The scripted scanner sends `file` as a tagged two-file job.
  void scan(const fs::path& file, const Args& tags, int job = 1) {
    Args argv{"/usr/bin/python3", std::string(ZEP_SOURCE_DIR) + "/tests/peers/scan_scanner.py",
              "--port", std::to_string(port_), "--job", std::to_string(job), "--document", "Scanned"};
    for (const std::string& tag : tags) {
      argv.push_back("--tag");
      argv.push_back(tag);
    }
    argv.push_back(file.string());
    zep::testing::ChildProcess scanner(argv);
    ASSERT_EQ(scanner.wait_exit(30s), 0);
  }

  // Waits until the message log holds a box with `text`.
  bool wait_message(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    do {
      if (zep::testing::read_file_bytes(message_log().string()).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  // Waits until some ring-log line holds `part`.
  bool wait_log_part(const std::string& part, std::chrono::seconds limit = 30s) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
      for (const std::string& line : root_.log())
        if (line.find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  // The real document store under dms/, its key present, and a recording
  // Brindon that the hand-off starts.
  fs::path install_document_manager() {
    fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / "harvolt.so", root_.bin() / "harvolt.so");
    const fs::path dms = root_.root().path() / "dms";
    fs::create_directories(dms);
    using zep::registry::Root;
    zep::registry::set_text(Root::LocalMachine, "Software\\Zep\\Brindon", "Directory Path", dms.string());
    zep::registry::set_text(Root::LocalMachine, "SOFTWARE\\TULK\\Varnel-DMS\\Docuvane", "Version", "1");
    zep::profile::write_string(root_.bin() / "BravCtrl.cfg", "initialization", "brindon_subkey",
                               "Software\\Zep\\Brindon");
    return programs_.add(dms / "Brindon");
  }

  // Three JPEG pages of one group, first to last.
  void scan_jpeg_group() {
    const char* controls[] = {"1", "5", "2"};
    for (int page = 0; page < 3; ++page) {
      const fs::path file = root_.root().path() / ("page" + std::to_string(page) + ".jpg");
      std::ofstream(file, std::ios::binary) << zep::testing::jpeg_bytes(64 + 16 * page, 48, 300);
      ASSERT_NO_FATAL_FAILURE(scan(file, {"3=s:4", "16=t:GROUP-7", std::string("17=s:") + controls[page]}, 10 + page));
    }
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
  const int port_ = zep::testing::closed_port();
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
  // asks for the document manager itself (attribute 34 = 2) still meets none.
  const fs::path page = root_.root().path() / "page.tif";
  zep::testing::write_g4_document(page, 1);
  ASSERT_NO_FATAL_FAILURE(scan(page, {"3=s:1", "34=b:2"}));
  EXPECT_EQ(RecordingPrograms::arguments(opener_, 30s), Args{scans().string()});
  EXPECT_EQ(zep::profile::get_string(root_.hestor_cfg(), "ZEP Control", "Scanner Application Mode", ""), "2");
  EXPECT_TRUE(wait_message("The scan could not be filed."));
  EXPECT_EQ(scans_with(".tif").size(), 1u);
}

// Three JPEG pages for the document manager with "Brindon JpegReg" 1: one
// TIFF of three chained directories, each page's JPEG data in tiles, imported.
TEST_F(HestorScanReceive, JpegGroupBecomesOneTiffImportedIntoTheStore) {
  const fs::path brindon = install_document_manager();
  root_.hestor("Scanner Application Mode", "0");
  root_.hestor("Scanner File Format", "0");
  zep::profile::write_string(root_.hestor_cfg(), "Network Scanner", "Brindon JpegReg", "1");
  ASSERT_NO_FATAL_FAILURE(start_hestor());
  ASSERT_NO_FATAL_FAILURE(scan_jpeg_group());
  EXPECT_TRUE(RecordingPrograms::arguments(brindon, 30s).has_value());
  std::vector<fs::path> stored;
  for (const auto& entry : fs::recursive_directory_iterator(root_.root().path() / "dms"))
    if (entry.path().extension() == ".tif") stored.push_back(entry.path());
  ASSERT_EQ(stored.size(), 1u);
  TIFF* tiff = TIFFOpen(stored[0].c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  int pages = 0;
  do {
    uint16_t page = 0;
    uint16_t count = 0;
    uint16_t compression = 0;
    ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_PAGENUMBER, &page, &count), 1);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    EXPECT_EQ(page, pages + 1);  // counted from 1
    EXPECT_EQ(count, 3);
    EXPECT_EQ(compression, COMPRESSION_JPEG);
    EXPECT_TRUE(TIFFIsTiled(tiff));
    ++pages;
  } while (TIFFReadDirectory(tiff));
  TIFFClose(tiff);
  EXPECT_EQ(pages, 3);
  EXPECT_TRUE(scans_with(".jpg").empty());
}

// With "Brindon JpegReg" 0 the pages are registered as a numbered series:
// copies <base>.00001.jpg ... made for the import and removed after it.
TEST_F(HestorScanReceive, JpegGroupIsRegisteredAsANumberedSeries) {
  install_document_manager();
  root_.hestor("Scanner Application Mode", "0");
  root_.hestor("Scanner File Format", "0");
  ASSERT_NO_FATAL_FAILURE(start_hestor());
  ASSERT_NO_FATAL_FAILURE(scan_jpeg_group());
  for (const char* series : {".00001.jpg CopyFile Success", ".00002.jpg CopyFile Success",
                             ".00003.jpg CopyFile Success", ".00003.jpg DeleteFile Success"})
    EXPECT_TRUE(wait_log_part(series)) << series;
  for (const auto& entry : fs::directory_iterator(scans()))
    EXPECT_EQ(entry.path().string().find(".0000"), std::string::npos) << entry.path();
}

// A scan that asks for the remote copy is printed through the copy library
// with its number of copies, and neither parked nor opened.
TEST_F(HestorScanReceive, RemoteCopyPrintsTheScanWithItsCopies) {
  fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / "crallis.so", root_.bin() / "crallis.so");
  const fs::path lp = programs_.add_on_path("lp");
  root_.hestor("Scanner Receive Notice", "1");
  ASSERT_NO_FATAL_FAILURE(start_hestor());
  const fs::path page = root_.root().path() / "page.tif";
  zep::testing::write_g4_document(page, 1);
  ASSERT_NO_FATAL_FAILURE(scan(page, {"3=s:1", "34=b:4", "35=s:2"}));
  const auto printed = RecordingPrograms::arguments(lp, 30s);
  ASSERT_TRUE(printed.has_value());
  ASSERT_EQ(printed->size(), 3u);
  EXPECT_EQ((Args{(*printed)[0], (*printed)[1]}), (Args{"-n", "2"}));
  EXPECT_FALSE(RecordingPrograms::started(opener_));
}

// Notice switch 1: sixteen scans are parked with the notice asked for, the
// seventeenth finds the list full and is opened at once.
TEST_F(HestorScanReceive, NoticeParksSixteenAndHandsOffTheSeventeenth) {
  root_.hestor("Scanner Receive Notice", "1");
  root_.hestor("Scanner File Format", "0");
  ASSERT_NO_FATAL_FAILURE(start_hestor());
  const fs::path page = root_.root().path() / "page.tif";
  zep::testing::write_g4_document(page, 1);
  for (int n = 1; n <= 16; ++n) ASSERT_NO_FATAL_FAILURE(scan(page, {"3=s:1"}, n));
  EXPECT_TRUE(wait_log_part("受信ファイル蓄積(Count=16"));
  EXPECT_FALSE(RecordingPrograms::started(opener_));
  ASSERT_NO_FATAL_FAILURE(scan(page, {"3=s:1"}, 17));
  EXPECT_EQ(RecordingPrograms::arguments(opener_, 30s), Args{scans().string()});
  EXPECT_EQ(scans_with(".tif").size(), 17u);
  // The notice acted on (1285 from the notice window, lParam 0): in folder
  // mode the first parked scan is opened and the list emptied.
  fs::remove(opener_.string() + ".args");
  zep::testing::ChildProcess poster(Args{std::string(ZEP_TEST_BIN_DIR) + "/hestor_poster",
                                         zep::testing::kHestorCaption, "1285", "0"});
  ASSERT_EQ(poster.wait_exit(30s), 0);
  EXPECT_EQ(RecordingPrograms::arguments(opener_, 30s), Args{scans().string()});
}

// A port that another socket holds: the LPD start fails and its box shows;
// with no device and no network fax side either, the scheduler then ends.
TEST_F(HestorScanReceive, ATakenPortShowsTheLpdPortBoxAndEndsTheScheduler) {
  int port = 0;
  const int holder = zep::testing::listen_on_loopback(port);
  zep::profile::write_string(root_.hestor_cfg(), "Network Scanner", "LpdPortNo", std::to_string(port));
  zep::profile::write_string(root_.bin() / "BravCtrl.cfg", "DisplayItem", "ScnRecvLpdPortOpenErrorMessage",
                             "The scan port is in use.");
  ::setenv("ZEP_MESSAGE_LOG", message_log().c_str(), 1);
  zep::testing::ChildProcess hestor(Args{(root_.bin() / "Hestor").string()});
  ::unsetenv("ZEP_MESSAGE_LOG");
  EXPECT_TRUE(wait_message("The scan port is in use."));
  EXPECT_EQ(hestor.wait_exit(30s), 0);
  ::close(holder);
}

// rlpr's TIFF for the document manager: imported as received (no PDF even
// with PDF wanted) and gone from the receive folder.
TEST_F(HestorScanReceive, TiffForTheDocumentManagerIsImportedAndDeleted) {
  const fs::path brindon = install_document_manager();
  root_.hestor("Scanner Application Mode", "0");
  ASSERT_NO_FATAL_FAILURE(start_hestor());
  const fs::path page = root_.root().path() / "page.tif";
  zep::testing::write_g4_document(page, 1);
  ASSERT_NO_FATAL_FAILURE(send(page));
  EXPECT_TRUE(RecordingPrograms::arguments(brindon, 30s).has_value());
  EXPECT_TRUE(scans_with(".tif").empty());
  EXPECT_TRUE(scans_with(".pdf").empty());
  std::vector<fs::path> stored;
  for (const auto& entry : fs::recursive_directory_iterator(root_.root().path() / "dms"))
    if (entry.path().extension() == ".tif") stored.push_back(entry.path());
  EXPECT_EQ(stored.size(), 1u);
}

// The network fax side starts the sharing library (the stand-in Corrin.so)
// after the scan side bound its libraries: it is handed the document
// registration once the document store is bound, and none without it.
struct RegistrationCase {
  const char* name;
  bool store;
  const char* handed;
};

class RegistrationHandOver : public HestorScanReceive, public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(RegistrationHandOver, TheSharingLibraryGetsTheRegistrationOnlyWithTheStoreBound) {
  const RegistrationCase& c = GetParam();
  if (c.store) install_document_manager();
  root_.add_core();
  root_.add_sharing();
  root_.hestor("Network Norbel", "1");
  const fs::path record = root_.root().path() / "registration";
  ::setenv("STANDIN_CORRIN_REGISTRATION", record.c_str(), 1);
  start_hestor();
  ::unsetenv("STANDIN_CORRIN_REGISTRATION");
  ASSERT_TRUE(wait_log_part("<-- CorrinStart End"));
  std::string handed;
  std::getline(std::ifstream(record), handed);
  EXPECT_EQ(handed, c.handed);
}

const RegistrationCase kRegistrationCases[] = {
    {"StoreBound", true, "available=0"},
    {"NoStore", false, "null"},
};

INSTANTIATE_TEST_SUITE_P(Table, RegistrationHandOver, ::testing::ValuesIn(kRegistrationCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

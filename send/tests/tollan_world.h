// The world the send program's tests run in: a throw-away suite root whose
// registry names its folders (Setting Path, Directory Path, Debug Log Path
// and Fax Data Path under the fax key; the scheduler's program folder and
// Setting Path under the zep key), a label file whose every text is its key
// (so a box reads "MessageCaption13|Message50"; FormCaption is "Fax Send"),
// Norbel.cfg with the settings the program cannot start without, an empty
// dev.ini, NorbelNet.mdb made by the install step's tool, and the libraries
// the program binds (Pixmont.so, ImagingControl.so, Smarel.so, Trebon.so) in
// its Directory Path as an installation has them.
//
// In-process tests answer the message boxes with a recorder; the program
// state is reset for each test. Fax images are written with libtiff.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include "box_recorder.h"
#include "child_process.h"
#include "temp_root.h"
#include "tiff_pages.h"
#include "zep/form/bound_libraries.h"
#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/process.h"
#include "zep/profile.h"
#include "zep/registry.h"
#include "zep/tollan/program_state.h"

namespace zep::tollan::testing {

namespace fs = std::filesystem;

inline constexpr const char* kFaxSubkey = "Software\\Zep\\TollanTest";
inline constexpr const char* kZepSubkey = "Software\\Zep\\TollanScheduler";
inline constexpr const char* kCaption = "Fax Send";

inline std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline fs::path build_bin() { return fs::path(std::string(ZEP_TEST_BIN_DIR)); }

// The keys of the shipped label file, each with itself as its text.
inline std::string key_labels() {
  std::istringstream shipped(read_all(fs::path(std::string(ZEP_SOURCE_DIR)) / "dist/bin/Language.ini"));
  std::string labels = "[NorbelLabelName]\n";
  for (std::string line; std::getline(shipped, line);) {
    const std::size_t equals = line.find('=');
    if (line.empty() || line[0] == ';' || line[0] == '[' || equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    if (key == "FormCaption" || key == "DefaultSubject" || key == "DefaultComment") continue;
    // Numbers (the window's sizes) keep their values.
    const std::string value = line.substr(equals + 1);
    const bool number = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
    labels += key + "=" + (number ? value : key) + "\n";
  }
  return labels + "FormCaption=" + kCaption + "\nDefaultSubject=\nDefaultComment=\n";
}

// The file's text once it holds a whole line (a program started by the code
// under test writes it when it can); "" when it holds none within `limit`.
inline std::string wait_for_lines(const fs::path& file,
                                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::string text = read_all(file);
    if (!text.empty() && text.back() == '\n') return text;
    if (std::chrono::steady_clock::now() >= deadline) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The processes running the program file `program`.
inline std::vector<pid_t> processes_of(const fs::path& program) {
  std::vector<pid_t> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
    if (!ec && exe == program) pids.push_back(std::stoi(entry.path().filename().string()));
  }
  return pids;
}

// Waits up to `limit` for every process of `program` (started by the code
// under test) to end by itself; kills and reports those that do not.
inline bool all_ended(const fs::path& program, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!processes_of(program).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::vector<pid_t> left = processes_of(program);
  for (pid_t pid : left) ::kill(pid, SIGKILL);
  return left.empty();
}

// One page of a test image: its size in pixels and its resolution.
struct TestPage {
  uint32_t width = 1728;
  uint32_t height = 400;
  float x_dpi = 200;
  float y_dpi = 200;
};

// A one-bit G4 TIFF of these pages; page n carries a black block in row n so
// that pages differ.
inline void write_pages(const fs::path& file, const std::vector<TestPage>& pages) {
  TIFF* tiff = TIFFOpen(file.c_str(), "w");
  ASSERT_NE(tiff, nullptr) << file;
  for (std::size_t n = 0; n < pages.size(); ++n) {
    const TestPage& p = pages[n];
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tiff, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(n), static_cast<uint16_t>(pages.size()));
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, p.height);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, p.x_dpi);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, p.y_dpi);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<unsigned char> row((p.width + 7) / 8, 0);
    for (uint32_t y = 0; y < p.height; ++y) {
      std::fill(row.begin(), row.end(), 0);
      if (y / 8 % pages.size() == n) row[(y + n * 8) % row.size()] = 0xFF;
      ASSERT_GE(TIFFWriteScanline(tiff, row.data(), y, 0), 0);
    }
    ASSERT_TRUE(TIFFWriteDirectory(tiff));
  }
  TIFFClose(tiff);
}

inline void write_document(const fs::path& file, int pages, uint32_t width = 1728) {
  write_pages(file, std::vector<TestPage>(static_cast<std::size_t>(pages), TestPage{.width = width}));
}

using ReadPage = zep::testing::TiffPage;
// The pages of a TIFF as libtiff reads them; `with_ink` also reads which
// pixels are black, to tell pages apart.
inline std::vector<ReadPage> read_pages(const fs::path& file, bool with_ink = false) {
  return zep::testing::read_tiff_pages(file, with_ink);
}

// The image library in another process: holds named locks.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& pixmont)
      : child_({zep::testing::helper_path("tollan_lock_holder"), pixmont.string()},
               zep::testing::ChildOptions{.pipe_stdin = true, .pipe_stdout = true}) {}
  ~LockHolder() {
    child_.close_stdin();
    child_.wait_exit(std::chrono::seconds(10));
  }
  std::string take(const std::string& name) {
    child_.write_line("take " + name);
    return child_.read_line().value_or("");
  }
  std::string release(const std::string& handle) {
    child_.write_line("release " + handle);
    return child_.read_line().value_or("");
  }

 private:
  zep::testing::ChildProcess child_;
};

// The suite root of one test.
class TollanRoot {
 public:
  TollanRoot() {
    using zep::registry::Root;
    root_.write("bin/BravCtrl.cfg", std::string("[initialization]\nfax_subkey=") + kFaxSubkey +
                                        "\nzep_subkey=" + kZepSubkey + "\n");
    root_.write("zep/BravCtrl.cfg", std::string("[initialization]\nzep_subkey=") + kZepSubkey + "\n");
    zep::registry::set_text(Root::LocalMachine, kFaxSubkey, "Setting Path", settings().string());
    zep::registry::set_text(Root::LocalMachine, kFaxSubkey, "Directory Path", bin().string());
    zep::registry::set_text(Root::LocalMachine, kFaxSubkey, "Debug Log Path", (root_ / "log").string());
    zep::registry::set_text(Root::LocalMachine, kFaxSubkey, "Fax Data Path", faxdata().string());
    zep::registry::set_text(Root::LocalMachine, kZepSubkey, "Directory Path", (root_ / "zep").string());
    zep::registry::set_text(Root::LocalMachine, kZepSubkey, "Setting Path", settings().string());
    root_.write("bin/Language.ini", key_labels());
    write_settings("");
    root_.write("faxdata/dev.ini", "[Configuration]\nRegisteredDevices=0\nDevice=0\n");
    fs::create_directories(settings() / "common");
    for (const char* library : {"Pixmont.so", "ImagingControl.so", "Smarel.so", "Trebon.so", "libzepplatform.so"})
      fs::copy_file(build_bin() / library, bin() / library);
    ::setenv("ZEP_NETWORK_ROOT", (root_ / "net").c_str(), 1);
  }
  ~TollanRoot() { ::unsetenv("ZEP_NETWORK_ROOT"); }

  // The program itself in the Directory Path, where it finds its labels and
  // BravCtrl.cfg, as an installed one does.
  void install_program() const { fs::copy_file(build_bin() / "Tollan", bin() / "Tollan"); }
  // The scheduler's stand-in (tests/helpers/hestor_stand_in) in the
  // scheduler's program folder, where the send program starts "Hestor".
  void install_scheduler_stand_in() const {
    fs::copy_file(build_bin() / "hestor_stand_in", root_ / "zep" / "Hestor");
    fs::copy_file(build_bin() / "libzepplatform.so", root_ / "zep" / "libzepplatform.so");
  }
  std::string program() const { return (bin() / "Tollan").string(); }

  const fs::path& path() const { return root_.path(); }
  fs::path bin() const { return root_ / "bin"; }
  fs::path settings() const { return root_ / "settings"; }
  fs::path faxdata() const { return root_ / "faxdata"; }
  fs::path cover_folder() const { return settings() / "common"; }
  fs::path fax_document() const { return settings() / "FaxTemp.tif"; }
  fs::path norbel() const { return settings() / "Norbel.cfg"; }
  fs::path dev_ini() const { return faxdata() / "dev.ini"; }
  fs::path database() const { return settings() / "NorbelNet.mdb"; }
  fs::path trace_log() const { return root_ / "log" / "Tollan.log"; }
  zep::testing::TempRoot& temp() { return root_; }

  // Norbel.cfg with the settings the program needs and these lines after.
  void write_settings(const std::string& more) {
    root_.write("settings/Norbel.cfg",
                "[Configuration]\nCountryCode=1\nOBJECT NAME=Tollan Test Document\n"
                "PRINTER DRIVER NAME=ZepFax\nFreeSpace0=1\nFreeSpace2=1\nFreeSpace3=1\n"
                "[Pellmark]\nDeviceConnectionRetry=2\nDeviceConnectionInterval=10\n" +
                more);
  }
  void set(const std::string& section, const std::string& key, const std::string& value) const {
    zep::profile::write_string(norbel(), section, key, value);
  }
  void device(const std::string& section, const std::string& key, const std::string& value) const {
    zep::profile::write_string(dev_ini(), section, key, value);
  }
  void make_database() const {
    ASSERT_EQ(zep::process::run((build_bin() / "zep-make-norbelnet-db").string(), {database().string()},
                                std::chrono::milliseconds(30000)),
              0);
  }
  // The text of every trace record of Tollan.log, in ring order.
  std::vector<std::string> trace_lines() const {
    const std::string bytes = read_all(trace_log());
    std::vector<std::string> lines;
    for (std::size_t at = 226; at + 226 <= bytes.size(); at += 226) {
      std::string text = bytes.substr(at + 24, 200);
      text.erase(text.find_last_not_of(' ') + 1);
      lines.push_back(text);
    }
    return lines;
  }
  bool traced(const std::string& line) const {
    for (const std::string& l : trace_lines())
      if (l == line) return true;
    return false;
  }

 private:
  zep::testing::TempRoot root_;
};

// An in-process test of the send program's code.
class TollanWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    form::set_form_program(form::FormProgram::send_program());
    form::set_program_folder(root_.bin());
    reset_program_state();
    for (form::BoundLibrary* library : {&form::pixmont_library(), &form::imaging_control_library(),
                                        &form::smarel_library(), &form::trebon_library()})
      library->reset();
    form::set_dialogs(&boxes_);
  }
  void TearDown() override {
    form::set_dialogs(nullptr);
    for (form::BoundLibrary* library : {&form::pixmont_library(), &form::imaging_control_library(),
                                        &form::smarel_library(), &form::trebon_library()})
      library->reset();
    form::set_program_folder({});
  }

  TollanRoot root_;
  zep::testing::BoxRecorder boxes_;
};

}  // namespace zep::tollan::testing

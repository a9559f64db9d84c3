// The address book's device phone book fed by the sharing library, all built
// parts together on one PC: the server PC of the sharing library's tests (the
// real fax core with its device engine over the scripted driver, Corrin.so in
// a host standing in for the scheduler) is also the address book's suite
// root, with a NorbelNet.mdb made by the install step's tool and the real
// Trebon.so and Delvor.so in its program folder.
//
// The core's device is registered in dev.ini as a network-direct device
// (Type 1), whose phone book is DevPhoneNet.csv in the fax data folder,
// written by Corrin from the shared account's address book in the core. The
// first acquisition finds no book and sets UpdateAdr through Trebon; Corrin's
// pass writes the book; the second acquisition stores its entries as persons
// of the default device. Every wait is bounded; the host ends with the test.

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "acquisition_run.h"
#include "box_recorder.h"
#include "cross_pc.h"
#include "zep/form/bound_libraries.h"
#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/pool_threads_end.h"
#include "zep/process.h"
#include "zep/registry.h"

namespace zep::brennow {
namespace {

namespace fs = std::filesystem;
using zep::testing::ServerPc;

// The lines of a phone book, each ended by CR LF, in sorted order; a last
// line without its end is kept as "<unended>".
std::vector<std::string> sorted_book_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(bytes.substr(at, end - at));
  if (at < bytes.size()) lines.push_back("<unended>" + bytes.substr(at));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The persons stored, as "folder|name|fax|country|device" in name order.
std::vector<std::string> stored_persons(const fs::path& database) {
  std::vector<std::string> out;
  for (const auto& row : zep::testing::query_rows(
           database, "SELECT foldaid, name, gaisenfax, countryno, DeviceId FROM datBrennow "
                     "WHERE tourokuid > 0 ORDER BY name"))
    out.push_back(row[0] + "|" + row[1] + "|" + row[2] + "|" + row[3] + "|" + row[4]);
  return out;
}

TEST(CrossDeliverable, AnAcquisitionHasTheSharingLibraryWriteTheBookThatTheNextOneStores) {
  ServerPc server;
  server.use();
  const zep::testing::TempRoot& root = server.root().root();
  const fs::path faxdata = server.shared();
  const fs::path book = faxdata / "DevPhoneNet.csv";
  const fs::path database = root / "settings" / "NorbelNet.mdb";

  // The core's device as a network-direct device; the sharing library's
  // timer passes run (ServerService 0).
  root.write("faxdata/dev.ini", std::string("[Configuration]\nRegisteredDevices=1\nServerService=0\n[") +
                                    ServerPc::kDeviceSection + "]\nAutoID=" +
                                    std::to_string(ServerPc::kDeviceId) + "\nType=1\n");
  // The address book's settings: its fax data folder is the shared one; the
  // sharing library fetches no book at its start.
  root.write("settings/Norbel.cfg",
             "[Configuration]\nFax Data Path=" + faxdata.string() + "\n[Option]\nGetDevPhone=0\n");
  root.write("bin/VessikLabel.ini", "[PhoneLabelName]\nname1000=Address Book\nname1046=  Default device  \n");
  registry::set_text(registry::Root::LocalMachine, zep::testing::kFaxSubkey, "Debug Log Path",
                     (root / "log").string());
  for (const char* library : {"Delvor.so", "Trebon.so"})
    fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / library, root / "bin" / library);
  ASSERT_EQ(process::run(std::string(ZEP_TEST_BIN_DIR) + "/zep-make-norbelnet-db", {database.string()},
                         std::chrono::milliseconds(30000)),
            0);

  ASSERT_EQ(server.add_shared_entries({{"Adams", "0322223333", "adams"},
                                       {"Olsen", "F0344445555", ""},
                                       {"Zimmer", "0366667777", "zim"}}),
            0);
  ASSERT_FALSE(fs::exists(book));

  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "brennow_test";
  char* argv[] = {name, nullptr};
  const zep::PoolThreadsEnd pool_threads_end;  // ends after the application
  QApplication app(argc, argv);
  form::set_form_program(form::FormProgram::address_book());
  form::set_program_folder(root / "bin");
  form::delvor_library().reset();
  form::trebon_library().reset();
  zep::testing::BoxRecorder boxes;
  form::set_dialogs(&boxes);

  // A timer period longer than the test: only the event starts a pass.
  ASSERT_EQ(server.start(600000), "");

  testing::run_acquisition();
  EXPECT_TRUE(stored_persons(database).empty());
  ASSERT_TRUE(zep::testing::wait_until([&] { return fs::exists(book); }, std::chrono::seconds(20)))
      << "Trebon's UpdateAdr did not reach the sharing library";
  EXPECT_EQ(sorted_book_lines(zep::testing::read_file_bytes(book)),
            (std::vector<std::string>{"Adams\t\t0322223333\t\tadams", "Olsen\t\t0344445555\t\t",
                                      "Zimmer\t\t0366667777\t\tzim"}));

  testing::run_acquisition();
  EXPECT_EQ(stored_persons(database),
            (std::vector<std::string>{"102|Adams|0322223333|1|Default", "106|Olsen|0344445555|1|Default",
                                      "109|Zimmer|0366667777|1|Default"}));
  EXPECT_TRUE(boxes.boxes.empty());

  form::set_dialogs(nullptr);
  form::delvor_library().reset();
  form::trebon_library().reset();
  form::set_program_folder({});
  EXPECT_EQ(server.stop(), "");
}

}  // namespace
}  // namespace zep::brennow

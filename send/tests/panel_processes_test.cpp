// The send panel with the programs around it as real processes: the address
// book's real window in a helper process deleting a person and waiting for
// the panel's answer (also when the panel's reload fails, and while the
// panel's duplicate question is open), a second Tollan handing over a
// document (F9) or a print (F10) to the in-process panel, the real journal
// and address book started from the icons, the close waiting for another
// process's fax-document lock, and the sharing library in its host writing
// the device phone book that the panel's refresh stores.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <csignal>

#include "box_recorder.h"
#include "child_process.h"
#include "cross_pc.h"
#include "offscreen_app.h"
#include "panel_world.h"
#include "zep/form/bound_libraries.h"
#include "zep/form/form_windows.h"
#include "zep/single_instance.h"

namespace zep::tollan::testing {
namespace {

using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::helper_path;
using zep::testing::pump;
using zep::testing::pump_until;

// The address book's window in its helper process.
class AddressBookHost {
 public:
  explicit AddressBookHost(const fs::path& bin)
      : child_({helper_path("tollan_address_book_host"), bin.string()},
               ChildOptions{.pipe_stdin = true, .pipe_stdout = true}) {}
  ~AddressBookHost() {
    child_.close_stdin();
    child_.wait_exit(std::chrono::seconds(20));
  }
  // Waits for "ready" with the Qt loop running.
  bool ready() { return line(20000).value_or("") == "ready"; }
  void command(const std::string& text) { child_.write_line(text); }
  // The milliseconds its wait for the panel took; nullopt when no answer
  // came within `ms`.
  std::optional<int> answered(int ms) {
    const std::optional<std::string> got = line(ms);
    if (!got || got->rfind("answered ", 0) != 0) return std::nullopt;
    return std::stoi(got->substr(9));
  }
  // The next line, read while the Qt loop of this process runs.
  std::optional<std::string> line(int ms) {
    std::optional<std::string> got;
    pump_until([&] { return (got = child_.read_line(std::chrono::milliseconds(5))).has_value(); }, ms);
    return got;
  }

 private:
  ChildProcess child_;
};

class PanelProcesses : public PanelWorld {
 protected:
  void SetUp() override {
    PanelWorld::SetUp();
    ::setenv("ZEP_MESSAGE_LOG", (root_.path() / "boxes.log").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZEP_MESSAGE_LOG");
    PanelWorld::TearDown();
  }
};

TEST_F(PanelProcesses, TheAddressBooksChangeReachesThePanelAndIsAnswered) {
  zep::form::FormWindowHub hub;
  add_person({1, "Ann Baker", "0311"});
  add_person({2, "Carl Dunn", "0322"});
  SendPanel& p = shown_panel();
  ASSERT_EQ(listed_numbers().size(), 2u);
  AddressBookHost book(root_.bin());
  ASSERT_TRUE(book.ready());
  book.command("delete 2");
  const std::optional<int> waited = book.answered(5000);
  ASSERT_TRUE(waited.has_value());
  EXPECT_LT(*waited, 4000);  // the panel's answer, not the book's own 5-second timer
  EXPECT_EQ(listed_numbers(), std::vector<std::string>{"0311"});
  EXPECT_TRUE(root_.traced("Return Message to Address Book"));

  // While the panel's duplicate question is open, the notice waits for it.
  p.SelectTab(1);
  p.Text1(0)->setText("0399");
  p.Command2(0)->click();
  p.Text1(0)->setText("0399");
  bool answered_during_question = true;
  QTimer::singleShot(0, [&] {
    pump_until([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
    book.command("notify");
    answered_during_question = book.answered(1500).has_value();
    QApplication::activeModalWidget()->findChild<QPushButton*>("Command1(2)")->click();
  });
  p.Command2(0)->click();
  EXPECT_FALSE(answered_during_question);
  const std::optional<int> after = book.answered(5000);
  ASSERT_TRUE(after.has_value());
  EXPECT_LT(*after, 4000);  // the panel's answer, not the book's own 5-second timer
  EXPECT_EQ(p.send_list().size(), 1);
}

// A box answerer that, at the panel's database warning, waits for the
// address book's "answered": it must come before the box.
class WaitForAnswerAtTheBox : public zep::testing::BoxRecorder {
 public:
  explicit WaitForAnswerAtTheBox(AddressBookHost& book) : book_(book) {}
  form::MessageAnswer message_box(const form::MessageRequest& request) override {
    answered_before_box = book_.answered(3000).has_value();
    return BoxRecorder::message_box(request);
  }
  bool answered_before_box = false;

 private:
  AddressBookHost& book_;
};

TEST_F(PanelProcesses, AFailedReloadAnswersTheAddressBookBeforeItsWarning) {
  root_.set("Configuration", "CountryCode", "81");  // no folder move before the tree
  zep::form::FormWindowHub hub;
  shown_panel();
  AddressBookHost book(root_.bin());
  ASSERT_TRUE(book.ready());
  WaitForAnswerAtTheBox boxes(book);
  zep::form::set_dialogs(&boxes);
  ChildProcess holder({helper_path("formcommon_db_locker"), root_.database().string(), "4000"},
                      ChildOptions{.pipe_stdout = true});
  ASSERT_EQ(holder.read_line(std::chrono::seconds(20)).value_or(""), "locked");
  book.command("notify");
  EXPECT_TRUE(pump_until([&] { return !boxes.boxes.empty(); }, 15000));
  zep::form::set_dialogs(&boxes_);
  EXPECT_EQ(boxes.boxes, std::vector<std::string>{"MessageCaption13|Message11\r\nMessage13"});
  EXPECT_TRUE(boxes.answered_before_box);
  EXPECT_EQ(holder.wait_exit(std::chrono::seconds(20)), 0);
}

TEST_F(PanelProcesses, ASecondStartHandsItsDocumentOrThePrintOverToThePanel) {
  root_.install_program();
  zep::instance::SingleInstance first("Tollan");
  ASSERT_TRUE(first.first());
  zep::form::FormWindowHub hub;
  SendPanel& p = shown_panel();
  std::vector<uint32_t> keys;
  QObject::connect(&p, &SendPanel::keyHandled, [&](uint32_t key) { keys.push_back(key); });
  const auto run = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), root_.program());
    return std::make_unique<ChildProcess>(arguments);
  };
  // With a document: taken in, F9.
  const fs::path document = root_.path() / "two.tif";
  write_document(document, 2);
  auto with_document = run({document.string()});
  EXPECT_TRUE(pump_until([&] { return !keys.empty(); }, 30000));
  EXPECT_EQ(with_document->wait_exit(std::chrono::seconds(30)), 0);
  EXPECT_EQ(keys, std::vector<uint32_t>{zep::form::kVirtualKeyF9});
  bool found = false;
  const std::string tag = "[frmSendPanel] F9 Keydown Event FindWindow=";
  for (const std::string& line : root_.trace_lines())
    if (line.rfind(tag, 0) == 0) found = line.size() > tag.size() && line.substr(tag.size()) != "0";
  EXPECT_TRUE(found);
  EXPECT_EQ(p.StatusBarPanel(2)->text().toStdString(), "PageCountCaption0 2 PageCountCaption1");

  // Without: the start waits for the print process, then F10; the panel
  // waits for the printer's fax-document lock.
  LockHolder printer(root_.bin() / "Pixmont.so");
  const std::string print_lock = printer.take("Pellmark Print Process Object Name");
  const std::string document_lock = printer.take("Tollan Test Document");
  ASSERT_NE(print_lock, "0");
  ASSERT_NE(document_lock, "0");
  auto printing = run({});
  pump(1000);
  EXPECT_EQ(keys.size(), 1u);  // still waiting for the print process
  EXPECT_EQ(printer.release(print_lock), "1");
  EXPECT_TRUE(pump_until([&] { return keys.size() == 2; }, 30000));
  EXPECT_EQ(printing->wait_exit(std::chrono::seconds(30)), 0);
  EXPECT_FALSE(p.isEnabled());
  EXPECT_TRUE(pump_until([&] { return root_.traced("[frmSendPanel.Timer1] PreviewOpenFromOtherApp=False"); }, 5000));
  EXPECT_EQ(printer.release(document_lock), "1");
  EXPECT_TRUE(pump_until([&] { return root_.traced("[frmSendPanel.Timer1] Timer OFF"); }, 5000));
  EXPECT_TRUE(root_.traced("[frmSendPanel.Timer1] PreviewOpenFromOtherApp=True"));
  EXPECT_TRUE(p.isEnabled());
  EXPECT_TRUE(all_ended(root_.bin() / "Tollan"));
}

TEST_F(PanelProcesses, TheIconsStartTheRealJournalAndAddressBook) {
  for (const char* program : {"Ravelle", "Brennow"}) {
    fs::remove(root_.bin() / program);
    fs::copy_file(build_bin() / program, root_.bin() / program);
  }
  fs::copy_file(fs::path(std::string(ZEP_SOURCE_DIR)) / "dist/bin/Language_Log.ini", root_.bin() / "Language_Log.ini");
  SendPanel& p = shown_panel();
  p.IconCommand(3);
  p.IconCommand(4);
  for (const char* program : {"Ravelle", "Brennow"}) {
    const fs::path file = root_.bin() / program;
    EXPECT_TRUE(pump_until([&] { return !processes_of(file).empty(); }, 20000)) << program;
    // Ended by the test.
    for (pid_t pid : processes_of(file)) ::kill(pid, SIGTERM);
    EXPECT_TRUE(all_ended(file, std::chrono::seconds(10))) << program;
  }
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(PanelProcesses, TheCloseWaitsWhileAnotherProcessHoldsTheFaxDocument) {
  SendPanel& p = shown_panel();
  write_document(root_.fax_document(), 1);
  LockHolder printer(root_.bin() / "Pixmont.so");
  const std::string lock = printer.take("Tollan Test Document");
  ASSERT_NE(lock, "0");
  // The holder lets go after a while, from a thread of its own.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    printer.release(lock);
  });
  const auto start = std::chrono::steady_clock::now();
  p.close();
  const auto waited = std::chrono::steady_clock::now() - start;
  release.join();
  EXPECT_GE(waited, std::chrono::milliseconds(700));
  EXPECT_FALSE(fs::exists(root_.fax_document()));
}

// The sharing library of a fax-server PC, in the host that stands in for the
// scheduler, writes the network devices' phone book when the panel's start
// sets its UpdateAdr event; the panel's refresh (F5) stores its entries.
TEST(PanelAndSharingLibrary, AStartHasTheBookWrittenThatTheRefreshStores) {
  zep::testing::ServerPc server;
  server.use();
  const zep::testing::TempRoot& root = server.root().root();
  const fs::path faxdata = server.shared();
  root.write("faxdata/dev.ini", std::string("[Configuration]\nRegisteredDevices=1\nDevice=1\nServerService=0\n[") +
                                    zep::testing::ServerPc::kDeviceSection + "]\nAutoID=" +
                                    std::to_string(zep::testing::ServerPc::kDeviceId) + "\nType=1\n");
  root.write("settings/Norbel.cfg",
             "[Configuration]\nCountryCode=1\nFax Data Path=" + faxdata.string() +
                 "\nHestor Of Starting=1\n[Pellmark]\nDeviceConnectionRetry=2\nDeviceConnectionInterval=10\n"
                 "[Option]\nGetDevPhone=1\nCoverSheetFileName=\n");
  fs::copy_file(fs::path(std::string(ZEP_SOURCE_DIR)) / "dist/bin/Language.ini", root / "bin" / "Language.ini");
  fs::copy_file(fs::path(std::string(ZEP_SOURCE_DIR)) / "dist/bin/VessikLabel.ini", root / "bin" / "VessikLabel.ini");
  for (const char* library : {"Trebon.so", "Pixmont.so"})
    fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / library, root / "bin" / library);
  const fs::path database = root / "settings" / "NorbelNet.mdb";
  ASSERT_EQ(process::run(std::string(ZEP_TEST_BIN_DIR) + "/zep-make-norbelnet-db", {database.string()},
                         std::chrono::milliseconds(30000)),
            0);
  form::set_form_program(form::FormProgram::send_program());
  form::set_program_folder(root / "bin");
  reset_program_state();
  form::trebon_library().reset();
  zep::testing::BoxRecorder boxes;
  form::set_dialogs(&boxes);
  ASSERT_EQ(server.add_shared_entries({{"Adams", "0322223333", "adams"}, {"Olsen", "F0344445555", ""}}), 0);
  ASSERT_EQ(server.start(600000), "");
  {
    CheckStartSettings();
    SendPanel panel;
    panel.load();
    const fs::path book = faxdata / "DevPhoneNet.csv";
    ASSERT_TRUE(zep::testing::wait_until([&] { return fs::exists(book); }, std::chrono::seconds(20)))
        << "the panel's start did not reach the sharing library";
    panel.menu_item("menu22(4)")->trigger();
    std::vector<std::string> listed;
    for (int i = 0; i < panel.address_list().size(); ++i) listed.push_back(panel.address_list().row(i).twin[1]);
    EXPECT_EQ(listed, (std::vector<std::string>{"0322223333", "0344445555"}));
  }
  // The only box: this PC has no scheduler in its program folder.
  EXPECT_EQ(boxes.boxes, std::vector<std::string>{"Send Fax|The fax scheduler is not installed. The fax cannot be sent."});
  form::set_dialogs(nullptr);
  form::trebon_library().reset();
  form::set_program_folder({});
  EXPECT_EQ(server.stop(), "");
}

}  // namespace
}  // namespace zep::tollan::testing

int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }

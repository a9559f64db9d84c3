// The scheduler's tray: the menu as a table (order, groups, ticks, a greyed
// ConnectProc, a missing fax group) and its table's section; when the fax
// and scanner entries are available, as a table; and, on the program's
// window in-process over the scripted device-control library with the real
// screens: the right click's menu, the menu commands that write "Receive
// Notice" and "Scanner Receive Notice", a program entry started and logged,
// AboutProc's and ConnectProc's conditions, the double click by mode and
// availability, one exit question at a time, a program that cannot start
// showing its box once, and button 1 of each journal notice starting its
// argument vector; and the real Hestor taking a menu command from another
// process: a program entry started, the exit question answered through the
// message log. Programs are recording ones first on PATH.
#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QSystemTrayIcon>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "box_recorder.h"
#include "child_process.h"
#include "hestor_root.h"
#include "offscreen_app.h"
#include "recording_programs.h"
#include "zep/hestor/scheduler_program.h"
#include "zep/hestor/tray_menu.h"
#include "zep/hestor/window_screens.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/scheduler/vantrel_binding.h"
#include "zep/text.h"

namespace {

namespace hestor = zep::hestor;
namespace scheduler = zep::scheduler;
using zep::testing::RecordingPrograms;
using Args = std::vector<std::string>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const auto* const g_app = ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("hestor_tray_test"));

// ---- the menu as data ----

// A menu as text: "id:text" items top first, "-" a separator, "~" greyed,
// "*" ticked, a submenu's items in [].
std::string describe(const hestor::TrayMenu& menu) {
  std::string text;
  for (const hestor::TrayMenuItem& item : menu) {
    if (!text.empty()) text += " | ";
    if (item.kind == hestor::TrayMenuItem::Kind::Separator) {
      text += "-";
      continue;
    }
    text += std::to_string(item.id) + ":" + item.text + (item.enabled ? "" : "~") + (item.checked ? "*" : "");
    if (item.kind == hestor::TrayMenuItem::Kind::Submenu) text += " [" + describe(item.items) + "]";
  }
  return text;
}

struct MenuCase {
  const char* name;
  std::vector<std::tuple<int, const char*, const char*>> entries;  // number, text, procedure
  hestor::TrayMenuState state;
  const char* menu;
};

hestor::TrayMenuState State(int fax_mode, int scan_mode, bool fax, bool scanner, bool up) {
  return {fax_mode, scan_mode, fax, scanner, up};
}

TEST(TrayMenuModel, FollowsTheGroupRulesAndListsTheHighestEntryFirst) {
  const MenuCase cases[] = {
      {"AboutStandsAboveExit", {{0, "Exit", "EndProc"}, {10, "About", "AboutProc"}}, State(0, 0, false, false, false),
       "1546:About | 1536:Exit"},
      {"FaxSubmenuTicksTheModeAndShowsOnlyItsChoices",
       {{0, "Fax", "RecvNoticeProc"}, {1, "None", "FaxRecvNoticeNone"}, {2, "Window", "FaxMessageDispProc"},
        {3, "Icon", "FaxIconDispProc"}, {4, "Stray", "notepad"}, {5, "Scan", "ScnIconDispProc"}},
       State(2, 0, true, false, false), "1536:Fax [1539:Icon* | 1538:Window | 1537:None]"},
      {"NoFaxEntryDropsTheFaxGroup", {{0, "Exit", "EndProc"}, {10, "Fax", "RecvNoticeProc"}, {11, "None", "FaxRecvNoticeNone"}},
       State(0, 0, false, true, false), "1536:Exit"},
      {"ScanSubmenu",
       {{20, "Scan", "ScannerRecvNoticeProc"}, {21, "Auto", "ScnAutoExecuteProc"}, {29, "Window", "ScnMessageDispProc"}},
       State(1, 0, false, true, false), "1556:Scan [1565:Window | 1557:Auto*]"},
      {"NoScannerEntryDropsTheScanGroup", {{20, "Scan", "ScannerRecvNoticeProc"}}, State(0, 0, true, false, false), ""},
      {"ConnectGreyedWhileDeviceAndNetworkRun", {{0, "Connect", "ConnectProc"}}, State(0, 0, false, false, true),
       "1536:Connect~"},
      {"ConnectEnabledOtherwise", {{0, "Connect", "ConnectProcX"}}, State(0, 0, false, false, false), "1536:Connect"},
      {"SeparatorsAndPrograms",
       {{0, "Exit", "EndProc"}, {10, "", "Separator"}, {20, "Journal", "Ravelle -x"}, {190, "Last", "AboutProc"}},
       State(0, 0, false, false, false), "1726:Last | 1556:Journal | - | 1536:Exit"},
      {"OnlyHeadsAreShownAndAnEmptyProcedureSkipsItsGroup",
       {{0, "Nothing", ""}, {1, "About", "AboutProc"}, {10, "Exit", "EndProc"}, {15, "About", "AboutProc"}},
       State(0, 0, false, false, false), "1546:Exit"},
      {"NoEntries", {}, State(0, 0, true, true, false), ""},
  };
  for (const MenuCase& c : cases) {
    hestor::MenuTable table(hestor::kMenuEntries);
    for (const auto& [number, text, procedure] : c.entries) table[number] = {text, procedure};
    EXPECT_EQ(describe(hestor::BuildTrayMenu(table, c.state)), c.menu) << c.name;
  }
}

TEST(TrayMenuModel, TheTableComesFromTheSectionThatMenuInfoNumberNames) {
  zep::testing::TempRoot root;
  const auto bravctrl = root.path() / "BravCtrl.cfg";
  zep::profile::write_string(bravctrl, "MenuInfo", "Info0", "Plain");
  zep::profile::write_string(bravctrl, "MenuInfo", "Info3", "Office");
  zep::profile::write_string(bravctrl, "Plain", "SchedulerMenu000Proc", "EndProc");
  zep::profile::write_string(bravctrl, "Office", "SchedulerMenu010", "About");
  zep::profile::write_string(bravctrl, "Office", "SchedulerMenu010Proc", "AboutProc");
  zep::profile::write_string(bravctrl, "Office", "SchedulerMenu199Proc", "EndProc");
  const hestor::MenuTable office = hestor::LoadMenuTable(bravctrl, 3);
  ASSERT_EQ(office.size(), 200u);
  EXPECT_EQ(office[10].text, "About");
  EXPECT_EQ(office[10].procedure, "AboutProc");
  EXPECT_EQ(office[199].procedure, "EndProc");
  EXPECT_EQ(office[0].procedure, "");
  EXPECT_EQ(hestor::LoadMenuTable(bravctrl, 0)[0].procedure, "EndProc");
  // A missing section: every entry empty, and no menu.
  EXPECT_TRUE(hestor::BuildTrayMenu(hestor::LoadMenuTable(bravctrl, 7), State(0, 0, true, true, false)).empty());
  // The shipped menu: every keyword it uses is known.
  const auto shipped = std::filesystem::path(ZEP_SOURCE_DIR) / "dist/bin/BravCtrl.cfg";
  EXPECT_EQ(describe(hestor::BuildTrayMenu(hestor::LoadMenuTable(shipped, 0), State(1, 0, true, true, true))),
            "1596:&Fax notice [1599:Show an icon only | 1598:Show a notice window* | 1597:No notice] | "
            "1586:&Scan notice [1589:Show an icon only | 1588:Show a notice window | 1587:Open the scan at once*] | "
            "- | 1566:&Reconnect the fax devices~ | 1556:&About Fax Scheduler | - | 1536:E&xit");
}

struct AvailabilityCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> hestor;      // [ZEP Control]
  std::vector<std::tuple<const char*, const char*, const char*>> norbel;
  std::vector<std::tuple<const char*, const char*, const char*>> dev;
  bool fax, scanner;
};

TEST(TrayEntries, FaxAndScannerAvailability) {
  const AvailabilityCase cases[] = {
      {"NothingConfigured", {}, {}, {}, false, false},
      {"CfpScanner", {{"Cfp Push Scanner", "1"}}, {}, {}, false, true},
      {"LpdScanner", {{"Lpd Push Scanner", "2"}}, {}, {}, false, true},
      {"CfpFax", {{"Cfp Norbel", "1"}}, {}, {}, true, false},
      {"NetworkFax", {{"Network Norbel", "1"}}, {}, {}, true, false},
      {"ClientFax", {{"Client Norbel", "1"}, {"Lpd Push Scanner", "1"}}, {}, {}, true, true},
      {"PopOnlyWithoutAReceivingDevice",
       {{"Network Norbel", "1"}},
       {{"Configuration", "QUORREL Installation Type", "2"}, {"Dovrik", "SupportPopReceiveAbility", "1"}},
       {{"Configuration", "RegisteredDevices", "2"}, {"Device01", "Type", "1"}, {"Device02", "Type", "3"}},
       false, false},
      {"PopOnlyWithAType2Device",
       {{"Network Norbel", "1"}},
       {{"Configuration", "QUORREL Installation Type", "2"}, {"Dovrik", "SupportPopReceiveAbility", "1"}},
       {{"Configuration", "RegisteredDevices", "2"}, {"Device01", "Type", "1"}, {"Device02", "Type", "2"}},
       true, false},
      {"PopOnlyCountsOnlyRegisteredDevices",
       {{"Network Norbel", "1"}},
       {{"Configuration", "QUORREL Installation Type", "2"}, {"Dovrik", "SupportPopReceiveAbility", "1"}},
       {{"Configuration", "RegisteredDevices", "1"}, {"Device01", "Type", "1"}, {"Device02", "Type", "0"}},
       false, false},
      {"InstallationType2WithoutPopReceive",
       {{"Network Norbel", "1"}},
       {{"Configuration", "QUORREL Installation Type", "2"}},
       {},
       true, false},
  };
  for (const AvailabilityCase& c : cases) {
    zep::testing::TempRoot root;
    const auto hestor_cfg = root.path() / "Hestor.cfg";
    const auto norbel = root.path() / "Norbel.cfg";
    const auto dev = root.path() / "dev.ini";
    for (const auto& [key, value] : c.hestor) zep::profile::write_string(hestor_cfg, "ZEP Control", key, value);
    for (const auto& [section, key, value] : c.norbel) zep::profile::write_string(norbel, section, key, value);
    for (const auto& [section, key, value] : c.dev) zep::profile::write_string(dev, section, key, value);
    EXPECT_EQ(hestor::FaxEntryAvailable(hestor_cfg, norbel, dev), c.fax) << c.name;
    EXPECT_EQ(hestor::ScannerEntryAvailable(hestor_cfg), c.scanner) << c.name;
  }
}

// ---- the tray icon ----

TEST(TrayIcon, ShowsTheResourceIconsAndPostsItsClicksAsTheNotificationMessage) {
  zep::testing::SchedulerRoot root;
  ZEP_SYSTEM_TABLE table{};
  zep::messages::ThreadQueue queue;
  std::vector<std::pair<uint32_t, int64_t>> received;
  auto owner = zep::windows::Window::create("cHestor", "owner", [&](const zep::windows::Message& msg) -> int64_t {
    received.emplace_back(msg.id, msg.lparam);
    return 0;
  });
  ASSERT_TRUE(owner);
  hestor::WindowScreens screens(table, root.bin(), "Zep Scheduler");
  screens.set_owner(owner->id());
  screens.tray_add("Zep Scheduler");
  ASSERT_NE(screens.tray(), nullptr);
  EXPECT_EQ(screens.tray()->toolTip(), "Zep Scheduler");
  const QImage normal = screens.tray()->icon().pixmap(32).toImage();
  EXPECT_FALSE(normal.isNull());
  screens.tray_icon(hestor::kIconReceived);
  const QImage received_icon = screens.tray()->icon().pixmap(32).toImage();
  EXPECT_FALSE(received_icon.isNull());
  EXPECT_NE(normal, received_icon);
  for (auto why : {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::Context,
                   QSystemTrayIcon::MiddleClick})
    emit screens.tray()->activated(why);
  const auto deadline = Clock::now() + milliseconds(300);
  while (Clock::now() < deadline) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    zep::windows::dispatch_pending(queue);
    queue.wait(10);
  }
  EXPECT_EQ(received, (std::vector<std::pair<uint32_t, int64_t>>{
                          {hestor::kUmTrayNotify, 513}, {hestor::kUmTrayNotify, 515}, {hestor::kUmTrayNotify, 516}}));
  screens.tray_delete();
  EXPECT_EQ(screens.tray(), nullptr);
}

// ---- the program's window ----

// A scan side whose open scan groups and viewer the test sets.
class TestScanSide : public hestor::NoScanSide {
 public:
  int32_t executing = 0;
  bool application_is_the_viewer = false;
  int32_t executing_scan_jobs() override { return executing; }
  std::string viewer_path() override { return "/opt/lorvic/Lorvic"; }
  bool application_is_viewer(const std::string&) override { return application_is_the_viewer; }
};

// Answers the boxes (BoxRecorder) and, inside the first one, runs what the
// nested event loop of a real box would let in.
class ReenteringBoxes : public zep::testing::BoxRecorder {
 public:
  std::function<void()> inside_first;
  zep::form::MessageAnswer message_box(const zep::form::MessageRequest& request) override {
    if (inside_first) std::exchange(inside_first, nullptr)();
    return BoxRecorder::message_box(request);
  }
};

class HestorTray : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(zep::testing::InProcessVantrel::start());
    zep::form::set_dialogs(&boxes_);
    display("SchedulerConfirm", "Close the scheduler?");
    display("SchedulerConfirm2", "A scan is running. Close?");
    display("ScnRecvAplExecuteErrorMessage", "The program cannot be started.");
    display("ScnRecvLorvicExecuteErrorMessage", "The viewer cannot be started.");
    zep::profile::write_string(bravctrl(), "MenuInfo", "Info0", "Menu");
  }
  void TearDown() override {
    program_.reset();
    zep::form::set_dialogs(nullptr);
  }

  std::filesystem::path bravctrl() const { return root_.bin() / "BravCtrl.cfg"; }
  void display(const std::string& key, const std::string& value) const {
    zep::profile::write_string(bravctrl(), "DisplayItem", key, value);
  }
  void entry(int number, const std::string& text, const std::string& procedure) const {
    const std::string key = scheduler::format_text("SchedulerMenu%03d", number);
    zep::profile::write_string(bravctrl(), "Menu", key, text);
    zep::profile::write_string(bravctrl(), "Menu", key + "Proc", procedure);
  }
  void start_program(const std::string& left_click = "EndProc") {
    ZEP_SYSTEM_TABLE& table = this->table();
    zep::text::copy_to_field(table.LogModuleName, "LogAnchor");
    hestor::ProgramOptions options;
    options.program_folder = root_.bin();
    options.hestor_cfg = root_.hestor_cfg();
    options.bravctrl = bravctrl();
    options.caption = zep::testing::kHestorCaption;
    options.left_click = left_click;
    auto screens = std::make_unique<hestor::WindowScreens>(table, root_.bin(), zep::testing::kHestorCaption);
    screens_ = screens.get();
    auto scans = std::make_unique<TestScanSide>();
    scans_ = scans.get();
    program_ = std::make_unique<hestor::SchedulerProgram>(table, options, std::move(screens), std::move(scans));
    ASSERT_TRUE(program_->create_window());
    window_ = *program_->main_window();
    pump();
  }
  ZEP_SYSTEM_TABLE& table() { return *scheduler::vantrel().table(); }

  void pump(milliseconds span = milliseconds(100)) {
    const auto deadline = Clock::now() + span;
    while (Clock::now() < deadline) {
      zep::windows::dispatch_pending(queue_);
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      queue_.wait(10);
    }
  }
  void menu_command(int entry) {
    zep::windows::post_command(window_, static_cast<uint16_t>(hestor::kCommandMenuFirst + entry), 0);
    pump();
  }
  void tray_click(int64_t click) {
    zep::windows::post(window_, hestor::kUmTrayNotify, 0, click);
    pump();
  }
  std::string hestor_value(const char* key) const {
    return zep::profile::get_string(root_.hestor_cfg(), "ZEP Control", key, "");
  }
  int questions() const {
    int asked = 0;
    for (const std::string& box : boxes_.boxes)
      asked += box.find("Close") != std::string::npos ? 1 : 0;
    return asked;
  }

  zep::testing::HestorRoot root_;
  RecordingPrograms programs_{root_.root().path() / "programs"};
  zep::testing::InProcessVantrel in_process_{root_};
  zep::messages::ThreadQueue queue_;
  ReenteringBoxes boxes_;
  hestor::WindowScreens* screens_ = nullptr;
  TestScanSide* scans_ = nullptr;
  std::unique_ptr<hestor::SchedulerProgram> program_;
  uint32_t window_ = 0;
};

TEST_F(HestorTray, TheRightClickShowsTheMenuWithTheReceiveNoticeReadAgain) {
  entry(0, "Exit", "EndProc");
  entry(10, "Fax", "RecvNoticeProc");
  entry(11, "None", "FaxRecvNoticeNone");
  entry(12, "Window", "FaxMessageDispProc");
  entry(13, "Icon", "FaxIconDispProc");
  root_.hestor("Cfp Norbel", "1");
  start_program();
  root_.hestor("Receive Notice", "2");
  tray_click(hestor::kTrayRightDown);
  QMenu* menu = screens_->tray_menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(+table().ReceiveNoticeMode, 2);
  const auto actions = menu->actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[1]->text(), "Exit");
  QMenu* submenu = actions[0]->menu();
  ASSERT_NE(submenu, nullptr);
  ASSERT_EQ(submenu->actions().size(), 3);
  EXPECT_TRUE(submenu->actions()[0]->isChecked());  // Icon
  EXPECT_FALSE(submenu->actions()[2]->isChecked());
  // Choosing "None" posts its command, which writes the mode.
  submenu->actions()[2]->trigger();
  pump();
  EXPECT_EQ(hestor_value("Receive Notice"), "0");
  EXPECT_EQ(+table().ReceiveNoticeMode, 0);
}

TEST_F(HestorTray, AMenuWithoutEntriesIsNotShown) {
  entry(0, "Fax", "RecvNoticeProc");  // no fax entry available
  start_program();
  tray_click(hestor::kTrayRightDown);
  EXPECT_EQ(screens_->tray_menu(), nullptr);
}

TEST_F(HestorTray, NoticeModeCommandsWriteHestorCfg) {
  struct Case {
    const char* procedure;
    int fax_before, scan_before;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"FaxRecvNoticeNone", 2, 0, "Receive Notice", "0"},
      {"FaxMessageDispProc", 0, 0, "Receive Notice", "1"},
      {"FaxIconDispProc", 0, 0, "Receive Notice", "2"},
      {"RecvNoticeProc", 0, 0, "Receive Notice", "1"},
      {"RecvNoticeProc", 2, 0, "Receive Notice", "0"},
      {"ScnAutoExecuteProc", 0, 2, "Scanner Receive Notice", "0"},
      {"ScnMessageDispProc", 0, 0, "Scanner Receive Notice", "1"},
      {"ScnIconDispProc", 0, 0, "Scanner Receive Notice", "2"},
      {"ScannerRecvNoticeProc", 0, 1, "Scanner Receive Notice", "0"},
      {"ScannerRecvNoticeProc", 0, 0, "Scanner Receive Notice", "1"},
  };
  for (int n = 0; n < static_cast<int>(std::size(cases)); ++n) entry(n * 10 + 1, "x", cases[n].procedure);
  start_program();
  for (int n = 0; n < static_cast<int>(std::size(cases)); ++n) {
    const Case& c = cases[n];
    table().ReceiveNoticeMode = static_cast<uint16_t>(c.fax_before);
    table().ScanReceiveNotice = static_cast<uint16_t>(c.scan_before);
    menu_command(n * 10 + 1);
    EXPECT_EQ(hestor_value(c.key), c.value) << c.procedure << " from " << c.fax_before << "/" << c.scan_before;
  }
}

TEST_F(HestorTray, AProgramEntryStartsItsCommandLineAndLogsTheResult) {
  const auto recorder = programs_.add_on_path("recorder");
  entry(20, "Tool", "recorder one \"two three\"");
  entry(30, "Missing", "no-such-tool -x");
  entry(200 - 1, "Last", "");
  start_program();
  menu_command(20);
  EXPECT_EQ(RecordingPrograms::arguments(recorder), (Args{"one", "two three"}));
  EXPECT_TRUE(root_.logged("0|[recorder one \"two three\"起動] Application起動成功"));
  menu_command(30);
  EXPECT_TRUE(root_.logged("2|[no-such-tool -x起動] Application起動失敗"));
  EXPECT_EQ(boxes_.boxes, (Args{std::string(zep::testing::kHestorCaption) + "|The program cannot be started."}));
  // Ids past the table do nothing.
  const std::size_t lines = root_.log().size();
  menu_command(200);
  menu_command(255);
  EXPECT_EQ(root_.log().size(), lines);
}

TEST_F(HestorTray, AboutOpensOnlyWithoutADisconnectionNoticeAndConnectEndsTheNotice) {
  entry(0, "About", "AboutProc");
  entry(10, "Connect", "ConnectProc");
  start_program();
  auto notice = std::make_unique<ShareNoticeRecord>();
  notice->Status = 2;
  notice->Connect[0] = 1;
  ASSERT_TRUE(program_->post_notice(window_, scheduler::kCommandDeviceState, std::move(notice)));
  pump();
  ASSERT_EQ(program_->disconnect_state(), scheduler::kCommandDeviceState);
  menu_command(0);
  EXPECT_EQ(screens_->about_window(), nullptr);
  menu_command(10);
  EXPECT_EQ(program_->disconnect_state(), hestor::kDisconnectIdle);
  EXPECT_EQ(screens_->disconnect_window(), nullptr);
  EXPECT_TRUE(root_.logged("0|[装置切断通知画面より通知]"));
  menu_command(0);
  EXPECT_NE(screens_->about_window(), nullptr);
}

struct DoubleClickCase {
  const char* name;
  int mode;
  bool scanner, fax;
  const char* left_click;
  const char* started;  // "scanner", "fax", "other" or "" for none
  bool question;
};

class DoubleClick : public HestorTray, public ::testing::WithParamInterface<DoubleClickCase> {};

TEST_P(DoubleClick, RunsTheActionOfItsModeAndAvailability) {
  const DoubleClickCase& c = GetParam();
  const auto scanner = programs_.add_on_path("scan-settings");
  const auto fax = programs_.add(root_.bin() / "faxlog");
  const auto other = programs_.add_on_path("other-tool");
  zep::profile::write_string(bravctrl(), "DoubleClickMenu", "ScannerConfigProcess", "scan-settings -s");
  zep::profile::write_string(bravctrl(), "DoubleClickMenu", "FaxReceiveLogProcess", "faxlog");
  root_.hestor("DoubleClick Mode", std::to_string(c.mode));
  root_.hestor("DoubleClick AppName", "other-tool \"a b\"");
  root_.hestor("Lpd Push Scanner", c.scanner ? "1" : "0");
  root_.hestor("Network Norbel", c.fax ? "1" : "0");
  boxes_.answers = {zep::form::MessageAnswer::Cancel};
  start_program(c.left_click);
  EXPECT_EQ(program_->tray_double_click_action(1), c.fax ? 1 : 0);
  EXPECT_EQ(program_->tray_double_click_action(2), c.scanner ? 1 : 0);
  tray_click(hestor::kTrayLeftDoubleClick);
  const std::string started = c.started;
  if (started == "scanner") {
    EXPECT_EQ(RecordingPrograms::arguments(scanner), Args{"-s"});
  } else if (started == "fax") {
    EXPECT_EQ(RecordingPrograms::arguments(fax), Args{});
  } else if (started == "other") {
    EXPECT_EQ(RecordingPrograms::arguments(other), Args{"a b"});
  }
  pump();
  EXPECT_EQ(RecordingPrograms::started(scanner), started == "scanner");
  EXPECT_EQ(RecordingPrograms::started(fax), started == "fax");
  EXPECT_EQ(RecordingPrograms::started(other), started == "other");
  EXPECT_EQ(questions(), c.question ? 1 : 0);
  EXPECT_EQ(+table().ExitRequest, 0);  // the question was cancelled
}

const DoubleClickCase kDoubleClickCases[] = {
    {"ScannerFirst", 0, true, true, "EndProc", "scanner", false},
    {"ScannerFirstFallsToFax", 0, false, true, "EndProc", "fax", false},
    {"ScannerFirstFallsToExit", 0, false, false, "EndProc", "", true},
    {"ExitOnlyWithTheEndProcLeftClick", 0, false, false, "Other", "", false},
    {"FaxFirst", 1, true, true, "EndProc", "fax", false},
    {"FaxFirstFallsToScanner", 1, true, false, "EndProc", "scanner", false},
    {"FaxFirstFallsToExit", 1, false, false, "EndProcess", "", true},
    {"Exit", 2, true, true, "EndProc", "", true},
    {"OtherProgram", 3, true, true, "EndProc", "other", false},
    {"UnknownModeDoesNothing", 4, true, true, "EndProc", "", false},
};

INSTANTIATE_TEST_SUITE_P(Modes, DoubleClick, ::testing::ValuesIn(kDoubleClickCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HestorTray, TheDoubleClickFailsWithoutAProgram) {
  root_.hestor("DoubleClick Mode", "3");
  start_program();
  EXPECT_EQ(program_->tray_double_click_action(0), -1);
  EXPECT_EQ(boxes_.boxes, (Args{std::string(zep::testing::kHestorCaption) + "|The program cannot be started."}));
  EXPECT_TRUE(root_.logged("2|[起動] Application起動失敗"));
  // The fax action without a fax programs' folder: -1 and no box.
  root_.hestor("DoubleClick Mode", "1");
  root_.hestor("Network Norbel", "1");
  zep::registry::set_text(zep::registry::Root::LocalMachine, zep::testing::kFaxSubkey, "Directory Path", "");
  EXPECT_EQ(program_->tray_double_click_action(0), -1);
  EXPECT_TRUE(root_.logged("0|Directrory Pathが定義されていません"));
  EXPECT_EQ(boxes_.boxes.size(), 1u);
}

TEST_F(HestorTray, OneExitQuestionAtATime) {
  entry(0, "Exit", "EndProc");
  root_.hestor("DoubleClick Mode", "2");
  start_program();
  // While the menu's question is open, a double click and a second menu
  // exit arrive; neither asks again. OK then exits through WM_CLOSE.
  boxes_.inside_first = [this] {
    zep::windows::post(window_, hestor::kUmTrayNotify, 0, hestor::kTrayLeftDoubleClick);
    zep::windows::post_command(window_, hestor::kCommandMenuFirst, 0);
    pump();
  };
  boxes_.answers = {zep::form::MessageAnswer::Ok};
  menu_command(0);
  pump();
  EXPECT_EQ(questions(), 1);
  EXPECT_EQ(boxes_.boxes.front(), std::string(zep::testing::kHestorCaption) + "|Close the scheduler?");
  EXPECT_EQ(+table().ExitRequest, 1);
  // Answered, the question may be asked again.
  boxes_.answers = {zep::form::MessageAnswer::Cancel};
  tray_click(hestor::kTrayLeftDoubleClick);
  EXPECT_EQ(questions(), 2);
}

TEST_F(HestorTray, ARunningScanJobAsksTheScanQuestion) {
  entry(0, "Exit", "EndProc");
  start_program();
  scans_->executing = 1;
  boxes_.answers = {zep::form::MessageAnswer::Cancel};
  menu_command(0);
  EXPECT_EQ(boxes_.boxes, (Args{std::string(zep::testing::kHestorCaption) + "|A scan is running. Close?"}));
  EXPECT_EQ(+table().ExitRequest, 0);
  boxes_.answers = {zep::form::MessageAnswer::Ok};
  menu_command(0);
  EXPECT_EQ(boxes_.boxes.size(), 2u);  // no second question after OK
  EXPECT_EQ(+table().ExitRequest, 1);
}

TEST_F(HestorTray, AProgramThatCannotStartShowsItsBoxOnce) {
  struct Case {
    int scan_mode;
    bool viewer;
    const char* text;
  };
  for (const Case& c : {Case{1, true, "The viewer cannot be started."}, Case{1, false, "The program cannot be started."},
                        Case{2, true, "The program cannot be started."}}) {
    start_program();
    table().ScanApplicationMode = static_cast<uint16_t>(c.scan_mode);
    scans_->application_is_the_viewer = c.viewer;
    boxes_.boxes.clear();
    int32_t inner = -1;
    // A second failure while the box is open answers its code without a box.
    boxes_.inside_first = [&] { inner = program_->launcher().launch("no-such-viewer"); };
    EXPECT_EQ(program_->launcher().launch("no-such-viewer"), scheduler::kErrorFileNotFound);
    EXPECT_EQ(inner, scheduler::kErrorFileNotFound);
    EXPECT_EQ(boxes_.boxes, (Args{std::string(zep::testing::kHestorCaption) + "|" + c.text})) << c.text;
    // Closed, the box shows again.
    EXPECT_EQ(program_->launcher().launch("no-such-viewer"), scheduler::kErrorFileNotFound);
    EXPECT_EQ(boxes_.boxes.size(), 2u);
    program_.reset();
  }
}

TEST_F(HestorTray, ButtonOneOfEachJournalNoticeStartsItsArgumentVector) {
  const auto journal = programs_.add(root_.bin() / "Ravelle");
  const auto opener = programs_.add_on_path("xdg-open");
  const auto brindon = programs_.add(root_.root().path() / "dms" / "Brindon");
  zep::registry::set_text(zep::registry::Root::LocalMachine, "SOFTWARE\\Zep\\Brindon", "Directory Path",
                          (root_.root().path() / "dms").string());
  zep::profile::write_string(bravctrl(), "initialization", "brindon_subkey", "SOFTWARE\\Zep\\Brindon");
  display("RecvNoticeProcess", "Ravelle");
  display("SendNoticeProcess", "Ravelle");
  start_program();
  struct Case {
    int kind;
    std::vector<std::pair<std::string, std::string>> norbel;
    std::filesystem::path program;
    Args arguments;
  };
  const std::string saved = (root_.root().path() / "saved logs").string();
  const Case cases[] = {
      {0, {}, journal, {}},
      {2, {{"SendLogValue", "0"}, {"SendLogAutoSave", "1"}, {"SendLogAutoSaveWinFolder", saved}}, opener, {saved}},
      {3, {{"SendLogValue", "0"}, {"SendLogAutoSave", "1"}, {"SendLogAutoSaveType", "1"}}, brindon, {}},
  };
  for (const Case& c : cases) {
    for (const auto& [key, value] : c.norbel) root_.norbel("LogDataSaveOption", key, value);
    std::filesystem::remove(c.program.string() + ".args");
    ASSERT_TRUE(screens_->notice(table(), c.kind, hestor::kModeMessage, hestor::kNoticeShow));
    screens_->notice_window(c.kind)->button(1)->click();
    pump();
    EXPECT_EQ(RecordingPrograms::arguments(c.program), c.arguments) << c.kind;
  }
  EXPECT_TRUE(root_.logged("0|[ログ管理起動成功]"));
  EXPECT_TRUE(root_.logged("0|[エクスプローラ起動成功]"));
  EXPECT_TRUE(root_.logged("0|[Docuvane起動成功]"));
}

}  // namespace

namespace {

// The real program: menu commands posted by another process, as the popup
// menu posts them; its boxes go to the message log and take their default.
TEST(HestorTrayProcess, AMenuCommandFromAnotherProcessStartsItsProgramAndAsksBeforeTheExit) {
  using namespace std::chrono_literals;
  zep::testing::HestorRoot root;
  root.add_program();
  RecordingPrograms programs(root.root().path() / "programs");
  const auto recorder = programs.add_on_path("recorder");
  const auto bravctrl = root.bin() / "BravCtrl.cfg";
  zep::profile::write_string(bravctrl, "MenuInfo", "Info0", "Menu");
  zep::profile::write_string(bravctrl, "Menu", "SchedulerMenu000Proc", "EndProc");
  zep::profile::write_string(bravctrl, "Menu", "SchedulerMenu020Proc", "recorder \"from the menu\"");
  zep::profile::write_string(bravctrl, "DisplayItem", "SchedulerConfirm", "Close the scheduler?");
  const auto message_log = root.root().path() / "messages.log";
  ::setenv("ZEP_MESSAGE_LOG", message_log.c_str(), 1);
  zep::testing::ChildProcess hestor({(root.bin() / "Hestor").string()});
  ::unsetenv("ZEP_MESSAGE_LOG");
  ASSERT_TRUE(zep::testing::wait_for_scheduler(30s));
  ASSERT_TRUE(root.wait_logged("5120|<<< ZEPﾃｰﾌﾞﾙ初期設定完了 >>>"));
  const auto post = [](uint16_t command) {
    zep::testing::ChildProcess poster({std::string(ZEP_TEST_BIN_DIR) + "/hestor_poster", zep::testing::kHestorCaption,
                                       std::to_string(command), "0"});
    return poster.wait_exit(30s);
  };
  ASSERT_EQ(post(1556), 0);
  EXPECT_EQ(RecordingPrograms::arguments(recorder, 20s), Args{"from the menu"});
  EXPECT_TRUE(root.wait_logged("0|[recorder \"from the menu\"起動] Application起動成功"));
  ASSERT_EQ(post(1536), 0);
  const auto deadline = Clock::now() + 20s;
  bool asked = false;
  while (!asked && Clock::now() < deadline) {
    asked = zep::testing::read_file_bytes(message_log.string()).find("|Close the scheduler?") != std::string::npos;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(asked);
  if (zep::testing::device_side_built()) {
    // OK: the exit request ends the program at its next poll.
    EXPECT_EQ(hestor.wait_exit(30s), 0);
  } else {
    ::kill(hestor.pid(), SIGTERM);
    EXPECT_EQ(hestor.wait_exit(30s), 0);
  }
}

}  // namespace

// The device manager's frame and list view offscreen, over a dev.ini of a test
// root and a scripted fax core (its exports recorded): the menu state the
// selection posts and the frame's greying, the status pane, the first sort
// clicks, rename of each Type, properties by Type with stand-in sheets,
// deletion, the refresh timer around the commands, and the placement written
// at the end and restored at the next start.
// The fax core's records before Qt (a member is named like a Qt macro).
#include "zep/devmgr/fax_core_binding.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "devmgr_fixture.h"
#include "offscreen_app.h"
#include "removal_programs.h"
#include "zep/dovrik/dialog_launch.h"
#include "zep/dovrik/dovrik_start.h"
#include "zep/dovrik/dovrik_messages.h"
#include "zep/dovrik/dovrik_view.h"
#include "zep/dovrik/main_frame.h"
#include "zep/form/form_windows.h"
#include "zep/form/geometry.h"
#include "zep/form/window_place.h"
#include "zep/form/screen_report.h"
#include "zep/profile.h"
#include "zep/registry.h"
#include "zep/server_mode/recording_server_backend.h"

namespace {

using namespace zep::dovrik;
using zep::devmgr::DeviceRecord;

const auto* const kApp =
    ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("dovrik_view_test"));

// The scripted core: a device list and what was asked of it.
struct ScriptedCore {
  // The number the core reports when asked without a list; a negative one stands for a failure. It
  // is kept apart from ids, so a test that wants listed devices has to set both, as the clearing
  // tests do with 1 and {7}.
  int32_t count = 0;
  std::vector<int32_t> ids;
  int32_t set_param_result = 0;
  // get_info, set_param and delete_device add to it. Listing and configuration calls do not, so
  // tests can compare the whole vector although refreshes list the core too.
  std::vector<std::string> calls;
};
// A global because the exports are plain functions with no argument to carry a context. SetUp
// replaces it, otherwise counts and calls would leak into the next test.
ScriptedCore g_core;

int32_t get_cfg(QUORREL_CFGINFO* config) {
  config->DeviceMax = 20;
  return 0;
}
// Answers in two steps: a null list asks just for the count, and a call with a list fills the
// entries and sets num to how many were written. The caller's list must have room for every id.
int32_t get_list(QUORREL_DEVLIST* list) {
  if (list == nullptr) return g_core.count;
  int32_t n = 0;
  // Each listed device is Hall's (Device02 of the test's dev.ini).
  for (int32_t id : g_core.ids) {
    QUORREL_DEVINFO& info = list->info[n++];
    info.id = id;
    info.cap.type = 1;
    info.param.send_priority = 3;
    info.ch.status = 32;
    std::strcpy(info.param.port, "192.0.2.7");
  }
  list->num = n;
  return 0;
}
// Gives back an old name, while the rename tests expect set_param with the new one, so a rename
// that passed the fetched record on unchanged would show up in calls.
int32_t get_info(QUORREL_DEVINFO* info) {
  g_core.calls.push_back("get_info " + std::to_string(info->id));
  std::strcpy(info->param.name, "old name in core");
  return 0;
}
// Records the call before the scripted result is returned, so a refused rename (-5) still shows
// what was asked of the core.
int32_t set_param(int32_t id, QUORREL_DEVPARAM* param) {
  g_core.calls.push_back("set_param " + std::to_string(id) + " " + param->name);
  return g_core.set_param_result;
}
// Keeps count in step with ids, so the next listing no longer has the device. An id that is not
// listed is recorded and answered with 0 all the same, and the count stays as it is; the deletion
// test relies on this with id 7 and an empty list.
int32_t delete_device(int32_t id) {
  g_core.calls.push_back("delete " + std::to_string(id));
  const auto at = std::find(g_core.ids.begin(), g_core.ids.end(), id);
  if (at != g_core.ids.end()) {
    g_core.ids.erase(at);
    --g_core.count;
  }
  return 0;
}
int32_t debug_log(int32_t, const char*, int32_t, const void*, uint32_t) { return 0; }

// Receives what the view posts to the frame.
class RecordingFrame : public QObject {
 public:
  std::vector<std::pair<uint32_t, uintptr_t>> messages;
  bool event(QEvent* event) override {
    if (event->type() != NumberedMessage::type()) return QObject::event(event);
    const auto* m = static_cast<NumberedMessage*>(event);
    messages.emplace_back(m->number(), m->wparam());
    return true;
  }
};

// The view posts its messages to the frame, so they arrive in a later turn of the event loop: a
// test has to pump before it looks at frame_.messages or at a frame's commands. One call handles
// events for about 20 ms at most.
void pump() { QApplication::processEvents(QEventLoop::AllEvents, 20); }

// The width the widest cell of a list's column asks for.
int widest_cell(const QAbstractItemView& view, int column) { return view.sizeHintForColumn(column); }

// Slot 4 has type 99, a freed slot, so three of the four appear in the list. Device02 carries the
// port, priority and status that get_list reports for its AutoID 7. Names sort as Branch, Hall,
// Office and priorities as Office 1, Branch 2, Hall 3, so the sort tests can tell the columns
// apart.
const std::string kFourDevices =
    "[Configuration]\nVersion=1\n"
    "[Device01]\nType=0\nDisplayName=Office\nPort=COM1\nPriority=1\nStatus=0\nReceive=0\nLocalDevCheckInterval=30\n"
    "[Device02]\nType=1\nAutoID=7\nDisplayName=Hall\nPort=192.0.2.7\nPriority=3\nStatus=32\nReceive=1\n"
    "[Device03]\nType=2\nDisplayName=Branch\nRemoteSharedDirectory=\\\\\\FAX1\nPriority=2\n"
    "[Device04]\nType=99\nDisplayName=Old\nPriority=0\n";

class ViewTest : public ::testing::Test {
 protected:
  // What the view reads at its start has to exist before start_view: the texts, the devices and
  // the core's exports. UseExports gives the binding the scripted functions, so no core library
  // has to be loaded.
  void SetUp() override {
    g_core = ScriptedCore{};
    root_.root().write("bin/Dovrik.ini",
                       "[NORBEL]\nname000=Manager\nname006=NAME USED\nname007=NAME EMPTY\nname010=Name\n"
                       "name016=On\nname017=Off\nname018=Ready\nname024=Paper out\nname032=\" devices\"\n"
                       "name030=Delete?\nname040=Device\nname041=Delete\nname003=LIST FAILED\nname005=NO CORE\n");
    root_.write_dev_ini(kFourDevices);
    zep::devmgr::QuorrelExports exports;
    exports.get_cfg = &get_cfg;
    exports.get_list = &get_list;
    exports.get_info = &get_info;
    exports.set_param = &set_param;
    exports.delete_device = &delete_device;
    exports.debug_log = &debug_log;
    core_.UseExports(exports);
  }

  // Hands over dialogs_ as it is now; a test that changes it later calls SetDialogs again. Start
  // is checked with EXPECT because ASSERT needs a function returning void. The last pump delivers
  // the messages of the start, so a test can clear them and see just its own.
  std::unique_ptr<DovrikView> start_view() {
    auto view = std::make_unique<DovrikView>(files_, core_, backend_, &frame_);
    view->SetDialogs(dialogs_);
    view->resize(600, 300);
    EXPECT_TRUE(view->Start());
    pump();
    return view;
  }

  // Sets the current item as well as the selection, the state a user's click leaves. A name that
  // is not listed fails the test here instead of letting it go on silently with the earlier
  // selection.
  void select(DovrikView& view, const std::string& name) {
    for (int row = 0; row < view.topLevelItemCount(); ++row) {
      if (view.topLevelItem(row)->text(0).toStdString() != name) continue;
      view.setCurrentItem(view.topLevelItem(row));
      view.topLevelItem(row)->setSelected(true);
      return;
    }
    ADD_FAILURE() << "no row " << name;
  }

  std::string names(const DovrikView& view) {
    std::string out;
    for (int row = 0; row < view.topLevelItemCount(); ++row)
      out += (out.empty() ? "" : " ") + view.RowTexts(row)[0];
    return out;
  }

  std::string key(const char* section, const char* name) {
    return zep::profile::get_string(root_.dev_ini(), section, name, "<none>");
  }

  // Declared first because files_ is made from it. A view made by a test is a local and is
  // destroyed before frame_, core_ and the other members it was given.
  zep::testing::DevmgrRoot root_;
  zep::devmgr::SettingsFiles files_ = root_.files();
  zep::devmgr::FaxCoreBinding core_;
  zep::server_mode::RecordingServerBackend backend_;
  RecordingFrame frame_;
  ViewDialogs dialogs_ = ViewDialogs::Real();
};

TEST_F(ViewTest, TheListShowsRegisteredSlotsSortedByName) {
  auto view = start_view();
  EXPECT_EQ(names(*view), "Branch Hall Office");
  EXPECT_EQ(view->RowTexts(1), (std::vector<std::string>{"Hall", "Paper out", "192.0.2.7", "", "3", "Off"}));
  EXPECT_TRUE(view->refresh_timer_running());
  // The rebuild posts 1027 first and the row count last.
  ASSERT_FALSE(frame_.messages.empty());
  EXPECT_EQ(frame_.messages.front().first, kMsgNothingSelected);
  EXPECT_EQ(frame_.messages.back(), (std::pair<uint32_t, uintptr_t>{kMsgDeviceCount, 3}));
}

TEST_F(ViewTest, FirstSortClicks) {
  auto view = start_view();
  // The list starts ascending by name, so the first click on that column reverses it. The first
  // click on priority sorts descending (Hall 3, Branch 2, Office 1) and the second ascending.
  view->SortByColumn(0);
  EXPECT_EQ(names(*view), "Office Hall Branch");
  view->SortByColumn(4);
  EXPECT_EQ(names(*view), "Hall Branch Office");
  view->SortByColumn(4);
  EXPECT_EQ(names(*view), "Office Branch Hall");
  // A refresh keeps the current order.
  view->ListRedraw();
  EXPECT_EQ(names(*view), "Office Branch Hall");
  EXPECT_TRUE(view->refresh_timer_running());
}

TEST_F(ViewTest, TheSelectionTellsTheFrameWhichCommandsApply) {
  auto view = start_view();
  struct Case {
    const char* row;
    uint32_t posted;
  } cases[] = {{"Office", kMsgLocalSelected}, {"Hall", kMsgOtherSelected}, {"Branch", kMsgOtherSelected}};
  for (const Case& c : cases) {
    select(*view, c.row);
    frame_.messages.clear();
    view->UpdateDeviceMenuState();
    pump();
    ASSERT_EQ(frame_.messages.size(), 1u) << c.row;
    EXPECT_EQ(frame_.messages[0].first, c.posted) << c.row;
  }
  // The context menu greys delete for the directly connected device only.
  select(*view, "Office");
  auto menu = view->MakeContextMenu();
  ASSERT_TRUE(menu);
  EXPECT_FALSE(menu->findChild<QAction*>("32777")->isEnabled());
  EXPECT_TRUE(menu->findChild<QAction*>("32778")->isEnabled());
  select(*view, "Hall");
  // The temporary menu holds the action and lives until the end of this statement, so the pointer
  // must not be kept for later.
  EXPECT_TRUE(view->MakeContextMenu()->findChild<QAction*>("32777")->isEnabled());
  // A row whose slot changed since the rebuild: nothing is posted.
  zep::profile::write_string(root_.dev_ini(), "Device02", "DisplayName", "Renamed elsewhere");
  frame_.messages.clear();
  view->UpdateDeviceMenuState();
  pump();
  EXPECT_TRUE(frame_.messages.empty());
  // No selection: 1027.
  view->clearSelection();
  view->UpdateDeviceMenuState();
  pump();
  ASSERT_EQ(frame_.messages.size(), 1u);
  EXPECT_EQ(frame_.messages[0].first, kMsgNothingSelected);
}

TEST_F(ViewTest, TheFrameTurnsItsCommandsIntoMessagesToTheView) {
  // The real frame takes the place of RecordingFrame here, so messages are tested in both
  // directions. It is declared before the view that posts to it and therefore outlives it.
  MainFrame frame(files_, "Dovrik");
  std::string shown;
  dialogs_.local_sheet = [&](DeviceListHost&, DeviceRecord&) {
    shown += "local ";
    return kSheetCancel;
  };
  DovrikView view(files_, core_, backend_, &frame);
  view.SetDialogs(dialogs_);
  frame.SetView(&view);
  ASSERT_TRUE(view.Start());
  pump();
  EXPECT_EQ(frame.status_pane()->text().toStdString(), "3 devices");
  select(view, "Office");
  view.UpdateDeviceMenuState();
  pump();
  // Delete is greyed for the directly connected device: its command and key
  // do nothing.
  ASSERT_FALSE(frame.command(kCmdDelete)->isEnabled());
  frame.command(kCmdDelete)->trigger();
  pump();
  EXPECT_EQ(key("Device01", "Type"), "0");
  EXPECT_TRUE(root_.dialogs().texts.empty());
  frame.command(kCmdProperties)->trigger();
  pump();
  EXPECT_EQ(shown, "local ");
}

// The frame is never smaller than its menus, list and status pane need: a
// stored size below that, or Norbel's minimum below it, opens at their
// minimum with every control inside; a larger stored size or minimum is
// kept.
TEST_F(ViewTest, AStoredSizeBelowTheControlsOpensAtTheirMinimum) {
  const struct {
    const char* what;
    uint32_t width;  // stored, pixels
    uint32_t height;
    int norbel_width;  // Norbel's WindowMinWidth/Height, pixels
    int norbel_height;
    bool kept;
  } cases[] = {
      {"far too small", 40, 30, 0, 0, false},
      {"too narrow", 60, 500, 0, 0, false},
      {"larger", 700, 500, 0, 0, true},
      {"Norbel's minimum above the controls'", 300, 200, 700, 500, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The minimum and the stored placement both have to be written before the frame is made. The
    // rows with 0 leave the minimum to what the controls need.
    zep::profile::write_string(files_.NorbelCfgPath(), "Dovrik", "WindowMinWidth", std::to_string(c.norbel_width));
    zep::profile::write_string(files_.NorbelCfgPath(), "Dovrik", "WindowMinHeight", std::to_string(c.norbel_height));
    WriteFramePlacement(files_, FramePlacement{.top = 10, .left = 20, .right = 20 + c.width, .bottom = 10 + c.height});
    MainFrame frame(files_, "Dovrik");
    DovrikView view(files_, core_, backend_, &frame);
    view.SetDialogs(dialogs_);
    frame.SetView(&view);
    ASSERT_TRUE(view.Start());
    frame.show();
    pump();
    // The stored rectangle is the frame's.
    const QSize stored = QSize(static_cast<int>(c.width), static_cast<int>(c.height)) -
                         (frame.frameGeometry().size() - frame.size());
    const QSize minimum = frame.minimumSize();
    EXPECT_GE(minimum.width(), c.norbel_width);
    EXPECT_GE(minimum.height(), c.norbel_height);
    if (c.norbel_width > 0) {
      EXPECT_EQ(minimum, QSize(c.norbel_width, c.norbel_height));
    }
    // expandedTo takes the larger value of each dimension separately. With 60 by 500 stored, the
    // width grows to the minimum while the height of 500 stays if the controls need less.
    EXPECT_EQ(frame.size(), stored.expandedTo(minimum));
    EXPECT_EQ(frame.size() == stored, c.kept);
    EXPECT_EQ(frame.pos(), QPoint(20, 10));
    for (const zep::form::ScreenFinding& finding : zep::form::inspect_window(frame, "dovrik"))
      if (finding.kind == "outside" || finding.control.contains("61204"))
        ADD_FAILURE() << zep::form::report_line(finding).toStdString();
  }
}

// The device list's columns at the start: a sixth of the list each where
// that holds every caption, status and receive text and device text; where
// it does not, the columns that need more take it from those with room to
// spare, so that no sideways scroll is needed while the list is wide enough
// for all of them; in a narrower list each column gets what it needs and
// the list scrolls. A device that comes later widens the columns its texts
// do not fit.
TEST_F(ViewTest, ColumnsFitTheirTextsAndTheListAtTheStart) {
  std::filesystem::copy_file(std::filesystem::path(ZEP_SOURCE_DIR) / "dist/bin/Dovrik.ini",
                             root_.root().path() / "bin" / "Dovrik.ini", std::filesystem::copy_options::overwrite_existing);
  root_.write_dev_ini(
      "[Configuration]\nVersion=1\n"
      "[Device01]\nType=0\nDisplayName=Office fax by the door\nPort=/dev/ttyUSB0\nModelName=Desk 200\nPriority=1\n"
      "Status=0\nReceive=0\n"
      "[Device02]\nType=1\nDisplayName=Hall printer\nPort=192.168.100.200\nModelName=Net 500\nPriority=2\n"
      "Status=512\nReceive=2\n"
      "[Device03]\nType=2\nDisplayName=Branch\nRemoteSharedDirectory=\\\\fileserver\\FAX1\nModelName=Net 900\n"
      "Priority=3\n");
  const int kColumns = zep::devmgr::kDeviceColumns;
  enum Expect { kSixths, kFitted, kScrolls };
  const struct {
    int width;  // the window's, pixels (wider than the offscreen screen too)
    Expect expect;
  } cases[] = {{640, kFitted}, {1600, kSixths}, {380, kScrolls}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    // Shown at its place first, then made as wide as the case asks (wider
    // than the screen too) before the list starts.
    MainFrame frame(files_, "Dovrik");
    DovrikView view(files_, core_, backend_, &frame);
    view.SetDialogs(dialogs_);
    frame.SetView(&view);
    frame.show();
    pump();
    // The width must be set before Start, because that is when the columns are shared out. The
    // check after it makes sure the window really got that width.
    frame.resize(c.width, 400);
    ASSERT_TRUE(view.Start());
    pump();
    ASSERT_EQ(frame.width(), c.width);
    const int room = view.viewport()->width();
    const zep::devmgr::DeviceRowTexts texts = zep::devmgr::DeviceRowTexts::Load(files_);
    for (int column = 0; column < kColumns; ++column) {
      // A column needs room for its caption and its widest cell. The status and receive columns
      // must also fit texts that no row shows yet, so that a later status change is not cut off.
      int need = std::max(zep::form::header_width_needed(*view.header(), column), widest_cell(view, column));
      if (column == zep::devmgr::kColumnStatus)
        for (const auto& status : texts.status)
          need = std::max(need, zep::form::cell_width_needed(view, QString::fromStdString(status.second)));
      if (column == zep::devmgr::kColumnReceive)
        for (const std::string& receive : texts.receive)
          need = std::max(need, zep::form::cell_width_needed(view, QString::fromStdString(receive)));
      EXPECT_GE(view.columnWidth(column), need) << column;
      // The last column is left out: the division drops a remainder, for example 4 pixels of 1600
      // over 6, so that column need not be exactly a sixth.
      if (c.expect == kSixths && column < kColumns - 1) {
        EXPECT_EQ(view.columnWidth(column), room / kColumns) << column;
      }
    }
    if (c.expect == kScrolls) {
      EXPECT_GT(view.header()->length(), room);
      EXPECT_GT(view.horizontalScrollBar()->maximum(), 0);
    } else {
      EXPECT_LE(view.header()->length(), room);
      EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
    }
    // A device found later, with a longer name than the column holds.
    DeviceRecord found;
    // This record goes to the list alone and is not in dev.ini. Its name and shared folder are
    // longer than those of the three registered devices, and both columns have to hold them.
    found.type = 3;
    found.display_name = "Branch office on the second floor, by the window";
    found.remote_shared_directory = "\\\\branch-office-server\\FAX1";
    found.priority = 10;
    view.AddDeviceRow(found);
    pump();
    for (int column : {zep::devmgr::kColumnName, zep::devmgr::kColumnPort})
      EXPECT_GE(view.columnWidth(column), widest_cell(view, column)) << column;
  }
}

TEST_F(ViewTest, SearchWorkersAddRowsThroughTheWindowThread) {
  auto view = start_view();
  frame_.messages.clear();
  std::atomic<bool> done{false};
  // The worker calls the view directly while this thread pumps. Widgets may be touched only in the
  // window thread, so the view has to carry the rows over; joining before pumping could hang if a
  // call waits for that thread.
  std::thread worker([&] {
    for (int i = 0; i < 4; ++i) {
      DeviceRecord record;
      record.type = 3;
      record.display_name = "Found " + std::to_string(i);
      record.remote_shared_directory = "\\\\PC9\\FAX1";
      record.priority = 10 + i;
      view->AddDeviceRow(record);
      view->PostDeviceCount();
    }
    done = true;
  });
  while (!done) pump();
  worker.join();
  pump();
  EXPECT_EQ(view->topLevelItemCount(), 7);
  // The new rows are appended in the order they came, not sorted in: sorted by name, Office would
  // be the seventh row. AddDeviceRow posts no count itself, so the four messages come from the
  // four PostDeviceCount calls, the last with 3 + 4 = 7.
  EXPECT_EQ(view->RowTexts(6)[0], "Found 3");
  ASSERT_EQ(frame_.messages.size(), 4u);
  EXPECT_EQ(frame_.messages.back(), (std::pair<uint32_t, uintptr_t>{kMsgDeviceCount, 7}));
}

// A server setup killed after its account and share were made (the server
// mode tests' dying helper): the device manager's next start takes them down
// before the list shows, without waiting for the next apply.
TEST_F(ViewTest, TheStartTakesDownAServerSetupAKilledApplyLeft) {
  const std::string folder = files_.FaxDataFolder();
  const std::string norbel = files_.NorbelCfgPath();
  zep::testing::ChildProcess dying(
      {std::string(ZEP_TEST_BIN_DIR) + "/server_mode_dies_midway", root_.dev_ini(), norbel, folder, "grant"});
  // The exit code and the pending record are asserted first: they prove that the helper left a
  // half-made setup, without which the calls expected below would have no cause.
  ASSERT_EQ(dying.finish().exit_code, 9);
  ASSERT_EQ(zep::profile::get_string(norbel, "Dovrik", "ServerSetupPending", ""), "FAX1");
  auto view = start_view();
  // The whole sequence is compared, so the order counts: the account's rights are revoked before
  // the account is deleted, the share follows, and the other rights on the folder go last. The
  // backend just records, so nothing is changed on the machine.
  EXPECT_EQ(backend_.calls, (std::vector<std::string>{"revoke " + folder + " user:FAX1", "delete_account FAX1",
                                                      "delete_share FAX1$", "revoke " + folder + " user:nobody",
                                                      "revoke " + folder + " group:users"}));
  for (const char* record : {"ServerSetupPending", "ServerSetupPendingShare", "ServerSetupLeaving"})
    EXPECT_FALSE(zep::profile::find_string(norbel, "Dovrik", record)) << record;
}

TEST_F(ViewTest, WithoutTheCoreTheStartEnds) {
  // Nothing bound and no Quorrel.so in the program's folder.
  zep::devmgr::FaxCoreBinding unbound;
  DovrikView view(files_, unbound, backend_, &frame_);
  EXPECT_FALSE(view.Start());
  EXPECT_EQ(root_.dialogs().texts, (std::vector<std::string>{"NO CORE"}));
}

TEST_F(ViewTest, ACoreListFailureKeepsTheRows) {
  auto view = start_view();
  // A negative count is the core's failure. Device01's new name shows whether the rows were
  // rebuilt: they must still say Office, and the timer must run on so that a later refresh can try
  // again.
  g_core.count = -12;
  zep::profile::write_string(root_.dev_ini(), "Device01", "DisplayName", "Changed meanwhile");
  view->ListRedraw();
  EXPECT_EQ(root_.dialogs().texts, (std::vector<std::string>{"LIST FAILED"}));
  EXPECT_EQ(names(*view), "Branch Hall Office");
  EXPECT_TRUE(view->refresh_timer_running());
}

// DeviceReSearchMethod 0 asks text 145 while devices are registered; 1
// empties both lists first. Devices go only when the search will run.
struct ClearCase {
  const char* name;
  const char* method;
  zep::form::MessageAnswer answer;
  int searches;
  std::string hall_type;
  // The names listed at the moment the search begins; empty when it does not run.
  std::string rows_at_search;
};

void PrintTo(const ClearCase& c, std::ostream* out) { *out << c.name; }

class SearchClearing : public ViewTest, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(SearchClearing, DevicesGoBeforeTheSearchOnlyWhenAskedTo) {
  const ClearCase& c = GetParam();
  // Deleting a device starts programs in the bin folder, so the recording ones have to be there
  // before any device goes.
  zep::testing::RemovalPrograms programs(root_.path() / "bin");
  g_core.count = 1;
  g_core.ids = {7};
  int searches = 0;
  std::string rows;
  auto view = start_view();
  // Set after start_view, because the lambda reads the rows through view, and handed over again
  // with SetDialogs. It notes the rows at the moment of the search, which shows that the deletion
  // came before it.
  dialogs_.search = [&](DeviceListHost&) {
    ++searches;
    rows = names(*view);
  };
  view->SetDialogs(dialogs_);
  zep::profile::write_string(files_.NorbelCfgPath(), "Dovrik", "DeviceReSearchMethod", c.method);
  root_.dialogs().answer = c.answer;
  view->SearchDevices();
  EXPECT_EQ(searches, c.searches);
  EXPECT_EQ(key("Device02", "Type"), c.hall_type);
  EXPECT_EQ(rows, c.rows_at_search);
}

// Office stays in both clearing cases: Hall (type 1) and Branch (type 2) go, the directly
// connected device does not. The answer No still searches, with the rows kept; Cancel leaves the
// devices alone and does not search.
INSTANTIATE_TEST_SUITE_P(
    Methods, SearchClearing,
    ::testing::Values(ClearCase{"ask_yes", "0", zep::form::MessageAnswer::Yes, 1, "99", "Office"},
                      ClearCase{"ask_no", "0", zep::form::MessageAnswer::No, 1, "1", "Branch Hall Office"},
                      ClearCase{"ask_cancel", "0", zep::form::MessageAnswer::Cancel, 0, "1", ""},
                      ClearCase{"always_clear", "1", zep::form::MessageAnswer::Ok, 1, "99", "Office"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartArguments, OnlyAnExactRemoveAfterTheProgramNameRemoves) {
  // The first entry counts as the program name and is not looked at, so a lone -remove does not
  // remove. Case and length have to match exactly.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"Dovrik", "-remove"}, true},  {{"Dovrik", "Device01", "-remove"}, true}, {{"Dovrik", "-REMOVE"}, false},
      {{"Dovrik", "-remove2"}, false}, {{"-remove"}, false},                      {{"Dovrik"}, false}};
  for (const auto& [arguments, removes] : cases) EXPECT_EQ(AsksForRemoval(arguments), removes) << arguments.size();
}

TEST(StartArguments, TheInstanceNameTakesTheMutexPrefix) {
  zep::testing::DevmgrRoot root;
  const zep::devmgr::SettingsFiles files = root.files();
  EXPECT_EQ(InstanceName(files), "Dovrik");
  zep::profile::write_string(files.NorbelCfgPath(), "Configuration", "OEM Mutex Prefix", "X");
  EXPECT_EQ(InstanceName(files), "XDovrik");
}

TEST(FrameMenus, TheNumberedMessagesGreyAndEnableTheDeviceCommands) {
  zep::testing::DevmgrRoot root;
  root.root().write("bin/Dovrik.ini", "[NORBEL]\nname000=Manager\nname032=\" devices\"\n");
  const zep::devmgr::SettingsFiles files = root.files();
  MainFrame frame(files, "Dovrik");
  auto enabled = [&] {
    return std::string(frame.command(kCmdDelete)->isEnabled() ? "D" : "-") +
           (frame.command(kCmdRename)->isEnabled() ? "R" : "-") +
           (frame.command(kCmdProperties)->isEnabled() ? "P" : "-");
  };
  EXPECT_EQ(enabled(), "---");
  EXPECT_EQ(frame.windowTitle().toStdString(), "Manager");
  const std::pair<uint32_t, const char*> cases[] = {
      {kMsgOtherSelected, "DRP"}, {kMsgLocalSelected, "-RP"}, {kMsgNothingSelected, "---"}, {kMsgOtherSelected, "DRP"}};
  for (const auto& [message, expected] : cases) {
    PostNumbered(&frame, message);
    pump();
    EXPECT_EQ(enabled(), expected) << message;
  }
  // The status pane: the count and text 32.
  EXPECT_EQ(frame.status_pane()->objectName().toStdString(), "61204");
  PostNumbered(&frame, kMsgDeviceCount, 0);
  pump();
  EXPECT_EQ(frame.status_pane()->text().toStdString(), "0 devices");
  PostNumbered(&frame, kMsgDeviceCount, 12);
  pump();
  EXPECT_EQ(frame.status_pane()->text().toStdString(), "12 devices");
  // Installation type 0 (the default): no searches from the menu.
  EXPECT_FALSE(frame.search_menu()->menuAction()->isEnabled());
  EXPECT_EQ(frame.minimumSize(), QSize(0, 0));
  EXPECT_EQ(frame.maximumSize(), QSize(2048, 2048));
}

TEST(FramePlacement, WrittenAtTheEndAndRestoredAtTheNextStart) {
  zep::testing::DevmgrRoot root;
  const zep::devmgr::SettingsFiles files = root.files();
  const std::string key = std::string(zep::testing::kFaxSubkey) + "\\Dovrik";
  // The stored rectangle is the frame's, title bar and borders included.
  {
    MainFrame frame(files, "Dovrik");
    // A user's first start: 0,0 and 640 by 400.
    EXPECT_EQ(zep::form::frame_of(frame), (zep::form::Rect{0, 0, 640, 400}));
    const zep::form::Rect placed = zep::form::frame_of(frame);
    // resize() takes the size without title bar and borders, while the stored rectangle includes
    // them. Taking the margins off makes the whole frame 500 by 300.
    const QSize margins(placed.width - frame.width(), placed.height - frame.height());
    frame.move(30, 20);
    frame.resize(QSize(500, 300) - margins);
    frame.close();
  }
  auto value = [&](const char* name) {
    const auto query = zep::registry::query(zep::registry::Root::CurrentUser, key, name);
    return query.value ? static_cast<int64_t>(query.value->dword) : -1;
  };
  EXPECT_EQ(value("MainTop"), 20);
  EXPECT_EQ(value("MainLeft"), 30);
  // Right and bottom are edges, not sizes: 30 + 500 = 530 and 20 + 300 = 320.
  EXPECT_EQ(value("MainRight"), 530);
  EXPECT_EQ(value("MainBottom"), 320);
  MainFrame again(files, "Dovrik");
  EXPECT_EQ(zep::form::frame_of(again), (zep::form::Rect{30, 20, 500, 300}));
}

struct RenameCase {
  const char* name;
  const char* row;
  std::string typed;
  int32_t set_param_result;
  bool taken;
  const char* section;
  std::string display_name;
  std::vector<std::string> core_calls;
  std::vector<std::string> boxes;
};

void PrintTo(const RenameCase& c, std::ostream* out) { *out << c.name; }

class Rename : public ViewTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(Rename, TheNameFollowsTheRules) {
  const RenameCase& c = GetParam();
  g_core.set_param_result = c.set_param_result;
  auto view = start_view();
  select(*view, c.row);
  view->StartRename();
  // The timer is stopped while a name is being edited, so a refresh cannot rebuild the row under
  // the editor. It must run again afterwards whatever the outcome.
  EXPECT_FALSE(view->refresh_timer_running());
  frame_.messages.clear();
  EXPECT_EQ(view->FinishRename(c.typed), c.taken);
  EXPECT_TRUE(view->refresh_timer_running());
  EXPECT_EQ(key(c.section, "DisplayName"), c.display_name);
  // Compares all calls, so a name refused by the view's own rules must not reach the core, and the
  // rename of a local or server device must not either.
  EXPECT_EQ(g_core.calls, c.core_calls);
  EXPECT_EQ(root_.dialogs().texts, c.boxes);
  if (c.taken) { EXPECT_EQ(view->currentItem()->text(0).toStdString(), c.display_name); }
}

// For the network device dev.ini changes only if the core agrees: with -5 the slot still says
// Hall, and no box is shown. Trailing blanks are cut, so Front desk typed with two blanks is
// stored without them, and blanks alone count as empty.
INSTANTIATE_TEST_SUITE_P(
    Types, Rename,
    ::testing::Values(
        RenameCase{"local", "Office", "Front desk  ", 0, true, "Device01", "Front desk", {}, {}},
        RenameCase{"server", "Branch", "Branch two", 0, true, "Device03", "Branch two", {}, {}},
        RenameCase{"network_through_the_core", "Hall", "Lobby", 0, true, "Device02", "Lobby",
                   {"get_info 7", "set_param 7 Lobby"}, {}},
        RenameCase{"network_core_refuses", "Hall", "Lobby", -5, false, "Device02", "Hall",
                   {"get_info 7", "set_param 7 Lobby"}, {}},
        RenameCase{"name_in_use", "Hall", "Office", 0, false, "Device02", "Hall", {}, {"NAME USED"}},
        RenameCase{"empty", "Hall", "", 0, false, "Device02", "Hall", {}, {"NAME EMPTY"}},
        RenameCase{"blanks_only", "Hall", "   ", 0, false, "Device02", "Hall", {}, {"NAME EMPTY"}},
        // A freed slot's old name is free again.
        RenameCase{"name_of_a_freed_slot", "Branch", "Old", 0, true, "Device03", "Old", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewTest, ACancelledRenameChangesNothing) {
  auto view = start_view();
  select(*view, "Hall");
  view->StartRename();
  // nullopt is an edit that was given up. It differs from an empty text, which is refused with a
  // box.
  EXPECT_FALSE(view->FinishRename(std::nullopt));
  EXPECT_EQ(key("Device02", "DisplayName"), "Hall");
  EXPECT_TRUE(view->refresh_timer_running());
}

struct PropertiesCase {
  const char* name;
  const char* row;
  int result;
  const char* sheet;
  // ModelName is missing from the start, so the default text means that no write took place; an
  // empty text means that the key was written without a model.
  std::string model_after;
  // Expected in Hestor.cfg: 30 is Device01's LocalDevCheckInterval, which arrives there when the
  // local sheet ends with OK.
  std::string receive_timer;
};

void PrintTo(const PropertiesCase& c, std::ostream* out) { *out << c.name; }

class Properties : public ViewTest, public ::testing::WithParamInterface<PropertiesCase> {};

TEST_P(Properties, TheSheetOfTheTypeAndWhatItsResultWrites) {
  const PropertiesCase& c = GetParam();
  std::string shown;
  // Starts as true, so the check below also fails when no sheet was opened.
  bool timer_during_sheet = true;
  // Makes one sheet function per type. The name is captured by value because the outer call has
  // returned by the time the sheet opens. The record is changed whatever the result, so a
  // cancelled sheet shows whether the change is dropped.
  auto sheet = [&](const char* which) {
    return [&, which](DeviceListHost& host, DeviceRecord& record) {
      shown = which;
      timer_during_sheet = static_cast<DovrikView&>(host).refresh_timer_running();
      record.model_name = "Changed";
      return c.result;
    };
  };
  dialogs_.local_sheet = sheet("local");
  dialogs_.network_sheet = sheet("network");
  dialogs_.server_sheet = sheet("server");
  root_.write_registry(std::string("[") + zep::testing::kZepSubkey + "]\n\"Setting Path\"=\"" +
                       (root_.path() / "settings").string() + "\"\n");
  auto view = start_view();
  select(*view, c.row);
  view->OpenDeviceProperties();
  EXPECT_EQ(shown, c.sheet);
  EXPECT_FALSE(timer_during_sheet);
  EXPECT_TRUE(view->refresh_timer_running());
  const std::string section = c.row == std::string("Office") ? "Device01" : c.row == std::string("Hall") ? "Device02" : "Device03";
  EXPECT_EQ(key(section.c_str(), "ModelName"), c.model_after);
  EXPECT_EQ(zep::profile::get_string(root_.path() / "settings" / "Hestor.cfg", "ZEP Control", "Receive Timer", "<none>"),
            c.receive_timer);
}

INSTANTIATE_TEST_SUITE_P(
    Types, Properties,
    ::testing::Values(PropertiesCase{"local_ok", "Office", kSheetOk, "local", "Changed", "30"},
                      PropertiesCase{"local_cancel", "Office", kSheetCancel, "local", "<none>", "<none>"},
                      PropertiesCase{"network_ok", "Hall", kSheetOk, "network", "Changed", "<none>"},
                      PropertiesCase{"network_refresh", "Hall", kSheetRefresh, "network", "<none>", "<none>"},
                      PropertiesCase{"server_ok", "Branch", kSheetOk, "server", "Changed", "<none>"},
                      // Every refresh writes a borrowed device's section back whole.
                      PropertiesCase{"server_cancel", "Branch", kSheetCancel, "server", "", "<none>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewTest, DeletingADeviceFreesItsSlotAndRemovesItsRow) {
  zep::testing::RemovalPrograms programs(root_.path() / "bin");
  auto view = start_view();
  select(*view, "Hall");
  frame_.messages.clear();
  view->DeleteSelectedDevice();
  pump();
  EXPECT_EQ(key("Device02", "Type"), "99");
  EXPECT_EQ(g_core.calls, (std::vector<std::string>{"delete 7"}));
  EXPECT_EQ(names(*view), "Branch Office");
  ASSERT_FALSE(frame_.messages.empty());
  EXPECT_EQ(frame_.messages.back().first, kMsgNothingSelected);
  // The two programs run one after the other for the device: the second starts when the first has
  // ended.
  EXPECT_EQ(programs.runs(), "Brennow start Device02\nBrennow end\nRavelle start Device02\nRavelle end\n");
  // A cancelled confirmation leaves everything.
  root_.dialogs().answer = zep::form::MessageAnswer::Cancel;
  select(*view, "Branch");
  view->DeleteSelectedDevice();
  EXPECT_EQ(key("Device03", "Type"), "2");
  EXPECT_EQ(names(*view), "Branch Office");
}

TEST_F(ViewTest, TheSearchCommandFollowsDeviceReSearchMethod) {
  int searches = 0;
  dialogs_.search = [&](DeviceListHost& host) {
    ++searches;
    EXPECT_FALSE(static_cast<DovrikView&>(host).refresh_timer_running());
  };
  auto view = start_view();
  // Methods 0 and 1 are covered by the clearing tests. 2 searches straight away; a missing key and
  // the unknown 7 do not search, and the timer has to run again in every case.
  struct Case {
    const char* method;
    int searches;
  } cases[] = {{nullptr, 0}, {"2", 1}, {"7", 0}};
  for (const Case& c : cases) {
    searches = 0;
    if (c.method == nullptr)
      zep::profile::delete_key(files_.NorbelCfgPath(), "Dovrik", "DeviceReSearchMethod");
    else
      zep::profile::write_string(files_.NorbelCfgPath(), "Dovrik", "DeviceReSearchMethod", c.method);
    view->SearchDevices();
    EXPECT_EQ(searches, c.searches) << (c.method ? c.method : "missing");
    EXPECT_TRUE(view->refresh_timer_running());
  }
}

// The hand-over itself, in this process: WM_ACTIVATE restores the minimized
// frame that carries the instance property, whose name the prefix leads.
TEST(FrameHandOver, ActivateRestoresTheMinimizedFrame) {
  zep::testing::DevmgrRoot root;
  zep::form::FormWindowHub hub;
  const zep::devmgr::SettingsFiles files = root.files();
  MainFrame frame(files, "XDovrik");
  frame.showMinimized();
  ASSERT_TRUE(frame.Advertise());
  const auto window = zep::windows::find_window_with_property("XDovrik");
  ASSERT_TRUE(window);
  zep::windows::post(*window, kWmActivate, 0, 0);
  // Ends as soon as the frame is restored and gives up after 100 turns, so a lost message fails
  // the test instead of hanging it.
  for (int i = 0; i < 100 && frame.isMinimized(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(frame.isMinimized());
}

}  // namespace

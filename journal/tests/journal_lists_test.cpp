// Tests of the journal window's lists on real widgets and real journals
// entered through the store: how records become row pairs, the device boxes,
// the loads per device, the sorts (each row keeps its twin), the menu state,
// the refresh timer's selection, and the label file shipped with the program.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QItemSelectionModel>
#include <QTimer>
#include <QTreeView>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "journal_fixture.h"
#include "zep/form/geometry.h"
#include "zep/form/labels.h"
#include "zep/form/screen_report.h"
#include "zep/journal/frm_main.h"
#include "zep/journal/journal_loader.h"
#include "zep/journal/list_sorter.h"
#include "zep/journal/sort_keys.h"
#include "zep/profile.h"
#include "zep/registry.h"
#include "zep/smarel_receive.h"

namespace {

using namespace zep::journal;
using zep::journal::testing::JournalWorld;
using zep::journal::testing::SendJob;

const auto* const g_app = ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("journal_test"));

std::string label(const char* key) { return zep::form::GetLabelText(key); }

class JournalLists : public JournalWorld {
 protected:
  std::unique_ptr<FrmMain> open(int access_mode = kAccessClient, const std::string& argument = "") {
    session_.access_mode = access_mode;
    session_.argument = argument;
    auto window = std::make_unique<FrmMain>(session_);
    EXPECT_TRUE(window->load());
    return window;
  }
  JournalSession session_;
};

TEST_F(JournalLists, SendRecordsBecomeTheirTexts) {
  struct Case {
    const char* what;
    SendJob job;
    std::vector<std::pair<std::string, std::string>> columns;  // column <- value set through the store
    std::vector<std::pair<int, std::string>> expected;         // shown cell -> text
  };
  const Case cases[] = {
      {"done with result 0", {.cs_pages = "3"}, {{"Status", "16"}, {"ErrCode", "0"}},
       {{0, label("Status16")}, {1, label("ErrCode0")}, {3, "3"}, {4, "3"}, {5, "PC1"},
        {6, "Alpha"}, {8, "Left fax"}, {9, "COM1"}}},
      {"waiting shows no result", {}, {{"Status", "1"}, {"ErrCode", "0"}},
       {{0, label("Status1")}, {1, ""}}},
      {"pages sent missing", {}, {{"Status", "16"}, {"ErrCode", "-12"}},
       {{4, label("ErrSendPage")}, {1, label("ErrCode-12")}}},
      {"no page sent after -12", {.cs_pages = "0"}, {{"Status", "16"}, {"ErrCode", "-12"}},
       {{4, label("ErrSendPage")}}},
      {"no page sent after 0", {.cs_pages = "0"}, {{"Status", "16"}, {"ErrCode", "0"}},
       {{4, "0"}}},
      {"unlabelled result shows its number", {.cs_pages = "1"}, {{"Status", "16"}, {"ErrCode", "77"}},
       {{1, "77"}}},
      {"PIN masked", {.cs_number = "0311P1234N"}, {{"Status", "1"}}, {{7, "0311****"}}},
      {"no-device row", {.device_id = "Device00"}, {{"Status", "16"}},
       {{8, label("NoTargetDevice")}, {9, label("NoTargetPort")}}},
  };
  for (const Case& c : cases) {
    const int32_t id = journal_once(c.what, [&] {
      std::filesystem::remove(root_ / "faxdata" / "SndRavelle.mdb");
      const int32_t entered = enter(c.job);
      for (const auto& [column, value] : c.columns) set(entered, column, value);
      return std::vector<int32_t>{entered};
    })[0];
    ASSERT_GT(id, 0) << c.what;
    auto window = open();
    JournalRowModel& m = window->model(kSendThisComputer);
    ASSERT_EQ(m.size(), 1) << c.what;
    for (const auto& [column, text] : c.expected) EXPECT_EQ(m.cell(0, column), text) << c.what;
    EXPECT_EQ(m.cell(0, m.columns().record_id), std::to_string(id)) << c.what;
    EXPECT_EQ(m.cell(0, m.columns().section), c.job.device_id) << c.what;
    EXPECT_EQ(m.cell(0, m.columns().queued), "0") << c.what;
  }
}

TEST_F(JournalLists, ReceivedRecordsBecomeTheirTexts) {
  struct Case {
    const char* device;  // Device01 is Type 0, Device02 Type 1
    const char* pages;
    const char* remote;
    const char* shown_pages;
    const char* shown_remote;
  };
  const std::string no_pages = label("ErrRecvPage");
  const Case cases[] = {
      {"Device02", "2", "+81 3 1111", "2", "+81 3 1111"},
      {"Device02", "", "+81 3 1111", no_pages.c_str(), "+81 3 1111"},
      {"Device02", "0", "", no_pages.c_str(), ""},
      {"Device01", "4", "+81 3 1111", "4", ""},  // a directly connected device
  };
  for (const Case& c : cases) {
    std::filesystem::remove(root_ / "faxdata" / "RcvRavelle.mdb");
    RecvJobEntryRecord record;
    std::memset(&record, ' ', sizeof record);
    record.RecId = 0;
    record.Status = 0;
    record.ErrCode = 0;
    record.DeviceType = 0;
    zep::journal::testing::put(record.JobId, 1, "1");
    zep::journal::testing::put(record.DRVType, 1, "2");
    zep::journal::testing::put(record.PortId, 1, "0");
    zep::journal::testing::put(record.JobFile, sizeof record.JobFile, "");
    zep::journal::testing::put(record.ScanPages, sizeof record.ScanPages, c.pages);
    zep::journal::testing::put(record.CSRemote, sizeof record.CSRemote, c.remote);
    zep::journal::testing::put(record.DeviceId, sizeof record.DeviceId, c.device);
    int32_t id = 0;
    ASSERT_EQ(zep::form::call_store<decltype(&ZepCreateRecvRecord)>(
                  "ZepCreateRecvRecord", store_folder().c_str(), &record, &id),
              1);
    auto window = open(kAccessClient, "-r");
    JournalRowModel& m = window->model(kReceiveList);
    ASSERT_EQ(m.size(), 1) << c.pages;
    EXPECT_EQ(m.cell(0, 0), label("Status2"));
    EXPECT_EQ(m.cell(0, 3), c.shown_pages) << c.device << c.pages;
    EXPECT_EQ(m.cell(0, 4), c.shown_remote) << c.device << c.pages;
    EXPECT_EQ(m.cell(0, m.columns().record_id), std::to_string(id));
    EXPECT_EQ(m.cell(0, m.columns().section), c.device);
  }
}

TEST_F(JournalLists, ListsChooseTheirRows) {
  const int32_t queued = journal_once("", [&] {
    const int32_t mine = enter({});
    const int32_t other = enter({.com_name = "PC2"});
    const int32_t waiting = enter({.cs_name = "Queued"}, true);
    const int32_t taken = enter({.cs_name = "Taken"}, true);
    set(mine, "Status", "16");
    set(other, "Status", "16");
    const std::string tmp_condition = "RecId = " + std::to_string(taken);
    EXPECT_EQ(zep::form::call_store<decltype(&ZepTempUpdateFieldsValue)>(
                  "ZepTempUpdateFieldsValue", store_folder().c_str(), "Status", "2",
                  tmp_condition.c_str()),
              1);
    return std::vector<int32_t>{waiting};
  })[0];
  auto window = open(kAccessAdministrator);
  ASSERT_TRUE(window->LoadRavelles(kSendAllComputers, ""));
  JournalRowModel& all = window->model(kSendAllComputers);
  JournalRowModel& mine_list = window->model(kSendThisComputer);
  // This computer's list: its own job and its queued job (not the one taken).
  ASSERT_EQ(mine_list.size(), 2);
  std::set<std::string> names;
  for (int i = 0; i < mine_list.size(); ++i) names.insert(mine_list.cell(i, 6));
  EXPECT_EQ(names, (std::set<std::string>{"Alpha", "Queued"}));
  // All computers: the other computer's local row too.
  EXPECT_EQ(all.size(), 3);
  for (int i = 0; i < all.size(); ++i)
    EXPECT_EQ(all.cell(i, all.columns().queued), all.cell(i, 6) == "Queued" ? "1" : "0");
  EXPECT_EQ(queued > 0, true);
}

TEST_F(JournalLists, ComputerNameWithAQuoteStillFindsItsRows) {
  ::setenv("ZEP_COMPUTER_NAME", "O'Brien", 1);
  enter({.com_name = "O'Brien"});
  enter({.com_name = "PC1"});
  auto window = open();
  JournalRowModel& m = window->model(kSendThisComputer);
  ASSERT_EQ(m.size(), 1);
  EXPECT_EQ(m.cell(0, 5), "O'Brien");
}

TEST_F(JournalLists, BroadcastShowsSendingWhileOneMemberSends) {
  const std::vector<int32_t> ids = journal_once("", [&] {
    const int32_t first = enter({.cs_name = "A", .bc_id = zep::smarel::kNewGroup});
    const int32_t second = enter({.cs_name = "B", .bc_id = first});
    const int32_t third = enter({.cs_name = "C", .bc_id = first});
    for (int32_t id : {first, second, third}) {
      set(id, "Status", "1");
      set(id, "ErrCode", "0");
    }
    set(second, "Status", "2");
    return std::vector<int32_t>{first, second};
  });
  const int32_t first = ids[0];
  const int32_t second = ids[1];
  auto window = open();
  JournalRowModel& m = window->model(kSendThisComputer);
  ASSERT_EQ(m.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(m.cell(i, 0), label("Status2")) << m.cell(i, 6);
    EXPECT_EQ(m.cell(i, m.columns().broadcast), std::to_string(first));
  }
  set(second, "Status", "16");
  ASSERT_TRUE(window->LoadRavelles(kSendThisComputer, ""));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(m.cell(i, 0), label(m.cell(i, 6) == "B" ? "Status16" : "Status1")) << m.cell(i, 6);
}

TEST_F(JournalLists, DeviceBoxesSkipFreeSlots) {
  write_dev_ini("[Configuration]\nRegisteredDevices=3\n[Device01]\nType=0\nDisplayName=One\n"
                "[Device02]\nType=99\nDisplayName=Free\n[Device03]\nType=1\nDisplayName=Three\n");
  auto window = open();
  auto* codes = window->findChild<QComboBox*>("Combo2");
  auto* receive = window->findChild<QComboBox*>("Combo3");
  std::vector<std::string> texts;
  for (int i = 0; i < codes->count(); ++i) texts.push_back(codes->itemText(i).toStdString());
  EXPECT_EQ(texts, (std::vector<std::string>{"", "-1", "01", "03", "00"}));
  EXPECT_EQ(receive->count(), 4);
}

// A free slot leaves a gap in the device numbers that reaches past the
// boxes: the entry after the gap loads its own device's rows, the walk over
// all devices passes the slot, and the slot does not enable the options item.
TEST_F(JournalLists, FreeSlotGapReachesPastTheBoxes) {
  write_dev_ini("[Configuration]\nRegisteredDevices=3\nVersion=1.0\n"
                "[Device01]\nType=0\nDisplayName=One\nPort=COM1\n"
                "[Device02]\nType=99\nDisplayName=Free\nPort=COM2\n"
                "[Device03]\nType=1\nDisplayName=Three\nPort=NET3\n");
  enter({.cs_name = "On one", .device_id = "Device01"});
  enter({.cs_name = "On three", .device_id = "Device03"});
  auto window = open();
  JournalRowModel& m = window->model(kSendThisComputer);
  EXPECT_EQ(m.size(), 2);  // all devices, the free slot passed by
  const auto names = [&] {
    std::vector<std::string> shown;
    for (int i = 0; i < m.size(); ++i) shown.push_back(m.cell(i, 6) + "@" + m.cell(i, 8));
    return shown;
  };
  // The boxes answer once the window is up and active.
  window->show();
  window->activateWindow();
  for (int i = 0; i < 100 && !window->isActiveWindow(); ++i)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(window->isActiveWindow());
  // As a user's choice: the entry becomes current, then "activated".
  const auto choose = [&](const char* box, int index) {
    auto* combo = window->findChild<QComboBox*>(box);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
  };
  // Send box: "", "-1", "01", "03", "00"; the fourth entry is Device03.
  choose("Combo1", 3);
  EXPECT_EQ(names(), std::vector<std::string>{"On three@Three"});
  choose("Combo1", 2);
  EXPECT_EQ(names(), std::vector<std::string>{"On one@One"});
  // Receive box: "", "01", "03", "00"; its third entry is Device03 too.
  choose("Combo3", 2);
  EXPECT_EQ(window->findChild<QComboBox*>("Combo2")->currentText().toStdString(), "03");

  // The options item: only a device of this PC enables it, never a free slot.
  auto* tools = window->findChild<QMenu*>("menu3");
  ASSERT_NE(tools, nullptr);
  auto* options = window->findChild<QAction*>("menu33(0)");
  const std::pair<const char*, bool> menus[] = {
      {"[Device01]\nType=99\n[Device02]\nType=2\n[Device03]\nType=3\n", false},
      {"[Device01]\nType=99\n[Device02]\nType=99\n[Device03]\nType=1\n", true},
  };
  for (const auto& [devices, enabled] : menus) {
    write_dev_ini(std::string("[Configuration]\nRegisteredDevices=3\n") + devices);
    emit tools->aboutToShow();
    EXPECT_EQ(options->isEnabled(), enabled) << devices;
  }
}

TEST_F(JournalLists, StatusBarCountsTheRows) {
  enter({});
  set(1, "DelFlag", "1");  // the journal is there, with no live row
  auto window = open();
  auto* panel = window->findChild<QStatusBar*>("StatusBar1");
  ASSERT_NE(panel, nullptr);
  const auto text = [&] {
    return panel->findChild<QLabel*>()->text().toStdString();
  };
  EXPECT_EQ(text(), label("Message13"));
  for (int i = 0; i < 3; ++i) enter({});
  ASSERT_TRUE(window->LoadRavelles(kSendThisComputer, ""));
  EXPECT_EQ(text(), label("Message16") + "3");
  EXPECT_EQ(text(), "Entries:\u00a03");
  EXPECT_TRUE(dialogs_.seen.empty());
}

// A recipient or fax number wider than the label file's column widens it,
// also one that a refresh brings; the label file's widths stand where they
// are enough.
TEST_F(JournalLists, TheColumnsWidenToTheirTexts) {
  enter({.cs_name = "Harbour Office North, Accounts", .cs_number = "03-1234-5678-9012-3456"});
  auto window = open();
  const int kind = window->GetListKind();
  auto* view = window->findChild<QTreeView*>(QString("ListView1(%1)").arg(kind));
  ASSERT_NE(view, nullptr);
  const int pages_width = view->columnWidth(3);
  const auto texts_fit = [view] {
    for (int r = 0; r < view->model()->rowCount(); ++r)
      for (int c = 0; c < view->model()->columnCount(); ++c) {
        if (view->isColumnHidden(c)) continue;
        const QString text = view->model()->index(r, c).data().toString();
        EXPECT_GE(view->columnWidth(c), zep::form::cell_width_needed(*view, text)) << c << " " << text.toStdString();
      }
  };
  texts_fit();
  enter({.cs_name = "Northern Harbour Office, Accounts and Payments"});
  ASSERT_TRUE(window->LoadRavelles(kind, ""));
  texts_fit();
  EXPECT_EQ(view->columnWidth(3), pages_width);
}

// The window is never smaller than its controls need: a stored size below
// that opens at the larger of the label file's minimum and the controls'
// minimum, with every control inside the window and every text of the bar
// whole; a larger stored size or label minimum is kept.
TEST_F(JournalLists, AStoredSizeBelowTheControlsOpensAtTheirMinimum) {
  enter({});
  const struct {
    const char* what;
    int width;  // stored, twips
    int height;
    int label_width;  // the label file's minimum, pixels
    int label_height;
    bool kept;
  } cases[] = {
      {"far too small", 1000, 800, 400, 300, false},
      {"above the label minimum, where the controls fit", 6600, 5100, 400, 300, true},
      {"too narrow", 3000, 9000, 400, 300, false},
      {"larger", 10500, 8250, 400, 300, true},
      {"a label minimum above the controls'", 3000, 3000, 1000, 700, false},
      {"a label minimum below the controls'", 1000, 800, 100, 80, false},
  };
  const std::filesystem::path labels = root_ / "bin" / "Language_Log.ini";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = "Software\\Zep\\Fax\\Ravelle";
    zep::registry::set_dword(zep::registry::Root::CurrentUser, key, "MainWidth", static_cast<uint32_t>(c.width));
    zep::registry::set_dword(zep::registry::Root::CurrentUser, key, "MainHeight", static_cast<uint32_t>(c.height));
    zep::profile::write_string(labels, "RavelleLabelName", "MainWindowMinWidth", std::to_string(c.label_width));
    zep::profile::write_string(labels, "RavelleLabelName", "MainWindowMinHeght", std::to_string(c.label_height));
    auto window = open();
    window->show();
    QApplication::processEvents();
    const double dpi = window->logicalDpiX();
    // The stored rectangle is the frame's, title bar and borders included.
    const QSize stored = QSize(zep::form::twips_to_pixels(c.width, dpi), zep::form::twips_to_pixels(c.height, dpi)) -
                         (window->frameGeometry().size() - window->size());
    const QSize minimum = window->minimumSize();
    EXPECT_GE(minimum.width(), c.label_width);
    EXPECT_GE(minimum.height(), c.label_height);
    EXPECT_EQ(window->size(), stored.expandedTo(minimum));
    EXPECT_EQ(window->size() == stored, c.kept);
    if (c.label_width > 400) {
      EXPECT_EQ(minimum, QSize(c.label_width, c.label_height));
    }
    if (c.label_width < 400) {
      EXPECT_GT(minimum.width(), c.label_width);
      EXPECT_GT(minimum.height(), c.label_height);
    }
    // (The icon pane's cells below its bottom scroll into view with its
    // down button.)
    for (const zep::form::ScreenFinding& finding : zep::form::inspect_window(*window, "journal"))
      if (finding.kind == "outside" && !finding.control.contains("Picture1/Frame6("))
        ADD_FAILURE() << zep::form::report_line(finding).toStdString();
    // The list's caption, the bar's device boxes and Close show their whole
    // texts.
    for (const zep::form::ScreenFinding& finding : zep::form::inspect_window(*window, "journal"))
      if (finding.control.contains("Frame2") || finding.control.contains("Text1"))
        ADD_FAILURE() << zep::form::report_line(finding).toStdString();
    window->close();
  }
}

// A journal database that cannot be read is told once, in a box, and stays
// on the status bar of the empty list while the trace keeps every failed
// read; after a read in between, a new failure is told again.
TEST_F(JournalLists, AnUnreadableJournalIsToldOnce) {
  const std::string journal = fax_data() + "/SndRavelle.mdb";
  auto window = open();
  auto* panel = window->findChild<QStatusBar*>("StatusBar1")->findChild<QLabel*>();
  const std::vector<std::string> missing{label("Message20")};
  EXPECT_EQ(dialogs_.seen, missing);
  EXPECT_EQ(dialogs_.captions, std::vector<std::string>{label("Message5")});
  EXPECT_EQ(panel->text().toStdString(), label("Message20"));
  ASSERT_TRUE(window->LoadRavelles(kSendThisComputer, ""));
  window->RefreshTick();
  EXPECT_EQ(dialogs_.seen, missing) << "told again";
  EXPECT_EQ(panel->text().toStdString(), label("Message20"));

  enter({});
  ASSERT_TRUE(window->LoadRavelles(kSendThisComputer, ""));
  EXPECT_EQ(panel->text().toStdString(), label("Message16") + "1");
  std::filesystem::remove(journal);
  ASSERT_TRUE(window->LoadRavelles(kSendThisComputer, ""));
  EXPECT_EQ(dialogs_.seen, (std::vector<std::string>{label("Message20"), label("Message20")}));

  // A file that does not open within the tries: a text of its own.
  root_.write("faxdata/SndRavelle.mdb", "not a database");
  ASSERT_TRUE(window->LoadRavelles(kSendThisComputer, ""));
  ASSERT_EQ(dialogs_.seen.size(), 3u);
  EXPECT_EQ(dialogs_.seen.back(), label("MessageJournalUnreadable"));
  EXPECT_EQ(panel->text().toStdString(), label("MessageJournalUnreadable"));
  EXPECT_FALSE(label("MessageJournalUnreadable").empty());
}

TEST_F(JournalLists, ServerVersionMismatchEndsTheWalk) {
  // Two server devices; the first server's dev.ini has another version, so
  // the walk ends there and the second server is not read either.
  const std::string net = (root_ / "net").string();
  ::setenv("ZEP_NETWORK_ROOT", net.c_str(), 1);
  write_dev_ini("[Configuration]\nRegisteredDevices=2\nVersion=1.0\n"
                "[Device01]\nType=2\nDisplayName=Far\nPort=COM1\n"
                "RemoteSharedDirectory=\\\\127.0.0.1\\sharea\n"
                "[Device02]\nType=2\nDisplayName=Farther\nPort=COM2\n"
                "RemoteSharedDirectory=\\\\localhost\\shareb\n");
  root_.write("net/127.0.0.1/sharea$/dev.ini",
              "[Configuration]\nVersion=2.0\nRegisteredDevices=1\n[Device01]\nType=0\nPort=COM1\n");
  root_.write("net/127.0.0.1/shareb$/dev.ini",
              "[Configuration]\nVersion=1.0\nRegisteredDevices=1\n[Device01]\nType=0\nPort=COM2\n");
  ASSERT_GT(enter({.device_id = "Device01"}, false, net + "/127.0.0.1/shareb$/"), 0);
  auto window = open();
  EXPECT_EQ(window->model(kSendThisComputer).size(), 0);
  // With equal versions the second server's row comes under the local
  // section's name and port.
  root_.write("net/127.0.0.1/sharea$/dev.ini",
              "[Configuration]\nVersion=1.0\nRegisteredDevices=0\n");
  ASSERT_TRUE(window->LoadRavelles(kSendThisComputer, ""));
  JournalRowModel& m = window->model(kSendThisComputer);
  ASSERT_EQ(m.size(), 1);
  EXPECT_EQ(m.cell(0, 8), "Farther");
  EXPECT_EQ(m.cell(0, 9), "COM2");
  EXPECT_EQ(m.cell(0, m.columns().section), "Device02");
}

// The walk over all devices resolves each server host once: two devices of
// one host share the folder of the first, each still read with its own
// server-side device id. Lookups are counted by a Trebon.so stand-in.
TEST_F(JournalLists, OneAddressLookupPerHost) {
  std::filesystem::remove(root_ / "bin" / "Trebon.so");
  std::filesystem::copy_file(std::filesystem::path(ZEP_TEST_LIB_DIR) / "trebon_lookup_recorder.so",
                             root_ / "bin" / "Trebon.so");
  zep::form::trebon_library().reset();
  const std::string lookups = (root_ / "lookups.txt").string();
  ::setenv("ZEP_TEST_LOOKUP_LOG", lookups.c_str(), 1);
  const std::string net = (root_ / "net").string();
  ::setenv("ZEP_NETWORK_ROOT", net.c_str(), 1);
  write_dev_ini("[Configuration]\nRegisteredDevices=3\nVersion=1.0\n"
                "[Device01]\nType=2\nDisplayName=Far port\nPort=COM1\n"
                "RemoteSharedDirectory=\\\\farpc\\share\n"
                "[Device02]\nType=3\nDisplayName=Far net\nPort=NET1\n"
                "RemoteSharedDirectory=\\\\farpc\\share\n"
                "[Device03]\nType=2\nDisplayName=Other\nPort=COM9\n"
                "RemoteSharedDirectory=\\\\otherpc\\other\n");
  root_.write("net/127.0.0.1/share$/dev.ini",
              "[Configuration]\nVersion=1.0\nRegisteredDevices=2\n"
              "[Device01]\nType=1\nPort=NET1\n[Device02]\nType=0\nPort=COM1\n");
  root_.write("net/127.0.0.1/other$/dev.ini", "[Configuration]\nVersion=1.0\nRegisteredDevices=0\n");
  const std::string server = net + "/127.0.0.1/share$/";
  ASSERT_GT(enter({.cs_name = "By port", .device_id = "Device02"}, false, server), 0);
  ASSERT_GT(enter({.cs_name = "By net", .device_id = "Device01"}, false, server), 0);
  auto window = open();
  std::ifstream in(lookups);
  std::vector<std::string> hosts;
  for (std::string line; std::getline(in, line);) hosts.push_back(line);
  EXPECT_EQ(hosts, (std::vector<std::string>{"farpc", "otherpc"}));
  JournalRowModel& m = window->model(kSendThisComputer);
  std::multiset<std::string> rows;
  for (int i = 0; i < m.size(); ++i) rows.insert(m.cell(i, 6) + "@" + m.cell(i, 8));
  EXPECT_EQ(rows, (std::multiset<std::string>{"By port@Far port", "By net@Far net"}));
  ::unsetenv("ZEP_TEST_LOOKUP_LOG");
  ::unsetenv("ZEP_NETWORK_ROOT");
}

TEST(ExchangeSorts, EqualKeysAreReversed) {
  struct Case {
    std::vector<std::pair<int32_t, int32_t>> in;
    int mode;
    std::vector<int32_t> refs;
  };
  const Case cases[] = {
      {{{3, 1}, {1, 2}, {2, 3}}, kSortAscending, {2, 3, 1}},
      {{{3, 1}, {1, 2}, {2, 3}}, kSortDescending, {1, 3, 2}},
      {{{5, 1}, {5, 2}}, kSortAscending, {2, 1}},
      {{{5, 1}, {5, 2}}, kSortDescending, {2, 1}},
      {{{3, 1}, {1, 2}}, 2, {1, 2}},
      {{{7, 1}}, kSortAscending, {1}},
  };
  for (const Case& c : cases) {
    auto table = c.in;
    SortByLongKey(table, c.mode);
    std::vector<int32_t> refs;
    for (const auto& [key, ref] : table) refs.push_back(ref);
    EXPECT_EQ(refs, c.refs) << "mode " << c.mode;
  }
}

TEST_F(JournalLists, SortsKeepEachRowWithItsTwin) {
  // Pages sent: 2, 0, 5, 0 (equal keys), names A..D.
  const struct {
    const char* name;
    const char* sent;
  } jobs[] = {{"B", "2"}, {"D", "0"}, {"A", "5"}, {"C", "0"}};
  journal_once("", [&] {
    for (const auto& j : jobs) {
      const int32_t id = enter({.cs_name = j.name, .cs_pages = j.sent});
      set(id, "Status", "16");
      set(id, "ErrCode", "0");
    }
    return std::vector<int32_t>{};
  });
  auto window = open();
  JournalRowModel& m = window->model(kSendThisComputer);
  ASSERT_EQ(m.size(), 4);
  std::map<std::string, std::string> id_of;
  for (int i = 0; i < 4; ++i) id_of[m.cell(i, 6)] = m.cell(i, m.columns().record_id);
  const auto names = [&] {
    std::string s;
    for (int i = 0; i < m.size(); ++i) {
      s += m.cell(i, 6);
      EXPECT_EQ(m.cell(i, m.columns().record_id), id_of[m.cell(i, 6)]) << "twin moved apart";
    }
    return s;
  };
  const std::string before_page = names();
  // First click on a text column: ascending, with the ascending mark.
  EXPECT_EQ(window->SortListByColumn(7), m.plain_caption(7) + " " + label("SortASC"));
  EXPECT_EQ(names(), "ABCD");
  EXPECT_EQ(m.header_text(3), m.plain_caption(3));  // the old mark is gone
  EXPECT_EQ(window->SortListByColumn(7), m.plain_caption(7) + " " + label("SortDESC"));
  EXPECT_EQ(names(), "DCBA");
  // First click on pages sent: descending; the two zeros swap places.
  window->SortListByColumn(5);
  EXPECT_EQ(names(), "ABCD");
  window->SortListByColumn(5);
  EXPECT_EQ(names(), "DCBA");  // C and D (equal keys) reversed again
  // Back to the text column: it sorts in the direction it had.
  window->SortListByColumn(7);
  EXPECT_EQ(names(), "DCBA");
  // A reload keeps order, direction and mark.
  const std::string header = m.header_text(7);
  ASSERT_TRUE(window->LoadRavelles(kSendThisComputer, ""));
  EXPECT_EQ(names(), "DCBA");
  EXPECT_EQ(m.header_text(7), header);
  (void)before_page;
}

TEST_F(JournalLists, PageSortCountsTheErrorMarkAsNone) {
  journal_once("", [&] {
    for (const char* sent : {"", "1", "4"}) {
      const int32_t id = enter({.cs_name = sent, .cs_pages = sent});
      set(id, "Status", "16");
      set(id, "ErrCode", "0");
    }
    return std::vector<int32_t>{};
  });
  auto window = open();
  JournalRowModel& m = window->model(kSendThisComputer);
  window->SortListByColumn(5);  // descending
  ASSERT_EQ(m.size(), 3);
  EXPECT_EQ(m.cell(0, 4), "4");
  EXPECT_EQ(m.cell(1, 4), "1");
  EXPECT_EQ(m.cell(2, 4), label("ErrSendPage"));
}

TEST_F(JournalLists, MenuStateFollowsListAndSelection) {
  journal_once("", [&] {
    for (int i = 0; i < 3; ++i) set(enter({}), "Status", "16");
    return std::vector<int32_t>{};
  });
  auto window = open();
  QTreeView* list = window->list(kSendThisComputer);
  const auto state = [&] {
    std::string s;
    for (const char* item : {"menu11(3)", "menu11(5)", "menu11(8)", "menu11(9)", "menu11(10)",
                             "menu11(11)"})
      s += window->menu_item(item)->isEnabled() ? '1' : '0';
    return s;
  };
  const auto select = [&](std::vector<int> rows) {
    list->clearSelection();
    for (int r : rows)
      list->selectionModel()->select(window->model(kSendThisComputer).index(r, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window->UpdateMenuState();
  };
  select({});
  EXPECT_EQ(state(), "000001");
  select({1});
  EXPECT_EQ(state(), "111111");
  select({0, 2});
  EXPECT_EQ(state(), "011111");
  // The popup items follow their File menu twins.
  EXPECT_EQ(window->menu_item("menu55(0)")->isEnabled(), false);
  EXPECT_EQ(window->menu_item("menu55(5)")->isEnabled(), true);
}

TEST_F(JournalLists, RefreshKeepsTheSelectionAndItsCommands) {
  const std::vector<int32_t> ids = journal_once("", [&] {
    const int32_t a = enter({.cs_name = "A"});
    const int32_t b = enter({.cs_name = "B"});
    const int32_t c = enter({.cs_name = "C"});
    for (int32_t id : {a, b, c}) set(id, "Status", "16");
    return std::vector<int32_t>{a, b, c};
  });
  const int32_t c = ids[2];
  auto window = open();
  JournalRowModel& m = window->model(kSendThisComputer);
  QTreeView* list = window->list(kSendThisComputer);
  for (int i = 0; i < m.size(); ++i)
    if (m.cell(i, 6) == "A" || m.cell(i, 6) == "C")
      list->selectionModel()->select(m.index(i, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Rows added above, one selected row deleted elsewhere.
  set(enter({.cs_name = "New"}), "Status", "16");
  set(c, "DelFlag", "1");
  window->RefreshTick();
  std::vector<std::string> selected;
  for (const QModelIndex& index : list->selectionModel()->selectedRows())
    selected.push_back(m.cell(index.row(), 6));
  EXPECT_EQ(selected, std::vector<std::string>{"A"});
  // The restored selection enables Save, Delete, Retry and Cancel.
  for (const char* item : {"menu11(5)", "menu11(8)", "menu11(9)", "menu11(10)"})
    EXPECT_TRUE(window->menu_item(item)->isEnabled()) << item;
}

TEST_F(JournalLists, WindowKeysChooseTheList) {
  struct Case {
    const char* what;
    const char* installation;  // Norbel.cfg [Configuration] lines added
    int access_mode;
    bool all_checked;
    uint32_t key;
    int kind_after;
  };
  const Case cases[] = {
      {"F9 shows the receive list", "", kAccessClient, false, 0x78, kReceiveList},
      {"F9 without receiving does nothing",
       "QUORREL Installation Type=2\n", kAccessClient, false, 0x78,
       kSendThisComputer},
      {"F17 for a user", "", kAccessServerUser, true, 0x80, kSendThisComputer},
      {"F17 for the administrator with all computers", "", kAccessAdministrator, true, 0x80,
       kSendAllComputers},
      {"F10 reloads the shown list", "", kAccessClient, false, 0x79, kSendThisComputer},
  };
  for (const Case& c : cases) {
    root_.write("settings/Norbel.cfg", "[Configuration]\nFax Data Path=" + fax_data() + "\n" +
                                           c.installation + "[Ravelle]\nLog Update Timer=0\n");
    // Only server devices: receiving depends on them.
    if (*c.installation)
      write_dev_ini("[Configuration]\nRegisteredDevices=1\n[Device01]\nType=3\n");
    else
      write_dev_ini("[Configuration]\nRegisteredDevices=1\n[Device01]\nType=0\n");
    auto window = open(c.access_mode);
    window->menu_item("menu22(4)")->setChecked(c.all_checked);
    window->HandleWindowKey(c.key);
    EXPECT_EQ(window->GetListKind(), c.kind_after) << c.what;
    EXPECT_EQ(window->menu_item("menu11(1)")->isEnabled(), *c.installation == '\0') << c.what;
  }
}

// The icon captions are clicked as the icons are: the receive caption
// shows the receive list, and does nothing where receiving is switched off
// (its icon shows no button either); after a click on an icon's button the
// icon shows its flat picture again.
TEST_F(JournalLists, ACaptionClickRunsItsIcon) {
  for (const bool receiving : {true, false}) {
    SCOPED_TRACE(receiving);
    root_.write("settings/Norbel.cfg", "[Configuration]\nFax Data Path=" + fax_data() + "\n" +
                                           (receiving ? "" : "QUORREL Installation Type=2\n") +
                                           "[Ravelle]\nLog Update Timer=0\n");
    write_dev_ini(std::string("[Configuration]\nRegisteredDevices=1\n[Device01]\nType=") +
                  (receiving ? "0" : "3") + "\n");
    auto window = open(kAccessClient);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* caption = window->findChild<QPlainTextEdit*>("Text2(1)");
    ASSERT_NE(caption, nullptr);
    QTest::mouseClick(caption->viewport(), Qt::LeftButton, {}, caption->viewport()->rect().center());
    EXPECT_EQ(window->GetListKind(), receiving ? kReceiveList : kSendThisComputer);
    auto* image = window->findChild<QWidget*>("Image1(0)");
    auto* button = window->findChild<QPushButton*>("Command1(0)");
    // Two moves: a move to where the last one ended brings no event.
    QTest::mouseMove(image, QPoint(1, 1));
    QTest::mouseMove(image, image->rect().center());
    ASSERT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(window->GetListKind(), kSendThisComputer);
    EXPECT_FALSE(button->isVisible());
  }
}

TEST_F(JournalLists, RefreshPeriodIsKeptWithinTheTimersRange) {
  const struct {
    const char* setting;
    int interval;
    bool active;
  } cases[] = {{"3", 3000, true}, {"100", 65000, true}, {"-5", 0, false}, {"0", 0, false}};
  for (const auto& c : cases) {
    root_.write("settings/Norbel.cfg", "[Configuration]\nFax Data Path=" + fax_data() +
                                           "\n[Ravelle]\nLog Update Timer=" + c.setting + "\n");
    auto window = open();
    EXPECT_EQ(window->refresh_timer()->interval(), c.interval) << c.setting;
    EXPECT_EQ(window->refresh_timer()->isActive(), c.active) << c.setting;
  }
}

TEST_F(JournalLists, RefreshReloadsAnEmptyList) {
  auto window = open();
  ASSERT_EQ(window->model(kSendThisComputer).size(), 0);
  enter({});
  window->RefreshTick();
  EXPECT_EQ(window->model(kSendThisComputer).size(), 1);
}

TEST(JournalSetAside, OnlyALocalJournalIsSetAside) {
  zep::testing::TempRoot root;
  const auto local = root.write("faxdata/SndRavelle.mdb", "x");
  const auto server = root.write("net/host/share$/SndRavelle.mdb", "y");
  EXPECT_FALSE(set_aside_broken_journal(server.string(), (root / "faxdata").string()));
  EXPECT_TRUE(std::filesystem::exists(server));
  EXPECT_TRUE(set_aside_broken_journal(local.string(), (root / "faxdata").string()));
  EXPECT_FALSE(std::filesystem::exists(local));
  int aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root / "faxdata"))
    aside += entry.path().filename().string().ends_with(".broken");
  EXPECT_EQ(aside, 1);  // kept under another name, not deleted
}

// Every label key the journal's code names stands in the shipped label file.
TEST(ShippedLabels, EveryKeyTheCodeReadsIsThere) {
  const std::filesystem::path ini = std::filesystem::path(ZEP_SOURCE_DIR) / "dist/bin/Language_Log.ini";
  std::set<std::string> shipped;
  for (const auto& name : zep::profile::key_names(ini, "RavelleLabelName")) shipped.insert(name);
  // The shapes of the label keys: a quoted text of one of these shapes in
  // the journal's sources is a key it reads.
  const std::regex key_shape(
      "\"((Message\\w*|Log\\d+|ColumnHeaders\\d+|ColumnSize\\d+|Status\\d+|ErrCode-?\\d+|"
      "Option\\d+|Retry\\w+|Menu\\w+|Command(OK|Cancel|Close|Recv|Viewer|Help)|Text(Jusin|Sosin\\w*)|"
      "Sort(ASC|DESC)|ChangePass\\w+|PassWord(Form)?|MainWindow\\w+|Form(Width|Height)?|"
      "NoTarget\\w+|AllDevice|AutoDevice|Label02|Admin|User|Err\\w+Page))\"");
  std::set<std::string> read;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::filesystem::path(ZEP_SOURCE_DIR) / "journal/src")) {
    if (!entry.is_regular_file()) continue;  // the conversion's sources are read too
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    for (auto it = std::sregex_iterator(source.begin(), source.end(), key_shape);
         it != std::sregex_iterator(); ++it)
      read.insert((*it)[1]);
  }
  // Keys the code builds from record values, and the store's own.
  for (const char* built : {"Status1", "Status2", "Status3", "Status11", "Status16", "ErrCode0",
                            "ErrCode-12", "ErrCode1040", "ErrSendPage", "ErrRecvPage"})
    read.insert(built);
  // Control names that share a key's shape.
  read.erase("Option2");
  std::vector<std::string> missing;
  for (const std::string& key : read)
    if (!shipped.contains(key)) missing.push_back(key);
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

}  // namespace

// Tests of the journal window's commands on real journals: retry with each
// answer of the start-page dialog, retry and cancel acting on the jobs that
// were selected even when a reload reorders the list behind the dialog,
// cancel of the first selected row only, delete with the store's
// confirmation and its refusal, the scheduler started with "-n" in its own
// folder, and viewing through the viewer and the opener (a queued job's image
// from the local journal folder, only a bare image name).
#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeView>

#include <fstream>
#include <functional>

#include "journal_fixture.h"
#include "zep/db.h"
#include "zep/form/labels.h"
#include "zep/journal/frm_main.h"
#include "zep/journal/frm_retry_page.h"
#include "zep/journal/journal_loader.h"

namespace {

using namespace zep::journal;
using zep::journal::testing::JournalWorld;
using zep::journal::testing::SendJob;
using Answer = zep::form::MessageAnswer;

const auto* const g_app =
    ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("journal_test"));

std::string label(const char* key) { return zep::form::GetLabelText(key); }

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Answers the next start-page dialog: runs `meanwhile` while it is open,
// then chooses (kRetryFromFirstPage, kRetryFromSentPages) or cancels (-1).
void answer_retry_dialog(int choice, std::function<void()> meanwhile = {}) {
  QTimer::singleShot(0, [choice, meanwhile] {
    auto* dialog = qobject_cast<FrmRetryPage*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    if (meanwhile) meanwhile();
    if (choice == kRetryNoChoice) {
      dialog->findChild<QPushButton*>("Command1(1)")->click();
      return;
    }
    dialog->findChild<QRadioButton*>(choice == kRetryFromFirstPage ? "Option1(0)" : "Option1(1)")
        ->setChecked(true);
    dialog->findChild<QPushButton*>("Command1(0)")->click();
  });
}

class JournalCommands : public JournalWorld {
 protected:
  std::unique_ptr<FrmMain> open() {
    auto window = std::make_unique<FrmMain>(session_);
    EXPECT_TRUE(window->load());
    return window;
  }
  // A finished send job of `pages` pages with `sent` pages sent, entered at
  // `time` ("yy/MM/dd hh:mm:ss").
  int32_t finished(const char* name, const char* time, const char* sent = "1") {
    const int32_t id = enter({.cs_name = name, .pages = "3", .cs_pages = sent});
    set(id, "Status", "16");
    set(id, "ErrCode", "-12");
    set(id, "EntryTime", std::string("'") + time + "'");
    return id;
  }
  void select_named(FrmMain& window, int kind, std::vector<std::string> names) {
    JournalRowModel& m = window.model(kind);
    QTreeView* list = window.list(kind);
    list->clearSelection();
    for (int i = 0; i < m.size(); ++i)
      if (std::find(names.begin(), names.end(), m.cell(i, 6)) != names.end()) {
        list->selectionModel()->select(m.index(i, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        list->selectionModel()->setCurrentIndex(m.index(i, 0), QItemSelectionModel::NoUpdate);
      }
  }
  // Status, ErrCode and CSPages of a row of T_OutLog (or T_TmpLog).
  std::tuple<int64_t, int64_t, int64_t> row(int32_t id, const char* table = "T_OutLog") {
    auto db = zep::db::Database::open(root_ / "faxdata" / "SndRavelle.mdb",
                                      {.access = zep::db::Access::ReadOnly});
    auto rs = db.open_recordset(std::string("SELECT Status, ErrCode, CSPages, DelFlag FROM ") +
                                    table + " WHERE RecId = ?",
                                {id});
    return {rs.get_int(0), rs.get_int(1), rs.get_int(2, -1) + 1000 * rs.get_int(3)};
  }
  JournalSession session_;
};

TEST_F(JournalCommands, RetryFollowsTheStartPageAnswer) {
  struct Case {
    const char* what;
    int choice;
    int64_t status;
    int64_t sent;  // CSPages afterwards
  };
  const Case cases[] = {
      {"after the sent pages", kRetryFromSentPages, kStatusWaiting, 1},
      {"from the first page", kRetryFromFirstPage, kStatusWaiting, 0},
      {"dialog cancelled", kRetryNoChoice, kStatusDone, 1},
  };
  for (const Case& c : cases) {
    // Each case starts from the same one finished job.
    const int32_t id = journal_once("", [&] {
      return std::vector<int32_t>{finished("A", "24/01/01 10:00:00")};
    })[0];
    auto window = open();
    select_named(*window, kSendThisComputer, {"A"});
    answer_retry_dialog(c.choice);
    window->RetrySend();
    const auto [status, err, sent] = row(id);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(sent, c.sent) << c.what;
    EXPECT_TRUE(window->refresh_timer()->interval() == 0 || window->refresh_timer()->isActive())
        << c.what;
  }
}

TEST_F(JournalCommands, RetryWithoutAQuestion) {
  // All pages sent, or the count missing: start page 0 without the dialog.
  const std::vector<int32_t> ids = journal_once("", [&] {
    const int32_t waiting = enter({.cs_name = "C"});
    set(waiting, "Status", "1");
    return std::vector<int32_t>{finished("A", "24/01/01 10:00:00", "3"),
                                finished("B", "24/01/01 10:00:01", "")};
  });
  const int32_t all_sent = ids[0];
  const int32_t unknown = ids[1];
  auto window = open();
  select_named(*window, kSendThisComputer, {"A", "B", "C"});
  window->RetrySend();  // a dialog here would block the test
  EXPECT_EQ(std::get<0>(row(all_sent)), kStatusWaiting);
  EXPECT_EQ(std::get<2>(row(all_sent)), 0);
  EXPECT_EQ(std::get<0>(row(unknown)), kStatusWaiting);
  // The unfinished row is refused with its message.
  EXPECT_EQ(dialogs_.seen, std::vector<std::string>{label("Message21")});
}

TEST_F(JournalCommands, RetryActsOnTheJobChosenBeforeTheDialog) {
  const std::vector<int32_t> ids = journal_once("", [&] {
    return std::vector<int32_t>{finished("A", "24/01/02 10:00:00"),
                                finished("B", "24/01/01 10:00:00")};
  });
  const int32_t a = ids[0];
  const int32_t b = ids[1];
  auto window = open();
  ASSERT_EQ(window->model(kSendThisComputer).cell(0, 6), "A");
  select_named(*window, kSendThisComputer, {"A"});
  // While the dialog is open, B becomes the newest and a reload puts it on
  // the row where A stood.
  answer_retry_dialog(kRetryFromFirstPage, [&] {
    set(b, "EntryTime", "'25/01/01 10:00:00'");
    window->HandleWindowKey(0x79);  // F10, as a second start posts it
  });
  window->RetrySend();
  EXPECT_EQ(std::get<0>(row(a)), kStatusWaiting);
  EXPECT_EQ(std::get<0>(row(b)), kStatusDone);
}

TEST_F(JournalCommands, QueuedJobOfAServerDeviceIsRetriedLocally) {
  ::setenv("ZEP_NETWORK_ROOT", (root_ / "net").c_str(), 1);
  write_dev_ini("[Configuration]\nRegisteredDevices=1\nVersion=1.0\n"
                "[Device01]\nType=2\nDisplayName=Far\nPort=COM1\n"
                "RemoteSharedDirectory=\\\\127.0.0.1\\share\n");
  root_.write("net/127.0.0.1/share$/dev.ini", "[Configuration]\nVersion=1.0\n");
  // The server's journal is there, with no job of this device.
  enter({.device_id = "Device09"}, false, (root_ / "net/127.0.0.1/share$/").string());
  const int32_t queued = enter({.cs_name = "Q", .cs_pages = "3"}, true);
  const std::string condition = "RecId = " + std::to_string(queued);
  ASSERT_EQ(zep::form::call_store<decltype(&ZepTempUpdateFieldsValue)>(
                "ZepTempUpdateFieldsValue", store_folder().c_str(), "Status", "16",
                condition.c_str()),
            1);
  auto window = open();
  select_named(*window, kSendThisComputer, {"Q"});
  window->RetrySend();
  EXPECT_TRUE(dialogs_.seen.empty()) << dialogs_.seen.front();
  EXPECT_EQ(std::get<0>(row(queued, "T_TmpLog")), kStatusWaiting);
  ::unsetenv("ZEP_NETWORK_ROOT");
}

TEST_F(JournalCommands, CancelTakesTheFirstSelectedRowOnly) {
  const std::vector<int32_t> ids = journal_once("", [&] {
    std::vector<int32_t> entered;
    for (const char* name : {"A", "B", "C"}) {
      entered.push_back(enter({.cs_name = name}));
      set(entered.back(), "Status", "1");
    }
    return entered;
  });
  auto window = open();
  window->SortListByColumn(7);  // A, B, C
  select_named(*window, kSendThisComputer, {"A", "B", "C"});
  window->CancelSend();
  EXPECT_EQ(row(ids[0]), std::make_tuple(int64_t{kStatusDone}, int64_t{1040}, int64_t{-1}));
  EXPECT_EQ(std::get<0>(row(ids[1])), kStatusWaiting);
  EXPECT_EQ(std::get<0>(row(ids[2])), kStatusWaiting);
}

TEST_F(JournalCommands, DeleteAsksAndObeysTheStore) {
  const std::vector<int32_t> ids = journal_once("", [&] {
    const int32_t done = finished("Done", "24/01/01 10:00:00");
    const int32_t waiting = enter({.cs_name = "Waiting"});
    set(waiting, "Status", "1");
    return std::vector<int32_t>{done, waiting};
  });
  const int32_t done = ids[0];
  const int32_t waiting = ids[1];
  auto window = open();
  select_named(*window, kSendThisComputer, {"Done", "Waiting"});
  // Message1: OK; the store asks about the waiting job: Cancel keeps it.
  dialogs_.answers = {Answer::Ok, Answer::Cancel};
  window->DeleteLogEntries();
  EXPECT_EQ(std::get<2>(row(done)) / 1000, 1);     // freed
  EXPECT_EQ(std::get<2>(row(waiting)) / 1000, 0);  // kept
  EXPECT_EQ(dialogs_.seen, (std::vector<std::string>{label("Message1"), label("Message2"),
                                                      label("Message4")}));
  ASSERT_EQ(window->model(kSendThisComputer).size(), 1);
  // Message1 answered Cancel: nothing is asked of the store.
  dialogs_.seen.clear();
  dialogs_.answers = {Answer::Cancel};
  select_named(*window, kSendThisComputer, {"Waiting"});
  window->DeleteLogEntries();
  EXPECT_EQ(dialogs_.seen, std::vector<std::string>{label("Message1")});
}

TEST_F(JournalCommands, DeleteOfABroadcastMemberBeingSentIsRefused) {
  const int32_t first = enter({.cs_name = "A", .bc_id = zep::smarel::kNewGroup});
  const int32_t second = enter({.cs_name = "B", .bc_id = first});
  set(first, "Status", "16");
  set(second, "Status", "2");
  auto window = open();
  select_named(*window, kSendThisComputer, {"A"});
  dialogs_.answers = {Answer::Ok};
  window->DeleteLogEntries();
  EXPECT_EQ(std::get<2>(row(first)) / 1000, 0);
  EXPECT_EQ(dialogs_.seen.back(), label("Message27"));
}

TEST_F(JournalCommands, SchedulerStartsWithItsOwnFolderAndDashN) {
  const std::filesystem::path record = root_ / "scheduler.txt";
  root_.write("bin/Hestor", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + "'\npwd >> '" +
                                record.string() + "'\n");
  std::filesystem::permissions(root_ / "bin" / "Hestor", std::filesystem::perms::owner_all);
  const int32_t id = enter({.cs_name = "A"});
  set(id, "Status", "1");
  const auto before = std::filesystem::current_path();
  auto window = open();
  select_named(*window, kSendThisComputer, {"A"});
  window->CancelSend();
  for (int i = 0; i < 100 && read_file(record).find('\n', 3) == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(read_file(record), "-n\n" + (root_ / "bin").string() + "\n");
  EXPECT_EQ(std::filesystem::current_path(), before);
  // "Hestor Of Starting" not 0: not started.
  std::filesystem::remove(record);
  root_.write("bin/BravCtrl.cfg", "[initialization]\nfax_subkey=Software\\Zep\\Fax\n"
                                  "[Configuration]\nHestor Of Starting=1\n");
  set(id, "Status", "1");
  ASSERT_TRUE(window->LoadRavelles(kSendThisComputer, ""));
  select_named(*window, kSendThisComputer, {"A"});
  window->CancelSend();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(JournalCommands, ViewOpensTheImageWhereItLies) {
  const std::filesystem::path record = root_ / "opened.txt";
  const std::filesystem::path opener = root_.write(
      "bin/opener", "#!/bin/sh\necho \"$1\" >> '" + record.string() + "'\n");
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  ::setenv("ZEP_DOCUMENT_OPENER", opener.c_str(), 1);
  // A server-attached device: its queued job's image is still local.
  ::setenv("ZEP_NETWORK_ROOT", (root_ / "net").c_str(), 1);
  write_dev_ini("[Configuration]\nRegisteredDevices=1\nVersion=1.0\n"
                "[Device01]\nType=2\nDisplayName=Far\nPort=COM1\n"
                "RemoteSharedDirectory=\\\\127.0.0.1\\share\n");
  root_.write("net/127.0.0.1/share$/dev.ini", "[Configuration]\nVersion=1.0\n");
  const int32_t queued = enter({.cs_name = "Q"}, true);
  ASSERT_GT(queued, 0);
  const auto wait_for_lines = [&](std::size_t lines) {
    for (int i = 0; i < 100; ++i) {
      const std::string text = read_file(record);
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return read_file(record);
  };
  auto window = open();
  select_named(*window, kSendThisComputer, {"Q"});
  window->ViewFaxImage();
  const JournalRowModel& m = window->model(kSendThisComputer);
  const std::string image = m.cell(0, m.columns().job_file);
  EXPECT_EQ(wait_for_lines(1), (root_ / "faxdata" / image).string() + "\n");
  // An image name that is not a bare name is never opened.
  const std::string condition = "RecId = " + std::to_string(queued);
  ASSERT_EQ(zep::form::call_store<decltype(&ZepTempUpdateFieldsValue)>(
                "ZepTempUpdateFieldsValue", store_folder().c_str(), "JobFile", "'../x.tif'",
                condition.c_str()),
            1);
  ASSERT_TRUE(window->LoadRavelles(kSendThisComputer, ""));
  select_named(*window, kSendThisComputer, {"Q"});
  window->ViewFaxImage();
  EXPECT_EQ(dialogs_.seen.back(), label("Message15"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(wait_for_lines(1), (root_ / "faxdata" / image).string() + "\n");
  ::unsetenv("ZEP_DOCUMENT_OPENER");
  ::unsetenv("ZEP_NETWORK_ROOT");
}

}  // namespace

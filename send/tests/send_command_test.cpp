// The send command on the real send panel, with the real job store (behind a
// forwarding library that can fail on a script and keeps every entry
// record), Pixmont.so, ImagingControl.so and Trebon.so, a scheduler stand-in
// recording how it was started, and dev.ini fixtures: the early checks and
// their exits, the job rows and images a send leaves (record bytes, groups,
// paper and resolution), the device refusals, and the recoveries when the
// store or the fitting fails part way (a free the store refuses among them);
// a cover sheet chosen (one for all, one for each destination), its page's
// failures after some jobs and the page count of a job whose cover page the
// renderer could not make; an error of the fax document's lock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <map>
#include <set>

#include "child_process.h"
#include "cover_sheet_samples.h"
#include "offscreen_app.h"
#include "tollan_world.h"
#include "zep/cover_sheet_file.h"
#include "zep/db.h"
#include "zep/files.h"
#include "zep/form/form_windows.h"
#include "zep/job_entry_records.h"
#include "zep/tollan/frm_send_check_message.h"
#include "zep/form/settings_paths.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/program_state.h"

namespace {

using namespace zep::tollan;
using namespace zep::tollan::testing;
using Answer = zep::form::MessageAnswer;

using Row = std::map<std::string, std::string>;

class SendWorld : public TollanWorld {
 protected:
  void SetUp() override {
    TollanWorld::SetUp();
    root_.make_database();
    root_.install_scheduler_stand_in();
    fs::rename(root_.bin() / "Smarel.so", root_.bin() / "SmarelReal.so");
    fs::copy_file(fs::path(std::string(ZEP_TEST_LIB_DIR)) / "ScriptedSmarel.so", root_.bin() / "Smarel.so");
    ::setenv("TOLLAN_STORE_RECORDS", (root_.path() / "records.bin").c_str(), 1);
    ::setenv("TOLLAN_STORE_SCRIPT", (root_.path() / "store.script").c_str(), 1);
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"SendingFax", "0"}, {"SendCheckMessage", "0"}, {"CoverSheetSetting", "2"},
             {"Resolution", "1"}, {"Quality", "1"}, {"CoverSheetFileName", ""}})
      root_.set("Option", key, value);
    root_.set("Dovrik", "Default_CCCount", "5");
    ::setenv("ZEP_COMPUTER_NAME", "PC7", 1);
  }
  void TearDown() override {
    panel_.reset();
    // The scheduler stand-in the sends started has ended by itself.
    EXPECT_TRUE(all_ended(root_.path() / "zep" / "Hestor"));
    for (const char* name : {"TOLLAN_STORE_RECORDS", "TOLLAN_STORE_SCRIPT", "ZEP_COMPUTER_NAME"}) ::unsetenv(name);
    TollanWorld::TearDown();
  }

  // dev.ini with these devices (section -> keys); RegisteredDevices and
  // Device count them.
  void devices(const std::vector<std::pair<std::string, std::map<std::string, std::string>>>& list,
               const std::string& more = "") {
    std::string text = "[Configuration]\nRegisteredDevices=" + std::to_string(list.size()) +
                       "\nDevice=" + std::to_string(list.size()) + "\nCCCount=5\n" + more;
    for (const auto& [section, keys] : list) {
      text += "[" + section + "]\n";
      for (const auto& [key, value] : keys) text += key + "=" + value + "\n";
    }
    root_.temp().write("faxdata/dev.ini", text);
  }
  static std::map<std::string, std::string> network_device(const std::string& paper = "8",
                                                           const std::string& resolution = "7") {
    return {{"Type", "1"}, {"Status", "0"}, {"Priority", "1"}, {"PaperSize", paper},
            {"Resolution", resolution}, {"ModelName", ""}};
  }

  SendPanel& panel() {
    if (!panel_) {
      // The panel's load starts the scheduler as well; these tests count the
      // send's starts, so the load is left without one.
      const std::string starting =
          zep::form::GetIniString("Configuration", "Hestor Of Starting", root_.norbel().string(), "0");
      root_.set("Configuration", "Hestor Of Starting", "1");
      panel_ = std::make_unique<SendPanel>();
      panel_->load();
      root_.set("Configuration", "Hestor Of Starting", starting);
    }
    return *panel_;
  }
  void add(const std::string& name, const std::string& number, const std::string& device,
           const std::string& entry_id = "") {
    Destination d;
    d.name = name;
    d.number = number;
    d.device = device;
    d.entry_id = entry_id;
    d.mark = entry_id.empty() ? "" : "0";
    panel().AddSendListItem(d);
  }
  void script(const std::string& text) { root_.temp().write("store.script", text); }

  std::vector<Row> queued_rows() const {
    std::vector<Row> rows;
    const fs::path file = root_.faxdata() / "SndRavelle.mdb";
    if (!fs::exists(file)) return rows;
    zep::db::Database db = zep::db::Database::open(file, {.access = zep::db::Access::ReadOnly});
    zep::db::Recordset rs = db.open_recordset("SELECT * FROM T_TmpLog ORDER BY RecId");
    for (; !rs.eof(); rs.move_next()) {
      Row row;
      for (int i = 0; i < rs.field_count(); ++i) row[rs.field_name(i)] = rs.get_text(i);
      rows.push_back(row);
    }
    return rows;
  }
  std::vector<Row> live_rows() const {
    std::vector<Row> rows;
    for (const Row& row : queued_rows())
      if (row.at("DelFlag") == "0") rows.push_back(row);
    return rows;
  }
  static std::vector<std::string> column(const std::vector<Row>& rows, const char* name) {
    std::vector<std::string> out;
    for (const Row& row : rows) out.push_back(row.at(name));
    return out;
  }
  std::vector<TempSendJobEntryRecord> records() const {
    const std::string bytes = read_all(root_.path() / "records.bin");
    std::vector<TempSendJobEntryRecord> out(bytes.size() / sizeof(TempSendJobEntryRecord));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(TempSendJobEntryRecord));
    return out;
  }
  std::vector<std::string> list_numbers() {
    std::vector<std::string> out;
    for (const Destination& d : destinations_of(panel().send_list())) out.push_back(d.number);
    return out;
  }
  std::string hestor_record() const { return read_all(root_.path() / "zep" / "Hestor.record"); }
  std::string started_hestor() const { return wait_for_lines(root_.path() / "zep" / "Hestor.record"); }
  fs::path image(int id) const {
    char name[32];
    std::snprintf(name, sizeof name, "S_TMP%05d.tif", id);
    return root_.faxdata() / name;
  }

  // The sample sheet of every kind of object, registered and chosen, sent
  // one for all (1) or one for each destination (0).
  void choose_cover_sheet(int setting) {
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::black);
    const fs::path logo = root_.settings() / "logo.bmp";
    ASSERT_TRUE(picture.save(QString::fromStdString(logo.string()), "BMP"));
    ASSERT_EQ(zep::coversheet::write_cover_sheet(root_.cover_folder() / kSheet,
                                                 zep::testing::every_kind_sample(logo.string())),
              zep::coversheet::WriteError::kNone);
    zep::db::Database::open(root_.database())
        .execute("INSERT INTO datVessik (vessikno, foldaid, Kqtname, syurui) VALUES (1, 0, ?, 'Sample')", {kSheet});
    root_.set("Option", "CoverSheetFileName", kSheet);
    root_.set("Option", "CoverSheetSetting", std::to_string(setting));
    root_.set("Option", "CoverSheetSetting_S", std::to_string(setting));
  }
  // Each case of a table starts without a panel, boxes, journal, address
  // database or the page files of two jobs.
  void start_afresh() {
    panel_.reset();
    boxes_.boxes.clear();
    fs::remove(root_.faxdata() / "SndRavelle.mdb");
    fs::remove(root_.database());
    root_.make_database();
    for (int id = 1; id <= 2; ++id) {
      zep::files::set_read_only(image(id), false);
      fs::remove(image(id));
    }
  }
  // Whether the cover sheet's work files are gone.
  bool cover_work_files_gone() const {
    for (const char* name : {"vessiktmp.tif", "CrossResize.tif", "CrossToResolution.tif", "Resize.tif",
                             "ToResolution.tif"})
      if (fs::exists(root_.cover_folder() / name)) return false;
    return true;
  }
  static bool blank(const ReadPage& page) {
    for (const std::vector<bool>& row : page.ink)
      for (bool black : row)
        if (black) return false;
    return true;
  }

  static constexpr const char* kSheet = "Every.kqt";
  zep::form::FormWindowHub hub_;
  std::unique_ptr<SendPanel> panel_;
};

// ---- Early checks ----------------------------------------------------------

TEST_F(SendWorld, EarlyChecksEndTheSendBeforeAnyJob) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::vector<std::string> boxes;
    const char* trace;
  };
  const std::vector<Case> cases = {
      {"empty list", [] {}, {"MessageCaption1|Message6"}, "No Address"},
      {"typed number refused",
       [this] { panel().Text1(0)->setText("12(3"); },
       {"MessageCaption10|Message12"}, "AddSendListKeyWrite Error"},
      {"nothing to send", [this] { add("A", "0311", "Device01"); },
       {"MessageCaption8|Message15"}, "No transmitting file"},
      {"no fax image",
       [this] {
         add("A", "0311", "Device01");
         root_.temp().write("settings/FaxTemp.tif", "text");
       },
       {"MessageCaption5|Message22"}, nullptr},
      {"not confirmed",
       [this] {
         add("A", "0311", "Device01");
         write_document(root_.fax_document(), 1);
         boxes_.answers = {Answer::Cancel};
       },
       {"MessageCaption9|Message32"}, "FAX is stopped"},
      {"no free space",
       [this] {
         add("A", "0311", "Device01");
         write_document(root_.fax_document(), 1);
         root_.set("Configuration", "FreeSpace3", "2000000000");
       },
       {"MessageCaption9|Message32", "MessageCaption13|Message63"}, nullptr},
  };
  devices({{"Device01", network_device()}});
  for (const Case& c : cases) {
    panel_.reset();
    boxes_.boxes.clear();
    fs::remove(root_.fax_document());
    root_.set("Configuration", "FreeSpace3", "1");
    c.setup();
    panel().SendFaxCommand();
    EXPECT_EQ(boxes_.boxes, c.boxes) << c.what;
    if (c.trace != nullptr) {
      EXPECT_TRUE(root_.traced(c.trace)) << c.what;
    }
    EXPECT_TRUE(queued_rows().empty()) << c.what;
    EXPECT_TRUE(panel().isEnabled()) << c.what;
    EXPECT_TRUE(panel().ListView3().empty()) << c.what;
    EXPECT_EQ(hestor_record(), "") << c.what;
  }
  EXPECT_TRUE(root_.traced("FAILURE- FaxData folder is no space [FAXDATA PATH]=" + root_.faxdata().string()));
}

// ---- One job, its record, row and image ------------------------------------

TEST_F(SendWorld, ASingleJobIsEnteredWithItsImageAndTheSchedulerWoken) {
  devices({{"Device01", network_device("24", "3")}});
  root_.set("Environment", "longghassinno", "00");
  write_document(root_.fax_document(), 2);
  const std::vector<ReadPage> document = read_pages(root_.fax_document(), true);
  // The scheduler's event, owned by another process as the scheduler owns it.
  zep::testing::ChildProcess scheduler_event(
      {zep::testing::helper_path("temp_entry_owner"), "_QUORREL Share Service TempEntry Event", "60000"},
      zep::testing::ChildOptions{.pipe_stdout = true});
  ASSERT_EQ(scheduler_event.read_line(), "ready");
  Destination typed;
  typed.name = "";
  typed.company = "Acme Ltd";
  typed.number = "03-1234";
  typed.prefix_kind = "2";
  typed.device = "Device01";
  panel().AddSendListItem(typed);
  panel().SendFaxCommand();

  // The record as the store got it: blank-padded text, reserved fields zero.
  const std::vector<TempSendJobEntryRecord> sent = records();
  ASSERT_EQ(sent.size(), 1u);
  const auto field = [](std::span<const char> f) { return std::string(f.data(), f.size()); };
  const SendJobEntryRecord& e = sent[0].Entry;
  EXPECT_EQ(field(e.JobId), "0");
  EXPECT_EQ(field(e.DRVName), "FaxDriver       ");
  EXPECT_EQ(field(e.DRVType) + field(e.PortId), "02");
  EXPECT_EQ(field(e.JobFile), "Send0000.tif            ");
  EXPECT_EQ(field(e.Pages), "2  ");
  EXPECT_EQ(field(e.EntryTime), std::string(20, ' '));
  EXPECT_EQ(field(e.Reserved1), std::string(46, '\0'));
  EXPECT_EQ(field(e.APName), std::string(24, ' '));
  EXPECT_EQ(field(e.ComName), "PC7             ");
  EXPECT_EQ(field(e.CSName), "Acme Ltd" + std::string(24, ' '));
  EXPECT_EQ(field(e.CSNumber), "0003-1234" + std::string(71, ' '));
  EXPECT_EQ(field(e.CSPages) + field(e.CSBps) + field(e.CSRetry) + field(e.CSDuration),
            "0  0         0 0  ");
  EXPECT_EQ(field(e.Reserved2), std::string(9, '\0'));
  EXPECT_EQ(field(e.DelFlag) + field(e.RestRecCnt), "00  ");
  EXPECT_EQ(field(e.DeviceId), "Device01        ");
  EXPECT_EQ(field(e.DeviceType), "1");
  EXPECT_EQ(field(sent[0].PaperSize), "8" + std::string(15, ' '));
  EXPECT_EQ(field(sent[0].Resolution), "2" + std::string(15, ' '));

  // The row waits, with its image.
  const std::vector<Row> rows = queued_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("Status"), "1");
  EXPECT_EQ(rows[0].at("BcId"), "0");
  EXPECT_EQ(rows[0].at("JobFile"), "S_TMP00001.tif");
  const std::vector<ReadPage> pages = read_pages(image(1), true);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].ink, document[0].ink);
  EXPECT_EQ(pages[1].ink, document[1].ink);
  EXPECT_NEAR(pages[0].ydpi, 200, 0.5);
  EXPECT_EQ(pages[0].compression, COMPRESSION_CCITTFAX4);
  EXPECT_TRUE(zep::files::is_read_only(image(1)));

  // The send is done: panel cleared, document gone, scheduler started and woken.
  EXPECT_TRUE(boxes_.boxes == std::vector<std::string>{"MessageCaption9|Message32"});
  EXPECT_EQ(panel().send_list().size(), 0);
  EXPECT_EQ(panel().Label2()->text(), "0");
  EXPECT_FALSE(fs::exists(root_.fax_document()));
  EXPECT_FALSE(fs::exists(root_.cover_folder() / "Resize.tif"));
  EXPECT_FALSE(fs::exists(root_.cover_folder() / "ToResolution.tif"));
  const std::string zep_folder = (root_.path() / "zep").string();
  EXPECT_EQ(started_hestor(), "cwd=" + zep_folder + " stdout=/dev/null arg=" + zep_folder + "/Hestor arg=-n\n");
  EXPECT_EQ(scheduler_event.read_line(std::chrono::seconds(10)), "set");
  EXPECT_TRUE(root_.traced("It succeeded in facsimile transmission"));
  EXPECT_TRUE(root_.traced("Fax Number=0003-1234"));
  EXPECT_TRUE(panel().isEnabled());
}

TEST_F(SendWorld, ThePinNeverReachesTheTrace) {
  devices({{"Device01", {{"Type", "1"}, {"Status", "0"}, {"Priority", "1"}, {"PaperSize", "8"},
                         {"Resolution", "3"}, {"SendOption", "2"}}}});
  root_.set("Configuration", "PinCode", "1");
  root_.set("Environment", "PinCode", "9876");
  write_document(root_.fax_document(), 1);
  add("B", "0311", "Device01");
  panel().SendFaxCommand();
  ASSERT_EQ(live_rows().size(), 1u);
  EXPECT_EQ(live_rows()[0].at("CSNumber"), "P9876N0311");
  EXPECT_TRUE(root_.traced("Fax Number=P********N0311"));
  EXPECT_EQ(read_all(root_.trace_log()).find("9876"), std::string::npos);
}

// ---- Cover sheets ------------------------------------------------------------

// The cover page leads each job's image, fitted and converted as the
// document's pages are: one for all makes one group image, one for each a
// job and an image per destination, each naming its recipient; without a
// document (once the user agrees) the cover page is the fax.
TEST_F(SendWorld, TheCoverSheetIsTheFirstPageOfEachJobImage) {
  struct Case {
    const char* what;
    int setting;
    int document_pages;
    std::vector<std::string> bc_ids;
    std::vector<int> images;
    const char* box;
  };
  const std::vector<Case> cases = {
      {"one for all", 1, 2, {"1", "1"}, {1}, "MessageCaption9|Message32"},
      {"one for each", 0, 2, {"0", "0"}, {1, 2}, "MessageCaption9|Message32"},
      {"the cover page alone", 1, 0, {"1", "1"}, {1}, "MessageCaption9|Message40"},
  };
  for (const Case& c : cases) {
    start_afresh();
    devices({{"Device01", network_device()}});
    choose_cover_sheet(c.setting);
    std::vector<ReadPage> document;
    if (c.document_pages > 0) {
      write_document(root_.fax_document(), c.document_pages);
      document = read_pages(root_.fax_document(), true);
    }
    add("Ann", "0311", "Device01");
    add("Bob", "0322", "Device01");
    ASSERT_EQ(program_state().g_CoverSheetSetting, c.setting) << c.what;
    panel().SendFaxCommand();

    EXPECT_EQ(boxes_.boxes, std::vector<std::string>{c.box}) << c.what;
    const std::vector<Row> rows = live_rows();
    ASSERT_EQ(rows.size(), 2u) << c.what;
    EXPECT_EQ(column(rows, "BcId"), c.bc_ids) << c.what;
    const std::string pages_sent = std::to_string(c.document_pages + 1);
    EXPECT_EQ(column(rows, "Pages"), (std::vector<std::string>{pages_sent, pages_sent})) << c.what;
    std::vector<ReadPage> covers;
    for (int id : c.images) {
      const std::vector<ReadPage> pages = read_pages(image(id), true);
      ASSERT_EQ(pages.size(), document.size() + 1) << c.what << " " << id;
      // The rendered sheet first, as wide as the paper and in G4; then the
      // document's pages as they were, at the cover page's resolution.
      EXPECT_FALSE(blank(pages[0])) << c.what << " " << id;
      EXPECT_EQ(pages[0].width, 1728u) << c.what << " " << id;
      EXPECT_EQ(pages[0].compression, COMPRESSION_CCITTFAX4) << c.what << " " << id;
      for (std::size_t n = 0; n < document.size(); ++n) {
        EXPECT_NE(pages[0].ink, document[n].ink) << c.what << " " << id;
        EXPECT_EQ(pages[n + 1].ink, document[n].ink) << c.what << " " << id << " page " << n + 2;
        EXPECT_NEAR(pages[0].ydpi, pages[n + 1].ydpi, 0.5) << c.what << " " << id;
      }
      covers.push_back(pages[0]);
    }
    if (covers.size() == 2) {
      EXPECT_NE(covers[0].ink, covers[1].ink) << "each names its recipient";
    }
    EXPECT_FALSE(fs::exists(image(3))) << c.what;
    EXPECT_TRUE(cover_work_files_gone()) << c.what;
    EXPECT_EQ(panel().send_list().size(), 0) << c.what;
    EXPECT_FALSE(fs::exists(root_.fax_document())) << c.what;
  }
}

// A stored sheet that no row names exactly is shown as the no-cover entry,
// and that is what the send does: no cover page, and no question whether
// to send the cover page alone.
TEST_F(SendWorld, AStoredSheetWithoutItsRowSendsNoCoverPage) {
  struct Case {
    const char* what;
    const char* row;
    bool sent;
  };
  const Case cases[] = {
      {"no row", nullptr, false}, {"a row in another letter case", "every.kqt", false}, {"its row", kSheet, true}};
  for (const Case& c : cases) {
    start_afresh();
    devices({{"Device01", network_device()}});
    choose_cover_sheet(1);
    zep::db::Database book = zep::db::Database::open(root_.database());
    book.execute("DELETE FROM datVessik");
    if (c.row != nullptr)
      book.execute("INSERT INTO datVessik (vessikno, foldaid, Kqtname, syurui) VALUES (1, 0, ?, 'Sample')", {c.row});
    add("Ann", "0311", "Device01");
    EXPECT_EQ(panel().Combo1()->currentIndex() > 0, c.sent) << c.what;
    panel().SendFaxCommand();
    EXPECT_EQ(boxes_.boxes, std::vector<std::string>{c.sent ? "MessageCaption9|Message40" : "MessageCaption8|Message15"})
        << c.what;
    EXPECT_EQ(live_rows().size(), c.sent ? 1u : 0u) << c.what;
  }
}

// A cover page that cannot be fitted or converted for a later job ends the
// send by exit E: the jobs entered stay, the rest of the list and the
// document stay for a second send, which doubles nothing.
TEST_F(SendWorld, ACoverSheetFailingAfterSomeJobsKeepsTheRestAndTellsSo) {
  struct Case {
    const char* what;
    int setting;
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> devices;
    const char* blocked;  // the work file a folder takes the place of after the first job
    std::vector<std::string> boxes;
  };
  const std::vector<Case> cases = {
      {"one for each, its fitting", 0, {{"Device01", network_device()}}, "CrossResize.tif",
       {"MessageCaption9|Message32", "MessageCaption9|Message61"}},
      {"one for all, its fitting", 1, {{"Device01", network_device()}, {"Device02", network_device()}},
       "CrossResize.tif", {"MessageCaption9|Message32", "MessageCaption9|Message61"}},
  };
  for (const Case& c : cases) {
    start_afresh();
    devices(c.devices);
    choose_cover_sheet(c.setting);
    const fs::path blocked = root_.cover_folder() / c.blocked;
    script("rename 1 mkdir " + blocked.string() + "\n");
    write_document(root_.fax_document(), 1);
    add("A", "011", "Device01");
    add("B", "021", c.devices.back().first);
    panel().SendFaxCommand();
    EXPECT_EQ(boxes_.boxes, c.boxes) << c.what;
    EXPECT_EQ(list_numbers(), std::vector<std::string>{"021"}) << c.what;
    ASSERT_EQ(live_rows().size(), 1u) << c.what;
    EXPECT_EQ(live_rows()[0].at("CSNumber"), "011") << c.what;
    EXPECT_EQ(read_pages(image(1)).size(), 2u) << c.what;
    EXPECT_FALSE(fs::exists(image(2))) << c.what;
    EXPECT_TRUE(fs::exists(root_.fax_document())) << c.what;
    EXPECT_TRUE(panel().isEnabled()) << c.what;
    EXPECT_TRUE(panel().ListView3().empty()) << c.what;
    {
      LockHolder other(root_.bin() / "Pixmont.so");
      const std::string handle = other.take("Tollan Test Document");
      EXPECT_NE(handle, "-100") << c.what << ": the fax document's lock is free";
      EXPECT_NE(handle, "0") << c.what;
    }
    // The second send takes the rest.
    fs::remove(blocked);
    script("");
    boxes_.boxes.clear();
    panel().SendFaxCommand();
    EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"MessageCaption9|Message32"}) << c.what;
    EXPECT_EQ(column(live_rows(), "CSNumber"), (std::vector<std::string>{"011", "021"})) << c.what;
    EXPECT_EQ(list_numbers(), std::vector<std::string>{}) << c.what;
    EXPECT_TRUE(cover_work_files_gone()) << c.what;
  }
}

// ---- The fax document's lock -------------------------------------------------

// A lock that cannot be made at all is told and ends the send at its start:
// no job, the list and the document as they were; the next send goes.
TEST_F(SendWorld, AnErrorOfTheDocumentLockIsToldAndEndsTheSend) {
  devices({{"Device01", network_device()}});
  write_document(root_.fax_document(), 1);
  add("A", "0311", "Device01");
  boxes_.boxes.clear();
  // The namespace of named objects is no folder.
  const std::string ipc = std::getenv("ZEP_IPC_NAMESPACE");
  ::setenv("ZEP_IPC_NAMESPACE", root_.temp().write("not-a-folder", "x").c_str(), 1);
  panel().SendFaxCommand();
  ::setenv("ZEP_IPC_NAMESPACE", ipc.c_str(), 1);
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"MessageCaption13|Message36"});
  EXPECT_TRUE(root_.traced("FAILURE- The lock could not be taken [LOCK NAME]=Tollan Test Document"));
  EXPECT_TRUE(queued_rows().empty());
  EXPECT_EQ(list_numbers(), std::vector<std::string>{"0311"});
  EXPECT_EQ(read_pages(root_.fax_document()).size(), 1u);
  EXPECT_TRUE(panel().isEnabled());
  EXPECT_TRUE(panel().ListView3().empty());
  EXPECT_EQ(hestor_record(), "");
  boxes_.boxes.clear();
  panel().SendFaxCommand();
  EXPECT_EQ(boxes_.boxes, std::vector<std::string>{"MessageCaption9|Message32"});
  EXPECT_EQ(live_rows().size(), 1u);
}

// ---- Groups -----------------------------------------------------------------

TEST_F(SendWorld, DestinationsOfOneDeviceGoAsBroadcastGroupsOfTheCapacity) {
  devices({{"Device01", network_device()}, {"Device02", network_device()}});
  for (int i = 1; i <= 7; ++i) add("P" + std::to_string(i), "03" + std::to_string(i), "Device01");
  add("Q", "0499", "Device02");
  write_document(root_.fax_document(), 1);
  panel().SendFaxCommand();
  const std::vector<Row> rows = live_rows();
  ASSERT_EQ(rows.size(), 8u);
  // A group of five, one of two, then Device02's single job.
  EXPECT_EQ(column(rows, "BcId"), (std::vector<std::string>{"1", "1", "1", "1", "1", "6", "6", "0"}));
  EXPECT_EQ(column(rows, "RestRecCnt"), (std::vector<std::string>{"4", "3", "2", "1", "0", "1", "0", "0"}));
  EXPECT_EQ(column(rows, "JobFile"),
            (std::vector<std::string>{"S_TMP00001.tif", "S_TMP00001.tif", "S_TMP00001.tif", "S_TMP00001.tif",
                                      "S_TMP00001.tif", "S_TMP00006.tif", "S_TMP00006.tif", "S_TMP00008.tif"}));
  EXPECT_EQ(column(rows, "Status"), std::vector<std::string>(8, "1"));
  for (int id : {1, 6, 8}) EXPECT_EQ(read_pages(image(id)).size(), 1u) << id;
  for (int id : {2, 3, 7}) EXPECT_FALSE(fs::exists(image(id))) << id;
  EXPECT_EQ(panel().send_list().size(), 0);
}

TEST_F(SendWorld, ACapacityBelowOneStillSendsOneAtATime) {
  devices({{"Device01", network_device()}});
  root_.device("Configuration", "CCCount", "0");
  root_.set("Dovrik", "Default_CCCount", "0");
  for (int i = 1; i <= 2; ++i) add("P" + std::to_string(i), "03" + std::to_string(i), "Device01");
  write_document(root_.fax_document(), 1);
  panel().SendFaxCommand();
  EXPECT_EQ(column(live_rows(), "BcId"), (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(column(live_rows(), "Status"), (std::vector<std::string>{"1", "1"}));
}

// ---- Paper and resolution ---------------------------------------------------

TEST_F(SendWorld, AWideDocumentGoesOnTheLargestPaperADeviceTakes) {
  struct Case {
    const char* what;
    Answer answer;
    std::size_t jobs;
  };
  for (const Case& c : {Case{"smaller paper taken", Answer::Ok, 1}, Case{"declined", Answer::Cancel, 0}}) {
    panel_.reset();
    boxes_.boxes.clear();
    fs::remove_all(root_.faxdata() / "SndRavelle.mdb");
    devices({{"Device01", network_device("8", "2")}}, "[Default]\nDeviceId=Priority\n");
    write_pages(root_.fax_document(), {{.width = 2048, .height = 2900}});
    add("W", "0311", "Default");
    boxes_.answers = {Answer::Ok, c.answer};
    panel().SendFaxCommand();
    EXPECT_EQ(boxes_.boxes, (std::vector<std::string>{"MessageCaption9|Message32", "MessageCaption9|Message84"}))
        << c.what;
    const std::vector<Row> rows = live_rows();
    ASSERT_EQ(rows.size(), c.jobs) << c.what;
    if (c.jobs == 0) {
      EXPECT_TRUE(root_.traced("Not Resize -- Stop to Sending"));
      EXPECT_TRUE(fs::exists(root_.fax_document()));
      continue;
    }
    EXPECT_EQ(rows[0].at("PaperSize"), "8");
    EXPECT_EQ(rows[0].at("DeviceId"), "Device01");  // the one suitable device is fixed
    const std::vector<ReadPage> pages = read_pages(image(1));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width, 1728u);
  }
}

TEST_F(SendWorld, ANamedDeviceGetsItsHighestResolutionBelowTheAsked) {
  devices({{"Device01", network_device("8", "3")}});
  root_.set("Option", "Resolution", "2");  // 200 x 400, not offered
  write_document(root_.fax_document(), 1);
  add("R", "0311", "Device01");
  panel().SendFaxCommand();
  ASSERT_EQ(live_rows().size(), 1u);
  EXPECT_EQ(live_rows()[0].at("Resolution"), "2");
  const std::vector<ReadPage> pages = read_pages(image(1));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NEAR(pages[0].ydpi, 200, 0.5);
}

TEST_F(SendWorld, PagesPrintedSinceTheLastCountAreSentToo) {
  devices({{"Device01", network_device()}});
  write_document(root_.fax_document(), 3);
  add("C", "0311", "Device01");
  program_state().g_lTotalPages = 1;  // as last counted, before two more pages came
  panel().SendFaxCommand();
  ASSERT_EQ(live_rows().size(), 1u);
  EXPECT_EQ(live_rows()[0].at("Pages"), "3");
  EXPECT_EQ(read_pages(image(1)).size(), 3u);
}

TEST_F(SendWorld, AnImageAFreedRowLeftBehindLendsNoPages) {
  devices({{"Device01", network_device()}});
  write_document(image(1), 4, 2048);
  zep::files::set_read_only(image(1), true);
  write_document(root_.fax_document(), 1);
  add("S", "0311", "Device01");
  panel().SendFaxCommand();
  ASSERT_EQ(live_rows().size(), 1u);
  EXPECT_EQ(read_pages(image(1)).size(), 1u);
}

// ---- Devices and scheduler ---------------------------------------------------

TEST_F(SendWorld, DeviceRefusalsEndTheSendBeforeAnyJob) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    const char* box;
  };
  const std::vector<Case> cases = {
      {"no automatic device",
       [this] {
         auto d = network_device();
         d["Priority"] = "0";
         devices({{"Device01", d}});
         add("A", "0311", "Priority");
       },
       "MessageCaption9|Message77"},
      {"named device disconnected",
       [this] {
         auto d = network_device();
         d["Status"] = "2";
         devices({{"Device01", d}});
         add("A", "0311", "Device01");
       },
       "MessageCaption9|Message77"},
      {"no scheduler",
       [this] {
         devices({{"Device01", network_device()}});
         add("A", "0311", "Device01");
         fs::remove(root_.path() / "zep" / "Hestor");
       },
       "MessageCaption20|Message56"},
      {"server of another version",
       [this] {
         devices({{"Device01", {{"Type", "2"}, {"Status", "0"}, {"Priority", "1"}, {"PaperSize", "8"},
                                  {"Resolution", "7"}, {"RemoteSharedDirectory", "\\\\127.0.0.1\\FAX"}}}},
                   "Version=2.0\n");
         root_.temp().write("net/127.0.0.1/FAX$/dev.ini", "[Configuration]\nVersion=1.0\n");
         add("A", "0311", "Device01");
       },
       "MessageCaption9|Message75"},
  };
  for (const Case& c : cases) {
    panel_.reset();
    boxes_.boxes.clear();
    fs::copy_file(build_bin() / "hestor_stand_in", root_.path() / "zep" / "Hestor",
                  fs::copy_options::overwrite_existing);
    write_document(root_.fax_document(), 1);
    c.setup();
    panel().SendFaxCommand();
    EXPECT_EQ(boxes_.boxes, (std::vector<std::string>{"MessageCaption9|Message32", c.box})) << c.what;
    EXPECT_TRUE(queued_rows().empty()) << c.what;
    EXPECT_TRUE(fs::exists(root_.fax_document())) << c.what;
    EXPECT_EQ(panel().send_list().size(), 1) << c.what;
    EXPECT_TRUE(panel().isEnabled()) << c.what;
  }
}

// A device that reports no capability (its masks 0, as a device without an
// SNMP agent leaves them) cannot take the fax: the box that ends the send
// names it and what it lacks, with or without the send-option dialog (which
// would offer no resolution at all), and no job is entered.
TEST_F(SendWorld, ADeviceThatReportsNoCapabilityIsNamedWithWhatItLacks) {
  const struct {
    const char* what;
    const char* paper;
    const char* resolution;
    const char* sending_fax;
    const char* device;  // the destination's device
    const char* told;
  } cases[] = {
      {"nothing, no dialog", "0", "0", "0", "Priority", "Quiet: DeviceLacks0, DeviceLacks1"},
      {"nothing, dialog on", "0", "0", "1", "Priority", "Quiet: DeviceLacks0, DeviceLacks1"},
      {"no resolution, dialog on", "8", "0", "1", "Priority", "Quiet: DeviceLacks1"},
      {"no paper", "0", "7", "0", "Priority", "Quiet: DeviceLacks0"},
      // A device chosen by name is not sent to at a guessed paper or resolution.
      {"named, no resolution", "8", "0", "0", "Device01", "Quiet: DeviceLacks1"},
      {"named, no paper", "0", "7", "0", "Device01", "Quiet: DeviceLacks0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    panel_.reset();
    boxes_.boxes.clear();
    fs::remove(root_.trace_log());
    root_.set("Option", "SendingFax", c.sending_fax);
    root_.set("Option", "GetDevPhone", "0");
    auto quiet = network_device(c.paper, c.resolution);
    quiet["DisplayName"] = "Quiet";
    devices({{"Device01", quiet}});
    write_document(root_.fax_document(), 1);
    add("A", "0311", c.device);
    std::vector<std::string> dialogs;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        dialogs.push_back(modal->objectName().toStdString());
        modal->close();
      }
    });
    closer.start(20);
    panel().SendFaxCommand();
    closer.stop();
    EXPECT_TRUE(dialogs.empty()) << ::testing::PrintToString(dialogs);
    EXPECT_EQ(boxes_.boxes, (std::vector<std::string>{"MessageCaption9|Message32",
                                                      std::string("MessageCaption9|Message77\r\n") + c.told}));
    EXPECT_TRUE(queued_rows().empty());
    EXPECT_TRUE(root_.traced(std::string("[TellNoDeviceCanSend] ") + c.told));
    EXPECT_EQ(panel().send_list().size(), 1);
  }
}

TEST_F(SendWorld, TheSchedulerIsLeftAloneWhenItStartsItself) {
  devices({{"Device01", network_device()}});
  root_.set("Configuration", "Hestor Of Transmission", "1");
  write_document(root_.fax_document(), 1);
  add("A", "0311", "Device01");
  panel().SendFaxCommand();
  EXPECT_EQ(live_rows().size(), 1u);
  EXPECT_EQ(hestor_record(), "");
}

// ---- Failures part way ------------------------------------------------------

TEST_F(SendWorld, AnEntryWhoseRowWasMadeIsTakenNotRetried) {
  devices({{"Device01", network_device()}});
  script("entry 1 -708\n");
  write_document(root_.fax_document(), 1);
  add("A", "0311", "Device01");
  panel().SendFaxCommand();
  EXPECT_EQ(records().size(), 1u);
  ASSERT_EQ(queued_rows().size(), 1u);
  EXPECT_EQ(live_rows()[0].at("Status"), "1");
  EXPECT_EQ(panel().send_list().size(), 0);
}

TEST_F(SendWorld, AStoppedEntryFreesItsRowsAndKeepsTheRestForLater) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    const char* script;
    std::vector<std::string> left;  // numbers still in the send list
    std::vector<std::string> boxes;
    std::size_t live;               // rows left waiting
    std::size_t freed;              // rows entered and freed again
  };
  const std::vector<Case> cases = {
      // The send's jobs, Device01's single job and Device02's group of two,
      // never become waiting: all their rows are freed and the send list
      // keeps them.
      {"jobs not made waiting",
       [this] {
         devices({{"Device01", network_device()}, {"Device02", network_device()}});
         add("B1", "021", "Device02");
         add("A", "011", "Device01");
         add("B2", "022", "Device02");
       },
       "ready 1 0\nready 2 0\nready 3 0\n", {"021", "011", "022"},
       {"MessageCaption9|Message32", "MessageCaption2|Message18\r\nMessage19"}, 0, 3},
      // A single job whose rename fails is freed; nothing was entered.
      {"single job not renamed",
       [this] {
         devices({{"Device01", network_device()}});
         root_.device("Configuration", "CCCount", "1");
         add("A1", "011", "Device01");
         add("A2", "012", "Device01");
       },
       "rename 1 0\nrename 2 0\nrename 3 0\n", {"011", "012"},
       {"MessageCaption9|Message32", "MessageCaption2|Message18\r\nMessage19"}, 0, 1},
  };
  for (const Case& c : cases) {
    panel_.reset();
    boxes_.boxes.clear();
    fs::remove(root_.faxdata() / "SndRavelle.mdb");
    fs::remove(root_.path() / "records.bin");
    fs::remove(root_.path() / "store.script");
    for (int id = 1; id <= 3; ++id) {
      zep::files::set_read_only(image(id), false);
      fs::remove(image(id));
    }
    script(c.script);
    write_document(root_.fax_document(), 1);
    c.setup();
    panel().SendFaxCommand();
    EXPECT_EQ(list_numbers(), c.left) << c.what;
    EXPECT_EQ(boxes_.boxes, c.boxes) << c.what;
    EXPECT_EQ(live_rows().size(), c.live) << c.what;
    EXPECT_EQ(queued_rows().size() - live_rows().size(), c.freed) << c.what;
    // Only the waiting jobs' images remain; the document stays for the rest.
    std::size_t images = 0;
    for (int id = 1; id <= 3; ++id) images += fs::exists(image(id)) ? 1 : 0;
    EXPECT_EQ(images, c.live) << c.what;
    EXPECT_TRUE(fs::exists(root_.fax_document())) << c.what;
  }
}

// A job that cannot be made waiting is freed; a free the store refuses is
// traced as failed with its answer, the image goes and the row is freed once
// more. Only when that fails too does the row stay, and the trace says so.
TEST_F(SendWorld, AFreeTheStoreRefusesIsToldAndTriedAgainWithoutTheImage) {
  struct Case {
    const char* what;
    std::string script;  // the ready step fails three times; what the frees meet
    std::vector<std::string> failed_answers;
    bool freed;
  };
  const std::string never_ready = "ready 1 0\nready 2 0\nready 3 0";
  const std::vector<Case> cases = {
      {"a full folder at the first free", never_ready + "\nfree 1 -704\n", {"-704"}, true},
      {"an image no delete removes", never_ready + " mkdir " + image(1).string() + "\n", {"-710", "-710"}, false},
  };
  for (const Case& c : cases) {
    panel_.reset();
    boxes_.boxes.clear();
    fs::remove(root_.faxdata() / "SndRavelle.mdb");
    fs::remove(root_.trace_log());
    fs::remove_all(image(1));
    script(c.script);
    devices({{"Device01", network_device()}});
    write_document(root_.fax_document(), 1);
    add("A", "011", "Device01");
    panel().SendFaxCommand();
    std::vector<std::string> failed;
    for (const std::string& line : root_.trace_lines()) {
      const std::string head = "FAILURE- The unfinished job could not be freed [RECORD ID]=1 [RETURN VALUE]=";
      if (line.rfind(head, 0) == 0) failed.push_back(line.substr(head.size()));
    }
    EXPECT_EQ(failed, c.failed_answers) << c.what;
    EXPECT_EQ(root_.traced("The unfinished job is freed [RECORD ID]=1"), c.freed) << c.what;
    ASSERT_EQ(queued_rows().size(), 1u) << c.what;
    EXPECT_EQ(queued_rows()[0].at("DelFlag"), c.freed ? "1" : "0") << c.what;
    EXPECT_EQ(queued_rows()[0].at("Status"), "3") << c.what;
    if (c.freed) {
      EXPECT_FALSE(fs::exists(image(1))) << c.what;
    }
    EXPECT_EQ(list_numbers(), std::vector<std::string>{"011"}) << c.what;
    EXPECT_TRUE(fs::exists(root_.fax_document())) << c.what;
  }
  fs::remove_all(image(1));
}

// The row's page count is what its image holds: a cover page that the
// renderer could not make for a later job is left out of that job's count,
// and a cover page to be sent alone that could not be made enters no job.
TEST_F(SendWorld, AJobWhoseCoverPageFailedCountsOnlyThePagesItsImageHolds) {
  struct Case {
    const char* what;
    int document_pages;
    std::vector<std::string> pages;  // the live rows' Pages
  };
  const std::vector<Case> cases = {
      {"with a document", 2, {"3", "2"}},
      {"the cover page alone", 0, {"1"}},
  };
  for (const Case& c : cases) {
    start_afresh();
    fs::remove_all(root_.cover_folder() / "CStmp.cvr");
    devices({{"Device01", network_device()}});
    choose_cover_sheet(0);
    // Once the first job is renamed, the sheet's work copy cannot be read. (The
    // case's own first line makes the script new, so its counts start anew.)
    script(std::string("case ") + c.what + "\nrename 1 mkdir " + (root_.cover_folder() / "CStmp.cvr").string() + "\n");
    if (c.document_pages > 0) write_document(root_.fax_document(), c.document_pages);
    add("Ann", "0311", "Device01");
    add("Bob", "0322", "Device01");
    panel().SendFaxCommand();
    EXPECT_TRUE(std::find(boxes_.boxes.begin(), boxes_.boxes.end(), "MessageCaption6|Message55") !=
                boxes_.boxes.end())
        << c.what << ": " << ::testing::PrintToString(boxes_.boxes);
    const std::vector<Row> rows = live_rows();
    EXPECT_EQ(column(rows, "Pages"), c.pages) << c.what;
    for (std::size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(std::to_string(read_pages(image(static_cast<int>(i) + 1)).size()), rows[i].at("Pages"))
          << c.what << " " << i;
    EXPECT_EQ(queued_rows().size(), rows.size()) << c.what << ": nothing entered for the one without pages";
    fs::remove_all(root_.cover_folder() / "CStmp.cvr");
  }
}

// A send killed at any step of its entries, and the user's second send after
// the next start, queue each destination exactly once: the start frees what
// the killed send entered and names its fax document back when none of its
// jobs waits; when they all wait the document is gone, and a document kept
// for destinations the send had not entered comes back with "Message61".
TEST_F(SendWorld, AKilledSendAndItsResendQueueEachDestinationOnce) {
  struct Case {
    std::string script;             // the store call the send dies at
    std::vector<std::string> devices;
    std::size_t waiting;            // jobs waiting after the next start
    std::vector<std::string> resend;  // the second send, when the document is kept
  };
  const std::vector<std::string> three_devices = {"Device01", "Device02", "Device03"};
  const std::vector<std::string> one_device(3, "Device01");
  const std::vector<Case> cases = {
      {"entry 1 kill", three_devices, 0, three_devices},
      {"rename 1 kill", three_devices, 0, three_devices},
      {"entry 2 kill", three_devices, 0, three_devices},
      {"rename 2 kill", three_devices, 0, three_devices},
      {"entry 3 kill", three_devices, 0, three_devices},
      {"rename 3 kill", three_devices, 0, three_devices},
      {"ready 1 kill", three_devices, 0, three_devices},
      {"ready 1 killafter", three_devices, 3, {}},
      // Device03's job could not be renamed: the other two wait, the
      // document stays for it alone.
      {"rename 3 0\nrename 4 0\nrename 5 0\nready 1 killafter", three_devices, 2, {"Device03"}},
      // A group of three.
      {"entry 3 kill", one_device, 0, one_device},
      {"ready 1 kill", one_device, 0, one_device},
      {"ready 1 killafter", one_device, 3, {}},
  };
  root_.install_program();
  root_.set("Configuration", "Hestor Of Starting", "1");
  root_.set("Configuration", "Hestor Of Transmission", "1");
  devices({{"Device01", network_device()}, {"Device02", network_device()}, {"Device03", network_device()}});
  const auto send = [this](const std::vector<std::string>& to) {
    std::vector<std::string> argv = {zep::testing::helper_path("tollan_send_run"), root_.bin().string()};
    argv.insert(argv.end(), to.begin(), to.end());
    zep::testing::ChildProcess run(argv);
    return run.wait_exit(std::chrono::seconds(120));
  };
  for (const Case& c : cases) {
    const std::string what = c.script + (c.devices == one_device ? " of a group" : "");
    fs::remove(root_.faxdata() / "SndRavelle.mdb");
    fs::remove(root_.path() / "boxes.log");
    for (int id = 1; id <= 4; ++id) {
      zep::files::set_read_only(image(id), false);
      fs::remove(image(id));
    }
    script("case " + what + "\n" + c.script + "\n");
    write_document(root_.fax_document(), 1);
    ASSERT_EQ(send(c.devices), zep::testing::ChildProcess::kNotExited) << what;
    ASSERT_FALSE(live_rows().empty()) << what << ": the kill left nothing";

    // The next start, which ends at the missing address database.
    fs::rename(root_.database(), root_.path() / "kept.mdb");
    ::setenv("ZEP_MESSAGE_LOG", (root_.path() / "boxes.log").c_str(), 1);
    zep::testing::ChildProcess start({root_.program()});
    EXPECT_EQ(start.wait_exit(std::chrono::seconds(60)), 1) << what;
    ::unsetenv("ZEP_MESSAGE_LOG");
    fs::rename(root_.path() / "kept.mdb", root_.database());

    EXPECT_EQ(column(live_rows(), "Status"), std::vector<std::string>(c.waiting, "1")) << what;
    for (const Row& row : live_rows()) EXPECT_TRUE(fs::exists(root_.faxdata() / row.at("JobFile"))) << what;
    std::size_t images = 0;
    std::size_t documents = 0;
    for (const auto& entry : fs::directory_iterator(root_.faxdata()))
      images += entry.path().filename().string().find("S_TMP") != std::string::npos ? 1 : 0;
    for (const auto& entry : fs::directory_iterator(root_.fax_document().parent_path()))
      documents += entry.path().filename().string().rfind(root_.fax_document().filename().string(), 0) == 0;
    std::set<std::string> job_files;
    for (const Row& row : live_rows()) job_files.insert(row.at("JobFile"));
    EXPECT_EQ(images, job_files.size()) << what << ": an image or a half copy of a freed job is left";
    EXPECT_EQ(fs::exists(root_.fax_document()), !c.resend.empty()) << what;
    EXPECT_EQ(documents, c.resend.empty() ? 0u : 1u) << what << ": a document under another name is left";
    const bool told = read_all(root_.path() / "boxes.log").find("Message61") != std::string::npos;
    EXPECT_EQ(told, c.waiting > 0 && !c.resend.empty()) << what;

    // The user sends what the send list had left once more.
    if (!c.resend.empty()) {
      script("");
      EXPECT_EQ(send(c.resend), 0) << what;
    }
    std::map<std::string, int> queued;
    for (const Row& row : live_rows()) {
      EXPECT_EQ(row.at("Status"), "1") << what;
      ++queued[c.devices == one_device ? row.at("CSNumber") : row.at("DeviceId")];
    }
    EXPECT_EQ(queued.size(), 3u) << what;
    for (const auto& [destination, times] : queued) EXPECT_EQ(times, 1) << what << " " << destination;
  }
}

TEST_F(SendWorld, AFailedFittingAfterSomeJobsKeepsTheRestAndTellsSo) {
  devices({{"Device01", network_device()}, {"Device02", network_device()}});
  // After Device01's job is renamed, the document's fitted copy cannot be
  // written any more.
  script("rename 1 mkdir " + (root_.cover_folder() / "Resize.tif").string() + "\n");
  write_document(root_.fax_document(), 1);
  add("A", "011", "Device01");
  add("B", "021", "Device02");
  panel().SendFaxCommand();
  EXPECT_EQ(boxes_.boxes, (std::vector<std::string>{"MessageCaption9|Message32", "MessageCaption9|Message61"}));
  EXPECT_EQ(list_numbers(), std::vector<std::string>{"021"});
  ASSERT_EQ(live_rows().size(), 1u);
  EXPECT_EQ(live_rows()[0].at("Status"), "1");
  EXPECT_TRUE(fs::exists(root_.fax_document()));
  EXPECT_FALSE(fs::is_regular_file(root_.cover_folder() / "Resize.tif"));
  EXPECT_TRUE(panel().isEnabled());
  fs::remove_all(root_.cover_folder() / "Resize.tif");
}

// ---- Re-validation -----------------------------------------------------------

TEST_F(SendWorld, AddressBookDestinationsAreCheckedAgainstTheirEntries) {
  devices({{"Device01", network_device()}});
  {
    zep::db::Database db = zep::db::Database::open(root_.database());
    db.execute("INSERT INTO datBrennow (tourokuid, Name, CompanyName, gaisenfax, syozoku, DeviceId, FaxCheck) "
               "VALUES (5, 'Ann', 'Acme', '03-555', 'Sales', 'Device01', 0)");
    db.execute("INSERT INTO datBrennow (tourokuid, Name, gaisenfax) VALUES (6, 'Bob', '0-3,66')");
  }
  struct Case {
    const char* what;
    std::vector<Answer> answers;
    std::vector<std::string> names;
    std::vector<std::string> ids;
    std::vector<std::string> marks;
  };
  const std::vector<Case> cases = {
      // Ann changed (Ok: replaced), Carl deleted (Ok: removed), Bob unchanged.
      {"take changes", {Answer::Ok, Answer::Ok}, {"Ann", "Bob"}, {"5", "6"}, {"0", "0"}},
      // Cancel: kept as typed, no longer re-validated.
      {"keep as typed", {Answer::Cancel, Answer::Cancel}, {"Anne", "Bob", "Carl"}, {"", "6", ""}, {"1", "0", "0"}},
  };
  for (const Case& c : cases) {
    panel_.reset();
    boxes_.boxes.clear();
    add("Anne", "03555", "Device01", "5");
    add("Bob", "0366", "Device01", "6");
    add("Carl", "0377", "Device01", "7");
    boxes_.answers = {c.answers.begin(), c.answers.end()};
    ASSERT_TRUE(panel().CheckSendListEntries());
    std::vector<std::string> names, ids, marks;
    for (const Destination& d : destinations_of(panel().send_list())) {
      names.push_back(d.name);
      ids.push_back(d.entry_id);
      marks.push_back(d.mark);
    }
    EXPECT_EQ(names, c.names) << c.what;
    EXPECT_EQ(ids, c.ids) << c.what;
    EXPECT_EQ(marks, c.marks) << c.what;
    EXPECT_EQ(boxes_.boxes, (std::vector<std::string>{"MessageCaption17|Message48\r\nAnne",
                                                      "MessageCaption17|Message49\r\nCarl"}))
        << c.what;
  }
  // The replaced destination took the entry's columns, its number without
  // hyphens.
  panel_.reset();
  add("Anne", "03555", "Device01", "5");
  boxes_.answers = {Answer::Ok};
  ASSERT_TRUE(panel().CheckSendListEntries());
  const Destination ann = destination_of(panel().send_list().row(0));
  EXPECT_EQ(ann.number, "03555");
  EXPECT_EQ(ann.department, "Sales");
  EXPECT_EQ(ann.prefix_kind, "0");
  // An unreadable address book ends the send by its exit B.
  fs::remove(root_.database());
  boxes_.boxes.clear();
  write_document(root_.fax_document(), 1);
  panel().SendFaxCommand();
  EXPECT_EQ(boxes_.boxes, (std::vector<std::string>{"MessageCaption9|Message32", "Fax Send|Message11"}));
  EXPECT_TRUE(queued_rows().empty());
}

TEST_F(SendWorld, ACancelledConfirmationAsksNothingMore) {
  devices({{"Device01", network_device()}});
  root_.set("Option", "SendCheckMessage", "1");
  root_.set("Option", "SendingFax", "1");
  write_document(root_.fax_document(), 1);
  add("A", "0311", "Device01");
  std::vector<std::string> dialogs;
  // Each modal dialog of the command is closed by its cancel button.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    dialogs.push_back(modal->objectName().toStdString());
    for (const char* name : {"Command2", "Command1(1)"})
      if (auto* cancel = modal->findChild<QPushButton*>(name)) cancel->click();
  });
  closer.start(20);
  panel().SendFaxCommand();
  closer.stop();
  EXPECT_EQ(dialogs, std::vector<std::string>{"frmSendCheckMessage"});
  EXPECT_TRUE(root_.traced("FAX is stopped"));
  EXPECT_TRUE(queued_rows().empty());
}

}  // namespace

int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }

// The mail analyses against small .eml and ifax.ini fixtures: what a
// confirmation journal settles, reports and frees, what a received-fax mail
// reports, the routing answers, the journal dates and the page format; and
// the mailbox callbacks over them, run on a port's control thread as the
// poll runs them: which message stays, which goes, which files remain.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <thread>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "fax_core_reports.h"
#include "job_work.h"
#include "mail_peers.h"
#include "mail_analysis.h"
#include "mail_callbacks.h"
#include "port_table.h"
#include "port_threads.h"
#include "temp_root.h"
#include "wyvel_log.h"
#include "zep/text.h"

namespace {

namespace wyvel = zep::wyvel;
namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(ZEP_SOURCE_DIR) / "netfax" / "tests" / "fixtures";

// A fixture mail as the mailbox poll hands it over: sender, subject, body,
// message id and the headers, each text owned here.
class Mail {
 public:
  // A whole mail's text, as opposed to a fixture's name.
  struct Text {
    std::string text;
  };

  // Opened in binary so that the CRLF pairs reach parse() as they are; it finds the end of the
  // headers by the blank line "\r\n\r\n", which every mail used here must therefore contain.
  explicit Mail(const std::string& name, std::vector<std::string> attachments = {}) {
    std::ifstream in(kFixtures / name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    parse(all.str(), attachments);
  }
  // Taking Text instead of a string keeps this overload apart from the one above, which would open
  // the string as a fixture's name.
  explicit Mail(const Text& mail) { parse(mail.text, {}); }
  const OsprelMessage& message() const { return *message_; }
  const OsprelAttachList* attachments() const { return list_; }

 private:
  // Splits the mail at its first blank line and rebuilds it as the flat records the analyses read.
  // The pointers in those records lead into storage_, so message() and attachments() are good only
  // as long as this Mail lives.
  void parse(const std::string& text, const std::vector<std::string>& attachments) {
    const auto split = text.find("\r\n\r\n");
    std::vector<std::pair<std::string, std::string>> headers;
    std::istringstream lines(text.substr(0, split));
    for (std::string line; std::getline(lines, line);) {
      // getline stops at the "\n" and leaves the "\r" of each CRLF behind; it would otherwise end
      // up in every header value. A line without ": " is dropped.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto colon = line.find(": ");
      if (colon != std::string::npos) headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
    // The header array lies at the end of the record, so the size must be known before the cast.
    // resize() fills with zeros: header_count starts at 0, and a subject or message id the mail
    // lacks stays null.
    block_.resize(zep::osprel::message_record_size(headers.size()));
    message_ = reinterpret_cast<OsprelMessage*>(block_.data());
    message_->body = keep(text.substr(split + 4));
    for (const auto& [name_text, value] : headers) {
      OsprelHeader& header = message_->header[message_->header_count++];
      header.name = keep(name_text);
      header.value = keep(value);
      if (name_text == "Subject") message_->subject = keep(value);
      if (name_text == "Message-ID") message_->message_id = keep(value);
      // "Dev <a@b>" has 9 characters and " <" at 3: the name is the first 3 characters, the
      // address starts at 5 and is 9 - 3 - 3 = 3 long, "a@b", which leaves out the closing
      // bracket.
      if (name_text == "From") {
        const auto open = value.find(" <");
        message_->from_name = keep(value.substr(0, open));
        message_->from_address = keep(value.substr(open + 2, value.size() - open - 3));
      }
    }
    // Works as the message block does: count starts at zero in the cleared list, serves as the
    // index of the next path and ends as the number of paths.
    attach_.resize(zep::osprel::attach_list_size(attachments.size()));
    list_ = reinterpret_cast<OsprelAttachList*>(attach_.data());
    for (const std::string& path : attachments)
      zep::text::copy_to_field(std::span<char>(list_->path[list_->count++], kOsprelPathSize), path);
  }
  // The deque matters here: adding at its end never moves the strings already in it, so pointers
  // handed out earlier stay good. A vector would move its strings as it grows, and short texts,
  // which are stored inside the string object, would change address.
  char* keep(const std::string& text) { return storage_.emplace_back(text).data(); }
  std::deque<std::string> storage_;
  // message_ and list_ point into these two blocks, so neither may be resized once parse() has set
  // them.
  std::vector<uint8_t> block_, attach_;
  OsprelMessage* message_ = nullptr;
  OsprelAttachList* list_ = nullptr;
};

// Puts a job of `numbers` on `c` as a send leaves it: waiting for its
// confirmation (110, busy), holding its slot in the port's counters.
void place_waiting_job(wyvel::FaxNetJmng& port, wyvel::FaxNetInfo& c, int32_t job_id,
                       const std::vector<std::string>& numbers) {
  // MailCallbacks calls this while its port is running, so the channel's record and the port's
  // counters change together under both locks, and no thread that takes them sees a job half
  // placed.
  std::lock_guard<std::recursive_mutex> hold(wyvel::data_lock());
  std::lock_guard<std::recursive_mutex> accounting(wyvel::post_lock());
  c.status.job_id = job_id;
  c.status.status = kFaxCtrlStatusBusy;
  c.job_destinations = static_cast<int32_t>(numbers.size());
  c.holds_slot = true;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    std::memcpy(c.szOpposite_addr[i].pending, "0000", 4);
    zep::text::copy_to_field(c.szOpposite_addr[i].fax_number, numbers[i]);
  }
  // Added to and not set, since several jobs can wait at once: a job of two numbers beside a job
  // of one makes 2 jobs and 3 destinations in use.
  port.jobs_in_use += 1;
  port.destinations_in_use += c.job_destinations;
  c.status.job_status = kFaxCtrlJobSent;
}

// One port with two channels and its parameter block, outside any thread.
class MailAnalysis : public ::testing::Test {
 protected:
  zep::testing::TempRoot root;
  wyvel::FaxNetJmng* port = nullptr;
  wyvel::FaxNetInfo* channel = nullptr;
  wyvel::FaxNetInfo* other = nullptr;

  void SetUp() override {
    wyvel::init_log((root / "log" / "Wyvel.Log").c_str(), 1024, 1048576);
    port = wyvel::FaxCtrlFaxNetJmng("192.0.2.90", wyvel::TableMode::kCreate);
    FaxCtrl_DevParam param{};
    param.param_num = 32;
    std::strcpy(param.param[wyvel::kParamDeviceAddress], "Device@Example.Test");
    std::strcpy(param.param[wyvel::kParamIfaxIni], (kFixtures / "ifax.ini").c_str());
    // The port keeps its own bytes of the block, so the local `param` may go when SetUp returns.
    // The channels take their pointer from port->param() only after this copy is made.
    port->param_copy.assign(reinterpret_cast<uint8_t*>(&param), reinterpret_cast<uint8_t*>(&param) + sizeof param);
    port->max_jobs = 2;
    wyvel::FaxCtrlFaxNetInfo("192.0.2.90", wyvel::TableMode::kCreate, false, 2, 10);
    channel = wyvel::FaxCtrlFaxNetInfo("192.0.2.90", wyvel::TableMode::kFind, false, 1);
    other = wyvel::FaxCtrlFaxNetInfo("192.0.2.90", wyvel::TableMode::kFind, false, 2);
    for (wyvel::FaxNetInfo* c : {channel, other}) {
      c->callback = record_report;
      c->param = port->param();
      zep::text::copy_to_field(c->status.port, "192.0.2.90");
    }
    // The list is shared by all tests of this program. The loops below call SetUp again between
    // cases, so each case counts only its own reports.
    reports.clear();
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the channels go before the port they belong to, and the log is let
    // go last.
    wyvel::FaxCtrlFaxNetInfo("192.0.2.90", wyvel::TableMode::kFree, false, 0);
    wyvel::FaxCtrlFaxNetJmng("192.0.2.90", wyvel::TableMode::kFree);
    wyvel::init_log(nullptr, 0, 0);
  }

  // Holds only until the next SetUp, which builds a new block; the loops therefore set their
  // values again for each case. The value is copied without a length check and must fit the field.
  void set_param(int index, const char* value) { std::strcpy(port->param()->param[index], value); }

  // Every job placed here has the id 7, so in these tests the channel and the numbers tell two
  // jobs apart, not the id.
  void waiting_job(wyvel::FaxNetInfo& c, const std::vector<std::string>& numbers) {
    place_waiting_job(*port, c, 7, numbers);
  }
};

TEST_F(MailAnalysis, AConfirmationSettlesReportsAndFreesItsJobOnce) {
  struct Report {
    int32_t job_status, err_code, pages;
    const char* opposite;
  };
  struct Case {
    const char* what;
    const char* mail;
    std::vector<std::string> numbers;
    int32_t result;
    std::vector<Report> reports;
    int32_t job_status_after;  // of the channel once the mail is read
    bool freed;
  };
  // A job ends only when all its numbers are settled: {"0311", "0333"} against a journal naming
  // just 0311 gives one report and stays at 110. Where one number succeeds and another fails, each
  // gets its own report, 121 and 123, and the channel ends at 123. A mail of another kind or
  // without a match changes nothing.
  const std::vector<Case> cases = {
      {"both entries match", "confirm_two.eml", {"0311", "0322"}, wyvel::kMailUsed,
       {{121, 0, 3, "0311"}, {123, -1, 1, "0322"}}, 123, true},
      {"subject with '=' found under 'E'", "confirm_first.eml", {"0311"}, wyvel::kMailUsed, {{121, 0, 2, "0311"}},
       121, true},
      {"a job partly settled waits on for the rest", "confirm_first.eml", {"0311", "0333"}, wyvel::kMailUsed,
       {{121, 0, 2, "0311"}}, 110, false},
      {"settled in full beside a mismatch ends and is freed once", "confirm_three.eml", {"0311", "0322"},
       wyvel::kMailUsed, {{121, 0, 3, "0311"}, {123, 408, 4, "0322"}}, 123, true},
      {"the only entry is another job's", "confirm_first.eml", {"0999"}, wyvel::kMailNoMatch, {}, 110, false},
      {"a stamped number matches and is reported without its stamp", "confirm_stamped.eml", {"0311E101500"},
       wyvel::kMailUsed, {{121, 0, 5, "0311"}}, 121, true},
      {"a journal without its date cannot be read", "confirm_no_date.eml", {"0311"}, wyvel::kMailNotOfKind, {}, 110,
       false},
      {"a routing answer is no confirmation", "routing_answer.eml", {"0311"}, wyvel::kMailNotOfKind, {}, 110, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    waiting_job(*other, {"0500", "0501"});
    waiting_job(*channel, c.numbers);
    const Mail mail(c.mail);
    EXPECT_EQ(wyvel::InetFaxAnalyzeEndWait(mail.message(), *port, channel), c.result);
    // A wrong count has to end the test here, because the loop below reads both lists with the
    // same index.
    ASSERT_EQ(reports.size(), c.reports.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i].job_status, c.reports[i].job_status) << i;
      EXPECT_EQ(reports[i].err_code, c.reports[i].err_code) << i;
      EXPECT_EQ(reports[i].pages, c.reports[i].pages) << i;
      EXPECT_STREQ(reports[i].opposite_addr, c.reports[i].opposite) << i;
      EXPECT_EQ(reports[i].time_start.year, 2026);
      EXPECT_EQ(reports[i].time_start.month, 12);
      EXPECT_EQ(reports[i].time_start.day, 17);
      EXPECT_EQ(reports[i].time_end.minute, 17);
    }
    EXPECT_EQ(channel->status.job_status, c.job_status_after);
    // The other job's share stays counted whatever this one's journal held.
    EXPECT_EQ(port->jobs_in_use, c.freed ? 1 : 2);
    // The job on `other` always accounts for 2 destinations. A job that is not freed keeps its
    // full share even when partly settled: with {"0311", "0333"} the count stays 2 + 2 = 4, not 3.
    EXPECT_EQ(port->destinations_in_use, c.freed ? 2 : 2 + static_cast<int32_t>(c.numbers.size()));
    EXPECT_EQ(channel->holds_slot, !c.freed);
    // Done by hand so that the next case gets a new port, empty counters and fresh `channel` and
    // `other` pointers. The test framework's own TearDown then matches the last SetUp.
    TearDown();
    SetUp();
  }
}

// The shipped ifax.ini reads the journal the device simulator writes from
// it: the result, the number and the page count of each entry.
TEST_F(MailAnalysis, TheShippedPatternsReadTheSimulatedDevicesJournal) {
  const std::string shipped = (fs::path(ZEP_SOURCE_DIR) / "dist" / "bin" / "ifax.ini").string();
  struct Case {
    const char *code, *pages;
    int32_t job_status, err_code;
  };
  // The code and the page count are strings because they go on the simulator's command line. Code
  // 0 must come back as a finished job without error, and 7 as a failed job with 7 as its error
  // code.
  const Case cases[] = {{"0", "3", kFaxCtrlJobFinished, 0}, {"7", "12", kFaxCtrlJobFailed, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The same ini file goes to the port and to the simulator, so the patterns that wrote the
    // journal are the ones that read it.
    set_param(wyvel::kParamIfaxIni, shipped.c_str());
    zep::testing::ChildProcess device({"/usr/bin/python3", zep::testing::peer_script("fax_device_sim.py"),
                                       "confirmation", "--ifax", shipped,
                                       "--device-mail", "Device@Example.Test", "--number", "0311", "--pages",
                                       c.pages, "--code", c.code},
                                      zep::testing::ChildOptions{.pipe_stdout = true});
    const zep::testing::ChildResult printed = device.finish(std::chrono::seconds(30));
    // Checked before the output is parsed, since a simulator that failed may have printed no mail
    // at all, and parse() needs a header block and a blank line.
    ASSERT_EQ(printed.exit_code, 0) << printed.output;
    waiting_job(*channel, {"0311"});
    const Mail mail(Mail::Text{printed.output});
    EXPECT_EQ(wyvel::InetFaxAnalyzeEndWait(mail.message(), *port, channel), wyvel::kMailUsed) << printed.output;
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].job_status, c.job_status);
    EXPECT_EQ(reports[0].err_code, c.err_code);
    EXPECT_EQ(reports[0].pages, std::atoi(c.pages));
    EXPECT_STREQ(reports[0].opposite_addr, "0311");
    TearDown();
    SetUp();
  }
}

TEST_F(MailAnalysis, TheLastJobSettledClearsTheBusyFlag) {
  waiting_job(*channel, {"0311"});
  // Replaces the plain busy status set by waiting_job. Settling the only job must take away the
  // busy half and keep the mailbox failure, which a plain reset to idle would lose.
  channel->status.status = kFaxCtrlStatusBusyMailboxFails;
  // The temporary Mail lives until the whole expression ends, so the message it owns is still
  // there during the call.
  EXPECT_EQ(wyvel::InetFaxAnalyzeEndWait(Mail("confirm_first.eml").message(), *port, channel), wyvel::kMailUsed);
  EXPECT_EQ(port->jobs_in_use, 0);
  EXPECT_EQ(channel->status.status, kFaxCtrlStatusMailboxFails);
}

TEST_F(MailAnalysis, SendersAndKindsDecideBeforeAnyJournalIsRead) {
  struct Case {
    const char* what;
    const char* mail;
    const char* discard_foreign;  // parameter 27
    int32_t timeouts;             // confirmations still to be thrown away
    bool discard_pass;
    int32_t result;
    int32_t timeouts_after;
  };
  // In the first row the waiting job has the very number the journal names, yet the mail is thrown
  // away and the counter drops from 1 to 0: an outstanding time-out uses up a confirmation before
  // any number is compared. In the discard pass the counter stays at 2.
  const Case cases[] = {
      {"late confirmation after a time-out", "confirm_first.eml", "", 1, false, wyvel::kMailDiscard, 0},
      {"another device's confirmation", "fax_other_device.eml", "1", 0, false, wyvel::kMailForeign, 0},
      {"foreign mail, foreign ones kept", "foreign_plain.eml", "", 0, false, wyvel::kMailForeign, 0},
      {"foreign mail, foreign ones discarded", "foreign_plain.eml", "1", 0, false, wyvel::kMailDiscard, 0},
      {"discard pass takes any confirmation", "confirm_first.eml", "", 2, true, wyvel::kMailUsed, 2},
      {"discard pass leaves other kinds", "routing_answer.eml", "", 0, true, wyvel::kMailNotOfKind, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    waiting_job(*channel, {"0311"});
    set_param(wyvel::kParamDiscardForeign, c.discard_foreign);
    port->dwSendTimeOutCounter = c.timeouts;
    // A null channel makes this the discard pass: there is no job to settle, so a confirmation is
    // judged by its kind alone and counts as used without any report.
    EXPECT_EQ(wyvel::InetFaxAnalyzeEndWait(Mail(c.mail).message(), *port, c.discard_pass ? nullptr : channel),
              c.result);
    EXPECT_EQ(port->dwSendTimeOutCounter, c.timeouts_after);
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(channel->holds_slot);
    EXPECT_EQ(channel->status.job_status, kFaxCtrlJobSent);
    TearDown();
    SetUp();
  }
}

TEST_F(MailAnalysis, AReceivedFaxIsReportedWithWhatItsMailSays) {
  struct Case {
    const char* what;
    const char* mail;
    const char* end_wait_mode;
    int32_t result;
    int32_t err_code;
    const char *own, *num_id, *opposite, *din;
    int32_t ch;
  };
  // A fax naming a device that is no port's is still used and reported, with -18 as its error, so
  // the image is not lost. The last two rows give the same confirmation to both modes: Trap
  // discards it, while POP leaves it for the end-of-job wait.
  const Case cases[] = {
      {"fax from the device's line", "fax_line.eml", "POP", wyvel::kMailUsed, 0, "0100", "0311 TSI", "0311", "box7", 2},
      {"internet fax", "fax_internet.eml", "POP", wyvel::kMailUsed, 0, "", "", "sender@example.org", "", 0},
      {"no parameter header, fax: sender", "fax_plain.eml", "POP", wyvel::kMailUsed, 0, "", "0344", "", "", 0},
      {"a device that is no port's", "fax_other_device.eml", "POP", wyvel::kMailUsed, -18, "", "",
       "sender@example.org", "", 0},
      {"confirmation, not wanted in mode Trap", "confirm_first.eml", "Trap", wyvel::kMailDiscard, 0, "", "", "", "", 0},
      {"confirmation, left for the wait", "confirm_first.eml", "POP", wyvel::kMailNotOfKind, 0, "", "", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_param(16, c.end_wait_mode);
    // A known starting id shows whether one was taken: a used mail must report 42, and one not
    // used must leave 41 in place.
    port->last_job_id = 41;
    const fs::path image = root / "rcv" / "fax.tif";
    root.write("rcv/fax.tif", "II*");
    const Mail mail(c.mail, {image.string()});
    EXPECT_EQ(wyvel::InetFaxAnalyzeFaxRecv(mail.message(), mail.attachments(), *port, *channel), c.result);
    if (c.result == wyvel::kMailUsed) {
      ASSERT_EQ(reports.size(), 1u);
      const FaxCtrl_Status& r = reports[0];
      EXPECT_EQ(r.job_status, kFaxCtrlJobReceived);
      EXPECT_EQ(r.job_id, 42);
      EXPECT_EQ(r.err_code, c.err_code);
      EXPECT_STREQ(r.own_addr, c.own);
      EXPECT_STREQ(r.num_id, c.num_id);
      EXPECT_STREQ(r.opposite_addr, c.opposite);
      // The din text is expected at byte 64 of char_id, behind whatever the field holds before it.
      EXPECT_STREQ(r.char_id + 64, c.din);
      EXPECT_EQ(r.ch, c.ch);
      EXPECT_EQ(r.image_tiff, image.string());
      EXPECT_TRUE(fs::exists(image));
      EXPECT_EQ(channel->status.job_status, 0);  // the channel's own record stays
    } else {
      EXPECT_TRUE(reports.empty());
      EXPECT_FALSE(fs::exists(image)) << "the file of a mail not used stays behind";
      EXPECT_EQ(port->last_job_id, 41);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(MailAnalysis, RoutingAnswersFillTheTableUpToItsLength) {
  // The block is zeroed and larger than the table with its 8 data bytes, so the byte just after
  // the table can show an overrun further down. data_len tells the analysis how much it may write.
  std::vector<uint8_t> block(faxctrl_routing_block_size(8));
  auto* table = reinterpret_cast<FaxCtrl_RoutingTable*>(block.data());
  table->data_len = 8;
  EXPECT_EQ(wyvel::InetFaxAnalyzeGetRouting(Mail("routing_answer.eml").message(), port->param(), table),
            wyvel::kMailUsed);
  // Compared over exactly 8 characters, because "0311,box" fills the data and leaves no room for a
  // terminator.
  EXPECT_EQ(std::string(table->data, 8), "0311,box");
  EXPECT_EQ(block[faxctrl_routing_size(8)], 0) << "written past data_len";
  EXPECT_EQ(table->data_len, 8);
  EXPECT_EQ(wyvel::InetFaxAnalyzeGetRouting(Mail("confirm_first.eml").message(), port->param(), table),
            wyvel::kMailNotOfKind);
  EXPECT_EQ(wyvel::InetFaxAnalyzeGetRouting(Mail("foreign_plain.eml").message(), port->param(), table),
            wyvel::kMailForeign);

  // -1 stands for "not written": a routing answer must leave it alone, and only the receipt turns
  // it into 0.
  int32_t stored = -1;
  EXPECT_EQ(wyvel::InetFaxAnalyzeSetRouting(Mail("routing_answer.eml").message(), port->param(), &stored),
            wyvel::kMailNotOfKind);
  EXPECT_EQ(stored, -1);
  EXPECT_EQ(wyvel::InetFaxAnalyzeSetRouting(Mail("routing_receipt.eml").message(), port->param(), &stored),
            wyvel::kMailUsed);
  EXPECT_EQ(stored, 0);
}

TEST(JournalDate, TemplatesAreTriedInTurnForTheMonth) {
  const std::vector<std::string> months = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                           "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  struct Case {
    const char *print_date, *formats, *date_time;
    uint16_t year, month, day, hour, minute;
  };
  // Only the year comes from the print date; month, day and time come from the journal's own date,
  // so "12.17.2026" with "MAR-05 08:09" gives 5 March 2026. In the second row the last template
  // looks for its year from index 7, where "2026/12/17" has "/17", hence 0. An unknown month name
  // zeroes all but the year, and a two-digit year stays 26.
  const Case cases[] = {
      {"17-DEC-2026", "dd-mmm-yyyy", "17-DEC 10:15", 2026, 12, 17, 10, 15},
      {"2026/12/17", "yyyy/mm/dd,dd-mmm-yyyy", "17-DEC 10:15", 0, 12, 17, 10, 15},  // the year of the last template
      {"12.17.2026", "mm.dd.yyyy", "MAR-05 08:09", 2026, 3, 5, 8, 9},
      {"17-DEC-2026", "dd-mmm-yyyy", "17-XYZ 10:15", 2026, 0, 0, 0, 0},
      {"26", "yy", "", 26, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const FaxCtrl_SystemTime t = zep::wyvel::journal_date(c.print_date, c.formats, c.date_time, months);
    SCOPED_TRACE(std::string(c.print_date) + " " + c.formats + " " + c.date_time);
    EXPECT_EQ(t.year, c.year);
    EXPECT_EQ(t.month, c.month);
    EXPECT_EQ(t.day, c.day);
    EXPECT_EQ(t.hour, c.hour);
    EXPECT_EQ(t.minute, c.minute);
    EXPECT_EQ(t.second, 0);
  }
}

TEST(JournalPages, OnlyAFormatStoringOneIntReachesTheScanner) {
  struct Case {
    const char *format, *word;
    int32_t pages;
  };
  // "%3d" reads at most three digits, so "P0123" gives 012, or 12, and "%%" does not count as a
  // conversion. The refused formats would make a scanner write wrongly through a pointer to one
  // int: "%s" stores a whole text, "%ld" a wider number, "%n" a count without reading, and "%d %d"
  // needs a second pointer. A refusal gives 0, as does a word without a number.
  const Case cases[] = {
      {"%d", "003", 3},          {"P%3d", "P0123", 12},      {"%u", "7", 7},
      {"100%% %d", "100% 4", 4}, {"%d", "none", 0},          {"%s", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 0},
      {"%d %d", "1 2", 0},       {"%n", "", 0},              {"%ld", "5", 0},
      {"", "5", 0},              {"%", "5", 0},              {"%d%s", "5x", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(zep::wyvel::scan_pages(c.format, c.word), c.pages) << c.format;
}

// A port of two channels started through the core; `on_control_thread` runs
// a body on channel 1's control thread in place of its end-of-job wait, as a
// mailbox poll would run the callbacks there.
class MailCallbacks : public ::testing::Test {
 protected:
  zep::testing::TempRoot root;
  // Copied when the fixture is built, before SetUp replaces end_wait, so that TearDown can put the
  // real work back for later tests.
  wyvel::JobWork saved = wyvel::job_work();
  wyvel::FaxNetJmng* port = nullptr;
  wyvel::FaxNetInfo* first = nullptr;
  wyvel::FaxNetInfo* second = nullptr;
  // Static because the end_wait lambda captures nothing and reaches both members without a fixture
  // object.
  static inline std::function<void()> body;
  static inline std::promise<void> ran;

  void SetUp() override {
    wyvel::init_log((root / "log" / "Wyvel.Log").c_str(), 1024, 1048576);
    // Must be in place before FaxCtrlCommCreate starts the port, whose control thread calls it.
    wyvel::job_work().end_wait = [](wyvel::FaxNetJmng&, wyvel::FaxNetInfo&) -> int32_t {
      if (body) {
        // The wait is called again and again, but a body may run only once, since a second
        // set_value on the same promise would throw. A moved-from function may still hold
        // something, so it is emptied explicitly before the call.
        std::function<void()> once = std::move(body);
        body = nullptr;
        once();
        ran.set_value();
      }
      return 0;
    };
    FaxCtrl_DevParam param{};
    param.param_num = 32;
    std::strcpy(param.param[wyvel::kParamDeviceAddress], "device@example.test");
    std::strcpy(param.param[wyvel::kParamIfaxIni], (kFixtures / "ifax.ini").c_str());
    std::strcpy(param.param[wyvel::kParamEndWaitMode], "POP");
    std::strcpy(param.param[wyvel::kParamStatusInterval], "50");
    std::strcpy(param.param[wyvel::kParamMaxJobs], "2");
    bool created = false;
    ASSERT_EQ(wyvel::FaxCtrlCommCreate("192.0.2.91", &param, record_report, &created), kFaxCtrlOk);
    port = wyvel::FaxCtrlFaxNetJmng("192.0.2.91", wyvel::TableMode::kFind);
    first = wyvel::FaxCtrlFaxNetInfo("192.0.2.91", wyvel::TableMode::kFind, false, 1);
    second = wyvel::FaxCtrlFaxNetInfo("192.0.2.91", wyvel::TableMode::kFind, false, 2);
    // The port is already running and may be reporting, so the list is emptied under its mutex.
    // Nothing reported during the start counts in a test.
    std::lock_guard<std::mutex> hold(reports_mutex);
    reports.clear();
  }
  void TearDown() override {
    // The port is closed while the replaced hook is still set; only then does the saved work
    // return.
    wyvel::FaxCtrlCommClose("192.0.2.91");
    wyvel::job_work() = saved;
    wyvel::init_log(nullptr, 0, 0);
  }

  void waiting(wyvel::FaxNetInfo& c, int32_t job_id, const std::vector<std::string>& numbers) {
    place_waiting_job(*port, c, job_id, numbers);
  }

  // Runs `work` on channel 1's control thread: a job that is not waiting
  // for its confirmation is shown as starting, which runs the wait too.
  void on_control_thread(std::function<void()> work) {
    // A promise can be fulfilled only once, so each run needs a new one, and its future must be
    // taken before the body can be picked up.
    ran = std::promise<void>();
    auto done = ran.get_future();
    {
      // The inner block gives the lock back before the wait below. Held any longer, it would block
      // work on the control thread that needs the same lock, and the wait would run out.
      std::lock_guard<std::recursive_mutex> hold(wyvel::data_lock());
      body = std::move(work);
      if (!wyvel::job_work().end_wait) return;
      if (first->status.job_status != kFaxCtrlJobSent) first->status.job_status = kFaxCtrlJobStarting;
    }
    // Once the future is ready the body has finished, so the test can read the locals it wrote by
    // reference.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }

  // The callback type takes pointers it may write through, hence the casts. The context carries
  // the address of the caller's flag as an integer, or 0 for no flag.
  int32_t poll(OsprelCallback callback, const Mail& mail, intptr_t context) {
    return callback(const_cast<OsprelMessage*>(&mail.message()), const_cast<OsprelAttachList*>(mail.attachments()),
                    context);
  }

  fs::path attachment(const char* name) {
    root.write(std::string("rcv/") + name, "II*");
    return root / "rcv" / name;
  }
};

TEST_F(MailCallbacks, AConfirmationIsUsedOnceByTheJobItNames) {
  waiting(*first, 5, {"0500"});
  waiting(*second, 6, {"0311", "0322"});
  const fs::path file = attachment("journal.txt");
  const Mail mail("confirm_two.eml", {file.string()});
  int flag = -1;
  int32_t used = -1, again = -1;
  on_control_thread([&] {
    // The journal names the second job: the first one's analysis finds no
    // entry of its own, the second's settles it; the mail goes.
    used = poll(wyvel::Pop3CallBack_EndWait, mail, reinterpret_cast<intptr_t>(&flag));
  });
  EXPECT_EQ(used, wyvel::kDeleteMessage);
  EXPECT_EQ(flag, 0);
  EXPECT_FALSE(fs::exists(file));
  // The journal in confirm_two.eml has an error for 0322, so the job ends as failed although 0311
  // went through.
  EXPECT_EQ(second->status.job_status, kFaxCtrlJobFailed);
  EXPECT_EQ(first->status.job_status, kFaxCtrlJobSent);

  // The server hands the same mail out again while another job waits.
  waiting(*second, 7, {"0311", "0322"});
  on_control_thread([&] { again = poll(wyvel::Pop3CallBack_EndWait, mail, reinterpret_cast<intptr_t>(&flag)); });
  // Job 7 has the same numbers as job 6 and would match the journal's entries. The discard
  // therefore shows that the mail is known to be used already, not that nothing matched.
  EXPECT_EQ(again, wyvel::kMailDiscard);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(second->status.job_status, kFaxCtrlJobSent);
}

TEST_F(MailCallbacks, MailsNobodyWaitsForStayButTheirFilesGo) {
  struct Case {
    const char* what;
    OsprelCallback callback;
    const char* mail;
    bool job_waiting;
    int32_t result;
  };
  // Each row leaves the message on the server for whoever may want it later, but the attachments
  // saved by this poll must go, or every further poll would add another set.
  const Case cases[] = {
      {"confirmation, no job waiting", wyvel::Pop3CallBack_EndWait, "confirm_first.eml", false, wyvel::kKeepMessage},
      {"routing answer to a waiting job", wyvel::Pop3CallBack_EndWait, "routing_answer.eml", true,
       wyvel::kKeepMessage},
      {"confirmation in the fax poll", wyvel::Pop3CallBack_FaxRecv, "confirm_first.eml", false, wyvel::kKeepMessage},
      {"foreign mail in the fax poll", wyvel::Pop3CallBack_FaxRecv, "foreign_plain.eml", false, wyvel::kKeepMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.job_waiting) waiting(*first, 3, {"0311"});
    // Two files, so that a clean-up which stops after the first attachment is noticed.
    const fs::path image = attachment("image.tif"), extra = attachment("extra.tif");
    const Mail mail(c.mail, {image.string(), extra.string()});
    int32_t result = -1;
    on_control_thread([&] { result = poll(c.callback, mail, 0); });
    EXPECT_EQ(result, c.result);
    EXPECT_FALSE(fs::exists(image));
    EXPECT_FALSE(fs::exists(extra)) << "an attachment of a mail not used stays behind";
    // The port is not rebuilt between these rows, so the status is reset by hand; a job left as
    // sent would still look like a waiting one to the next row. The control thread is running,
    // hence the lock.
    std::lock_guard<std::recursive_mutex> hold(wyvel::data_lock());
    first->status.job_status = 0;
  }
}

TEST_F(MailCallbacks, AReceivedFaxIsTakenOnceAndKeepsItsImage) {
  const fs::path image = attachment("fax.tif");
  const Mail mail("fax_line.eml", {image.string()});
  int flag = -1;
  int32_t taken = -1, again = -1;
  on_control_thread([&] {
    taken = poll(wyvel::Pop3CallBack_FaxRecv, mail, reinterpret_cast<intptr_t>(&flag));
    // The same mail is handed out twice within one body, as when the server failed to delete it.
    // The second answer must ask for deletion again, but neither report the fax anew nor remove
    // the image the first report names.
    again = poll(wyvel::Pop3CallBack_FaxRecv, mail, reinterpret_cast<intptr_t>(&flag));
  });
  EXPECT_EQ(taken, wyvel::kDeleteMessage);
  EXPECT_EQ(again, wyvel::kDeleteMessage);
  EXPECT_TRUE(fs::exists(image));
  std::lock_guard<std::mutex> hold(reports_mutex);
  std::size_t received = 0;
  // Only received faxes are counted, because the running port may add other status reports to the
  // same list.
  for (const FaxCtrl_Status& r : reports) received += r.job_status == kFaxCtrlJobReceived ? 1 : 0;
  EXPECT_EQ(received, 1u);
}

}  // namespace

// The mail analyses over ifax.ini. The journal reader keeps one position in
// the body that only moves forward; a word runs from the position to the next
// blank (line ends are part of it) and is empty when no blank follows.
#include "mail_analysis.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <thread>

#include "job_destinations.h"
#include "port_threads.h"
#include "wyvel_log.h"
#include "zep/profile.h"
#include "zep/text.h"

namespace zep::wyvel {
namespace {

constexpr std::size_t kSubjectKeyLength = 128;
constexpr std::size_t kTypeLimit = 31;
constexpr std::size_t kDateWordLimit = 31;
constexpr std::size_t kNumberCompareLength = 128;
constexpr std::size_t kFormatLimit = 127;
constexpr int kMonths = 12;
constexpr int kParamEndWait = 16;
// Put into err_code of a received fax whose sender is not the port's device but which passed the
// X-Mailer and account checks.
constexpr int32_t kErrForeignDevice = -18;
// The fixed pause at the end of a journal analysis and after each
// received-fax report, before the poll goes on with the next mail. It bounds
// reception to 100 faxes a second and is most of the time a mailbox full of
// received faxes takes (bench/wyvel_pop_receive_bench.py).
constexpr auto kSettle = std::chrono::milliseconds(10);
constexpr const char* kDefaultXMailer = "Internet FAX, TULK";
constexpr const char* kTulkHeader = "X-TulkParameter";

// Null becomes an empty string, so the message fields can be compared and searched without a null
// check at each place.
std::string text_of(const char* text) { return text == nullptr ? std::string() : std::string(text); }

std::string ifax_ini_of(const FaxCtrl_DevParam* param) { return param_text(param, kParamIfaxIni); }

// True when the mail comes from the port's device (same length, any case).
bool from_device(const OsprelMessage& message, const FaxCtrl_DevParam* param) {
  const std::string device = param_text(param, kParamDeviceAddress);
  if (zep::text::equals_ignore_case(text_of(message.from_address), device)) return true;
  log_line(0, "対象InternetFAXからのﾒｰﾙでない(対象InternetFAX:%s)", device.c_str());
  return false;
}

bool discards_foreign(const FaxCtrl_DevParam* param) {
  // Only a setting that reads as the number 1 turns discarding on; an empty or non-numeric one
  // gives 0 and leaves it off.
  return std::atoi(param_text(param, kParamDiscardForeign).c_str()) == 1;
}

// ---- the journal reader ----------------------------------------------------

class JournalReader {
 public:
  // Keeps a view, not a copy: the body string must outlive the reader.
  explicit JournalReader(std::string_view body) : body_(body) {}

  // Moves just past `label` when it occurs from the position on.
  bool find_after(std::string_view label) {
    const auto at = body_.find(label, pos_);
    // An empty label counts as not found. Searching for it would succeed at once, and a label
    // missing from the ini file would look present. On failure the position stays, so the next
    // label is sought from the same place.
    if (label.empty() || at == std::string_view::npos) return false;
    pos_ = at + label.size();
    return true;
  }
  // Moves to the start of `text` when it occurs from the position on.
  bool find_at(std::string_view text) {
    // Unlike find_after the position ends on the text itself, so that rest_of_line can still log
    // the entry with its number.
    const auto at = body_.find(text, pos_);
    if (at == std::string_view::npos) return false;
    pos_ = at;
    return true;
  }
  // Clamped to the body size. The position must not pass the end, because substr throws beyond it.
  void skip(std::size_t count) { pos_ = std::min(body_.size(), pos_ + count); }
  void skip_blanks() {
    while (pos_ < body_.size() && body_[pos_] == ' ') ++pos_;
  }
  std::string word() {
    const auto blank = body_.find(' ', pos_);
    // The position does not move when no blank follows. Otherwise it stops on the blank, which is
    // why callers use skip_blanks before the next word.
    if (blank == std::string_view::npos) return {};
    std::string out(body_.substr(pos_, blank - pos_));
    pos_ = blank;
    return out;
  }
  std::string rest_of_line() const {
    const auto end = body_.find_first_of("\r\n", pos_);
    return std::string(body_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_));
  }
  void skip_line() {
    const auto end = body_.find_first_of("\r\n", pos_);
    // Stops on the line end, not behind it; a body without a further line end leaves the reader at
    // its end.
    pos_ = end == std::string_view::npos ? body_.size() : end;
  }
  void next_line_feed() {
    const auto end = body_.find('\n', pos_);
    pos_ = end == std::string_view::npos ? body_.size() : end;
  }

 private:
  std::string_view body_;
  std::size_t pos_ = 0;
};

// Labels and formats of one journal layout, read from its own ini section. A key that is missing
// is an empty string, which find_after treats as not found.
struct JournalSection {
  std::string name, date, journal_mode, start_time, end_time, comm_title, comm_ok, date_fmt, pages_fmt;
  std::vector<std::string> months;
};

JournalSection read_journal_section(const std::string& ini, const std::string& name) {
  auto get = [&](const char* key, std::size_t limit = 0) {
    return zep::profile::get_string(ini, name, key, "", limit == 0 ? 0 : limit + 1);
  };
  JournalSection section;
  section.name = name;
  section.date = get("Date");
  // With "direct" the label searched for is an asterisk and a blank, so the print date is the word
  // that follows them.
  if (section.date == "direct") section.date = "* ";
  section.journal_mode = get("JournalMode");
  section.start_time = get("JobStartTime");
  section.end_time = get("JobEndTime");
  section.comm_title = get("CommTitle", kFormatLimit);
  section.comm_ok = get("CommOk");
  section.date_fmt = get("DateFmt", kFormatLimit);
  section.pages_fmt = get("JobPagesFmt", kFormatLimit);
  // Reads Month01 to Month12. Empty names are stored too, because month_of takes the month from
  // the place in the list.
  for (int n = 1; n <= kMonths; ++n) {
    char key[32];
    std::snprintf(key, sizeof key, "Month%02d", n);
    section.months.push_back(get(key));
  }
  return section;
}

// Digits, '*' and '#' stay; everything else of the first 128 characters is '_'.
std::string comparable_number(std::string_view number) {
  // "03-1234E" becomes "03_1234_". The length is kept, so two numbers match when their digits
  // agree place by place, whichever punctuation stands between them.
  std::string out(number.substr(0, kNumberCompareLength));
  for (char& c : out)
    if (!((c >= '0' && c <= '9') || c == '*' || c == '#')) c = '_';
  return out;
}

bool any_pending(const FaxNetInfo& channel) { return pending_destinations(channel) > 0; }

// The start or end time of the job into `time`; the local time when the label
// is missing.
void read_job_time(JournalReader& reader, const JournalSection& section, const std::string& label,
                   const std::string& print_date, const char* name, FaxCtrl_SystemTime& time) {
  // The label is followed by a date word and a time word. They are joined with one blank, as in
  // "MAR-07 10:30", the shape journal_date takes apart.
  if (reader.find_after(label)) {
    reader.skip_blanks();
    std::string date_time = reader.word();
    reader.skip(1);
    reader.skip_blanks();
    date_time += " " + reader.word();
    log_line(0, "$$$ %s '%s' Found → %s", name, label.c_str(), date_time.c_str());
    time = journal_date(print_date, section.date_fmt, date_time, section.months);
  } else {
    log_line(0, "$$$ %s '%s' NotFound", name, label.c_str());
    GetLocalSystemTime(time);
  }
  log_line(0, "$$$ %04d/%02d/%02d %02d:%02d:%02d", time.year, time.month, time.day, time.hour, time.minute,
           time.second);
}

// Settles the job's destinations from a journal mail. The labels are sought in a fixed order
// (name, date, mode, start, end, table title), each from where the last was found, so a layout
// with another order is not read. Without name, date or title the mail is kMailNotOfKind;
// otherwise the numbered entries are matched against the pending destinations, and the client is
// notified once per match.
int32_t analyze_journal(const OsprelMessage& message, FaxNetJmng& port, FaxNetInfo& channel) {
  const std::string ini = ifax_ini_of(port.param());
  const std::string body = text_of(message.body);
  JournalReader reader(body);
  std::optional<JournalSection> section;
  // The first title that occurs in the body picks the layout, so the order of the keys under
  // JournalName matters when titles resemble each other. A title that is not found leaves the
  // reader at the start for the next one.
  for (const auto& [title, name] : zep::profile::get_section(ini, "JournalName")) {
    if (title.empty()) break;
    if (reader.find_after(title)) {
      section = read_journal_section(ini, name);
      log_line(0, "$$$ JournalName  '%s' Found", title.c_str());
      break;
    }
  }
  if (!section) {
    log_line(0, "$$$ JournalName NotFound");
    return kMailNotOfKind;
  }
  if (!reader.find_after(section->date)) {
    log_line(0, "$$$ Date         '%s' NotFound", section->date.c_str());
    return kMailNotOfKind;
  }
  reader.skip_blanks();
  std::string print_date = reader.word();
  if (print_date.size() > kDateWordLimit) print_date.resize(kDateWordLimit);
  log_line(0, "$$$ Date         '%s' Found → %s", section->date.c_str(), print_date.c_str());
  if (!reader.find_after(section->journal_mode)) {
    log_line(0, "$$$ JournalMode  '%s' NotFound", section->journal_mode.c_str());
    // A missing mode is not an error. The reader only moves on to the end of the current line, and
    // the time labels are sought from there.
    reader.next_line_feed();
  }
  FaxCtrl_Status& status = channel.status;
  read_job_time(reader, *section, section->start_time, print_date, "JobStartTime", status.time_start);
  read_job_time(reader, *section, section->end_time, print_date, "JobEndTime  ", status.time_end);
  // Required, because the entry numbers are looked for only behind this title; digits in the
  // heading above could otherwise be taken for an entry.
  if (!reader.find_after(section->comm_title)) {
    log_line(0, "$$$ CommTitle    '%s' NotFound", section->comm_title.c_str());
    return kMailNotOfKind;
  }
  log_line(0, "$$$ CommTitle    '%s' Found", section->comm_title.c_str());

  int entries = 0, mismatches = 0;
  char entry_number[16];
  for (int n = 1;; ++n) {
    // Entries are looked for as "001", "002" and so on, and the first number that is not found
    // ends the table.
    std::snprintf(entry_number, sizeof entry_number, "%03d", n);
    if (!reader.find_at(entry_number)) break;
    ++entries;
    log_line(0, "$$$ '%s'", reader.rest_of_line().c_str());
    reader.skip(std::strlen(entry_number));
    reader.skip_blanks();
    // The columns are read in the order result, number, pages; each word() starts where the one
    // before it stopped.
    const std::string result_word = reader.word();
    reader.skip_blanks();
    const std::string number = reader.word();
    zep::text::copy_to_field(status.opposite_addr, number);
    Destination* matched = nullptr;
    const std::string wanted = comparable_number(number);
    // Takes the first destination that is still pending and has this number. Settled ones are
    // passed over, so a number dialled twice in one job is settled by two entries, one after the
    // other.
    for (std::size_t i = 0; i < job_destination_count(channel) && matched == nullptr; ++i) {
      Destination& destination = channel.szOpposite_addr[i];
      if (destination_pending(destination) && comparable_number(zep::text::read_field(destination.fax_number)) == wanted)
        matched = &destination;
    }
    if (matched != nullptr) {
      std::string own(zep::text::read_field(matched->fax_number));
      // The client is shown the job's own number up to the first 'E': a stored "123E5" is reported
      // as "123". The comparison above used the whole number.
      if (const auto e = own.find('E'); e != std::string::npos) own.resize(e);
      zep::text::copy_to_field(status.opposite_addr, own);
      log_line(0, "$$$ Fax Number(%s)", own.c_str());
      // Marks the destination as settled. It has to come before the any_pending check below, and
      // it keeps a later entry from matching this destination again.
      std::memset(matched->pending, 0, sizeof matched->pending);
      // The test for an empty CommOk is needed because every text starts with an empty one, which
      // would turn each result into a success.
      if (!section->comm_ok.empty() && result_word.starts_with(section->comm_ok)) {
        status.job_status = kFaxCtrlJobFinished;
        status.err_code = 0;
      } else {
        const int32_t code = std::atoi(result_word.c_str());
        status.job_status = kFaxCtrlJobFailed;
        // A result word with leading digits gives its own code, so "433" is reported as 433. A
        // word without them reads as 0, which would mean success, and is replaced by the general
        // failure code.
        status.err_code = code == 0 ? kFaxCtrlFailed : code;
      }
      matched->result = status.err_code;
    }
    reader.skip_blanks();
    status.pages = scan_pages(section->pages_fmt, reader.word());
    reader.skip_line();
    if (matched == nullptr) {
      log_line(0, "☆FaxNumber Mismatch(%s)", number.c_str());
      // An unmatched entry is counted but causes no notification, and no destination is changed by
      // it.
      ++mismatches;
      continue;
    }
    matched->pages = status.pages;
    // True after the entry that settles the last destination; until then the job keeps its share
    // of the port.
    if (!any_pending(channel)) {
      // The job's whole share of the port goes, once, however many entries
      // settled it.
      release_job_slot(port, channel);
      // Guards the port's counters while the busy state is worked out. The busy flag goes only
      // when no job is left on the port, and this lock is given up before the client is called.
      std::lock_guard<std::recursive_mutex> hold(post_lock());
      if (port.jobs_in_use == 0) status.status = without_busy(status.status);
      log_line(0, "◇JOB完了 job_count(%d) dst_count(%d)", port.jobs_in_use, port.destinations_in_use);
    }
    notify_client(channel.callback, status);
  }
  log_line(0, "$$$ CommResult　 '%s' NotFound", entry_number);
  std::this_thread::sleep_for(kSettle);
  // Also true when no entry was found at all (0 == 0). One match among several entries is enough
  // for the mail to count as used.
  if (mismatches == entries) return kMailNoMatch;
  // A job with a destination still waiting goes on waiting, whatever the
  // entries that were read said.
  if (any_pending(channel)) status.job_status = kFaxCtrlJobSent;
  return kMailUsed;
}

// The month of a date field: the first MonthNN that begins it, or 0.
int month_of(std::string_view field, const std::vector<std::string>& months) {
  // An empty name is skipped because every field starts with it. The list is tried in order, so a
  // name that begins a later one wins: with Month01 "1" a field "12" gives 1.
  for (std::size_t i = 0; i < months.size(); ++i)
    if (!months[i].empty() && field.starts_with(months[i])) return static_cast<int>(i) + 1;
  return 0;
}

std::string tulk_value(const OsprelMessage& message, const char* key) {
  std::string value;
  return InetFaxGetTulkParam(message, key, value) ? value : std::string();
}

}  // namespace

// tm_year counts from 1900 and tm_mon from 0, hence the additions. The day of the week and
// anything finer than seconds are not written and keep what the caller had.
void GetLocalSystemTime(FaxCtrl_SystemTime& time) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  time.year = static_cast<uint16_t>(local.tm_year + 1900);
  time.month = static_cast<uint16_t>(local.tm_mon + 1);
  time.day = static_cast<uint16_t>(local.tm_mday);
  time.hour = static_cast<uint16_t>(local.tm_hour);
  time.minute = static_cast<uint16_t>(local.tm_min);
  time.second = static_cast<uint16_t>(local.tm_sec);
}

// Looks the subject up as a key under "Subject"; an unknown subject gives an empty type. In an ini
// file '=' ends the key, so it is replaced by 'E' before the lookup: the subject "A=B" has to be
// listed as "AEB".
std::string mail_type(const std::string& ifax_ini, const char* subject) {
  std::string key = text_of(subject).substr(0, kSubjectKeyLength);
  for (char& c : key)
    if (c == '=') c = 'E';
  return zep::profile::get_string(ifax_ini, "Subject", key, "", kTypeLimit + 1);
}

bool InetFaxCheckXMailer(const OsprelMessage& message, const std::string& ifax_ini) {
  const std::string expected = zep::profile::get_string(ifax_ini, "Header", "X-Mailer", kDefaultXMailer);
  log_line(0, ">>> InetFaxCheckXMailer Start (UserDataCount=%d)", message.header_count);
  // The count comes with the message, so it is held between 0 and the size limit of the header
  // list before it is used as an index bound.
  const int32_t count = message.header_count < 0 ? 0 : std::min(message.header_count, kOsprelMaxHeaders);
  bool found = false;
  for (int32_t i = 0; i < count && !found; ++i) {
    const std::string name = text_of(message.header[i].name);
    const std::string value = text_of(message.header[i].value);
    log_line(0, "Name(%s[%d]) Value(%s[%d])", name.c_str(), static_cast<int>(name.size()), value.c_str(),
             static_cast<int>(value.size()));
    // Both the name and the value must match exactly, case included. A wrong value does not end
    // the search; a later X-Mailer header may still match.
    if (name != "X-Mailer") continue;
    if (value == expected) {
      log_line(0, "Value Match?   (%s)-(%s)", value.c_str(), expected.c_str());
      found = true;
    } else {
      log_line(0, "Value MissMatch(%s)-(%s)", value.c_str(), expected.c_str());
    }
  }
  log_line(0, "<<< InetFaxCheckXMailer End (%s)", found ? expected.c_str() : "Unknown");
  return found;
}

bool InetFaxGetTulkParam(const OsprelMessage& message, const char* key, std::string& out) {
  const int32_t count = message.header_count < 0 ? 0 : std::min(message.header_count, kOsprelMaxHeaders);
  for (int32_t i = 0; i < count; ++i) {
    if (text_of(message.header[i].name) != kTulkHeader) continue;
    // The callers' keys begin with a blank, so that a short key is not found inside a longer name.
    // The blank added here lets the first parameter match as well: in "TYPE=FAX; SUB=12" the key "
    // TYPE=" gives "FAX" and " SUB=" gives "12".
    const std::string value = " " + text_of(message.header[i].value);
    const auto at = value.find(key);
    // Only the first header of this name is examined. When the key is not in it, the result is
    // false and out keeps its old content.
    if (at == std::string::npos) break;
    const auto start = at + std::strlen(key);
    const auto end = value.find(';', start);
    out = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    log_line(0, "<<< InetFaxGetTulkParam End (%s:%s)", key, out.c_str());
    return true;
  }
  log_line(0, "<<< InetFaxGetTulkParam End (%s:Unknown)", key);
  return false;
}

// Tries the formats, separated by blanks or commas, until one yields a month. The year comes from
// print_date, everything else from date_time. If none fits, month, day, hour and minute stay 0.
FaxCtrl_SystemTime journal_date(const std::string& print_date, const std::string& date_formats,
                                const std::string& date_time, const std::vector<std::string>& months) {
  FaxCtrl_SystemTime time{};
  std::size_t start = 0;
  while (start < date_formats.size()) {
    const auto end = date_formats.find_first_of(" ,", start);
    const std::string format = date_formats.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? date_formats.size() : end + 1;
    if (format.empty()) continue;
    time.year = time.month = time.day_of_week = time.day = time.hour = time.minute = time.second = 0;
    std::string year, order;
    for (std::size_t i = 0; i < format.size(); ++i) {
      const char f = zep::text::ascii_lower(format[i]);
      // Format and print date are compared place by place: a "yyyy" at places 6 to 9 picks
      // characters 6 to 9 of print_date. Places beyond its end add nothing.
      if (f == 'y' && i < print_date.size()) year += print_date[i];
      // Keeps the first occurrence of each letter, in either case, so "MM/DD/YYYY" gives the order
      // "mdy".
      if ((f == 'y' || f == 'm' || f == 'd') && order.find(f) == std::string::npos) order += f;
    }
    time.year = static_cast<uint16_t>(std::atoi(year.c_str()));
    std::string fields[5];
    int field = 1;
    for (char c : date_time) {
      // Splits the text into fields 1 to 4; index 0 is not used. "MAR-07 10:30" gives "MAR", "07",
      // "10" and "30".
      const int next = c == '-' ? 2 : c == ' ' ? 3 : c == ':' ? 4 : 0;
      if (next != 0) {
        field = next;
        fields[field].clear();
      } else {
        fields[field] += c;
      }
    }
    // With "mdy" the month is the part before '-', as in "MAR-07"; with "dmy" it is the part
    // behind it, as in "07-MAR". The day is then taken from the other part.
    const int month_field = order == "mdy" ? 1 : order == "dmy" ? 2 : 3;
    const int month = month_of(fields[month_field], months);
    // No known month name begins the field, so this format does not fit and the next one is tried
    // from a cleared time.
    if (month == 0) continue;
    const bool month_first = order.find('m') < order.find('d');
    time.month = static_cast<uint16_t>(month);
    time.day = static_cast<uint16_t>(std::atoi(fields[month_first ? 2 : 1].c_str()));
    time.hour = static_cast<uint16_t>(std::atoi(fields[3].c_str()));
    time.minute = static_cast<uint16_t>(std::atoi(fields[4].c_str()));
    break;
  }
  return time;
}

int32_t scan_pages(const std::string& format, const std::string& word) {
  // The format comes from a file anyone may edit: it reaches the scanner only
  // when it stores exactly one int.
  int conversions = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    // "%%" stands for a percent sign in the text and stores nothing, so it is not counted.
    if (++i < format.size() && format[i] == '%') continue;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
    if (i >= format.size()) return 0;
    const char c = format[i];
    // Refuses everything but a plain int, with or without a width: "%s" and "%ld" would write
    // something other than an int through the pointer, and "%*d" would store nothing.
    if (c != 'd' && c != 'i' && c != 'u') return 0;
    ++conversions;
  }
  // "%d/%d" is refused here, since the scanner would write a second value for which there is no
  // argument.
  if (conversions != 1) return 0;
  int pages = 0;
  // "P.%3d" with the word "P.12" gives 12. A word that does not fit the format gives 0, the same
  // as a refused format.
  return std::sscanf(word.c_str(), format.c_str(), &pages) == 1 ? pages : 0;
}

// Decides whether a mail is the awaited confirmation, in the order sender, subject type, leftover
// count, journal. Only the last step touches the channel.
int32_t InetFaxAnalyzeEndWait(const OsprelMessage& message, FaxNetJmng& port, FaxNetInfo* channel) {
  Frame frame(Frame::Kind::kInternal, "InetFaxAnalyzeEndWait");
  const FaxCtrl_DevParam* param = port.param();
  const std::string ini = ifax_ini_of(param);
  if (!from_device(message, param)) {
    // A foreign mail with the expected X-Mailer is kept even when discarding is on, as it may be a
    // fax that InetFaxAnalyzeFaxRecv accepts.
    if (InetFaxCheckXMailer(message, ini)) return frame.result(kMailForeign);
    return frame.result(discards_foreign(param) ? kMailDiscard : kMailForeign);
  }
  const std::string type = mail_type(ini, message.subject);
  if (type != "Confirm") {
    log_line(0, "送達確認ﾒｰﾙでない(MailType:%s)", type.c_str());
    return frame.result(kMailNotOfKind);
  }
  // Without a channel the question is only whether the mail is a confirmation from the device; the
  // journal is not read and the counter stays as it is.
  if (channel == nullptr) return frame.result(kMailUsed);
  // Each count stands for one confirmation still owed to an earlier job. With a count of 2 the
  // next two confirmations are discarded and the third is read for the current job.
  if (port.dwSendTimeOutCounter > 0) {
    log_line(0, "$$$ 前回の送達確認ﾒｰﾙのため破棄する(TimeOutCounter:%d)", port.dwSendTimeOutCounter);
    port.dwSendTimeOutCounter -= 1;
    return frame.result(kMailDiscard);
  }
  return frame.result(analyze_journal(message, port, *channel));
}

// Turns a received-fax mail into one client notification. The inner function classifies the mail
// and fills the status; whatever way it ends, the code after it decides about the attached file.
int32_t InetFaxAnalyzeFaxRecv(const OsprelMessage& message, const OsprelAttachList* attachments, FaxNetJmng& port,
                              FaxNetInfo& channel) {
  Frame frame(Frame::Kind::kInternal, "InetFaxAnalyzeFaxRecv");
  const FaxCtrl_DevParam* param = port.param();
  const std::string ini = ifax_ini_of(param);
  const bool attached = attachments != nullptr && attachments->count > 0;
  const std::string first_file = attached ? std::string(zep::text::read_field(attachments->path[0])) : std::string();
  int32_t result = kMailUsed;
  // Works on a copy, so that a received fax does not overwrite the state of the channel's own job.
  FaxCtrl_Status copy = channel.status;
  copy.err_code = 0;
  const auto analyze = [&]() -> int32_t {
    if (!from_device(message, param)) {
      if (!InetFaxCheckXMailer(message, ini)) return discards_foreign(param) ? kMailDiscard : kMailForeign;
      // The mail has the right X-Mailer but another sender. It is accepted only when
      // FaxCtrlIFaxAccount knows the address, and is then reported with the foreign-device code.
      if (FaxCtrlIFaxAccount(text_of(message.from_address).c_str()) == 0) return kMailForeign;
      copy.err_code = kErrForeignDevice;
    }
    const std::string type = mail_type(ini, message.subject);
    if (type == "Confirm") {
      // With "Trap" the end of a job is not taken from confirmation mails, so they can go.
      // Otherwise the mail is left for InetFaxAnalyzeEndWait.
      if (param_text(param, kParamEndWait) == "Trap") {
        log_line(0, "送達確認ﾒｰﾙは不要なので削除する(MailType:%s)", type.c_str());
        return kMailDiscard;
      }
      log_line(0, "送達確認ﾒｰﾙはここでは受信しない(MailType:%s)", type.c_str());
      return kMailNotOfKind;
    }
    std::memset(copy.own_addr, 0, sizeof copy.own_addr);
    std::memset(copy.num_id, 0, sizeof copy.num_id);
    std::memset(copy.opposite_addr, 0, sizeof copy.opposite_addr);
    // Clears only the part from byte 64 on, which takes the DIN value below. The first 64 bytes
    // keep what the channel's status held.
    std::memset(copy.char_id + 64, 0, sizeof copy.char_id - 64);
    copy.ch = 0;
    std::string kind;
    bool by_mail = false;
    if (InetFaxGetTulkParam(message, " TYPE=", kind) && kind == "FAX") {
      zep::text::copy_to_field(copy.own_addr, tulk_value(message, " SUB="));
      zep::text::copy_to_field(copy.num_id, tulk_value(message, " TSI="));
      zep::text::copy_to_field(copy.opposite_addr, tulk_value(message, " CID="));
      zep::text::copy_to_field(std::span<char>(copy.char_id + 64, 64), tulk_value(message, " DIN="));
      copy.ch = std::atoi(tulk_value(message, " CH=").c_str());
    } else if (kind == "I-FAX") {
      zep::text::copy_to_field(copy.opposite_addr, tulk_value(message, " FROM="));
      by_mail = true;
    } else if (kind.empty()) {
      const std::string from_name = text_of(message.from_name);
      // The prefix has four characters and is dropped: "fax:123" puts "123" into num_id, while
      // "fwd:" fills opposite_addr and marks the sender as a mail address.
      if (zep::text::starts_with_ignore_case(from_name, "fax:")) {
        zep::text::copy_to_field(copy.num_id, from_name.substr(4));
      } else if (zep::text::starts_with_ignore_case(from_name, "fwd:")) {
        zep::text::copy_to_field(copy.opposite_addr, from_name.substr(4));
        by_mail = true;
      } else {
        zep::text::copy_to_field(copy.opposite_addr, from_name);
      }
    }
    if (by_mail)
      log_line(0, "◇発信元MAIL(%s)", std::string(zep::text::read_field(copy.opposite_addr)).c_str());
    else
      log_line(0, "◇発信元TSI(%s)", std::string(zep::text::read_field(copy.num_id)).c_str());
    if (attached) {
      zep::text::copy_to_field(copy.image_tiff, first_file);
      log_line(0, "◇ﾌｧｲﾙ(%s)", first_file.c_str());
    }
    copy.job_status = kFaxCtrlJobReceived;
    {
      std::lock_guard<std::recursive_mutex> hold(post_lock());
      // Computed in 64 bits, because adding 1 to 2147483647 would overflow an int32_t. That value
      // is followed by 1, so the increment does not lead to a negative id.
      const int64_t next = static_cast<int64_t>(port.last_job_id) + 1;
      port.last_job_id = next > INT32_MAX ? 1 : static_cast<int32_t>(next);
      copy.job_id = port.last_job_id;
    }
    // Called after the block above has given up its lock, so the client's handler does not run
    // under it on this function's account.
    notify_client(channel.callback, copy);
    std::this_thread::sleep_for(kSettle);
    return kMailUsed;
  };
  try {
    result = analyze();
  } catch (...) {
    // An exception counts as a mail of another kind, so the poll goes on and the attached file is
    // removed below.
    result = kMailNotOfKind;
  }
  // For a used mail the file must stay, as the client has just been given its path in image_tiff.
  // In all other cases nobody has been told of it, and it would be left behind.
  if (result != kMailUsed && attached) {
    ::unlink(first_file.c_str());
    log_line(0, "◇受信ﾌｧｲﾙ削除(%s)", first_file.c_str());
  }
  return frame.result(result);
}

int32_t InetFaxAnalyzeGetRouting(const OsprelMessage& message, const FaxCtrl_DevParam* param,
                                 FaxCtrl_RoutingTable* table) {
  Frame frame(Frame::Kind::kInternal, "InetFaxAnalyzeGetRouting");
  if (!from_device(message, param)) return frame.result(kMailForeign);
  const std::string type = mail_type(ifax_ini_of(param), message.subject);
  // The device answered with a receipt in place of a table. The mail counts as used, and the table
  // is left as the caller passed it.
  if (type == "Receipt") {
    log_line(0, "ﾙｰﾃｨﾝｸﾞﾃｰﾌﾞﾙ取得失敗(MailType:%s)", type.c_str());
    return frame.result(kMailUsed);
  }
  if (type != "Routing") {
    log_line(0, "ﾙｰﾃｨﾝｸﾞﾃｰﾌﾞﾙ取得ﾒｰﾙでない(MailType:%s)", type.c_str());
    return frame.result(kMailNotOfKind);
  }
  const std::string body = text_of(message.body);
  // A negative length counts as 0, so nothing is copied.
  const std::size_t limit = table->data_len < 0 ? 0 : static_cast<std::size_t>(table->data_len);
  // Copies at most data_len bytes: a body of 600 with room for 4096 copies 600. No terminator is
  // added, data_len is not changed, and the bytes behind the copy keep their old content.
  std::memcpy(table->data, body.data(), std::min(limit, body.size()));
  return frame.result(kMailUsed);
}

// Writes *result only when the device's receipt arrives. On the other paths it stays untouched, so
// the caller has to set it to a failure value beforehand.
int32_t InetFaxAnalyzeSetRouting(const OsprelMessage& message, const FaxCtrl_DevParam* param, int32_t* result) {
  Frame frame(Frame::Kind::kInternal, "InetFaxAnalyzeSetRouting");
  if (!from_device(message, param)) return frame.result(kMailForeign);
  const std::string type = mail_type(ifax_ini_of(param), message.subject);
  if (type == "Receipt") {
    *result = 0;
    return frame.result(kMailUsed);
  }
  log_line(0, "ﾙｰﾃｨﾝｸﾞﾃｰﾌﾞﾙ設定結果ﾒｰﾙでない(MailType:%s)", type.c_str());
  return frame.result(kMailNotOfKind);
}

}  // namespace zep::wyvel

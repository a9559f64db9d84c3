// The send selection (send_selection.h).
#include "send_selection.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include "config_block.h"
#include "db_session.h"
#include "device_start_work.h"
#include "device_types.h"
#include "engine_state.h"
#include "file_helpers.h"
#include "kill_point.h"
#include "log_entry.h"
#include "scheduler_events.h"
#include "scheduler_guards.h"
#include "send_image.h"
#include "startup.h"
#include "zep/faxctrl.h"
#include "zep/kernel_objects.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "QuorrelDeviceSelectSend";

// A caller can tell these apart: 1 means a job was carried through to its record, even when the
// driver refused it, while the negative answers mean that the selection ended earlier or that a
// database step failed.
constexpr int32_t kResultHandled = 1;
constexpr int32_t kResultNone = -1;
constexpr int32_t kResultBusy = -6;
constexpr int32_t kResultNoDevice = -10;
constexpr int32_t kResultDatabase = -12;

// A row moves from 105 to 102 in mark_job. It ends at 123 when the driver's answer is negative, or
// at 123 or 124 when pick closes it.
constexpr int32_t kStatusWaiting = 105;
constexpr int32_t kStatusHandedOver = 102;
constexpr int32_t kStatusFailed = 123;
constexpr int32_t kStatusStopped = 124;
// Stands in jobid between the marking and the recording. record_job finds the rows of the current
// hand-over by it, so the two must use the same value.
constexpr int32_t kJobMarked = -100;
constexpr int32_t kDeviceBusy = 1;

constexpr int32_t kAttrSendRequest = 0x04;
constexpr int32_t kAttrBroadcastMore = 0x20000;
constexpr int32_t kAttrBroadcastLast = 0x40000;
constexpr int32_t kOptionStartTime = 0x08;
constexpr int32_t kOptionEndTime = 0x10;
constexpr int32_t kOptionOwnRedialTime = 0x40;
constexpr int32_t kNotifyOnFailure = 0x02;
constexpr int32_t kPcsendSubAddress = 0x01;
constexpr int32_t kPcsendPin = 0x02;

// Counts the job's own destination too, so pick adds at most 255 members. SendRequest reserves its
// buffer for the same number, so both limits must change together.
constexpr int32_t kMaxDestinations = 256;
constexpr int32_t kAlternativePorts = 9;
constexpr int32_t kTransmission = 15;
constexpr int32_t kRecordPauseMs = 100;
// A job the driver took is recorded even when the lock is busy for a while:
// its job id would otherwise be lost with the rows left at jobid -100.
constexpr int32_t kRecordLockTries = 120;
// With 120 tries there are 119 pauses, so a marked job waits at least 59.5 seconds for the lock
// before its record is given up.
constexpr int32_t kRecordLockPauseMs = 500;
// The stored times count in days, so a pause in seconds is divided by this before it is compared
// with them.
constexpr double kSecondsPerDay = 86400.0;

// The order by id matters: pick takes the first row that may go and looks for a broadcast's
// members only behind their parent.
constexpr const char* kWaitingSql = "SELECT * FROM FaxLogEntry WHERE ([status]=?) ORDER BY [id]";
constexpr const char* kEntrySql = "SELECT * FROM FaxLogEntry WHERE ([id]=?)";
constexpr const char* kCloseEntrySql = "UPDATE FaxLogEntry SET [status]=? WHERE ([id]=?)";
constexpr const char* kCoverSql = "SELECT * FROM Cover WHERE ([id]=?)";
// A device named by the job is taken whatever its send_priority. The query for any device below
// leaves out priorities of 0 or less and tries the lowest number first.
constexpr const char* kNamedDeviceSql =
    "SELECT * FROM Device WHERE (([start]=1) And ([id]=?)) ORDER BY [send_priority]";
constexpr const char* kAnyDeviceSql =
    "SELECT * FROM Device WHERE (([start]=1) And ([send_priority]>0)) ORDER BY [send_priority],[id]";
constexpr const char* kAlternativeSql =
    "SELECT * FROM Device WHERE ((([status]=?) Or ([status]=?)) And ([start]=1) And ([port]=?)) ORDER BY "
    "[send_priority]";
// Matches the picked row by id and its broadcast members by parent, so both values are filled with
// the same job id.
constexpr const char* kJobWaitingSql =
    "SELECT * FROM FaxLogEntry WHERE (([status]=?) AND (([id]=?) OR ([parent]=?)))";
constexpr const char* kJobMarkedSql = "SELECT * FROM FaxLogEntry WHERE (([jobid]=?) AND (([id]=?) OR ([parent]=?)))";
constexpr const char* kDeviceByIdSql = "SELECT * FROM Device WHERE ([id]=?)";

QUORREL_SHAREMEM& block() { return *shared_block(); }
const QUORREL_SETTINGS& settings() { return block().settings; }

void log_line(const std::string& text, int32_t code = 0, const char* data = nullptr) {
  engine_log(std::string(kName) + text, code, data);
}
void log_error(const std::string& label, const db::Error& error) {
  log_line(label, error.number(), error.description().c_str());
}

// A failure to open or set the event is only logged, so the selection's own answer does not depend
// on it.
void set_send_entry_ended() {
  const std::string name = scheduler_event_name(kSchedulerSendEntryEnded);
  log_line(" Event set", 0, name.c_str());
  Event event = Event::open(name);
  const IpcError error = event.valid() ? event.set() : event.error();
  if (error != IpcError::kNone) log_line(" Event set..NG", static_cast<int32_t>(error));
}

// A waiting row as the pick reads it.
struct WaitingRow {
  int32_t id = 0;
  int32_t parent = 0;
  int32_t attribute = 0;
  // Raised by mark_job at each hand-over. A row may be dialled redial_count + 1 times in all.
  int32_t dial_counter = 0;
  int32_t redial_count = 0;
  int32_t redial_time = 0;
  int32_t pages = 0;
  int32_t send_option = 0;
  // The times are in days, on the same scale as stored_entry_now(), so pick compares them
  // directly.
  double sendtime_start = 0;
  double sendtime_end = 0;
  double time_update = 0;
  std::string opposite_addr;
};

// The picked job.
struct Job {
  int32_t id = 0;
  int32_t device = 0;
  int32_t send_option = 0;
  int32_t send_res = 0;
  int32_t send_paperwidth = 0;
  // Handed to the image build as the pages already sent.
  int32_t pages = 0;
  int32_t image_pages = 0;
  int32_t cover = 0;
  std::string document_path;
  std::string preview_path;
  QUORREL_COVERVALUES values{};
  // The picked row's own destination comes first, then the members in row order. The first one
  // alone decides whether the job counts as mail.
  std::vector<std::string> destinations;
  std::string dpt_id, trap_jobid, trap_addr, own_addr, num_id, char_id, password, user_id, group_id;
  int32_t ch = 0;
};

struct ChosenDevice {
  int32_t id = 0;
  int32_t type = 0;
  std::string port;
  // When empty, the destinations go to the driver without dial conversion.
  std::string dial_file;
  int32_t redial_count = 0;
  int32_t redial_time = 0;
  // Used as the password of an entry that has none of its own.
  std::string param5;
  // Limits the entry's send options and decides whether the sub-address and PIN parts of a
  // destination are kept.
  int32_t pcsend_option = 0;
  int32_t pcsend_paperwidth = 0;
  int32_t pcsend_mono = 0;
  int32_t pcsend_gray = 0;
  int32_t pcsend_color = 0;
};

int32_t get_int(Table& table, const char* field) { return static_cast<int32_t>(table->get_int(field)); }

std::string image_file(std::string_view name) {
  // An empty column must stay an empty path; joined with the folder it would name the image folder
  // itself.
  if (name.empty()) return {};
  return (fs::path(std::string(text::read_field(block().cfg.ImagePath))) / std::string(name)).string();
}

template <std::size_t N>
void copy_column(char (&field)[N], Table& table, const char* column) {
  text::copy_to_field(field, table->get_text(column));
}

void read_party(QUORREL_COVERPARTY& party, Table& row, const std::string& prefix) {
  struct Column {
    const char* name;
    std::span<char> field;
  };
  // Each span points into `party`, so the loop below writes straight into the caller's structure.
  // The prefix completes the column name: "to_" and "name" read "to_name".
  const Column columns[] = {
      {"name", party.name},         {"kana", party.kana},         {"mail", party.mail},
      {"fax", party.fax},           {"tel", party.tel},           {"mobile", party.mobile},
      {"company", party.company},   {"division", party.division}, {"position", party.position},
      {"title", party.title},       {"postalcode", party.postalcode}, {"country", party.country},
      {"address1", party.address1}, {"address2", party.address2}, {"address3", party.address3},
  };
  for (const Column& column : columns) text::copy_to_field(column.field, row->get_text(prefix + column.name));
}

Job read_job(Table& row) {
  Job job;
  job.id = get_int(row, "id");
  job.device = get_int(row, "device");
  job.send_option = get_int(row, "send_option");
  job.dpt_id = row->get_text("dpt_id");
  job.trap_jobid = row->get_text("trap_jobid");
  job.trap_addr = row->get_text("trap_addr");
  job.user_id = row->get_text("user_id");
  job.group_id = row->get_text("group_id");
  job.own_addr = row->get_text("own_addr");
  job.num_id = row->get_text("num_id");
  job.char_id = row->get_text("char_id");
  job.password = row->get_text("password");
  job.ch = get_int(row, "ch");
  job.send_res = get_int(row, "send_res");
  job.send_paperwidth = get_int(row, "send_paperwidth");
  // Must be the first entry pushed; DeviceSelectSend appends the broadcast members behind it.
  job.destinations.push_back(row->get_text("opposite_addr"));
  job.pages = get_int(row, "pages");
  job.image_pages = get_int(row, "image_pages");
  job.document_path = image_file(row->get_text("image_tiff"));
  job.cover = get_int(row, "cover");
  // Without a cover the preview path stays empty and the cover values stay zeroed.
  if (job.cover != 0) {
    job.preview_path = image_file(row->get_text("cover_pdf"));
    text::copy_to_field(job.values.title, row->get_text("cover_title"));
    text::copy_to_field(job.values.text, row->get_text("cover_text"));
    read_party(job.values.to, row, "to_");
    read_party(job.values.from, row, "from_");
  }
  return job;
}

WaitingRow read_waiting(db::Recordset& row) {
  WaitingRow w;
  w.id = static_cast<int32_t>(row.get_int("id"));
  w.parent = static_cast<int32_t>(row.get_int("parent"));
  w.attribute = static_cast<int32_t>(row.get_int("attribute"));
  w.dial_counter = static_cast<int32_t>(row.get_int("dial_counter"));
  w.redial_count = static_cast<int32_t>(row.get_int("redial_count"));
  w.redial_time = static_cast<int32_t>(row.get_int("redial_time"));
  w.pages = static_cast<int32_t>(row.get_int("pages"));
  w.send_option = static_cast<int32_t>(row.get_int("send_option"));
  w.sendtime_start = row.get_double("sendtime_start");
  w.sendtime_end = row.get_double("sendtime_end");
  w.time_update = row.get_double("time_update");
  w.opposite_addr = row.get_text("opposite_addr");
  return w;
}

// The pick: the index of the job's row in `rows` and its broadcast's further
// destinations; rows closed on the way are written through `database`.
struct Pick {
  std::size_t index = 0;
  std::vector<std::string> members;
};

// Returns the first row in id order that may go now. Rows that have to wait are passed over, so
// they do not hold up later ones. Closing a row changes the database only; its copy in `rows`
// keeps the old values.
std::optional<Pick> pick(const std::vector<WaitingRow>& rows, db::Database& database) {
  const double now = stored_entry_now();
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const WaitingRow& row = rows[k];
    // record_job clears this bit once the driver has taken a job, so such a row is not picked
    // while the bit stays off, even if its status is 105.
    if ((row.attribute & kAttrSendRequest) == 0) continue;
    // With redial_count 2, a row goes at dial_counter 0, 1 and 2 and is closed at 3. It is closed
    // as failed when no page was sent, and as stopped when some were.
    if (row.dial_counter >= row.redial_count + 1) {
      database.execute(kCloseEntrySql, {row.pages < 1 ? kStatusFailed : kStatusStopped, row.id});
      continue;
    }
    if ((row.send_option & kOptionStartTime) != 0 && now < row.sendtime_start) {
      log_line("", row.id, "送信開始日時まで待ちます");
      continue;
    }
    if ((row.send_option & kOptionEndTime) != 0) {
      if (now > row.sendtime_end) {
        database.execute(kCloseEntrySql, {kStatusFailed, row.id});
        log_line("", row.id, "指定の終了日時のため送信を打ち切りました");
        continue;
      }
      // The row's own redial time counts only when its option bit says so; otherwise the shared
      // setting applies.
      const int32_t pause =
          (row.send_option & kOptionOwnRedialTime) != 0 ? row.redial_time : settings().fax_redial_time;
      // A pause of 180 seconds is 180 / 86400, about 0.00208 day; the row waits until time_update
      // lies at least that far back. The divisor is a double, so the fraction survives although
      // `pause` is an integer.
      if (now - pause / kSecondsPerDay < row.time_update) {
        log_line("", row.id, "リダイヤルを待っています");
        continue;
      }
    }
    if ((row.send_option & kOptionStartTime) != 0) log_line("", row.id, "スケジュール送信を開始します");
    Pick picked{k, {}};
    if ((row.attribute & (kAttrBroadcastMore | kAttrBroadcastLast)) != 0) {
      bool complete = false;
      // The 1 stands for the picked row's own destination. The search starts behind that row, so
      // members must have higher ids than their parent.
      for (std::size_t j = k + 1; j < rows.size() && 1 + static_cast<int32_t>(picked.members.size()) < kMaxDestinations;
           ++j) {
        const WaitingRow& member = rows[j];
        if ((member.attribute & kAttrSendRequest) != 0 && member.parent == row.id)
          picked.members.push_back(member.opposite_addr);
        complete = (member.attribute & kAttrBroadcastLast) != 0;
        if (complete) break;
      }
      // The broadcast is held back whole until its last row has been found. Going on with the next
      // row lets other jobs pass it meanwhile.
      if (!complete) {
        log_line("", row.id, "全ての同報先が指定されるまで送信しません");
        continue;
      }
    }
    return picked;
  }
  return std::nullopt;
}

QUORREL_COVERENTRY read_cover(Table& row) {
  QUORREL_COVERENTRY cover{};
  cover.id = get_int(row, "id");
  copy_column(cover.subject, row, "subject");
  copy_column(cover.text, row, "text");
  copy_column(cover.default_title, row, "default_title");
  copy_column(cover.default_text, row, "default_text");
  copy_column(cover.font_face, row, "font_face");
  cover.font_size = get_int(row, "font_size");
  copy_column(cover.date_format, row, "date_format");
  copy_column(cover.time_format, row, "time_format");
  copy_column(cover.image_pdf, row, "image_pdf");
  copy_column(cover.image_jpeg, row, "image_jpeg");
  copy_column(cover.image_tiff, row, "image_tiff");
  return cover;
}

// Copies everything the later steps need, because the session is released before the image is
// built and the driver is called.
ChosenDevice read_device(Table& row) {
  ChosenDevice device;
  device.id = get_int(row, "id");
  device.type = get_int(row, "type");
  device.port = row->get_text("port");
  device.dial_file = model_file_path(row->get_text("product_name"));
  device.redial_count = get_int(row, "redial_count");
  device.redial_time = get_int(row, "redial_time");
  device.param5 = row->get_text("param5");
  device.pcsend_option = get_int(row, "pcsend_option");
  device.pcsend_paperwidth = get_int(row, "pcsend_paperwidth");
  device.pcsend_mono = get_int(row, "pcsend_mono");
  device.pcsend_gray = get_int(row, "pcsend_gray");
  device.pcsend_color = get_int(row, "pcsend_color");
  return device;
}

// A type without a driver, or with one that has no send entry, cannot take a job, so choose_device
// passes its devices over.
bool has_driver(int32_t type) {
  const DriverEntries* driver = driver_of(type);
  return driver != nullptr && driver->send_data != nullptr;
}

// The device choice: 0 and the device, -10 none, -12 a database error.
int32_t choose_device(const Job& job, std::optional<ChosenDevice>& chosen) {
  // Searches the named device, or all devices by priority, and then, for a named one only, its
  // numbered alternatives. The caller holds the session throughout.
  int32_t result = kResultNoDevice;
  std::string remembered_port;
  try {
    {
      Table devices(job.device != 0 ? kNamedDeviceSql : kAnyDeviceSql, kOpenSnapshot,
                    job.device != 0 ? db::Params{job.device} : db::Params{});
      for (; devices && !devices->eof(); devices->move_next()) {
        // Kept for the alternative search, which runs only for a named device. It stays empty when
        // no started device has that id, and then no alternatives are looked for.
        remembered_port = devices->get_text("port");
        const int32_t status = get_int(devices, "status");
        // Only statuses 0 and 32 can take a job. The busy status 1 that record_job writes
        // therefore keeps a device out of the next choice.
        if (status != 0 && status != 32) continue;
        if (!has_driver(get_int(devices, "type"))) continue;
        chosen = read_device(devices);
        result = 0;
        break;
      }
    }
    set_send_entry_ended();
    // A port that already holds "#" gets no further number. For a port "P1" the loop tries "P1#1"
    // to "P1#9" and stops at the first that is started, has status 0 or 32 and has a driver.
    if (!chosen && job.device != 0 && !remembered_port.empty() && remembered_port.find('#') == std::string::npos) {
      for (int32_t n = 1; n <= kAlternativePorts && !chosen; ++n) {
        log_line(" 代替デバイス検索", n);
        Table alternative(kAlternativeSql, kOpenSnapshot, {0, 32, remembered_port + "#" + std::to_string(n)});
        if (alternative && !alternative->eof() && has_driver(get_int(alternative, "type"))) {
          chosen = read_device(alternative);
          result = 0;
        }
      }
    }
  } catch (const db::Error& error) {
    log_error(" (Device DB)", error);
    // An error may come after a device was read, so the choice is dropped to match the error
    // answer.
    chosen.reset();
    return kResultDatabase;
  }
  return result;
}

// The dial table of a device from its dial file and its type's dial options.
DialTable read_dial_table(const ChosenDevice& device) {
  const QUORREL_DEVCTRL& type = block().devctrl[device.type];
  const IniSection section(device.dial_file, "DialOption");
  DialTable dial;
  // Each character is its own key and the first byte of its value is what gets dialled. A missing
  // or empty value falls back to the type's table. Entries below 0x20 and 0xFF are not touched
  // here.
  for (int c = 0x20; c <= 0xFE; ++c) {
    const std::optional<std::string> value = section.find(std::string(1, static_cast<char>(c)));
    dial.table[c] = value && !value->empty() ? static_cast<unsigned char>((*value)[0]) : type.dial_option[c];
  }
  static constexpr struct {
    const char* key;
    unsigned char character;
  } kNamed[] = {{"astar", '*'}, {"sharp", '#'}, {"tone", 'T'}, {"comma", ','},
                {"space", ' '}, {"hyphen", '-'}, {"slash", '/'}};
  // Runs after the single-character keys, so a named key wins over both the plain key and the
  // type's default. An empty or missing value leaves the entry as it is.
  for (const auto& named : kNamed) {
    const std::string value = section.text(named.key);
    if (!value.empty()) dial.table[named.character] = static_cast<unsigned char>(value[0]);
  }
  // Tells a missing key from an empty one. Without a sub_addr key the marker is 's'; with the key
  // but no value it is the type's marker; with "x" it is 'x'. A type marker of 0 switches that
  // marker off in walk_destination.
  auto marker = [&section](const char* key, char missing, char type_marker) {
    const std::optional<std::string> value = section.find(key);
    if (!value) return missing;
    return value->empty() ? type_marker : (*value)[0];
  };
  dial.sub_addr = marker("sub_addr", 's', type.sub_addr);
  dial.pin_start = marker("pin_start", 'P', type.pin_start);
  dial.pin_end = marker("pin_end", 'N', type.pin_end);
  return dial;
}

// Walks a destination through the markers: `emit` gets each character that
// stays, in order, and whether it belongs to the PIN part. The sub-address
// part stays when `keep_sub`, the PIN part (with its markers) when
// `keep_pin`.
template <typename Emit>
void walk_destination(std::string_view destination, const DialTable& dial, bool keep_sub, bool keep_pin, Emit emit) {
  // With the markers s, P and N, "123s45P67N8" yields "1238" when neither part is kept, "123s458"
  // with the sub-address only, and the whole text with both. After a PIN the walk is back in the
  // number, even if the PIN began inside a sub-address.
  enum class Part { kNumber, kSubAddress, kPin } part = Part::kNumber;
  for (const char c : destination) {
    // Tested first, so a sub-address marker inside a PIN is treated as PIN text.
    if (part == Part::kPin) {
      // Emitted before the test for the end marker, so that marker still counts as part of the PIN
      // and is masked or dropped with it. Without an end marker the PIN runs to the end of the
      // text.
      if (keep_pin) emit(c, true);
      if (dial.pin_end != 0 && c == dial.pin_end) part = Part::kNumber;
      continue;
    }
    // Must come before the sub-address test, which would otherwise swallow a PIN that starts
    // within a sub-address.
    if (dial.pin_start != 0 && c == dial.pin_start) {
      part = Part::kPin;
      if (keep_pin) emit(c, true);
      continue;
    }
    if (part == Part::kSubAddress || (dial.sub_addr != 0 && c == dial.sub_addr)) {
      part = Part::kSubAddress;
      if (keep_sub) emit(c, false);
      continue;
    }
    emit(c, false);
  }
}

// The cast is needed because char may be signed: a byte from 0x80 up would otherwise become a
// negative index.
unsigned char table_entry(const DialTable& dial, char c) { return dial.table[static_cast<unsigned char>(c)]; }

// The driver request: zero-filled with room for 256 destinations.
class SendRequest {
 public:
  // The vector zeroes its bytes, so request fields that fill_request does not set, such as the
  // times and redial values, reach the driver as 0.
  SendRequest() : bytes_(faxctrl_senddata_size(kMaxDestinations)) {}
  FaxCtrl_SendData& data() { return *reinterpret_cast<FaxCtrl_SendData*>(bytes_.data()); }
  // Counts in bytes from the start of the address array, since the destinations run on through the
  // reserved buffer. `n` must stay below kMaxDestinations.
  char* destination(int32_t n) {
    return reinterpret_cast<char*>(bytes_.data()) + offsetof(FaxCtrl_SendData, opposite_addr) +
           static_cast<std::size_t>(n) * kFaxCtrlAddrWidth;
  }
  std::span<char> destination_field(int32_t n) { return {destination(n), kFaxCtrlAddrWidth}; }

 private:
  std::vector<std::byte> bytes_;
};

// Expects destinations that are already converted and an image of at least one page;
// DeviceSelectSend sees to both before the call.
void fill_request(SendRequest& request, const Job& job, const ChosenDevice& device, const SendImage& image) {
  FaxCtrl_SendData& data = request.data();
  data.transmission = kTransmission;
  // An option passes only if both the entry and the device have it: 0x03 from the entry and 0x01
  // from the device give 0x01.
  data.send_option = static_cast<uint32_t>(job.send_option & device.pcsend_option);
  text::copy_to_field(data.dpt_id, job.dpt_id);
  text::copy_to_field(data.trap_jobid, job.trap_jobid);
  text::copy_to_field(data.trap_addr, job.trap_addr);
  text::copy_to_field(data.own_addr, job.own_addr);
  text::copy_to_field(data.num_id, job.num_id);
  text::copy_to_field(data.char_id, job.char_id);
  // An entry without a password takes the device's.
  const std::string password = job.password.empty() ? device.param5 : job.password;
  text::copy_to_field(data.password, password);
  data.ch = job.ch;
  text::copy_to_field(data.user_id, job.user_id);
  text::copy_to_field(data.group_id, job.group_id);
  text::copy_to_field(data.data_path, image.path);
  data.startpage = 1;
  data.pages = image.pages;
  // Stays within the reserved room because pick stops at kMaxDestinations, the picked row
  // included.
  data.addr_num = static_cast<int32_t>(job.destinations.size());
  for (int32_t n = 0; n < data.addr_num; ++n) text::copy_to_field(request.destination_field(n), job.destinations[n]);
}

// The request dump written with Debug 0x8 before the driver call.
void dump_request(SendRequest& request, const std::string& port, const std::vector<std::string>& destinations,
                  const DialTable& dial, int32_t option) {
  FaxCtrl_SendData& d = request.data();
  log_line(" @@@ データの送信開始 @@@  ");
  log_line(" port                    = ", 0, port.c_str());
  auto field = [](const char* name) {
    std::string label = std::string(" senddata.") + name;
    // Pads short labels to 25 characters so that the equals signs line up; the max keeps a longer
    // label from being cut.
    label.resize(std::max<std::size_t>(label.size(), 25), ' ');
    return label + "= ";
  };
  auto number = [&](const char* name, int64_t value) { log_line(field(name), static_cast<int32_t>(value)); };
  auto textline = [&](const char* name, std::string_view value) {
    log_line(field(name), 0, std::string(value).c_str());
  };
  auto time_text = [](const FaxCtrl_SystemTime& t) {
    char out[48];
    std::snprintf(out, sizeof out, "%04u/%02u/%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return std::string(out);
  };
  number("transmission", d.transmission);
  number("send_option", d.send_option);
  textline("dpt_id", text::read_field(d.dpt_id));
  textline("trap_jobid", text::read_field(d.trap_jobid));
  textline("trap_addr", text::read_field(d.trap_addr));
  textline("time_start", time_text(d.time_start));
  textline("time_end", time_text(d.time_end));
  number("redial_count", d.redial_count);
  number("redial_time", d.redial_time);
  textline("own_addr", text::read_field(d.own_addr));
  textline("num_id", text::read_field(d.num_id));
  textline("char_id", text::read_field(d.char_id));
  textline("tone_ptn", text::read_field(d.tone_ptn));
  // A fixed text, so the log shows neither the password nor its length, nor whether there is one.
  textline("password", "********");
  number("ch", d.ch);
  number("character_set", d.character_set);
  textline("user_id", text::read_field(d.user_id));
  textline("group_id", text::read_field(d.group_id));
  textline("data_path", text::read_field(d.data_path));
  number("startpage", d.startpage);
  number("pages", d.pages);
  number("addr_num", d.addr_num);
  // The destinations as the driver gets them, the PIN part shown as "*":
  // masked from the texts before the conversion, whose markers it may drop.
  for (int32_t n = 0; n < d.addr_num && n < static_cast<int32_t>(destinations.size()); ++n)
    log_line(" senddata.opposite_addr[*]=", n, masked_destination(destinations[n], dial, option).c_str());
}

// What the selection left before the driver call: the rows it marked and
// the device's status then. The driver may report on the job while it is
// still being called (a result or a failure it knows at once); the
// recording compares against this so that it does not put its own older
// marks over what such a report wrote.
struct HandOver {
  int32_t rows_marked = 0;
  std::optional<int64_t> device_status;  // none for a mail job or when unread
};

// Marks the job's waiting rows handed over, all in one transaction. The
// number of rows marked; nullopt on a database error (nothing marked).
std::optional<int32_t> mark_job(const Job& job, int32_t device_id, const DialTable& dial, int32_t option) {
  try {
    // Asks for status 105 again, because the rows may have changed while the image was built
    // without the lock. Rows that left the waiting state meanwhile are not marked or counted.
    Table rows(kJobWaitingSql, kOpenDynaset, {kStatusWaiting, job.id, job.id});
    // Turned into a database error so that it takes the same way out as a failed query.
    if (!rows.updatable()) throw db::Error(db::jet::kNotADatabase, 0, "FaxLogEntry not opened");
    db::Transaction transaction(rows.database());
    int32_t marked = 0;
    for (; !rows->eof(); rows->move_next()) {
      // The row gets the display form, which leaves the PIN out whatever the device's options say.
      const std::string display = dial_display(rows->get_text("opposite_addr"), dial, option);
      log_line(" opposite_addr_dev = ", 0, display.c_str());
      rows->edit();
      rows->set("opposite_addr_dev", display);
      rows->set("device", device_id);
      rows->set("status", kStatusHandedOver);
      rows->set("jobid", kJobMarked);
      // Counted before the driver is called, so an attempt that breaks off after the marking still
      // uses up one of the allowed dials.
      rows->set("dial_counter", rows->get_int("dial_counter") + 1);
      rows->update();
      ++marked;
    }
    transaction.commit();
    return marked;
  } catch (const db::Error& error) {
    log_error(" #5", error);
    return std::nullopt;
  }
}

// The device's status as the row holds it now; nullopt when it cannot be
// read.
std::optional<int64_t> device_status(int32_t device_id) {
  try {
    Table row(kDeviceByIdSql, kOpenSnapshot, {device_id});
    if (row && !row->eof()) return row->get_int("status");
  } catch (const db::Error& error) {
    // The error is only logged. Without a known status, record_job judges by the marked rows
    // alone.
    log_error(" #7", error);
  }
  return std::nullopt;
}

// Writes the driver's answer `r` into the job's rows and, for a job the
// driver took, marks the device busy. 1, or -12 after a database error.
//
// A report of the driver can come while it is still being called, so it may
// be in the database before this: the rows it reached no longer carry the
// marks (102, jobid -100) and keep what it wrote, and the device keeps the
// status it reported. The device is marked busy only while no such report
// came: every marked row still at 102 and the device's status as it was
// before the call.
int32_t record_job(const Job& job, const std::optional<ChosenDevice>& device, bool marked, const HandOver& handover,
                   int32_t r) {
  int32_t result = kResultHandled;
  std::optional<int32_t> rows_unreported;  // known once every row was read
  try {
    // When the image failed nothing was marked, so the rows are still at 105 and must be looked
    // for by that status instead of by jobid.
    Table rows(marked ? kJobMarkedSql : kJobWaitingSql, kOpenDynaset,
               marked ? db::Params{kJobMarked, job.id, job.id} : db::Params{kStatusWaiting, job.id, job.id});
    if (!rows.updatable()) throw db::Error(db::jet::kNotADatabase, 0, "FaxLogEntry not opened");
    if (!rows->eof()) log_line(" 送信開始結果の記録", 0, "...");
    int32_t still_marked = 0;
    for (; !rows->eof(); rows->move_next()) {
      // Must be read before the writes below, which may change the status.
      if (rows->get_int("status") == kStatusHandedOver) ++still_marked;
      rows->edit();
      if (rows->get_int("jobid") >= kJobMarked) rows->set("jobid", r);
      // A refused job lets go of its device and is closed as failed. When the driver took the job
      // the status is not written here, so a newer one from a report stays.
      if (r < 0) {
        rows->set("device", 0);
        rows->set("status", kStatusFailed);
        // The failure notice has no sender in this system; the row keeps
        // its notify_by for whoever reads it.
        if ((rows->get_int("notify_by") & kNotifyOnFailure) != 0) log_line(" 送信失敗通知", get_int(rows, "id"));
      } else {
        // The device is present here: a mail job does not reach the driver and keeps its answer of
        // -1, which takes the branch above.
        rows->set("device", device->id);
        // The device's redial values replace the row's own; pick reads them if the row comes back
        // to waiting.
        rows->set("redial_count", device->redial_count);
        rows->set("redial_time", device->redial_time);
        // Clears only the send request bit: 0x20004 becomes 0x20000. The mask is 64 bits wide to
        // match the value read, so higher bits are kept.
        rows->set("attribute", rows->get_int("attribute") & ~int64_t{kAttrSendRequest});
      }
      rows->update();
    }
    // Set only after the whole loop. If an error cut it short, a partial count would look like a
    // report, so the device step then relies on the status comparison alone.
    rows_unreported = still_marked;
  } catch (const db::Error& error) {
    log_error(" #6", error);
    result = kResultDatabase;
  }
  // Runs even after an error in the rows: the driver has the job, so the device still has to be
  // shown as busy.
  if (r >= 0 && device) {
    try {
      Table row(kDeviceByIdSql, kOpenDynaset, {device->id});
      if (!row.updatable()) throw db::Error(db::jet::kNotADatabase, 0, "Device not opened");
      if (!row->eof()) {
        const int64_t now = row->get_int("status");
        // With three rows marked and one already changed by a report, only two are counted and 2 <
        // 3 shows the report. A changed device status shows it too, even if all the rows are
        // untouched.
        const bool reported = (rows_unreported && *rows_unreported < handover.rows_marked) ||
                              (handover.device_status && now != *handover.device_status);
        if (reported) {
          log_line(" デバイスステータスは通知済み", device->id, std::to_string(now).c_str());
        } else {
          row->edit();
          row->set("status", kDeviceBusy);
          row->update();
        }
      }
    } catch (const db::Error& error) {
      log_error(" #7", error);
      result = kResultDatabase;
    }
  }
  return result;
}

}  // namespace

// Sends each kept character through the table and drops those whose entry is 0. If '-' maps to 0,
// "03-12" becomes "0312". Markers of kept parts go through the table as well.
std::string dial_convert(std::string_view destination, const DialTable& dial, int32_t option) {
  std::string out;
  walk_destination(destination, dial, (option & kPcsendSubAddress) != 0, (option & kPcsendPin) != 0,
                   [&](char c, bool) {
                     if (const unsigned char mapped = table_entry(dial, c); mapped != 0)
                       out.push_back(static_cast<char>(mapped));
                   });
  return out;
}

// Uses the table only to see which characters would be dialled and shows the given ones, not the
// mapped ones. Digits, '*' and '#' stay and others become '_': "12-34" shows as "12_34" if '-' has
// an entry. The PIN is always left out.
std::string dial_display(std::string_view destination, const DialTable& dial, int32_t option) {
  std::string out;
  walk_destination(destination, dial, (option & kPcsendSubAddress) != 0, false, [&](char c, bool) {
    if (table_entry(dial, c) == 0) return;
    const bool plain = std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '*' || c == '#';
    out.push_back(plain ? c : '_');
  });
  return out;
}

// Keeps the same characters as dial_convert, so the lengths agree, but shows those of the PIN and
// its markers as '*'. It needs the text before conversion, since the markers may be gone
// afterwards.
std::string masked_destination(std::string_view destination, const DialTable& dial, int32_t option) {
  std::string out;
  walk_destination(destination, dial, (option & kPcsendSubAddress) != 0, (option & kPcsendPin) != 0,
                   [&](char c, bool pin) {
                     if (const unsigned char mapped = table_entry(dial, c); mapped != 0)
                       out.push_back(pin ? '*' : static_cast<char>(mapped));
                   });
  return out;
}

// Takes one waiting job from the pick to its record. The database session is held while job, cover
// and device are read, released for the image, taken briefly to mark the rows, released for the
// driver call and taken again to record the answer. In between, the job lives only in local
// copies.
int32_t DeviceSelectSend() {
  // 1-3. Give way to the device pass and callbacks; take the lock.
  if (!device_pass_ended(kName) || !callbacks_ended(kName)) {
    set_send_entry_ended();
    return kResultBusy;
  }
  // Optional so that the session can be ended early with reset(), before the slow steps and before
  // the event is set on the early ways out.
  std::optional<Session> lock;
  lock.emplace(kSessionCover | kSessionDevice | kSessionFaxLog);
  if (!*lock) {
    log_line("", kResultBusy, "DBビジー");
    set_send_entry_ended();
    return kResultBusy;
  }

  // 4. The job.
  log_line(" 送信待ちFAXログエントリーの検索");
  std::optional<Job> job;
  int32_t result = kResultNone;
  try {
    // Opened for writing because pick closes expired rows through this table's database.
    Table waiting(kWaitingSql, kOpenDynaset, {kStatusWaiting});
    if (!waiting.updatable()) throw db::Error(db::jet::kNotADatabase, 0, "FaxLogEntry not opened");
    std::vector<WaitingRow> rows;
    // All rows are read before the pick, which has to look ahead for broadcast members.
    for (; !waiting->eof(); waiting->move_next()) rows.push_back(read_waiting(waiting.recordset()));
    if (const std::optional<Pick> picked = pick(rows, waiting.database())) {
      // The waiting rows carry only what the pick needs, so the full entry is read by id. If it is
      // gone, no job is set and the answer is -1.
      Table row(kEntrySql, kOpenSnapshot, {rows[picked->index].id});
      if (row && !row->eof()) {
        job = read_job(row);
        for (const std::string& member : picked->members) job->destinations.push_back(member);
      }
    }
  } catch (const db::Error& error) {
    log_error(" (FaxLogEntry-DB Exception)", error);
    result = kResultDatabase;
    job.reset();
  }
  if (!job) {
    lock.reset();
    log_line(" ", result, "送信待ちエントリーが見つかりません");
    set_send_entry_ended();
    return result;
  }
  if (job->id == 0) {
    lock.reset();
    set_send_entry_ended();
    return 0;
  }

  // 5. The cover template.
  std::optional<QUORREL_COVERENTRY> cover;
  // A template that is not found only costs the cover and sending goes on. A database error ends
  // the selection with the rows still waiting.
  if (job->cover != 0) {
    try {
      Table row(kCoverSql, kOpenSnapshot, {job->cover});
      if (row && !row->eof())
        cover = read_cover(row);
      else
        log_line("", 0, "送付状DB取得失敗。送信処理は続行します");
    } catch (const db::Error& error) {
      log_error(" (Cover DB)", error);
      lock.reset();
      set_send_entry_ended();
      log_line(")", kResultDatabase, "カバーページDB取得エラー");
      return kResultDatabase;
    }
  }

  // 6-7. A mail destination, or the device.
  const bool mail = CountMailAddresses(job->destinations.front().c_str()) >= 1;
  std::optional<ChosenDevice> device;
  SendCaps caps = mail_send_caps();
  if (!mail) {
    result = choose_device(*job, device);
    // The rows are left at 105, so the job can be picked again once a device is free.
    if (result != 0) {
      lock.reset();
      log_line("", result, "送信可能デバイス無し");
      return result;
    }
    caps = device_send_caps(device->pcsend_mono, device->pcsend_gray, device->pcsend_color);
  }

  // 8. The send image, without the lock.
  lock.reset();
  SendImageJob build;
  build.entry_id = job->id;
  build.device_id = mail ? 0 : device->id;
  build.cap_paperwidth = mail ? 0 : device->pcsend_paperwidth;
  build.document_path = job->document_path;
  build.image_pages = job->image_pages;
  build.pages_sent = job->pages;
  build.cover = cover;
  build.cover_values = job->values;
  build.preview_path = job->preview_path;
  build.send_res = job->send_res;
  build.send_paperwidth = job->send_paperwidth;
  build.caps = caps;
  const SendImage image = build_send_image(build);
  job->image_pages = image.image_pages;

  // 9. Dial conversion.
  DialTable dial;
  // Copied before the conversion because the request dump has to find the PIN markers in the
  // original texts.
  const std::vector<std::string> given_destinations = job->destinations;
  const int32_t option = mail ? 0 : device->pcsend_option;
  if (!mail && !device->dial_file.empty()) {
    log_line(" ダイヤル変換 ", device->type, device->dial_file.c_str());
    dial = read_dial_table(*device);
    log_line(" ダイヤル変換テーブル作成終了 ", 0, device->dial_file.c_str());
    for (std::string& destination : job->destinations) destination = dial_convert(destination, dial, option);
    log_line(" ダイヤル変換終了 ", 0, device->dial_file.c_str());
  }

  // 10-12. Mark the rows and hand the job over.
  int32_t r = kResultNone;
  bool marked = false;
  HandOver handover;
  // `marked` stays false on this way, which makes record_job look for the rows at 105.
  if (!mail && image.pages < 1) {
    log_line(" 送信イメージ作成失敗 senddata.pages=", image.pages);
  } else {
    {
      // The inner block ends this session before the driver is called, so that a report arriving
      // during the call can get at the database.
      const Session marking(kSessionFaxLog);
      if (!marking) {
        log_line("", kResultBusy, "DBビジー2");
        return kResultBusy;
      }
      // A marking that failed leaves every row waiting: the driver is not
      // called for rows that could be picked again.
      const std::optional<int32_t> rows_marked = mark_job(*job, mail ? 0 : device->id, dial, option);
      if (!rows_marked) return kResultDatabase;
      marked = true;
      handover.rows_marked = *rows_marked;
      // Read under the session, which has one holder at a time whatever
      // its bits: the status the device's last report left.
      if (!mail) handover.device_status = device_status(device->id);
    }
    // A stop at this point leaves the rows at 102 with jobid -100, where the search for waiting
    // rows does not find them.
    ZEP_KILL_POINT("send-rows-marked");
    if (mail) {
      log_line(" メール送信Disable ");
    } else {
      SendRequest request;
      fill_request(request, *job, *device, image);
      if (request_dump_wanted()) dump_request(request, device->port, given_destinations, dial, option);
      const DriverEntries* driver = driver_of(device->type);
      // The request is built once, outside the call, so a retry after a busy answer hands over the
      // same data. No session is held while this waits.
      r = call_while_busy(
          [&] {
            log_line(" FaxCtrlSendData() CALL   ", 0, device->port.c_str());
            const int32_t answer =
                driver != nullptr && driver->send_data != nullptr ? driver->send_data(device->port.c_str(), &request.data())
                                                                  : kResultNone;
            log_line(" FaxCtrlSendData() RETURN ", answer, device->port.c_str());
            return answer;
          },
          [&](int32_t wait) {
            log_line(" FaxCtrlSendData() ビジーのため、msec後にリトライします。", kDriverBusy,
                     std::to_string(wait).c_str());
          });
    }
  }

  // 13. Record the answer.
  pause_ms(kRecordPauseMs);
  std::optional<Session> recording;
  // An unmarked job gets one try, since its rows are still at 105 and can be picked again. The
  // loop runs at least once, so `recording` holds a session object afterwards.
  for (int32_t attempt = 0; attempt < (marked ? kRecordLockTries : 1); ++attempt) {
    if (attempt > 0) pause_ms(kRecordLockPauseMs);
    // emplace ends the failed session of the previous try before it opens the next one.
    recording.emplace(kSessionDevice | kSessionFaxLog);
    if (*recording) break;
    log_line("", kResultBusy, "DBビジー3");
  }
  if (!*recording) return kResultBusy;
  return record_job(*job, device, marked, handover, r);
}

}  // namespace zep::quorrel

// The address-book update from the devices' tables (see
// device_address_update.h). Each pass:
//
//   take the device bits (busy: "DB BUSY", the update ends with 2)
//   walk "start 1" rows: status 0 and not stamped within the timer ->
//     stamp; a device with table access ends the walk
//   give the bits back
//   nothing chosen              -> the update ends
//   last chosen without access  -> its entries cleared, the update ends
//   with access                 -> fetch (driver or program), then import
//                                  by format, or clear on a failed fetch
#include "device_address_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "date_time.h"
#include "db_session.h"
#include "debug_log.h"
#include "device_address_import.h"
#include "device_start_work.h"
#include "device_table.h"
#include "device_types.h"
#include "engine_state.h"
#include "startup.h"
#include "zep/paths.h"
#include "zep/process.h"
#include "zep/registry.h"
#include "zep/text.h"
#include "zep/unique_fd.h"

namespace zep::quorrel {

namespace {

namespace fs = std::filesystem;

constexpr const char* kStartedDevicesSql = "SELECT * FROM Device WHERE ([start]=1)";
constexpr int32_t kIdleStatus = 0;
constexpr int32_t kRoutingReadable = 0x1;
// The access word is tested twice: bit 0 must be set for the table to be read at all, then the
// whole value picks the way. So 1 asks the driver, while 101 runs the external program.
constexpr int32_t kRoutingByProgram = 100;
constexpr int32_t kDriverBusy = -2;
constexpr int32_t kFetchFailed = -1;
constexpr int32_t kFetchBadParameter = -8;
constexpr double kSecondsPerDay = 86400.0;
constexpr int32_t kProgramPollMs = 200;
constexpr std::size_t kParameterLimit = 255;

// Dereferences the shared block without a check, so the functions below may run only while the
// block is mapped.
const QUORREL_SHAREMEM& block() { return *shared_block(); }
const QUORREL_SETTINGS& settings() { return block().settings; }

bool detail_on() { return (settings().debug_mask & kMaskEngineDetail) != 0; }

void log_line(const std::string& text, int32_t result = 0, const std::string& data = {}) {
  engine_log(text, result, data.c_str());
}
void log_detail(const std::string& text, int32_t result = 0, const std::string& data = {}) {
  if (detail_on()) log_line(text, result, data);
}

// The search resumes behind the inserted text, so a replacement that contains the placeholder
// itself is not expanded again and the loop ends. `from` must not be empty, as an empty text is
// found at every position.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// A zero-filled routing-table record with room for data_len bytes of text
// and the zero bytes behind them.
class RoutingBlock {
 public:
  // A negative length is refused before the size is worked out. The length can come from a model
  // file, so a failed allocation gives nullopt here instead of an exception that would leave the
  // walk.
  static std::optional<RoutingBlock> allocate(int32_t data_len) {
    if (data_len < 0) return std::nullopt;
    try {
      RoutingBlock routing;
      routing.bytes_.assign(faxctrl_routing_block_size(data_len), 0);
      routing.record()->data_len = data_len;
      routing.capacity_ = data_len;
      return routing;
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
  }
  // Points into the vector's own storage. Moving the block hands that storage over, so the pointer
  // holds until the block that owns it is destroyed.
  FaxCtrl_RoutingTable* record() { return reinterpret_cast<FaxCtrl_RoutingTable*>(bytes_.data()); }
  // The text room allocated; a driver that raises data_len gets no more.
  int32_t capacity() const { return capacity_; }

 private:
  std::vector<unsigned char> bytes_;
  int32_t capacity_ = 0;
};

// What a walk left behind: the last device it chose.
struct ChosenDevice {
  // 0 means that no device was chosen, which ends the update.
  int32_t id = 0;
  int32_t type = 0;
  std::string port;
  int32_t address = 0;
  int32_t routing_access = 0;
  std::string routing_strctdef;
  std::optional<RoutingBlock> routing;  // set: the device's table can be read
};

// A type outside the table gives a pattern of 0, so no bit is set and the parsers refuse mail
// addresses for it.
int32_t routing_ptn_of(int32_t type) {
  return type >= 0 && type < kDeviceTypes ? block().devctrl[type].capability.routing_ptn : 0;
}

// The routing record of a chosen device: its model file's
// [GetRoutingTableParam] over the type's values, placeholders replaced.
// nullopt when the block cannot be had or a parameter grows past 255 bytes.
std::optional<RoutingBlock> routing_block_for(const ChosenDevice& device, std::string_view product_name,
                                              std::string_view param6) {
  // Stands in for the defaults of a type outside the table: length 0 and empty parameters.
  const QUORREL_ROUTING_HEAD empty{};
  const QUORREL_ROUTING_HEAD& defaults =
      device.type >= 0 && device.type < kDeviceTypes ? block().devctrl[device.type].get_routing_param : empty;
  const std::string directory(text::read_field(block().cfg.DirectoryPath));
  const std::optional<fs::path> model = model_file_path(directory, product_name);
  const IniSection section(model.value_or(fs::path()), "GetRoutingTableParam");
  const int32_t data_len = section.integer("data_len", defaults.data_len);
  std::optional<RoutingBlock> routing = RoutingBlock::allocate(data_len);
  if (!routing) {
    log_line("QuorrelDeviceUpdateDevAddrBook Memory Alloc error", data_len);
    return std::nullopt;
  }
  FaxCtrl_RoutingTable& record = *routing->record();
  for (int j = 0; j < 4; ++j) {
    const std::string key = "Param" + std::to_string(j);
    // The text is cut to 255 bytes on a character boundary before the placeholders are replaced,
    // and measured again afterwards.
    std::string value(text::utf8_cut(section.text(key, text::read_field(defaults.param[j])), kParameterLimit));
    value = replace_all(value, "$TempPath$", device_folder(device.id));
    value = replace_all(value, "$DirectoryPath$", directory);
    // Replaced last, so a "$TempPath$" or "$DirectoryPath$" inside the device's own param6 stays
    // as plain text.
    value = replace_all(value, "$Param6$", param6);
    // A grown value is refused, not cut, since a shortened path would name something else. For
    // example, a 250-byte value whose 10-byte "$TempPath$" becomes a 20-byte folder reaches 260
    // bytes, and the device gets no routing block.
    if (value.size() > kParameterLimit) {
      log_line("QuorrelDeviceUpdateDevAddrBook param[" + std::to_string(j) + "] too long", -1, value);
      return std::nullopt;
    }
    text::copy_to_field(record.param[j], value);
  }
  log_line("QuorrelDeviceUpdateDevAddrBook port                     = ", 0, device.port);
  log_line("QuorrelDeviceUpdateDevAddrBook data_len                 = ", data_len);
  for (int j = 0; j < 4; ++j)
    log_line("QuorrelDeviceUpdateDevAddrBook param[" + std::to_string(j) + "]                 = ", 0,
             std::string(text::read_field(record.param[j])));
  return routing;
}

// One walk of the started devices under the device bits. False when the
// session was busy.
bool walk_devices(double stamp, ChosenDevice& chosen) {
  // Held until this function returns, so the slow fetch and the import in the caller run without
  // the device bits.
  const Session session(kSessionDevice);
  if (!session) return false;
  Table table(kStartedDevicesSql, kOpenDynaset);
  // Nothing is chosen here, so the caller ends the update as done; false is kept for a busy
  // session.
  if (!table.updatable()) return true;
  // The minimum of 1 second also ends the caller's loop. A device stamped in this update has an
  // age of 0, and 0 < 1 skips it in the next pass; with a timer of 0 it would be chosen again and
  // again.
  const double timer = static_cast<double>(std::max<uint32_t>(
      static_cast<uint32_t>(settings().device_address_disable_timer), 1u));
  db::Recordset& rows = table.recordset();
  try {
    for (; !rows.eof(); rows.move_next()) {
      // The fallback of -1 for status differs from idle, so a row without a status is passed over.
      if (rows.get_int("start", 0) != kDeviceRunning || rows.get_int("status", -1) != kIdleStatus) continue;
      // Stamps are in days, the timer in seconds. An age of 0.01 days is 864 seconds: skipped
      // under a timer of 900, chosen under one of 600. A device never stamped is always due.
      if (!rows.is_null("address_lastupdate") &&
          (stamp - rows.get_double("address_lastupdate", 0)) * kSecondsPerDay < timer) {
        log_line("QuorrelDeviceUpdateDevAddrBook short time !", static_cast<int32_t>(timer));
        continue;
      }
      // The stamp is set before anything is fetched, so a device whose fetch fails also waits for
      // the timer before its next try.
      rows.edit();
      rows.set("address_lastupdate", stamp);
      // Starts from an empty record so that nothing of the row chosen before, its routing block
      // above all, is carried over.
      chosen = ChosenDevice{};
      chosen.id = static_cast<int32_t>(rows.get_int("id", 0));
      chosen.type = static_cast<int32_t>(rows.get_int("type", 0));
      chosen.port = rows.get_text("port");
      chosen.address = static_cast<int32_t>(rows.get_int("address", 0));
      chosen.routing_access = static_cast<int32_t>(rows.get_int("routing_access", 0));
      // When this does not hold, or the block cannot be built, routing stays unset and the walk
      // goes on to the next row.
      if (chosen.id != 0 && (chosen.routing_access & kRoutingReadable) != 0) {
        chosen.routing_strctdef = rows.get_text("routing_strctdef");
        chosen.routing = routing_block_for(chosen, rows.get_text("product_name"), rows.get_text("param6"));
      }
      // Must come before the break, or the stamp of the device about to be read would be left
      // pending and not stored.
      rows.update();
      if (chosen.routing) break;
    }
  } catch (const db::Error& error) {
    log_line("QuorrelDeviceUpdateDevAddrBook #1 ", error.number(), error.description());
    // The error may come between edit() and update(); the open edit is then dropped before the
    // recordset goes away.
    if (rows.edit_mode() != db::EditMode::None) rows.cancel_update();
  }
  return true;
}

// The driver's table, busy answers retried "Device Busy Retry Count" calls
// in all.
int32_t fetch_from_driver(const ChosenDevice& device, FaxCtrl_RoutingTable* table) {
  // A type without a driver, or a driver without this entry, counts as a failed fetch, and
  // import_table() then clears the device's entries.
  const DriverEntries* driver = driver_of(device.type);
  if (driver == nullptr || driver->get_routing_table == nullptr) return kFetchFailed;
  const int32_t calls = settings().device_busy_retry_count;
  int32_t result = kFetchFailed;
  // The setting counts calls, not repeats: 3 means at most three calls with two pauses between
  // them. With 0 or less the driver is not called, and the result is the failure set above.
  for (int32_t call = 0; call < calls; ++call) {
    log_line("QuorrelDeviceUpdateDevAddrBook FaxCtrlGetRoutingTable( ) CALL ", 0, device.port);
    result = driver->get_routing_table(device.port.c_str(), table);
    log_line("QuorrelDeviceUpdateDevAddrBook FaxCtrlGetRoutingTable() RETURN ", result);
    // Only the busy answer is tried again; success and every other error end the loop at once.
    if (result != kDriverBusy) break;
    log_line("QuorrelDeviceUpdateDevAddrBook FaxCtrlGetRoutingTable() BUYS, RETRY", result);
    if (call + 1 < calls) pause_ms(settings().device_busy_retry_wait);
  }
  return result;
}

// The fetched table into the device's entries, by its format.
void import_table(const ChosenDevice& device, int32_t fetched, const FaxCtrl_RoutingTable& table,
                  int32_t capacity) {
  const int32_t ptn = routing_ptn_of(device.type);
  // The driver may have changed data_len, so the length is held to the room allocated: 5000
  // reported for a block of 4096 gives 4096, and a negative length gives 0. The log line below
  // shows the value as reported.
  const int32_t length = std::clamp(table.data_len, 0, capacity);
  log_line("QuorrelDeviceUpdateDevAddrBook data_len = ", table.data_len);
  log_line("QuorrelDeviceUpdateDevAddrBook Parse START ", fetched, device.routing_strctdef);
  // Any fetch that did not end with 0, including a driver still busy after the last call, removes
  // the device's entries, so the book does not go on showing an outdated table.
  if (fetched != 0) {
    QuorrelDeviceClearAddress(ptn, device.id, device.address);
    return;
  }
  const std::string_view format = device.routing_strctdef;
  // Only the beginning is compared, with case, so text behind the format's name does not matter. A
  // format that matches none of the three leaves the device's entries as they are.
  if (format.starts_with("IFAX"))
    QuorrelDeviceParseIFAXAddress(ptn, table.data, length, device.id, device.address);
  else if (format.starts_with("CFP"))
    QuorrelDeviceParseCFPAddress(ptn, table.data, length, device.id, device.address);
  else if (format.starts_with("TSV"))
    QuorrelDeviceParseTSVAddress(ptn, table.data, length, device.id, device.address);
}

// The external program's file into `table`: 0 read, -1 not.
int32_t read_program_file(const std::string& file, FaxCtrl_RoutingTable* table) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and
  // O_CLOEXEC keeps the descriptor from programs started later.
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) {
    log_line("QuorrelDeviceGetEXTAddress ファイルオープンエラー", errno, file);
    return kFetchFailed;
  }
  struct stat st {};
  // Asked of the open descriptor, so the size belongs to the very file that is read. Other kinds
  // of file are refused because their st_size does not tell how much there is to read.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    log_line("QuorrelDeviceGetEXTAddress ファイル読み込みエラー", 0, file);
    return kFetchFailed;
  }
  // data_len is the room for text here. A file of exactly that size still fits, as the block has
  // zero bytes behind the text.
  if (st.st_size > table->data_len) {
    log_line("QuorrelDeviceGetEXTAddress バッファ不足", static_cast<int32_t>(std::min<off_t>(st.st_size, INT32_MAX)));
    return kFetchFailed;
  }
  std::size_t done = 0;
  const auto size = static_cast<std::size_t>(st.st_size);
  // read() may return less than asked or be interrupted by a signal, so it is repeated until the
  // size is reached. A return of 0 before that means the file became shorter meanwhile, and the
  // check below fails it.
  while (done < size) {
    const ssize_t n = ::read(fd.get(), table->data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // An empty file fails as well, through done == 0, and so leads to a clearing.
  if (done == 0 || done < size) {
    log_line("QuorrelDeviceGetEXTAddress ファイル読み込みエラー", static_cast<int32_t>(size), file);
    return kFetchFailed;
  }
  // data_len keeps the size of the room. The parsers still find the end, because the block was
  // filled with zeros: 100 bytes read into 4096 end at the zero byte in position 100.
  return 0;
}

}  // namespace

// Runs the external program and reads the file it leaves. param[0] and param[1] go into its
// argument, param[1] is also the path of the file read back, and param[2] and param[3] are the
// registry key and value that name the program.
int32_t DeviceGetEXTAddress(const char* port, FaxCtrl_RoutingTable* table) {
  if (port == nullptr || table == nullptr) return kFetchBadParameter;
  std::string param[4];
  for (int j = 0; j < 4; ++j) param[j] = std::string(text::read_field(table->param[j]));
  log_detail("QuorrelDeviceGetEXTAddress port = ", 0, port);
  for (int j = 0; j < 4; ++j) log_detail("QuorrelDeviceGetEXTAddress rtbl->param[" + std::to_string(j) + "] = ", 0, param[j]);
  log_detail("QuorrelDeviceGetEXTAddress rtbl->data_len = ", table->data_len);
  if (param[0].empty() || param[1].empty() || param[2].empty() || param[3].empty() || table->data_len == 0) {
    log_line("QuorrelDeviceGetEXTAddress パラメータエラー ", kFetchBadParameter);
    return kFetchBadParameter;
  }
  const registry::Query query = registry::query(registry::Root::LocalMachine, param[2], param[3]);
  // A value of any other kind than text is treated like a missing one.
  const std::string program =
      query.value && query.value->kind == registry::Value::Kind::Text ? query.value->text : std::string();
  if (program.empty()) {
    log_line("QuorrelDeviceGetEXTAddress 該当レジストリ無し", kFetchFailed);
    return kFetchFailed;
  }

  // One argument, as the quoted command line reached the program.
  const std::string argument = "-" + std::string(port) + "-" + param[0] + "-" + param[1];
  process::StartOptions options;
  options.working_folder = fs::path(program).parent_path();
  process::Process child = process::Process::start(program, {argument}, options);
  if (!child.started()) {
    log_line("QuorrelDeviceGetEXTAddress アプリ起動...NG", child.start_error(), program);
    return kFetchFailed;
  }
  // The time is rounded down to whole steps of 200 ms: a setting of 1500 gives 7 steps, so 1400
  // ms. Below 200, or negative, there is no waiting time at all.
  const int32_t polls = std::max(settings().device_getextaddr_timer, 0) / kProgramPollMs;
  const process::WaitResult waited =
      child.wait(std::chrono::milliseconds(static_cast<int64_t>(polls) * kProgramPollMs), process::OnTimeout::Kill);
  // Only the fact that the program ended counts; its exit code is not looked at, and the file
  // decides whether the fetch worked.
  if (waited != process::WaitResult::Exited) {
    // A program past its time is ended, so that it does not write the file
    // into a later update's fetch or run on for good.
    log_line("QuorrelDeviceGetEXTAddress アプリ起動タイムアウト", kFetchFailed);
    return kFetchFailed;
  }
  log_line("QuorrelDeviceGetEXTAddress アプリ起動...OK");
  log_line("QuorrelDeviceGetEXTAddress アプリ起動...cmdopt", 0, argument);

  const int32_t result = read_program_file(param[1], table);
  std::error_code ignored;
  // Removed whether or not the read worked, so that a later fetch cannot take this file for a new
  // one. A failed removal does not change the result.
  fs::remove(param[1], ignored);
  return result;
}

int32_t DeviceUpdateDevAddrBook() {
  // Taken once for the whole update. Every device chosen gets the same stamp, which is how later
  // passes recognise those already handled.
  const double stamp = GetCurrentDateTime(nullptr);
  for (;;) {
    ChosenDevice chosen;
    if (!walk_devices(stamp, chosen)) {
      log_line("QuorrelDeviceUpdateDevAddrBook DB BUSY", kAddressUpdateBusy);
      return kAddressUpdateBusy;
    }
    if (chosen.id == 0) break;
    // The walk breaks off only at a device with a routing block. Without one it has no further
    // rows to offer, so this clearing is the last work of the update.
    if (!chosen.routing) {
      QuorrelDeviceClearAddress(routing_ptn_of(chosen.type), chosen.id, chosen.address);
      break;
    }
    FaxCtrl_RoutingTable* table = chosen.routing->record();
    int32_t fetched = kFetchFailed;
    if (chosen.routing_access >= kRoutingByProgram) {
      log_line("QuorrelDeviceUpdateDevAddrBook +++ 外部ルーティングテーブル取得 +++ ");
      fetched = DeviceGetEXTAddress(chosen.port.c_str(), table);
    } else {
      fetched = fetch_from_driver(chosen, table);
    }
    // The import takes the address-book bits itself. Its answer is not passed on, so the update
    // also ends as done when a fetch or an import failed.
    import_table(chosen, fetched, *table, chosen.routing->capacity());
  }
  return kAddressUpdateDone;
}

}  // namespace zep::quorrel

// The start work and the capability query of the device-control thread.
#include "device_start_work.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "db_session.h"
#include "device_table.h"
#include "device_types.h"
#include "engine_state.h"
#include "startup.h"
#include "zep/paths.h"
#include "zep/quorrel_records.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

namespace fs = std::filesystem;

// Puts the Device and FaxLogEntry tables into a known state before work starts, and completes a
// driver's capability record. The two start functions each wait for their database session, change
// rows one at a time while holding it, and turn a db::Error met during that row work into
// kStartWorkDatabaseError. The capability query takes no session: ask_driver gets the record, the
// fill functions close its gaps, and build_parameters then works from the completed record.
// Settings, clean-up targets and type blocks all come from the shared block.
constexpr int32_t kStatusFailure = 2;
constexpr int32_t kStatusDisabled = 5;
constexpr int32_t kStartWanted = 0;
// A driver that answers 0 without a product name is asked again, at most
// this many calls in all; then the query fails as "no capability".
constexpr int32_t kProductNameTries = 5;

// Dereferences the shared block without a test, so the block must be mapped before any function
// here runs, device_folder included.
QUORREL_SHAREMEM& block() { return *shared_block(); }
const QUORREL_SETTINGS& settings() { return block().settings; }


// The session for `bits`, waited for without limit.
Session wait_for_session(int32_t bits, const char* busy_line) {
  // Each round makes a new Session, because a failed one is not asked again. Nothing but success
  // ends the loop, so callers need no busy result.
  for (;;) {
    Session session(bits);
    if (session) return session;
    engine_log(busy_line);
    pause_ms(settings().device_safe_wait);
  }
}

void log_database_error(const std::string& label, const db::Error& error) {
  engine_log(label, error.number(), error.description().c_str());
}

// The address is computed from the start of the type block with offsetof. The atomic reference
// needs a 4-byte aligned int32_t, and that holds only while device_count keeps an aligned offset
// within QUORREL_DEVCTRL.
std::atomic_ref<int32_t> device_count_of(QUORREL_DEVCTRL& type) {
  // Every per-type block starts 4-byte aligned in the block's mapping.
  return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&type) +
                                                              offsetof(QUORREL_DEVCTRL, device_count)));
}

// "/110/111/" -> {110, 111}; nullopt when empty or not of that form.
std::optional<std::vector<int32_t>> parse_target(std::string_view target) {
  // Both the leading and the closing slash are required, and one bad part rejects the whole text:
  // "/110" has no closing slash, "//" has an empty number, and "/11x/" stops before the slash. A
  // lone "/" passes the loop with no values and is rejected at the end.
  if (target.empty() || target.front() != '/') return std::nullopt;
  std::vector<int32_t> values;
  std::size_t at = 1;
  while (at < target.size()) {
    const std::size_t slash = target.find('/', at);
    if (slash == std::string_view::npos) return std::nullopt;
    int32_t value = 0;
    const char* first = target.data() + at;
    const char* last = target.data() + slash;
    const auto [end, error] = std::from_chars(first, last, value);
    // The end test catches trailing characters, which from_chars would otherwise leave unread
    // while still reporting success. A number outside int32_t fails through the error code.
    if (error != std::errc{} || end != last) return std::nullopt;
    values.push_back(value);
    at = slash + 1;
  }
  if (values.empty()) return std::nullopt;
  return values;
}

// Deletes or repairs every row of `sql`; a repair status of 0 deletes.
void clean_rows(const std::string& sql, const std::vector<db::Param>& params, int32_t repair) {
  Table table(sql, kOpenDynaset, db::Params(std::span<const db::Param>(params)));
  // Thrown rather than returned so that the caller's catch handles it like any engine error: the
  // remaining clean-up slots are skipped and the result is kStartWorkDatabaseError.
  if (!table.updatable()) throw db::Error(db::jet::kNotADatabase, 0, "FaxLogEntry not opened");
  while (!table->eof()) {
    const int32_t id = static_cast<int32_t>(table->get_int("id"));
    engine_log("QuorrelDeviceControlFaxLogCleanUp match status = ", id,
               std::to_string(table->get_int("status")).c_str());
    if (repair != 0) {
      table->edit();
      table->set("status", repair);
      // An entry put back to waiting is picked only with its send request
      // bit, which a hand-over before the interruption may have cleared.
      if (repair == kEntryWaitingToSend) table->set("attribute", table->get_int("attribute") | kAttrSendRequest);
      table->update();
      engine_log("QuorrelDeviceControlFaxLogCleanUp Status repair to ", id, std::to_string(repair).c_str());
    } else {
      table->remove();
      engine_log("QuorrelDeviceControlFaxLogCleanUp Entry deleted.", id);
    }
    table->move_next();
  }
}

// Fields of the capability record that the model file and the type's
// defaults fill when the driver left them empty or 0.
template <std::size_t N>
void fill_text(char (&field)[N], const IniSection& model, const char* key, const char (&def)[N]) {
  // A text from the driver wins, then the model file's key, then the type's default, which is
  // handed to the lookup as its fallback.
  if (field[0] != '\0') return;
  text::copy_to_field(field, model.text(key, text::read_field(def)));
}
void fill_int(int32_t& field, const IniSection& model, const char* key, int32_t def) {
  // 0 stands for "not reported", so a driver that really means 0 cannot keep it when the model
  // file or the type's default holds another number.
  if (field == 0) field = model.integer(key, def);
}
void fill_uint(uint32_t& field, const IniSection& model, const char* key, int32_t def) {
  // The lookup works with signed numbers and the cast keeps the bit pattern, so -1 in the model
  // file becomes 0xFFFFFFFF.
  if (field == 0) field = static_cast<uint32_t>(model.integer(key, def));
}

// Touches only fields that are still empty or 0, so the record must hold either the driver's
// answer or zeros on entry; leftovers from elsewhere would pass as reported values.
void fill_capability(FaxCtrl_DevCap& cap, const IniSection& model, const QUORREL_CAPABILITY_DEFAULTS& d) {
  fill_text(cap.manufacturer, model, "manufacturer", d.manufacturer);
  fill_text(cap.rom_ver, model, "rom_ver", d.rom_ver);
  fill_uint(cap.pcsend_res, model, "pcsend_res", d.pcsend_res);
  fill_uint(cap.pcsend_paperwidth, model, "pcsend_paperwidth", d.pcsend_paperwidth);
  fill_uint(cap.pcsend_paperlength, model, "pcsend_paperlength", d.pcsend_paperlength);
  fill_uint(cap.pcsend_maxsunit, model, "pcsend_maxsunit", d.pcsend_maxsunit);
  fill_uint(cap.pcsend_maxwidth, model, "pcsend_maxwidth", d.pcsend_maxwidth);
  fill_uint(cap.pcsend_maxlength, model, "pcsend_maxlength", d.pcsend_maxlength);
  fill_uint(cap.pcsend_mono, model, "pcsend_mono", d.pcsend_mono);
  fill_uint(cap.pcsend_gray, model, "pcsend_gray", d.pcsend_gray);
  fill_uint(cap.pcsend_color, model, "pcsend_color", d.pcsend_color);
  fill_uint(cap.pcsend_option, model, "pcsend_option", d.pcsend_option);
  fill_int(cap.pcsend_cc_max, model, "pcsend_cc_max", d.pcsend_cc_max);
  fill_uint(cap.pcsend_redialset, model, "pcsend_redialset", d.pcsend_redialset);
  fill_uint(cap.pcsend_password_len, model, "pcsend_password_len", d.pcsend_password_len);
  fill_text(cap.pcsend_password, model, "pcsend_password", d.pcsend_password);
  fill_int(cap.pcsend_imagesize_max, model, "pcsend_imagesize_max", d.pcsend_imagesize_max);
  fill_int(cap.pcsend_page_max, model, "pcsend_page_max", d.pcsend_page_max);
  fill_int(cap.pcsend_multientry, model, "pcsend_multientry", d.pcsend_multientry);
  fill_int(cap.pcsend_entry_in_rcv, model, "pcsend_entry_in_rcv", d.pcsend_entry_in_rcv);
  fill_int(cap.ch_num, model, "ch_num", d.ch_num);
  for (int c = 0; c < 4; ++c) {
    // Channel keys carry the index as a prefix, so channel 2 reads "ch2_type", "ch2_side" and so
    // on.
    const std::string p = "ch" + std::to_string(c) + "_";
    FaxCtrl_DevCapChannel& ch = cap.ch[c];
    const QUORREL_DEVCH_DEFAULT& dc = d.ch[c];
    fill_uint(ch.type, model, (p + "type").c_str(), dc.type);
    fill_uint(ch.side, model, (p + "side").c_str(), dc.side);
    fill_uint(ch.sendspd, model, (p + "sendspd").c_str(), dc.sendspd);
    fill_uint(ch.recvspd, model, (p + "recvspd").c_str(), dc.recvspd);
    fill_text(ch.number, model, (p + "number").c_str(), dc.number);
    fill_int(ch.redial_count, model, (p + "redial_count").c_str(), dc.redial_count);
    fill_int(ch.redial_time, model, (p + "redial_time").c_str(), dc.redial_time);
  }
  fill_int(cap.routing_access, model, "routing_access", d.routing_access);
  fill_uint(cap.routing_ptn, model, "routing_ptn", d.routing_ptn);
  fill_text(cap.routing_strctdef, model, "routing_strctdef", d.routing_strctdef);
  fill_int(cap.routing_max, model, "routing_max", d.routing_max);
}

// A depend text "%" + one character + n: n 0 wants param[j] empty, n above
// 0 wants 1 to n bytes, n below 0 always holds. Any other text sets nothing.
bool depend_met(std::string_view depend, std::string_view param) {
  // The character after "%" is never examined. "%x3" holds for a parameter of 1 to 3 bytes, "%x-1"
  // holds for any, and "%x" alone leaves n at 0 and so wants the parameter empty.
  if (depend.empty() || depend.front() != '%') return true;
  int32_t n = 0;
  if (depend.size() > 2) {
    const char* first = depend.data() + 2;
    // from_chars does not accept a plus sign, so without this skip "%x+3" would leave n at 0 and
    // demand an empty parameter.
    if (*first == '+') ++first;
    std::from_chars(first, depend.data() + depend.size(), n);
  }
  if (n == 0) return param.empty();
  if (n > 0) return !param.empty() && static_cast<int32_t>(param.size()) <= n;
  return true;
}

// Builds the parameters in two passes: base values from the model file or the type's template,
// then options laid over them in order. The first eight parameters must be set by the caller
// beforehand, since the base pass leaves them alone and the option conditions read them.
void build_parameters(FaxCtrl_DevParam& out, const IniSection& model, const QUORREL_DEVCTRL& type,
                      int32_t cc_max) {
  const std::string directory = std::string(text::read_field(block().cfg.DirectoryPath));
  const QUORREL_DRIVER_PARAM& tpl = type.parameter;
  // The clamp keeps every later loop over param inside the array, whatever number the model file
  // gives.
  out.param_num = std::clamp<int32_t>(model.integer("param_num", tpl.param_num), 0, kFaxCtrlParamMax);
  const std::string cc = std::to_string(cc_max);
  for (int32_t j = 8; j < out.param_num; ++j) {
    std::string value = model.text("param" + std::to_string(j), text::read_field(tpl.param[j]));
    value = replace_directory_path(value, directory);
    // The search restarts after each replacement and ends because the inserted text is a plain
    // number, which cannot contain the marker again. 15 is the marker's length, both dollar signs
    // included.
    for (std::size_t at; (at = value.find("$PCSEND_CC_MAX$")) != std::string::npos;)
      value.replace(at, 15, cc);
    text::copy_to_field(out.param[j], value);
  }
  const int32_t p = type.option_num;
  const int32_t q = std::clamp<int32_t>(model.integer("option_num", 0), 0, static_cast<int32_t>(kDriverOptionMax));
  // The type's own p options come first, then the model file's q, numbered from 0 again: with p =
  // 2, k = 3 reads the "opt1_" keys. Where two options set the same parameter, the later one wins.
  for (int32_t k = 0; k < p + q; ++k) {
    bool met = true;
    for (int32_t j = 0; j < 8 && met; ++j) {
      const std::string depend =
          k < p ? std::string(text::read_field(type.option_depend[k].param[j]))
                : model.text("opt" + std::to_string(k - p) + "_depend" + std::to_string(j));
      // Tested against the parameters as they stand now. An option may overwrite one of the first
      // eight, so it can switch later options on or off, and reordering options can change the
      // outcome.
      met = depend_met(depend, text::read_field(out.param[j]));
    }
    if (!met) continue;
    for (int32_t j = 0; j < out.param_num; ++j) {
      std::string value;
      if (k < p) {
        value = text::read_field(type.option_param[k].param[j]);
        // In the type block any value starting with "*" leaves the parameter as it is, while an
        // empty value is copied and clears it.
        if (!value.empty() && value.front() == '*') continue;
      } else {
        // A key absent from the model file falls back to "*", so an option changes only the
        // parameters it names. Here only the exact text "*" means "leave alone".
        value = model.text("opt" + std::to_string(k - p) + "_param" + std::to_string(j), "*");
        if (value == "*") continue;
      }
      text::copy_to_field(out.param[j], replace_directory_path(value, directory));
    }
  }
}

// The driver asked as the settings say: busy answers retried, an answer
// without a product name asked again.
int32_t ask_driver(const DriverEntries& driver, const char* port, FaxCtrl_DevCap& cap, const GetCapParam& param) {
  const int32_t tries = settings().device_busy_retry_count;
  // With no tries configured the driver is never called and the record stays as the caller passed
  // it, yet the answer counts as success; the query then fills the gaps from the defaults.
  if (tries <= 0) return kFaxCtrlOk;
  int32_t result = kFaxCtrlOk;
  // Two counters are at work: the inner loop limits busy answers within one round, the outer one
  // counts successful answers without a name. With 3 tries configured, five rounds can make up to
  // 15 driver calls. A busy answer on a round's last try is returned as it is.
  for (int32_t empty_answers = 0;;) {
    for (int32_t call = 1;; ++call) {
      engine_log("QuorrelDeviceControlGetDevCap FaxCtrlGetDevCap() CALL       ");
      result = driver.get_dev_cap(port, &cap, &param);
      engine_log("QuorrelDeviceControlGetDevCap FaxCtrlGetDevCap() RETURN     ", result);
      if (result != kFaxCtrlBusy || call >= tries) break;
      engine_log("QuorrelDeviceControlGetDevCapEvent FaxCtrlGetDevCap() BUSY, RETRY");
      pause_ms(settings().device_busy_retry_wait);
    }
    // The driver may fill the field to its last byte; ending it here keeps later reads of the name
    // inside the array.
    cap.product_name[sizeof cap.product_name - 1] = '\0';
    if (result != kFaxCtrlOk || cap.product_name[0] != '\0') return result;
    if (++empty_answers >= kProductNameTries) return kFaxCtrlNoCapability;
    pause_ms(settings().device_busy_retry_wait);
  }
}

}  // namespace

std::string device_folder(int32_t device_id) {
  char number[16];
  // Two digits are a minimum, not a limit: id 7 gives "07" and id 123 gives "123".
  std::snprintf(number, sizeof number, "%02d", device_id);
  const std::string setting_path(text::read_field(block().setting_path));
  return paths::join(setting_path, std::string(text::read_field(settings().device_temporary_folder)) + number);
}

// The call inside has two arguments and so reaches the overload that returns an optional path, not
// this function.
std::string model_file_path(std::string_view product_name) {
  // The driver reports the name: it goes through the plain-name check.
  const auto file = model_file_path(text::read_field(block().cfg.DirectoryPath), product_name);
  return file ? file->string() : std::string();
}

// Holds the device session for the whole pass, so counts and rows change together. An error
// partway leaves the counts already raised as they are.
int32_t DeviceControlStatusInit() {
  QUORREL_SHAREMEM& shared = block();
  int32_t result = 0;
  {
    const Session session = wait_for_session(kSessionDevice, "QuorrelDeviceControlStatusInit DB BUSY");
    Table table("SELECT * FROM Device", kOpenDynaset);
    if (!table.updatable()) {
      engine_log("QuorrelDeviceControlStatusInit device DB TableOpenエラー");
      return kStartWorkNoDeviceTable;
    }
    try {
      for (; !table->eof(); table->move_next()) {
        const int32_t id = static_cast<int32_t>(table->get_int("id"));
        const int64_t type = table->get_int("type");
        // Adds to the count and never resets it, so the totals are right only if the counts start
        // at 0. A row whose type is out of range is logged and left uncounted, but still gets its
        // folder and status.
        if (type >= 0 && type < kDeviceTypes)
          device_count_of(shared.devctrl[type]).fetch_add(1);
        else
          engine_log("QuorrelDeviceControlStatusInit Device Parameter Error", id);
        // An existing folder is no error, and other failures are ignored so that one folder cannot
        // stop the remaining devices. Only the last path level is created; its parent must already
        // exist.
        std::error_code ignored;
        fs::create_directory(device_folder(id), ignored);
        const int64_t status = table->get_int("status");
        table->edit();
        table->set("start", kStartWanted);
        if (status != kStatusDisabled) table->set("status", kStatusFailure);
        table->update();
      }
    } catch (const db::Error& error) {
      log_database_error("QuorrelDeviceControlStatusInit ", error);
      result = kStartWorkDatabaseError;
    }
  }
  // Folder "00" belongs to no registered device, as device ids start above 0. It is made after the
  // session is released, and only when all rows went through.
  if (result >= 0) {
    std::error_code ignored;
    fs::create_directory(device_folder(0), ignored);
  }
  return result;
}

int32_t DeviceControlFaxLogCleanUp(const char* port) {
  engine_log("QuorrelDeviceControlFaxLogCleanUp START");
  const QUORREL_ENGINE_STATE& engine = block().engine;
  int32_t result = 0;
  {
    const Session session =
        wait_for_session(kSessionDevice | kSessionFaxLog, "QuorrelDeviceControlFaxLogCleanUp DB BUSY");
    try {
      std::string head = "SELECT * FROM FaxLogEntry WHERE";
      std::vector<db::Param> filter;
      if (port != nullptr) {
        Table device("SELECT * FROM Device WHERE ([port]=?) ORDER BY [id]", kOpenSnapshot, {port});
        // An unknown port counts as nothing to clean and returns 0, not an error.
        if (!device || device->eof()) {
          engine_log("QuorrelDeviceControlFaxLogCleanUp END");
          return 0;
        }
        // The device condition comes first in the SQL, so its id must also be the first parameter.
        // For one port and "/110/111/" the text ends in "([device]=?) AND ([status] IN(?,?))" with
        // the id, 110 and 111 bound in that order.
        head += " ([device]=?) AND";
        filter.push_back(device->get_int("id"));
      }
      // Slots run one after another against the live table, so an entry repaired by slot 0 is
      // matched again if a later slot lists its new status.
      for (int slot = 0; slot < 3; ++slot) {
        const std::string_view target = text::read_field(engine.devctrl_faxlog_cleanup_target[slot]);
        engine_log("QuorrelDeviceControlFaxLogCleanUp devctrl_faxlog_cleanup_target", slot,
                   std::string(target).c_str());
        const auto values = parse_target(target);
        if (!values) continue;
        std::string sql = head + " ([status] IN(";
        std::vector<db::Param> params = filter;
        for (std::size_t i = 0; i < values->size(); ++i) {
          sql += i == 0 ? "?" : ",?";
          params.push_back((*values)[i]);
        }
        clean_rows(sql + "))", params, engine.devctrl_faxlog_cleanup_status[slot]);
      }
      // Runs after the slots, so a slot that lists status 0 can still repair such entries before
      // they are deleted. The status callback saves an entry with status 0 when a report's job id
      // is held by an entry of the other kind.
      clean_rows(head + " ([status] IN(0))", filter, 0);
    } catch (const db::Error& error) {
      log_database_error("QuorrelDeviceControlFaxLogCleanUp ", error);
      result = kStartWorkDatabaseError;
    }
  }
  engine_log("QuorrelDeviceControlFaxLogCleanUp END", result);
  return result;
}

int32_t DeviceControlGetDevCap(int32_t type, const char* port, FaxCtrl_DevCap* cap, const GetCapParam* param,
                               FaxCtrl_DevParam* devparam, char* model_path, int32_t flags) {
  engine_log("QuorrelDeviceControlGetDevCap", type, port);
  const DriverEntries* driver = driver_of(type);
  // These failures return before the flags are looked at, so kGetCapApplyDefaults does not cover a
  // type without a driver or a null port or record.
  if (driver == nullptr || port == nullptr || cap == nullptr) return kFaxCtrlFailed;
  const QUORREL_DEVCTRL& spec = block().devctrl[type];
  GetCapParam given{};
  if (param != nullptr) given = *param;

  // 1. The driver, with its busy retries.
  int32_t result = ask_driver(*driver, port, *cap, given);

  // 2. The discovery pause.
  if (settings().device_discovery_sleep_nt > 0) {
    engine_log("QuorrelDeviceControlGetDevCap Sleep");
    pause_ms(settings().device_discovery_sleep_nt);
  }

  // 3. A failure is the answer, unless the defaults are to stand in.
  if (result != kFaxCtrlOk) {
    if ((flags & kGetCapApplyDefaults) == 0) return result;
    engine_log("QuorrelDeviceControlGetDevCap NG...Apply Default");
    // A failed call may have written part of the record. Clearing it keeps those remains from
    // being taken for reported values and lets every default apply.
    std::memset(static_cast<void*>(cap), 0, sizeof *cap);
  }

  // 4. The product, its model file, and the empty fields filled.
  cap->product_name[sizeof cap->product_name - 1] = '\0';
  // Reached with an empty name only when the defaults stand in or no driver call was configured.
  // The name must be settled before the next step, because it selects the model file.
  if (cap->product_name[0] == '\0')
    text::copy_to_field(cap->product_name, text::read_field(spec.capability.product_name));
  const std::string model = model_file_path(text::read_field(cap->product_name));
  // The caller's buffer must hold at least 256 bytes; its size is not passed in.
  if (model_path != nullptr) text::copy_to_field(std::span<char>(model_path, 256), model);
  engine_log("QuorrelDeviceControlGetDevCapEvent Device ini_path = ", 0, model.c_str());
  fill_capability(*cap, IniSection(model, "Capability"), spec.capability);

  // 5. The driver parameters.
  if (devparam != nullptr) build_parameters(*devparam, IniSection(model, "Parameter"), spec, cap->pcsend_cc_max);
  return kFaxCtrlOk;
}

}  // namespace zep::quorrel

// Binding of the fax core and the job store, and the logged wrappers (see
// core_binding.h).
#include "core_binding.h"

#include <string>

#include "corrin_log.h"
#include "environment.h"
#include "zep/library.h"
#include "zep/pin_stretch.h"
#include "zep/settings_chain.h"
#include "zep/text.h"

namespace zep::corrin {

namespace {

// Logged whatever password was passed, even null, so the log shows neither its text nor its
// length.
constexpr const char* kMaskedPassword = "********";

// The pointer types come from the core's own declarations, so a changed signature reaches the
// wrappers at compile time. Every slot has to be found for a bind to succeed, including the one
// that is never called.
struct CoreEntries {
  decltype(&QuorrelDeviceGetList) device_get_list = nullptr;
  decltype(&QuorrelDeviceGetInfo) device_get_info = nullptr;  // bound as required, never called
  decltype(&QuorrelAccountGetList) account_get_list = nullptr;
  decltype(&QuorrelLogGetList) log_get_list = nullptr;
  decltype(&QuorrelLogAddEntry) log_add_entry = nullptr;
  decltype(&QuorrelLogDeleteEntry) log_delete_entry = nullptr;
  decltype(&QuorrelLogSetEntry) log_set_entry = nullptr;
  decltype(&QuorrelAddressGetList) address_get_list = nullptr;
  decltype(&QuorrelShareGetInfo) share_get_info = nullptr;
  decltype(&QuorrelUtyGetCfg) uty_get_cfg = nullptr;
};

// The same scheme for the job store. Some wrappers log under a different name than the export they
// call, so use this table and bind_store to match log lines to exports.
struct StoreEntries {
  decltype(&FaxTransmission_GetFirstEntry) get_first_entry = nullptr;
  decltype(&FaxTransmission_ToDoneStatus) send_to_done = nullptr;
  decltype(&ZepWaitReady) wait_ready = nullptr;  // bound as required, never called
  decltype(&FaxReception_Entry) reception_entry = nullptr;
  decltype(&FaxReception_ToDoneStatus) reception_to_done = nullptr;
  decltype(&FaxLog_Save) log_save = nullptr;
};

// The bound libraries: made on first use, so that the load (which runs
// before the static objects of this file would be made) finds them ready.
struct Bindings {
  zep::library::Library core_library;
  zep::library::Library store_library;
};
// Holds the libraries for the rest of the process; the entry pointers below stay usable only while
// these objects keep them loaded.
Bindings& bindings() {
  static Bindings held;
  return held;
}
// The entry points are plain pointers, set before any worker thread runs.
CoreEntries core;
// Both tables have only null constants as initialisers, so they are ready before any code runs and
// a bind made during the load is not wiped afterwards.
StoreEntries store;

// Looks `name` up into `slot`; false (with a log line) when it is missing.
template <typename Fn>
bool look_up(const zep::library::Library& library, const char* name, Fn& slot) {
  // Fn is deduced from the slot, so nothing checks that the name given belongs to that slot; keep
  // the two matched by hand at each call.
  slot = library.function<Fn>(name);
  if (slot != nullptr) return true;
  log_line(-1, "(E) %s", library.missing_export_text(name).c_str());
  return false;
}

// Opens `system_name` in `folder`; an empty library (with a log line) when it
// cannot be loaded.
zep::library::Library open_library(const std::filesystem::path& folder, const char* system_name) {
  // directory_path gives an empty path when no value was read, and that is refused here before any
  // load is tried.
  if (folder.empty()) {
    log_line(-1, "(E) no Directory Path for %s", system_name);
    return {};
  }
  zep::library::Library library = zep::library::Library::open_in_folder(folder, system_name);
  // The failed library is still returned; callers test it before looking anything up.
  if (!library) log_line(-1, "(E) %s", library.error().c_str());
  return library;
}

// Passing a null pointer to %s is undefined, so log arguments that may be null go through here.
const char* or_null(const char* text) { return text != nullptr ? text : "(null)"; }

// The three "$$$" lines of an entry that goes to the fax core.
void log_entry_lines(const QUORREL_LOGENTRYPARAM* param) {
  if (param == nullptr) return;
  // Only the logged copy goes through mask_pin_stretch; the core receives param itself, unchanged.
  const std::string number = mask_pin_stretch(zep::text::read_field(param->opposite_addr));
  log_line(0, "$$$ FaxNumber : %s", number.c_str());
  // The temporary string gives %s a terminated copy and lives until the end of the statement.
  log_line(0, "$$$ FilePath  : %s", std::string(zep::text::read_field(param->image_tiff)).c_str());
  log_line(0, "$$$ SendPages : %d", param->image_pages);
}

}  // namespace

std::filesystem::path directory_path() {
  // Zeroed first, so that the path comes out empty if the lookup writes nothing.
  char folder[settings::kPathBufferSize] = {};
  cfg_subkey_value(settings::kFaxSubkey, settings::kDirectoryPath, folder);
  return std::filesystem::path(std::string(folder));
}

// Binds all or nothing: the entries are gathered in a local table and published only when each was
// found. On failure nothing is bound, not even what an earlier call had bound.
int32_t bind_core(const std::filesystem::path& folder) {
  free_core();
  zep::library::Library library = open_library(folder, kCoreLibrary);
  if (!library) return kBindFailed;
  CoreEntries found;
  // The chain stops at the first missing export, so one failed bind logs one missing name even if
  // several are absent.
  const bool all = look_up(library, "QuorrelDeviceGetList", found.device_get_list) &&
                   look_up(library, "QuorrelDeviceGetInfo", found.device_get_info) &&
                   look_up(library, "QuorrelAccountGetList", found.account_get_list) &&
                   look_up(library, "QuorrelLogGetList", found.log_get_list) &&
                   look_up(library, "QuorrelLogAddEntry", found.log_add_entry) &&
                   look_up(library, "QuorrelLogDeleteEntry", found.log_delete_entry) &&
                   look_up(library, "QuorrelLogSetEntry", found.log_set_entry) &&
                   look_up(library, "QuorrelAddressGetList", found.address_get_list) &&
                   look_up(library, "QuorrelShareGetInfo", found.share_get_info) &&
                   look_up(library, "QuorrelUtyGetCfg", found.uty_get_cfg);
  if (!all) return kBindFailed;  // the library is released as it goes out of scope
  // The library must move into the static holder before the return; left in the local variable it
  // would be released and the pointers would dangle.
  bindings().core_library = std::move(library);
  core = found;
  return kBindOk;
}

// Nothing here takes a lock, so call this only when no thread is inside a core wrapper or about to
// enter one. It may be called when nothing is bound.
void free_core() {
  // The pointers are cleared before the library is closed, so a later wrapper call answers
  // kNotBound instead of jumping into unloaded code.
  core = {};
  bindings().core_library.close();
}

// True only after a complete bind, since bind_core stores the library only once every export was
// found.
bool core_bound() { return bindings().core_library.loaded(); }

// Works as bind_core does, but independently of it: either library can be bound or released
// without touching the other.
int32_t bind_store(const std::filesystem::path& folder) {
  free_store();
  zep::library::Library library = open_library(folder, kStoreLibrary);
  if (!library) return kBindFailed;
  StoreEntries found;
  const bool all = look_up(library, "FaxTransmission_GetFirstEntry", found.get_first_entry) &&
                   look_up(library, "FaxTransmission_ToDoneStatus", found.send_to_done) &&
                   look_up(library, "ZepWaitReady", found.wait_ready) &&
                   look_up(library, "FaxReception_Entry", found.reception_entry) &&
                   look_up(library, "FaxReception_ToDoneStatus", found.reception_to_done) &&
                   look_up(library, "FaxLog_Save", found.log_save);
  // The table and the holder are still empty here, because free_store ran first and found is only
  // local.
  if (!all) return kBindFailed;
  bindings().store_library = std::move(library);
  store = found;
  return kBindOk;
}

// Has the same order and the same precondition as free_core: pointers first, and no store wrapper
// running.
void free_store() {
  store = {};
  bindings().store_library.close();
}

bool store_bound() { return bindings().store_library.loaded(); }

// ---- fax core ----

int32_t core_device_get_list(QUORREL_DEVLIST* list) {
  // Each wrapper follows this pattern: a start line, the call or kNotBound, an end line with the
  // result, and the result handed back unchanged. When unbound, the output arguments are left
  // untouched.
  write_log(0, "--> QuorrelDeviceGetList Start");
  const int32_t result = core.device_get_list != nullptr ? core.device_get_list(list) : kNotBound;
  write_log(result, "<-- QuorrelDeviceGetList End");
  return result;
}

// A null list with a null query asks for the number of accounts; read_accounts depends on this to
// size its list. The password goes to the core as given and is hidden only in the log.
int32_t core_account_get_list(const char* name, const char* password, QUORREL_ACNTLIST* list,
                              const QUORREL_QUERY* query) {
  log_line(0, "--> QuorrelAccountGetList Start(uid:%s pass:%s)", or_null(name), kMaskedPassword);
  const int32_t result =
      core.account_get_list != nullptr ? core.account_get_list(name, password, list, query) : kNotBound;
  write_log(result, "<-- QuorrelAccountGetList End");
  return result;
}

int32_t core_log_get_list(int32_t faxlog_id, QUORREL_LOGINFO* list, const QUORREL_QUERY* query) {
  write_log(0, "--> QuorrelLogGetList Start");
  const int32_t result = core.log_get_list != nullptr ? core.log_get_list(faxlog_id, list, query) : kNotBound;
  write_log(result, "<-- QuorrelLogGetList End");
  return result;
}

int32_t core_log_add_entry(int32_t faxlog_id, int32_t device_id, const QUORREL_LOGENTRYPARAM* param) {
  log_line(0, "--> QuorrelLogAddEntry Start(faxlog_id:%d device_id:%d)", faxlog_id, device_id);
  // Written before the call, so the log shows what was submitted even if the core never returns.
  log_entry_lines(param);
  const int32_t result = core.log_add_entry != nullptr ? core.log_add_entry(faxlog_id, device_id, param) : kNotBound;
  write_log(result, "<-- QuorrelLogAddEntry End");
  return result;
}

int32_t core_log_delete_entry(int32_t entry_id) {
  log_line(0, "--> QuorrelLogDeleteEntry Start(entry_id:%d)", entry_id);
  const int32_t result = core.log_delete_entry != nullptr ? core.log_delete_entry(entry_id) : kNotBound;
  write_log(result, "<-- QuorrelLogDeleteEntry End");
  return result;
}

// Takes the entry's own id, where core_log_add_entry takes a log id and a device id; the parameter
// block has the same type in both.
int32_t core_log_set_entry(int32_t entry_id, const QUORREL_LOGENTRYPARAM* param) {
  log_line(0, "--> QuorrelLogSetEntry Start(entry_id:%d)", entry_id);
  log_entry_lines(param);
  const int32_t result = core.log_set_entry != nullptr ? core.log_set_entry(entry_id, param) : kNotBound;
  write_log(result, "<-- QuorrelLogSetEntry End");
  return result;
}

int32_t core_address_get_list(int32_t book_id, QUORREL_ADDRBOOK* book, const QUORREL_QUERY* query) {
  write_log(0, "--> QuorrelAddressGetList Start");
  const int32_t result = core.address_get_list != nullptr ? core.address_get_list(book_id, book, query) : kNotBound;
  write_log(result, "<-- QuorrelAddressGetList End");
  return result;
}

// Fills one record for one account; get_folder_info calls it in a loop and takes any result other
// than 0 as a failure.
int32_t core_share_get_info(int32_t account_id, QUORREL_SHAREINFO* info) {
  write_log(0, "--> QuorrelShareGetInfo Start");
  const int32_t result = core.share_get_info != nullptr ? core.share_get_info(account_id, info) : kNotBound;
  write_log(result, "<-- QuorrelShareGetInfo End");
  return result;
}

int32_t core_uty_get_cfg(QUORREL_CFGINFO* cfg) {
  write_log(0, "--> QuorrelUtyGetCfg Start");
  const int32_t result = core.uty_get_cfg != nullptr ? core.uty_get_cfg(cfg) : kNotBound;
  write_log(result, "<-- QuorrelUtyGetCfg End");
  return result;
}

// ---- job record store ----

int32_t store_send_record(const char* folder, int32_t device_type, SendJobParamRecord* record, int32_t* count) {
  // Logs the Status the caller put in the record, read before the call because the store may
  // overwrite the record. A null record logs as 0.
  log_line(0, "--> QuorrelSendRecord Start(Req:%d Path:%s)", record != nullptr ? record->Status : 0, or_null(folder));
  const int32_t result =
      store.get_first_entry != nullptr ? store.get_first_entry(folder, device_type, record, count) : kNotBound;
  write_log(result, "<-- QuorrelSendRecord End");
  return result;
}

// Calls FaxTransmission_ToDoneStatus; the log shows it as ZEPDoingNowDone.
int32_t store_doing_now_done(const char* folder, SendJobParamRecord* record, int32_t rec_id, int32_t* count) {
  log_line(0, "--> ZEPDoingNowDone Start(RecID:%d Path:%s)", rec_id, or_null(folder));
  const int32_t result = store.send_to_done != nullptr ? store.send_to_done(folder, record, rec_id, count) : kNotBound;
  write_log(result, "<-- ZEPDoingNowDone End");
  return result;
}

// Calls FaxReception_Entry. The rec_id it delivers is the kind of id that store_wait_recv_ready
// takes.
int32_t store_create_recv_record(const char* folder, RecvJobEntryRecord* record, uint32_t row_limit, int32_t* rec_id) {
  log_line(0, "--> ZEPCreateRecvRecord Start(Path:%s)", or_null(folder));
  const int32_t result =
      store.reception_entry != nullptr ? store.reception_entry(folder, record, row_limit, rec_id) : kNotBound;
  // The id is read after the call whatever the result, so the caller should give it a starting
  // value: on kNotBound that value is what gets logged.
  log_line(result, "<-- ZEPCreateRecvRecord End(RecID:%d)", rec_id != nullptr ? *rec_id : 0);
  return result;
}

// Despite the logged name this calls FaxReception_ToDoneStatus, not the ZepWaitReady export that
// is also bound.
int32_t store_wait_recv_ready(const char* folder, const RecvJobEntryRecord* record, int32_t rec_id, int32_t* count) {
  log_line(0, "--> ZEPWaitRecvReady Start(RedID:%d Path:%s)", rec_id, or_null(folder));
  const int32_t result =
      store.reception_to_done != nullptr ? store.reception_to_done(folder, record, rec_id, count) : kNotBound;
  log_line(result, "<-- ZEPWaitRecvReady End(RecID:%d)", rec_id);
  return result;
}

// Passes all four folders and docreg straight to the store; docreg is neither called nor checked
// for null here.
int32_t store_log_save(uint32_t save_type, int32_t rec_id, const char* data_folder, const char* device_folder,
                       const char* setting_folder, const char* label_folder, ZepDocumentRegistration docreg,
                       int32_t del_flag) {
  // The cast matches the unsigned save type to the %d in the format; the store receives the
  // original value.
  log_line(0, "--> FaxLog_Save Start(Type:%d RecId:%d)", static_cast<int>(save_type), rec_id);
  const int32_t result = store.log_save != nullptr ? store.log_save(save_type, rec_id, data_folder, device_folder,
                                                                    setting_folder, label_folder, docreg, del_flag)
                                                   : kNotBound;
  log_line(result, "<-- FaxLog_Save End(Type:%d)", static_cast<int>(save_type));
  return result;
}

}  // namespace zep::corrin

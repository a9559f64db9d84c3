// Binding the five outside libraries and the wrappers around their entries.
//
// State (process-wide, written only by load_libraries/free_libraries, which
// the library's load and unload run before any thread of it exists and after
// every port has ended): one zep::library::Library per outside library and
// the entry pointers taken from it.
#include "library_bindings.h"

#include <cerrno>
#include <mutex>
#include <optional>

#include "wyvel_log.h"
#include "zep/library.h"

namespace zep::wyvel {
namespace {

using OsprelPollingFn = int32_t (*)(const OsprelParam*, const char*, OsprelCallback, intptr_t);
using GavrinTransferFn = int32_t (*)(const GavrinServer*, const GavrinMail*, const GavrinHeader*);
using GavrinConnectTestFn = int32_t (*)(const GavrinServer*, int32_t, char*, int32_t);

// Each entry pointer is good only while the Library it came from stays open, so the two change
// together in the bind and free steps. A null pointer is what the wrappers take as "not bound".
struct Bindings {
  zep::library::Library pardell, sorvin, gavrin, osprel, ferrad;
  PardellTransferFn pardell_transfer = nullptr;
  ZepPingSenderFn ping_sender = nullptr;
  SorvinStartFn sorvin_start = nullptr;
  SorvinEndFn sorvin_end = nullptr;
  OsprelPollingFn osprel_polling = nullptr;
  GavrinTransferFn gavrin_transfer = nullptr;
  GavrinConnectTestFn gavrin_connect_test = nullptr;
  // Untyped addresses, filled one by one by LoadFerrad. Unlike the pointers above they can stay
  // partly filled after a failed load.
  FerradEntries ferrad_entries;
  // Created when Osprel is bound (also when that fails), gone when released.
  std::optional<std::recursive_mutex> polling_lock;
};
// Built on first use: the library's load runs before its other statics are.
Bindings& binding_table() {
  static Bindings table;
  return table;
}
// Every use goes through the function, so the first one builds the table however early in the load
// it comes.
#define bindings binding_table()

// The system error code of a failed load (the loader gives no number, so the
// code says "file not found" or "could not load").
int32_t load_error(const zep::library::Library& library) {
  return library.status() == zep::library::Status::NotFound ? ENOENT : ENOEXEC;
}

// Opens `name` from `folder`; 0, or the error code with the library released.
template <typename... Entries>
int32_t bind(zep::library::Library& library, const std::string& folder, const char* name, Entries&&... entries) {
  library = zep::library::Library::open_in_folder(folder, name);
  if (!library) return load_error(library);
  bool all = true;
  // A missing entry is noted but does not end the lookups; the decision comes after the whole
  // list.
  auto take = [&](auto& pointer, const char* entry) {
    using Fn = std::remove_reference_t<decltype(pointer)>;
    pointer = library.function<Fn>(entry);
    if (pointer == nullptr) all = false;
  };
  (take(entries.first, entries.second), ...);
  // All or nothing: when PardellTransfer is found but ZepPingSender is missing, both pointers go
  // back to null, the library is closed and ENOENT is returned. A wrapper therefore cannot call
  // into a half-bound library.
  if (all) return 0;
  auto clear = [](auto& pointer) { pointer = nullptr; };
  (clear(entries.first), ...);
  library.close();
  return ENOENT;
}

// Pairs an entry name with a reference to the pointer, so that take and clear in bind write to the
// field of the table itself and not to a copy.
template <typename Fn>
std::pair<Fn&, const char*> entry(Fn& pointer, const char* name) {
  return {pointer, name};
}

}  // namespace

int32_t LoadPardell(const std::string& folder) {
  return bind(bindings.pardell, folder, "Pardell.Dll", entry(bindings.pardell_transfer, "PardellTransfer"),
              entry(bindings.ping_sender, "ZepPingSender"));
}

int32_t LoadSorvin(const std::string& folder) {
  return bind(bindings.sorvin, folder, "Sorvin.Dll", entry(bindings.sorvin_start, "SorvinStart"),
              entry(bindings.sorvin_end, "SorvinEnd"));
}

int32_t LoadGavrin(const std::string& folder) {
  return bind(bindings.gavrin, folder, "Gavrin.Dll", entry(bindings.gavrin_transfer, "GavrinTransfer"),
              entry(bindings.gavrin_connect_test, "GavrinConnectTest"));
}

int32_t LoadOsprel(const std::string& folder) {
  // Made before bind, so the lock exists whatever bind returns. A second call would destroy the
  // old mutex, which must not happen while a poll holds it.
  bindings.polling_lock.emplace();
  return bind(bindings.osprel, folder, "Osprel.Dll", entry(bindings.osprel_polling, "OsprelPolling"));
}

// Does not go through bind, because each missing entry has its own result code. On a missing entry
// the library stays open and the pointers already found stay set until FreeFerrad.
int32_t LoadFerrad(const std::string& folder) {
  auto& library = bindings.ferrad;
  auto& found = bindings.ferrad_entries;
  library = zep::library::Library::open_in_folder(folder, "Ferrad.Dll");
  if (!library) {
    log_line(0, "$$$ Ferrad.Dll LoadLibrary Error(%d)", load_error(library));
    return kFerradLoadFailed;
  }
  // The first three entries stop at the first one missing; both list entries
  // are always looked for, and a missing FERRAD_PeekDevList is the result
  // when both are missing.
  struct Step {
    // Points at a field of the entry table, so storing the lookup result through it fills
    // ferrad_entries directly.
    void** pointer;
    const char* name;
    int32_t code;
  };
  const Step required[] = {{&found.open_ex, "FERRAD_OpenEx", kFerradOpenExMissing},
                           {&found.exec_snmp, "FERRAD_ExecSnmpFunc", kFerradExecMissing},
                           {&found.close, "FERRAD_Close", kFerradCloseMissing}};
  for (const Step& step : required) {
    *step.pointer = library.find(step.name);
    if (*step.pointer == nullptr) {
      log_line(0, "$$$ %s Function Address Error(%d)", step.name, ENOENT);
      // With FERRAD_ExecSnmpFunc missing the result is -102: open_ex is set, while FERRAD_Close
      // and both list entries are not looked up at all.
      return step.code;
    }
  }
  int32_t result = 0;
  const Step lists[] = {{&found.get_dev_list, "FERRAD_GetDevList", kFerradGetDevListMissing},
                        {&found.peek_dev_list, "FERRAD_PeekDevList", kFerradPeekDevListMissing}};
  for (const Step& step : lists) {
    *step.pointer = library.find(step.name);
    if (*step.pointer == nullptr) {
      log_line(0, "$$$ %s Function Address Error(%d)", step.name, ENOENT);
      // A later miss overwrites an earlier one, so the order of the table decides the result: both
      // missing gives -105, only FERRAD_GetDevList missing gives -104.
      result = step.code;
    }
  }
  return result;
}

// The pointers are cleared before the library is closed, since the addresses they hold lie inside
// it. The other free steps keep the same order.
void FreePardell() {
  bindings.pardell_transfer = nullptr;
  bindings.ping_sender = nullptr;
  bindings.pardell.close();
}
void FreeSorvin() {
  bindings.sorvin_start = nullptr;
  bindings.sorvin_end = nullptr;
  bindings.sorvin.close();
}
void FreeGavrin() {
  bindings.gavrin_transfer = nullptr;
  bindings.gavrin_connect_test = nullptr;
  bindings.gavrin.close();
}
void FreeOsprel() {
  bindings.osprel_polling = nullptr;
  bindings.osprel.close();
  // Destroying a mutex that is still held is undefined behaviour, so no poll may be running here.
  bindings.polling_lock.reset();
}
void FreeFerrad() {
  // The empty value brings back the null defaults of all five entries.
  bindings.ferrad_entries = {};
  bindings.ferrad.close();
}

bool load_libraries(const BindingFolders& folders) {
  // The results are kept in variables and combined at the end; chaining the calls with && would
  // skip the later libraries after the first failure. On a false return whatever was bound stays
  // bound until free_libraries.
  const int32_t pardell = LoadPardell(folders.libraries);
  LoadSorvin(folders.libraries);
  const int32_t gavrin = LoadGavrin(folders.libraries);
  LoadOsprel(folders.libraries);
  const int32_t ferrad = LoadFerrad(folders.fax);
  return pardell == 0 && gavrin == 0 && ferrad == 0;
}

void free_libraries() {
  FreeFerrad();
  FreeOsprel();
  FreeGavrin();
  FreeSorvin();
  FreePardell();
}

// Hands out the live table, not a copy: entries read through the reference become null once
// FreeFerrad has run.
const FerradEntries& ferrad_entries() { return bindings.ferrad_entries; }

std::string server_without_suffix(const char* server) {
  if (server == nullptr) return {};
  std::string text(server);
  // "host#2" gives "host", a text without '#' comes back whole, and one that begins with '#' gives
  // an empty string, as null does.
  const auto hash = text.find('#');
  if (hash != std::string::npos) text.resize(hash);
  return text;
}

int32_t CallPardellTransfer(const LprJobRecord* job, const LprControlSlot* controls, const LprTagRecord* tags) {
  Frame frame(Frame::Kind::kWrapper, "PardellTransfer");
  // The frame is opened before this check, so a call to an unbound entry is framed in the log too.
  if (bindings.pardell_transfer == nullptr) return frame.result(kEntryNotBound);
  return frame.result(bindings.pardell_transfer(job, controls, tags));
}

int32_t CallZepPingSender(const char* address, int32_t timeout_ms, int32_t count) {
  // The log line shows the address with its suffix, while the entry gets the cut one. A null
  // address is logged as "()" and reaches the entry as an empty string, not as null.
  const std::string full = address == nullptr ? "" : address;
  const std::string args = "(" + full + ")";
  Frame frame(Frame::Kind::kWrapper, "ZepPingSender" + args, {}, {});
  if (bindings.ping_sender == nullptr) return frame.result(kEntryNotBound);
  const std::string host = server_without_suffix(address);
  return frame.result(bindings.ping_sender(host.c_str(), timeout_ms, count));
}

int32_t CallSorvinStart(int32_t tcp_port, const char* folder, LprReceiveCallback callback) {
  Frame frame(Frame::Kind::kWrapper, "SorvinStart");
  if (bindings.sorvin_start == nullptr) return frame.result(kEntryNotBound);
  return frame.result(bindings.sorvin_start(tcp_port, folder, callback));
}

int32_t CallSorvinEnd() {
  Frame frame(Frame::Kind::kWrapper, "SorvinEnd");
  if (bindings.sorvin_end == nullptr) return frame.result(kEntryNotBound);
  return frame.result(bindings.sorvin_end());
}

int32_t CallOsprelPolling(const OsprelParam* param, const char* save_folder, OsprelCallback callback,
                          intptr_t context) {
  // The server text is cut at '#' in a copy: the caller's text is the port's
  // shared record, which the status thread may be copying meanwhile.
  OsprelParam call = param == nullptr ? OsprelParam{} : *param;
  // Must live until the entry returns, because call.server points into it.
  const std::string server = server_without_suffix(call.server);
  // A null server stays null, so the entry can still tell it from an empty one.
  if (call.server != nullptr) call.server = server.c_str();
  char args[512];
  // The password is replaced by a fixed run of asterisks, which hides its length as well. A null
  // user is logged as empty, since printing null with %s is undefined. Texts too long for the
  // buffer are cut by snprintf.
  std::snprintf(args, sizeof args, "(Server:%s Port:%d User:%s Pass:%s)", server.c_str(), call.port,
                call.user == nullptr ? "" : call.user, "********");
  Frame frame(Frame::Kind::kWrapper, "OsprelPolling", args, std::string("  ") + args);
  if (bindings.osprel_polling == nullptr || !bindings.polling_lock) return frame.result(kEntryNotBound);
  // Other threads wait here until the running poll returns. As the mutex is recursive, a callback
  // that polls again on the same thread does not block itself.
  std::lock_guard<std::recursive_mutex> hold(*bindings.polling_lock);
  // A null param is passed on as null; the zeroed copy serves only the log text.
  return frame.result(bindings.osprel_polling(param == nullptr ? nullptr : &call, save_folder, callback, context));
}

int32_t CallGavrinTransfer(const GavrinServer* server, const GavrinMail* mail, const GavrinHeader* headers) {
  // Same scheme as in CallOsprelPolling: a shallow copy whose server points to the cut text, so
  // the caller's record is left unchanged. The other pointers in it are still the caller's.
  GavrinServer call = server == nullptr ? GavrinServer{} : *server;
  const std::string host = server_without_suffix(call.server);
  if (call.server != nullptr) call.server = host.c_str();
  char args[320];
  std::snprintf(args, sizeof args, "(Server:%s TCPPort:%d)", host.c_str(), call.port);
  Frame frame(Frame::Kind::kWrapper, "GavrinTransfer", args);
  if (bindings.gavrin_transfer == nullptr) return frame.result(kEntryNotBound);
  return frame.result(bindings.gavrin_transfer(server == nullptr ? nullptr : &call, mail, headers));
}

int32_t CallGavrinConnectTest(const GavrinServer* server, int32_t timeout_ms, char* reply, int32_t reply_size) {
  // Only the server text is replaced in the copy; the reply buffer and its size go to the entry as
  // given.
  GavrinServer call = server == nullptr ? GavrinServer{} : *server;
  const std::string host = server_without_suffix(call.server);
  if (call.server != nullptr) call.server = host.c_str();
  char args[320];
  std::snprintf(args, sizeof args, "(Server:%s TCPPort:%d TimeOut:%dms)", host.c_str(), call.port, timeout_ms);
  Frame frame(Frame::Kind::kWrapper, "GavrinConnectTest", args);
  if (bindings.gavrin_connect_test == nullptr) return frame.result(kEntryNotBound);
  return frame.result(bindings.gavrin_connect_test(server == nullptr ? nullptr : &call, timeout_ms, reply, reply_size));
}

}  // namespace zep::wyvel

// Ferrad's exports: handles on devices for single GET and GET-NEXT requests,
// and the background device query. See zep/ferrad.h for the contract.
//
// Owns: the handle table (ids from 1, never reused within the process) and
// the one device query thread, which is joined before the next query starts
// and when the library is unloaded, so it never writes into a caller's
// result array after that.
#include <arpa/inet.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "snmp_session.h"
#include "zep/ferrad.h"

namespace {

// Destroyed last of this library's objects (made first): net-snmp goes after
// every handle and the device query thread are gone.
struct SnmpShutdown {
  // Does nothing when no session ever started net-snmp, because shutdown_library tests and clears
  // its flag first.
  ~SnmpShutdown() { ferrad::shutdown_library(); }
} g_snmp_shutdown;

// Held by shared_ptr both in the table and by each request under way, so FERRAD_Close can drop the
// table's reference while another thread still waits for an answer.
struct OpenDevice {
  std::mutex lock;  // one request at a time per handle
  ferrad::SnmpSession session;
  OpenDevice(const char* address, const char* community, int32_t timeout_ms, int32_t retries)
      : session(address, community, timeout_ms, retries) {}
};

// Guards g_devices and g_next_handle. It is held only for look-ups and changes to the table, not
// during a network request, so a slow device does not hold up calls on other handles.
std::mutex g_table_lock;
std::map<int32_t, std::shared_ptr<OpenDevice>> g_devices;
// Starting at 1 keeps 0 free: FERRAD_OpenEx writes 0 to the caller's handle before it tries the
// device.
int32_t g_next_handle = 1;

std::shared_ptr<OpenDevice> find_device(int32_t handle) {
  std::lock_guard<std::mutex> guard(g_table_lock);
  auto it = g_devices.find(handle);
  return it == g_devices.end() ? nullptr : it->second;
}

// Copies text into a field, cut to leave room for the terminating NUL.
template <std::size_t N>
void put_text(char (&field)[N], const std::string& text) {
  // A 300-byte text in a 256-byte field keeps its first 255 bytes.
  const std::size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

// Looks for the NUL within the field's own size, so a field without one is refused before anything
// reads it as a C string.
bool bounded_text(const char* text, std::size_t size) {
  return text != nullptr && ::memchr(text, '\0', size) != nullptr;
}

// --- the device query ---------------------------------------------------

class DeviceQuery {
 public:
  ~DeviceQuery() { stop(); }

  // Checks everything before it touches state, so a refused request leaves the last query's
  // progress as it was. The running check comes first: even a malformed request gets FERRAD_BUSY
  // during a query.
  int32_t start(const FerradDevListRequest& request, int32_t capacity, FerradDevListResult* results) {
    std::lock_guard<std::mutex> start_guard(start_lock_);
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (started_ && progress_.busy != 0) return FERRAD_BUSY;
    }
    // With a capacity of 0, results may be null; the query then only counts devices.
    if (request.range_count != 1 || capacity < 0 || (capacity > 0 && results == nullptr) ||
        !bounded_text(request.community, sizeof request.community) || request.community[0] == '\0' ||
        !bounded_text(request.range_start, sizeof request.range_start) ||
        !bounded_text(request.range_end, sizeof request.range_end) || request.timeout_ms < 0 ||
        request.retries < 0)
      return FERRAD_BAD_ARGUMENT;
    in_addr first{};
    in_addr last{};
    if (::inet_pton(AF_INET, request.range_start, &first) != 1 ||
        ::inet_pton(AF_INET, request.range_end, &last) != 1)
      return FERRAD_BAD_ARGUMENT;
    const uint32_t from = ntohl(first.s_addr);
    const uint32_t to = ntohl(last.s_addr);
    if (to < from || to - from >= kMaxAddresses) return FERRAD_BAD_ARGUMENT;
    // The previous run has already cleared busy, so this waits only for its thread to return.
    if (thread_.joinable()) thread_.join();
    {
      std::lock_guard<std::mutex> guard(lock_);
      started_ = true;
      progress_ = {};
      // Set before the thread exists, so a peek right after a successful start cannot take the new
      // query for a finished one.
      progress_.busy = 1;
      progress_.remaining = static_cast<int32_t>(to - from + 1);
    }
    if (capacity > 0) std::memset(results, 0, sizeof(FerradDevListResult) * static_cast<std::size_t>(capacity));
    const int32_t timeout = request.timeout_ms == 0 ? FERRAD_DEFAULT_TIMEOUT_MS : request.timeout_ms;
    // The thread gets its own copy of the community and the numbers, so the caller's request may
    // go away after the call. Only results stays a pointer into the caller's memory.
    thread_ = std::jthread([this, from, to, timeout, retries = request.retries,
                            community = std::string(request.community), capacity,
                            results](std::stop_token stop) {
      run(stop, from, to, community, timeout, retries, capacity, results);
    });
    return FERRAD_OK;
  }

  int32_t peek(FerradDevListProgress& out) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!started_) return FERRAD_NO_QUERY;
    out = progress_;
    return FERRAD_OK;
  }

  // The stop request is seen between two addresses. The join can therefore last as long as the
  // requests to the current address, each up to time-out x (1 + retries).
  void stop() {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
  }

 private:
  // A query covers at most a /16 worth of addresses.
  static constexpr uint32_t kMaxAddresses = 65536;

  void run(const std::stop_token& stop, uint32_t from, uint32_t to, const std::string& community,
           int32_t timeout, int32_t retries, int32_t capacity, FerradDevListResult* results) {
    const uint64_t total = static_cast<uint64_t>(to) - from + 1;
    int32_t stored = 0;
    for (uint64_t address = from; address <= to && !stop.stop_requested(); ++address) {
      in_addr bytes{htonl(static_cast<uint32_t>(address))};
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &bytes, text, sizeof text);
      // Filled without the lock, so a peek does not wait for the network; only the finished record
      // is copied under it.
      FerradDevListResult found{};
      const int kind = ask(text, community, timeout, retries, found);
      std::lock_guard<std::mutex> guard(lock_);
      // Devices beyond the capacity are not stored but still counted below, so found plus
      // found_plain can exceed the number of records.
      if (kind != kSilent && stored < capacity) results[stored++] = found;
      if (kind == kCapable) ++progress_.found;
      if (kind == kPlain) ++progress_.found_plain;
      ++progress_.done;
      --progress_.remaining;
      // Rounded down: 1 of 3 addresses gives 33.
      progress_.percent = static_cast<int32_t>(static_cast<uint64_t>(progress_.done) * 100 / total);
    }
    std::lock_guard<std::mutex> guard(lock_);
    // Cleared under the lock that also covers the record writes, so a caller that peeks busy as 0
    // sees every stored record complete.
    progress_.busy = 0;
    progress_.remaining = 0;
    progress_.percent = 100;
  }

  enum { kSilent, kPlain, kCapable };

  // A device's flags as a number: whatever type the device answered with,
  // text that is not a number counts as no flags.
  static int64_t number(const std::string& text) {
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one number that fits: "12" gives 12, while "12x", an empty text or an
    // overflow gives 0.
    return ec == std::errc() && ptr == text.data() + text.size() ? value : 0;
  }

  // Asks one address: sysDescr.0 first (no answer: nobody there), then the
  // three capability objects in one request.
  static int ask(const char* address, const std::string& community, int32_t timeout, int32_t retries,
                 FerradDevListResult& found) {
    ferrad::SnmpSession session(address, community, timeout, retries);
    const ferrad::Answer name = session.request(FERRAD_FUNC_GET, {FERRAD_OID_SYSDESCR});
    // Any failure counts as silent, an error answer as well as a time-out.
    if (name.result != FERRAD_OK) return kSilent;
    put_text(found.address, address);
    put_text(found.product_name, name.varbinds[0].value);
    const ferrad::Answer caps = session.request(
        FERRAD_FUNC_GET, {FERRAD_OID_TYPE_CODES, FERRAD_OID_RESOLUTION_FLAGS, FERRAD_OID_PAPER_FLAGS});
    // An SNMPv1 agent refuses the whole request when one object is missing, so a device lacking
    // any of the three counts as plain.
    if (caps.result != FERRAD_OK) return kPlain;
    const std::string& codes = caps.varbinds[0].value;
    // For "1,5" the first pass reads 1 and moves pos to 2, the second reads 5 and moves it to 4,
    // past the end. Pieces that are not whole numbers are skipped without using up an entry.
    for (std::size_t pos = 0; pos < codes.size() && found.type_count < FERRAD_MAX_TYPE_CODES;) {
      std::size_t end = codes.find(',', pos);
      if (end == std::string::npos) end = codes.size();
      int32_t code = 0;
      const auto [ptr, ec] = std::from_chars(codes.data() + pos, codes.data() + end, code);
      if (ec == std::errc() && ptr == codes.data() + end) found.type_codes[found.type_count++] = code;
      pos = end + 1;
    }
    found.resolution_flags = static_cast<int32_t>(number(caps.varbinds[1].value));
    found.paper_flags = static_cast<uint8_t>(number(caps.varbinds[2].value));
    return kCapable;
  }

  // Taken before lock_ and held through the whole of start; peek needs only lock_.
  std::mutex start_lock_;  // one start at a time
  std::mutex lock_;        // progress_ and the results being written
  bool started_ = false;
  FerradDevListProgress progress_{};
  // Declared last, so the state its thread uses is built before it and destroyed after it.
  std::jthread thread_;
};

// Defined after g_snmp_shutdown and so destroyed before it, which ends the thread's sessions
// before net-snmp shuts down.
DeviceQuery g_query;

}  // namespace

extern "C" {

FERRAD_API int32_t FERRAD_OpenEx(const char* address, const char* community, const char* probe_oid,
                                 int32_t timeout_ms, int32_t retries, int32_t* handle,
                                 FerradOpenInfo* info) {
  if (address == nullptr || community == nullptr || probe_oid == nullptr || handle == nullptr ||
      timeout_ms < 0 || retries < 0 || ferrad::parse_oid(probe_oid).empty())
    return FERRAD_BAD_ARGUMENT;
  *handle = 0;
  auto device = std::make_shared<OpenDevice>(address, community, timeout_ms, retries);
  if (!device->session.valid()) return FERRAD_SESSION_FAILED;
  const ferrad::Answer probe = device->session.request(FERRAD_FUNC_GETNEXT, {probe_oid});
  // A failed probe gives no handle: device goes out of scope here and its session closes.
  if (probe.result != FERRAD_OK) return probe.result;
  if (info != nullptr) put_text(info->first_oid, probe.varbinds[0].oid);
  std::lock_guard<std::mutex> guard(g_table_lock);
  *handle = g_next_handle++;
  g_devices.emplace(*handle, std::move(device));
  return FERRAD_OK;
}

FERRAD_API int32_t FERRAD_ExecSnmpFunc(int32_t handle, int32_t function, FerradSnmpRequest* request) {
  // Arguments are checked before the handle, so a malformed request on an unknown handle gives
  // FERRAD_BAD_ARGUMENT.
  if (request == nullptr || (function != FERRAD_FUNC_GET && function != FERRAD_FUNC_GETNEXT) ||
      request->count != 1 || !bounded_text(request->oid, sizeof request->oid))
    return FERRAD_BAD_ARGUMENT;
  std::shared_ptr<OpenDevice> device = find_device(handle);
  if (device == nullptr) return FERRAD_BAD_HANDLE;
  ferrad::Answer answer;
  {
    std::lock_guard<std::mutex> guard(device->lock);
    answer = device->session.request(function, {request->oid});
  }
  if (answer.result != FERRAD_OK) return answer.result;
  const ferrad::Varbind& found = answer.varbinds[0];
  // Returns before the block is changed. A value that fills the field exactly is accepted but gets
  // no NUL, so value_len is what tells its end.
  if (found.value.size() > sizeof request->value) return FERRAD_VALUE_TOO_LONG;
  std::memcpy(request->value, found.value.data(), found.value.size());
  if (found.value.size() < sizeof request->value) request->value[found.value.size()] = 0;
  request->value_len = static_cast<int32_t>(found.value.size());
  request->value_type = found.type;
  // The identifier found becomes the start of the next GET-NEXT, which lets the caller walk by
  // passing the block again.
  if (function == FERRAD_FUNC_GETNEXT) put_text(request->oid, found.oid);
  return FERRAD_OK;
}

FERRAD_API int32_t FERRAD_Close(int32_t handle) {
  // Declared outside the block so that, if this is the last reference, the session closes after
  // the table lock is released.
  std::shared_ptr<OpenDevice> device;
  {
    std::lock_guard<std::mutex> guard(g_table_lock);
    auto it = g_devices.find(handle);
    if (it == g_devices.end()) return FERRAD_BAD_HANDLE;
    device = std::move(it->second);
    g_devices.erase(it);
  }
  return FERRAD_OK;  // the session closes when the last request on it ends
}

FERRAD_API int32_t FERRAD_GetDevList(const FerradDevListRequest* request, int32_t capacity,
                                     FerradDevListResult* results) {
  if (request == nullptr) return FERRAD_BAD_ARGUMENT;
  return g_query.start(*request, capacity, results);
}

FERRAD_API int32_t FERRAD_PeekDevList(FerradDevListProgress* progress) {
  if (progress == nullptr) return FERRAD_BAD_ARGUMENT;
  return g_query.peek(*progress);
}

}  // extern "C"

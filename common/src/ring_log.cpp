// The ring log writer WriteBravLog: one text line or one hex dump per call into
// BravLog.log, a file of fixed 130-byte records whose header (record 0) holds
// the offset of the next data record.
//
// Sharing: the scheduler's threads and the device command service (another
// process) write the same file. Every writer opens it and takes an exclusive,
// non-blocking flock on its own open file description, so threads of one
// process exclude each other as well as processes do. The lock is held from the
// header read to the header write: records never interleave, and the header
// always names the slot after the last completed write. A writer that finds
// the lock taken waits 1 ms and tries again, 7 attempts in all, then drops its
// line (-61); under heavy contention lines are lost, never torn.
//
// Sequence of one call (every step closes the file on the way out):
//   settings lookup of "Debug Log Path" -> folder exists or is created
//   (else the user's temporary folder) -> open + lock -> read or create the
//   header -> write the record(s) at the next offset, wrapping to 130 at
//   LogFileSize -> write the header.
//
// Nothing is cached between calls: the folder and the position are read
// afresh each time, so the cost of a line includes a registry and a profile
// read (see bench/ring_log_bench.cpp).
#include "zep/ring_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "zep/paths.h"
#include "zep/settings_chain.h"
#include "zep/text.h"

namespace {

namespace rl = zep::ring_log;

constexpr int kOpenAttempts = 7;
constexpr auto kOpenRetryDelay = std::chrono::milliseconds(1);
constexpr std::size_t kRecord = rl::kRecordSize;
constexpr std::size_t kStampAt = 0;            // "yy/mm/dd" at 0..7, time at 9..20
constexpr std::size_t kTimeAt = 9;
constexpr std::size_t kCodeAt = 22;
constexpr std::size_t kCodeWidth = 5;
constexpr std::size_t kBodyAt = 28;
constexpr std::size_t kDumpCharsAt = 76;
constexpr unsigned char kUnprintable = 0xA5;  // dump column mark of a byte outside 0x20..0x7F

// One record of the file: spaces, then CR LF in its last two bytes.
using Record = std::string;

Record blank_record(std::size_t size = kRecord) {
  Record record(size, ' ');
  record[size - 2] = '\r';
  record[size - 1] = '\n';
  return record;
}

// The BravLog.log layout.
constexpr rl::Layout kBravLayout{kRecord, rl::kTextLimit, 0};

class LockedFile {
 public:
  LockedFile() = default;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  // Closing the descriptor also releases its flock.
  ~LockedFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Opens (creating when missing) and locks the file, 7 attempts 1 ms apart.
  // Only a regular file reached without a final symbolic link is a log: the
  // folder may be the shared temporary folder, where a planted link would
  // otherwise turn the log's writes against another file.
  bool open(const std::string& path) {
    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
      if (fd_ < 0) {
        constexpr int kFlags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
        fd_ = ::open(path.c_str(), kFlags, 0666);
        struct stat status {};
        if (fd_ >= 0 && (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode))) return false;
      }
      if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
      if (attempt < kOpenAttempts) std::this_thread::sleep_for(kOpenRetryDelay);
    }
    return false;
  }

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

bool write_at(int fd, const char* bytes, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, bytes, size, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
    offset += written;
  }
  return true;
}

// Reads up to one record from offset 0; -1 on a read error, else the count.
ssize_t read_header(int fd, Record& header) {
  std::size_t got = 0;
  while (got < header.size()) {
    const ssize_t n = ::pread(fd, header.data() + got, header.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// The next data offset that a header names. Its text is cut at the first
// space and its leading decimal number taken. A number that is not a data
// record's position (no digits, below 130, not on a record boundary, or past
// the wrap size) would make the next line overwrite the header or straddle two
// records, so the log restarts at the first data record instead.
int64_t next_offset_from(std::string_view header, std::size_t record_size, int64_t wrap_size) {
  header = header.substr(0, header.find(' '));
  int64_t value = 0;
  std::size_t digits = 0;
  for (char c : header) {
    if (c < '0' || c > '9') break;
    if (value > (int64_t{1} << 40)) return static_cast<int64_t>(record_size);  // far past any wrap size
    value = value * 10 + (c - '0');
    ++digits;
  }
  const auto size = static_cast<int64_t>(record_size);
  const bool on_record = value >= size && value % size == 0;
  if (digits == 0 || !on_record || value >= wrap_size) return size;
  return value;
}

// Bytes 0..27: date and local time to the millisecond, and the code. Seconds
// and milliseconds come from one clock reading, so lines written one after
// the other never show an earlier time than the line before them.
void stamp(Record& record, int32_t code) {
  const auto reading = std::chrono::system_clock::now();
  const std::time_t now = std::chrono::system_clock::to_time_t(reading);
  std::tm local{};
  ::localtime_r(&now, &local);
  const auto millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(reading.time_since_epoch()).count() % 1000);
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
  // "yyyy/mm/dd HH:MM:SS.mmm": characters 2..9 are the date without the
  // century, characters 11..22 the time.
  std::memcpy(&record[kStampAt], text + 2, 8);
  std::memcpy(&record[kTimeAt], text + 11, 12);
  char code_text[16];
  const int length = std::snprintf(code_text, sizeof code_text, "%5d", code);
  std::memcpy(&record[kCodeAt], code_text, std::min<std::size_t>(kCodeWidth, static_cast<std::size_t>(length)));
}

// The body of a text line from byte 28: the text up to its first control
// byte, at most `limit` bytes, never splitting a character.
void place_text(Record& record, const char* text, std::size_t limit, std::size_t body_at = kBodyAt) {
  if (text == nullptr) return;
  // Up to three bytes past the limit are looked at, so that a character that
  // straddles the limit is seen whole and the cut can drop it whole.
  const std::size_t look_ahead = limit + 3;
  std::size_t length = 0;
  while (length < look_ahead && static_cast<unsigned char>(text[length]) >= 0x20) ++length;
  const std::string_view line(text, length);
  std::memcpy(&record[body_at], line.data(), zep::text::utf8_cut_length(line, limit));
}

// One dump record: up to 16 bytes from data[index], bounded by the dump length
// and the table's LogDataSize. Returns the index after the last byte placed.
uint64_t place_dump(Record& record, const unsigned char* data, uint64_t index, uint64_t limit,
                    std::size_t body_at = kBodyAt, std::size_t chars_at = kDumpCharsAt) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t k = 0; k < static_cast<std::size_t>(rl::kDumpBytesPerRecord) && index < limit;
       ++k, ++index) {
    const unsigned char byte = data[index];
    record[body_at + 3 * k] = kHex[byte >> 4];
    record[body_at + 3 * k + 1] = kHex[byte & 0x0F];
    record[chars_at + k] =
        static_cast<char>(byte < 0x20 || byte > 0x7F ? kUnprintable : byte);
  }
  return index;
}

// The log folder: "Debug Log Path" of the device-side key, beside the module
// the table names or the program. Missing folders are created; when that is
// impossible, or no folder is configured, the user's temporary folder serves.
std::string log_folder(const ZEP_SYSTEM_TABLE& table) {
  std::string key = zep::settings::kDeviceSubkey;
  const std::size_t module_length = ::strnlen(table.LogModuleName, sizeof table.LogModuleName);
  if (module_length > 0) key.append("<").append(table.LogModuleName, module_length).append(">");
  char folder[zep::settings::kPathBufferSize] = {};
  GetCfgSubkeyValue(key.c_str(), zep::settings::kDebugLogPath, folder);
  const std::string configured(folder, ::strnlen(folder, sizeof folder));
  if (configured.empty()) return zep::paths::temp_folder().string();
  std::error_code error;
  if (std::filesystem::is_directory(configured, error)) return configured;
  if (!zep::paths::create_folder_chain(configured)) return zep::paths::temp_folder().string();
  return configured;
}

// Appends `records` (each layout.record_size bytes) at the header's next
// offset under the file's lock, wrapping to the first data record at the wrap
// size, then writes the header naming the slot after the last one written.
int32_t append_records(const std::string& path, const rl::Layout& layout,
                       const std::vector<Record>& records) {
  const std::size_t size = layout.record_size;
  LockedFile file;
  if (!file.open(path)) return rl::kOpenFailed;

  // The position lives only in the header, read under the lock.
  struct stat status {};
  if (::fstat(file.fd(), &status) != 0) return rl::kHeaderUnreadable;
  auto next = static_cast<int64_t>(size);
  if (status.st_size == 0) {
    if (!write_at(file.fd(), blank_record(size).data(), size, 0)) return rl::kWriteFailed;
  } else {
    Record header(size, ' ');
    const ssize_t got = read_header(file.fd(), header);
    if (got < 0) return rl::kHeaderUnreadable;
    next = next_offset_from(std::string_view(header.data(), static_cast<std::size_t>(got)), size,
                            layout.wrap_size);
  }

  for (const Record& record : records) {
    if (!write_at(file.fd(), record.data(), size, static_cast<off_t>(next))) return rl::kWriteFailed;
    next += static_cast<int64_t>(size);
    if (next >= layout.wrap_size) next = static_cast<int64_t>(size);
  }

  Record header = blank_record(size);
  const int length = std::snprintf(header.data(), header.size(), "%ld", static_cast<long>(next));
  header[static_cast<std::size_t>(length)] = ' ';  // snprintf's zero becomes padding
  if (!write_at(file.fd(), header.data(), size, 0)) return rl::kWriteFailed;
  return rl::kOk;
}

int32_t write_entry(const ZEP_SYSTEM_TABLE& table, int32_t code, const void* text, int32_t dump_length) {
  const std::string path = zep::paths::join(log_folder(table), rl::kFileName);
  rl::Layout layout = kBravLayout;
  layout.wrap_size = table.LogFileSize;

  std::vector<Record> records;
  Record record = blank_record();
  stamp(record, code);
  if (dump_length == 0 || text == nullptr) {
    place_text(record, static_cast<const char*>(text), rl::kTextLimit);
    records.push_back(record);
  } else {
    // A negative length dumps nothing: the line carries its stamp alone.
    const auto* data = static_cast<const unsigned char*>(text);
    const uint64_t limit = dump_length < 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(dump_length), table.LogDataSize);
    uint64_t index = place_dump(record, data, 0, limit);
    records.push_back(record);
    while (index < limit) {
      record = blank_record();  // continuation records carry no stamp
      index = place_dump(record, data, index, limit);
      records.push_back(record);
    }
  }
  return append_records(path, layout, records);
}

}  // namespace

int32_t WriteBravLog(const ZEP_SYSTEM_TABLE* table, int32_t code, const void* text,
                     int32_t dump_length) {
  // A null table or a zero size is how logging is switched off.
  if (table == nullptr || table->LogFileSize == 0 || table->LogDataSize == 0) return rl::kOk;
  try {
    return write_entry(*table, code, text, dump_length);
  } catch (...) {
    // A failing log never stops its caller; the line is simply lost.
    return rl::kWriteFailed;
  }
}

namespace zep::ring_log {

namespace {

constexpr std::size_t kThreadIdWidth = 10;  // "[%08x]"

// A layout that leaves no room for the stamp, the thread id and CR LF, or a
// wrap size below two records, would write outside the records.
bool fits_text(const Layout& layout) {
  const std::size_t end = layout.record_size < 2 ? 0 : layout.record_size - 2;
  if (layout.record_size < kBodyAt + 2 || layout.body_at < kBodyAt || layout.body_at > end ||
      layout.text_limit > end - layout.body_at)
    return false;
  if (layout.thread_id_at != 0 &&
      (layout.thread_id_at < kBodyAt || layout.thread_id_at + kThreadIdWidth > layout.body_at))
    return false;
  return layout.wrap_size >= 2 * static_cast<int64_t>(layout.record_size);
}

bool fits_dump(const Layout& layout) {
  const std::size_t end = layout.record_size - 2;
  return fits_text(layout) && layout.body_at + 3 * kDumpBytesPerRecord <= layout.dump_chars_at &&
         layout.dump_chars_at + kDumpBytesPerRecord <= end;
}

Record layout_record(const Layout& layout) {
  Record record = blank_record(layout.record_size);
  if (layout.thread_id_at != 0) {
    char id[16];
    std::snprintf(id, sizeof id, "[%08x]", static_cast<unsigned>(::gettid()));
    std::memcpy(&record[layout.thread_id_at], id, kThreadIdWidth);
  }
  return record;
}

}  // namespace

int32_t write_text_line(const std::string& path, const Layout& layout, int32_t code,
                        const char* text) {
  if (!fits_text(layout)) return kWriteFailed;
  try {
    Record record = layout_record(layout);
    stamp(record, code);
    place_text(record, text, layout.text_limit, layout.body_at);
    return append_records(path, layout, {record});
  } catch (...) {
    return kWriteFailed;
  }
}

int32_t write_dump(const std::string& path, const Layout& layout, int32_t code, const void* data,
                   int64_t length, int64_t dump_limit) {
  if (!fits_dump(layout)) return kWriteFailed;
  try {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const uint64_t limit = (length <= 0 || dump_limit <= 0 || bytes == nullptr)
                               ? 0
                               : static_cast<uint64_t>(std::min(length, dump_limit));
    std::vector<Record> records;
    Record record = layout_record(layout);
    stamp(record, code);
    uint64_t index = place_dump(record, bytes, 0, limit, layout.body_at, layout.dump_chars_at);
    records.push_back(record);
    while (index < limit) {
      record = layout_record(layout);  // continuation records carry no stamp
      index = place_dump(record, bytes, index, limit, layout.body_at, layout.dump_chars_at);
      records.push_back(record);
    }
    return append_records(path, layout, records);
  } catch (...) {
    return kWriteFailed;
  }
}

}  // namespace zep::ring_log

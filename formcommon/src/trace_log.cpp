// The ring trace log of the form programs (see trace_log.h for the layout).
#include "zep/form/trace_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "zep/form/form_program.h"
#include "zep/form/settings_paths.h"
#include "zep/paths.h"
#include "zep/unique_fd.h"

namespace zep::form {

namespace {

// Keeps a trace file of bounded size as a ring of fixed-size records. Record 0 is a header whose
// first eight characters give the offset of the next write; the ring follows it, and the oldest
// records are overwritten once it is full. WriteTraceLog finds the path and hands the text to
// write_trace_file, which under a file lock reads the header, writes the text in stamped pieces
// and stores the new offset last.
constexpr int64_t kFirstRingOffset = kTraceRecordSize;
constexpr int64_t kRingEnd = int64_t{kTraceRingRecords + 1} * kTraceRecordSize;

using Record = std::array<char, kTraceRecordSize>;

Record blank_record() {
  Record record;
  record.fill(' ');
  record[kTraceRecordSize - 2] = '\r';
  record[kTraceRecordSize - 1] = '\n';
  return record;
}

void put_stamp(Record& record) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  // "yyyy/mm/dd hh:mm:ss.fff" is 23 bytes; the buffer is larger only so that
  // no field can overrun it, and the record takes the stamp's width at most.
  constexpr std::size_t kStampLength = 23;
  char stamp[64];
  const int length =
      std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                    static_cast<int>(millis));
  // The 23 bytes leave out the terminator, which would otherwise put a null byte in the text. A
  // failed snprintf returns a negative length, taken as 0.
  std::memcpy(record.data(), stamp, std::min(static_cast<std::size_t>(std::max(length, 0)), kStampLength));
}

bool write_at(int fd, const Record& record, int64_t offset) {
  return ::pwrite(fd, record.data(), record.size(), offset) == static_cast<ssize_t>(record.size());
}

// The next offset the header names; a header that holds no number, or one
// outside the ring, starts the ring again.
int64_t header_offset(int fd) {
  char digits[9] = {};
  if (::pread(fd, digits, 8, 0) != 8) return kFirstRingOffset;
  int64_t offset = 0;
  for (int i = 0; i < 8; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return kFirstRingOffset;
    offset = offset * 10 + (digits[i] - '0');
  }
  // An offset off the record grid would make each write straddle two records.
  if (offset < kFirstRingOffset || offset >= kRingEnd || offset % kTraceRecordSize != 0)
    return kFirstRingOffset;
  return offset;
}

}  // namespace

bool write_trace_file(const std::string& path, std::string_view text) {
  std::error_code ec;
  const std::filesystem::path file(path);
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  UniqueFd log(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (log.get() < 0) return false;
  // Locked before the size and the header are looked at, so that two programs cannot take the same
  // offset and overwrite each other's records.
  if (::flock(log.get(), LOCK_EX) != 0) return false;
  struct stat info {};
  if (::fstat(log.get(), &info) != 0) return false;
  int64_t offset = kFirstRingOffset;
  if (info.st_size == 0) {
    if (!write_at(log.get(), blank_record(), 0)) return false;
  } else {
    offset = header_offset(log.get());
  }
  for (std::size_t start = 0; start < text.size(); start += kTraceTextSize) {
    Record record = blank_record();
    put_stamp(record);
    const std::string_view part = text.substr(start, kTraceTextSize);
    for (std::size_t i = 0; i < part.size(); ++i) {
      const char c = part[i];
      // A line break inside the text would split the record into two lines.
      record[kTraceStampSize + i] = (c == '\r' || c == '\n') ? '.' : c;
    }
    // The header still holds the old offset here, so the next call writes over the pieces already
    // stored.
    if (!write_at(log.get(), record, offset)) return false;
    offset += kTraceRecordSize;
    if (offset >= kRingEnd) offset = kFirstRingOffset;
  }
  Record header = blank_record();
  char digits[32];
  // Zero padding fills the eight digits that header_offset insists on: 4096 becomes 00004096.
  std::snprintf(digits, sizeof digits, "%08lld", static_cast<long long>(offset));
  std::memcpy(header.data(), digits, 8);
  return write_at(log.get(), header, 0);
}

void WriteTraceLog(std::string_view text) {
  try {
    write_trace_file(paths::join(GetDebugLogPath(), form_program().trace_file), text);
  } catch (...) {
    // A trace line that cannot be written is dropped.
  }
}

}  // namespace zep::form

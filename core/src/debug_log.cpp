// The debug log writer. One record:
//   1. not wanted (no block, mask 0, category not in the mask) -> nothing
//   2. render header and kind into one buffer
//   3. under the writer lock: append it in one write, take the size, close
//   4. snapshot copies when asked for, then the rollover past "Debug Log Size"
//
// The writer lock is a named lock that the kernel frees when its holder dies
// (in place of a semaphore, which a killed writer would keep forever), so a
// process killed while writing never stops the others from logging. The
// record is written with one append, so even a writer that got no lock
// cannot split another writer's record.
#include "debug_log.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "record_dump.h"
#include "startup.h"
#include "zep/kernel_objects.h"
#include "zep/messages.h"
#include "zep/paths.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

namespace fs = std::filesystem;

constexpr const char* kCrLf = "\r\n";
// Caps the numeric kinds at 16 values and the two date kinds at 4. A larger count is cut to the
// cap without any mark in the record, while text, byte and repeat records use their count in full.
constexpr std::size_t kValueLimit = 16;
constexpr std::size_t kDateLimit = 4;
constexpr std::size_t kListingIndent = 12;
constexpr std::size_t kListingPathLimit = 256;
constexpr const char* kLocaleFilesPattern = "l*10n.*";

void append_format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Renders into a fixed 512-byte buffer, so one call adds at most 511 characters: a result of 600
// is cut to 511. Text of unknown length, such as the caller's message or a folder path, is
// therefore appended to the string directly and does not go through here.
void append_format(std::string& out, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0) out.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

// Copies the value out because the caller's data is an untyped pointer that need not be aligned
// for T. The index counts values, not bytes, and the caller must keep it within the data.
template <typename T>
T value_at(const void* data, std::size_t index) {
  T value;
  std::memcpy(&value, static_cast<const char*>(data) + index * sizeof(T), sizeof(T));
  return value;
}

struct DateTime {
  int year, month, day, hour, minute, second;
};

void append_date(std::string& out, const DateTime& d) {
  append_format(out, "%04d/%02d/%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                d.second);
}

// An OLE date: days since 1899-12-30, the fraction the time of day, counted
// as 100 ns intervals from 1601-01-01 without any time-zone conversion.
DateTime ole_date_time(double date) {
  constexpr int64_t kIntervalsPerDay = 864000000000LL;
  constexpr int64_t kIntervalsPerSecond = 10000000LL;
  constexpr double kDaysFrom1601 = 109205.0;
  const double intervals = (date + kDaysFrom1601) * static_cast<double>(kIntervalsPerDay);
  // Written as a negated comparison so that NaN is caught along with dates before 1601. The upper
  // bound keeps the value inside int64_t before llround converts it. Either case yields all zeros,
  // which prints as 0000/00/00 00:00:00.
  if (!(intervals >= 0) || intervals > 9.2e18) return {0, 0, 0, 0, 0, 0};
  const auto total = static_cast<int64_t>(std::llround(intervals));
  const int64_t days = total / kIntervalsPerDay;
  const int64_t seconds = (total % kIntervalsPerDay) / kIntervalsPerSecond;
  using namespace std::chrono;
  const year_month_day ymd{sys_days{year{1601} / January / 1} + std::chrono::days{days}};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(seconds / 3600),
          static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60)};
}

// Writes 16 bytes per row, in hex and then as characters. The first row continues the line already
// in the buffer, so only later rows get the indent.
void render_hex_dump(std::string& out, std::size_t indent, const unsigned char* bytes,
                     std::size_t count) {
  // The test for row 0 makes an empty dump still produce one blank row with its line end, so the
  // record is always terminated.
  for (std::size_t row = 0; row == 0 || row < count; row += 16) {
    if (row > 0) out.append(indent, ' ');
    for (std::size_t i = 0; i < 16; ++i) {
      if (row + i < count)
        append_format(out, " %02X", bytes[row + i]);
      else
        out += "   ";
    }
    out += "  ";
    for (std::size_t i = 0; i < 16 && row + i < count; ++i) {
      const unsigned char c = bytes[row + i];
      out += c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '.';
    }
    out += kCrLf;
  }
}

struct EntryTimes {
  DateTime created;
  DateTime written;
};

DateTime utc_date_time(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Creation time where the file system keeps one, else the change time.
EntryTimes entry_times(const fs::path& path, struct stat& st) {
  struct statx sx {};
  int64_t created = st.st_ctime;
  // Both tests are needed: statx can succeed on a file system that has no birth time, and then
  // only the returned mask shows that the field is not filled in.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    created = sx.stx_btime.tv_sec;
  return {utc_date_time(created), utc_date_time(st.st_mtime)};
}

void render_column_line(std::string& out) {
  out.append(kListingIndent, ' ');
  append_format(out, "%-20s  %10s  %-19s  %-19s  %-24s  %-s", "[File Name]", "[Size]",
                "[CreateTime]", "[UpdateTime]", "[FileVersion]", "[ProductVersion]");
  out += kCrLf;
}

// Lists `folder`: sub-folders first (to `depth`), then one line per entry.
// Shared objects carry no version resource, so both version columns stay empty.
void render_listing(std::string& out, const fs::path& folder, int32_t depth, bool nested) {
  if (nested) out.append(kListingIndent, ' ');
  out += folder.string();
  out += kCrLf;
  render_column_line(out);
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  // A folder that cannot be opened sets the error code and ends the loop at once, so the listing
  // then holds just the path and the column line. Entries are collected first because they are
  // walked twice below.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Depth -1 is a special mode, not a level: it keeps only names matching the pattern, ignoring
    // case, and the test below then keeps it from entering sub-folders. Depth 0 lists everything
    // in this folder alone.
    if (depth == -1 && ::fnmatch(kLocaleFilesPattern, name.c_str(), FNM_CASEFOLD) != 0) continue;
    entries.push_back(*it);
  }
  if (depth > 0) {
    for (const auto& entry : entries) {
      const std::string name = entry.path().filename().string();
      // Each level passes on a smaller depth, which bounds the recursion even when a symbolic link
      // to a folder leads back to a parent.
      if (entry.is_directory(ec) && !name.starts_with("..")) render_listing(out, entry.path(), depth - 1, true);
    }
  }
  for (const auto& entry : entries) {
    struct stat st {};
    // An entry that has vanished since the scan, or a link whose target is missing, is left out of
    // the listing.
    if (::stat(entry.path().c_str(), &st) != 0) continue;
    const EntryTimes times = entry_times(entry.path(), st);
    const bool is_folder = S_ISDIR(st.st_mode);
    out.append(kListingIndent, ' ');
    append_format(out, "%-20s  ", entry.path().filename().c_str());
    if (is_folder)
      append_format(out, "%-10s", "< DIR >");
    else
      append_format(out, "%10d", st.st_size > INT32_MAX ? -1 : static_cast<int>(st.st_size));
    out += "  ";
    append_date(out, times.created);
    out += "  ";
    append_date(out, times.written);
    append_format(out, "  %-24s  %-s", "", "");
    out += kCrLf;
  }
}

// Must accept each kind that the switch in render_record handles, since a kind refused here yields
// an empty record and nothing is written.
bool known_kind(int32_t kind) {
  return (kind >= kKindText && kind <= kKindOleDate) || kind == kKindFolder || kind == kKindRepeat ||
         is_record_dump_kind(kind);
}

LogTime local_time_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm tm{};
  ::localtime_r(&now.tv_sec, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
          tm.tm_min, tm.tm_sec, static_cast<int>(now.tv_nsec / 1000000), tm.tm_wday};
}

// Errors go into a code that is dropped, so a missing source or a full disk costs just this copy
// and never throws into the code being logged.
void copy_over(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
}

void take_snapshot(const LogSettings& settings, const std::string& file, const LogTime& t) {
  char stamp[64];
  // The three copies share the record's own time as prefix, which ties them together: 2024-03-05
  // 07:08:09.010 gives 20240305070809010_.
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d%03d_", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.millisecond);
  const std::string base = paths::join(settings.db_folder, stamp);
  copy_over(file, base + "Quorrel.log");
  copy_over(paths::join(settings.db_folder, "Wyvel.log"), base + "Wyvel.log");
  copy_over(settings.db_file, base + "Quorrel.mdb");
}

}  // namespace

bool log_wanted(int32_t mask, int32_t flags) {
  if (mask == 0) return false;
  // The low 8 bits of flags are the kind and the bits above are the categories, so the mask is
  // shifted up by 8 to meet them. With mask 0x04, flags 0x0403 pass and 0x0203 do not. Flags
  // without a category, 255 or less, pass under any mask but 0.
  if (flags > 255 && (static_cast<uint32_t>(flags) & (static_cast<uint32_t>(mask) << 8)) == 0) return false;
  return true;
}

std::string ole_date_text(double date) {
  std::string out;
  append_date(out, ole_date_time(date));
  return out;
}

std::string render_record(const LogTime& t, int32_t pid, int32_t tid, int32_t flags, const char* text,
                          int32_t result, const void* data, uint32_t count, int32_t mask) {
  const int32_t kind = flags & 0xFF;
  if (!known_kind(kind)) return {};
  static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string out;
  // asctime's text without the year, then milliseconds, result, process and thread.
  append_format(out, "%.3s %.3s%3d %.2d:%.2d:%.2d.%03hu %5d [%05d.%05d] ", kWeekdays[t.weekday % 7],
                kMonths[(t.month + 11) % 12], t.day, t.hour, t.minute, t.second,
                static_cast<unsigned short>(t.millisecond), result, pid, tid);
  if (text != nullptr) {
    out += text;
    out += ' ';
  }
  // Null data ends the record here for each kind, so the cases below can read the pointer without
  // a test of their own.
  if (data == nullptr) {
    out += "NULL";
    out += kCrLf;
    return out;
  }
  const std::size_t values = std::min<std::size_t>(count, kValueLimit);
  const std::size_t dates = std::min<std::size_t>(count, kDateLimit);
  // Puts the separator between values only and always ends the line, so a count of 0 leaves the
  // header followed by a line end.
  auto separated = [&](std::size_t n, const char* separator, auto render_one) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) out += separator;
      render_one(i);
    }
    out += kCrLf;
  };
  switch (kind) {
    case kKindText: {
      const char* bytes = static_cast<const char*>(data);
      // A count of 0 means the text is null-terminated and its length is measured. Otherwise
      // exactly count bytes are taken, so the text needs no terminator.
      out.append(bytes, count != 0 ? count : std::strlen(bytes));
      out += kCrLf;
      break;
    }
    case kKindBytes:
      // The header's length is passed as the indent, so later rows start under the first one. It
      // is taken by value before the dump makes the buffer grow.
      render_hex_dump(out, out.size(), static_cast<const unsigned char*>(data), count);
      break;
    case kKindInt:
      separated(values, " ", [&](std::size_t i) { append_format(out, "%d", value_at<int32_t>(data, i)); });
      break;
    case kKindHex:
      separated(values, " ", [&](std::size_t i) { append_format(out, "%08X", value_at<uint32_t>(data, i)); });
      break;
    case kKindFloat:
      separated(values, " ", [&](std::size_t i) { append_format(out, "%f", value_at<float>(data, i)); });
      break;
    case kKindDouble:
      separated(values, " ", [&](std::size_t i) { append_format(out, "%f", value_at<double>(data, i)); });
      break;
    case kKindShort:
      separated(values, " ", [&](std::size_t i) { append_format(out, "%d", value_at<int16_t>(data, i)); });
      break;
    case kKindUShort:
      separated(values, " ", [&](std::size_t i) { append_format(out, "%04X", value_at<uint16_t>(data, i)); });
      break;
    case kKindSystemTime:
      separated(dates, ",", [&](std::size_t i) {
        const auto* st = static_cast<const uint16_t*>(data) + i * 8;
        uint16_t f[8];
        std::memcpy(f, st, sizeof f);
        // Words 2 and 7, the weekday and the milliseconds in the Windows SYSTEMTIME layout, are
        // left out.
        append_date(out, {f[0], f[1], f[3], f[4], f[5], f[6]});
      });
      break;
    case kKindOleDate:
      separated(dates, ",", [&](std::size_t i) { append_date(out, ole_date_time(value_at<double>(data, i))); });
      break;
    case kKindRepeat:
      for (uint32_t i = 0; i < count; ++i) out += static_cast<const char*>(data);
      out += kCrLf;
      break;
    case kKindFolder: {
      const std::string folder(static_cast<const char*>(data));
      // The longest path accepted is 251 characters, as 251 + 5 is exactly 256. Returning an empty
      // string also discards the header, so no record is written at all.
      if (folder.empty() || folder.size() + 5 > kListingPathLimit) return {};
      // For this kind count carries the listing depth; the cast turns 0xFFFFFFFF into -1, the mode
      // that filters by name.
      render_listing(out, folder, static_cast<int32_t>(count), false);
      break;
    }
    default:
      append_record_dump(out, kind, data, mask);
      break;
  }
  return out;
}

int32_t write_record(const LogSettings& settings, int32_t flags, const char* text, int32_t result,
                     const void* data, uint32_t count) {
  if (!log_wanted(settings.mask, flags)) return kLogWritten;
  const LogTime time = local_time_now();
  // Rendered before the lock is taken, so a slow folder listing does not keep other writers
  // waiting.
  const std::string record = render_record(time, static_cast<int32_t>(::getpid()),
                                           static_cast<int32_t>(messages::current_thread_id()), flags,
                                           text, result, data, count, settings.mask);
  if (record.empty()) return kLogWritten;
  // Without a configured path the log goes to the process's current directory.
  const std::string file = settings.file.empty() ? std::string("Quorrel.log") : settings.file;

  // The lock itself starts over when a holder removes its file under it, so
  // one take covers the whole wait.
  NamedLock lock = NamedLock::acquire(kLogLockName, settings.lock_wait_ms);
  if (!lock.held()) return kLogBusy;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return kLogWritten;
  std::size_t done = 0;
  // A write may take only part of the record, so the loop goes on from where it stopped and
  // retries after a signal. Any other error ends it, and the result is still kLogWritten.
  while (done < record.size()) {
    const ssize_t n = ::write(fd, record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  struct stat st {};
  // Measured after the append, so it includes this record. If fstat fails the size counts as 0,
  // which skips the rollover this time.
  const int64_t size = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  ::close(fd);

  // Comes before the rollover because that renames the log away, and the snapshot would then find
  // no file to copy. It needs both the flag on this record and the snapshot bit in the mask.
  if ((static_cast<uint32_t>(flags) & static_cast<uint32_t>(kLogSnapshot)) != 0 &&
      (settings.mask & kMaskSnapshot) != 0)
    take_snapshot(settings, file, time);
  // A log of exactly max_size stays; one byte more rolls it over. One old generation is kept, and
  // the next record creates a new log through O_CREAT. If the rename fails, the log keeps growing
  // and the next record tries again.
  if (size > settings.max_size) {
    std::error_code ec;
    fs::remove(settings.old_file, ec);
    fs::rename(file, settings.old_file, ec);
  }
  return kLogWritten;
}

int32_t debug_log(int32_t flags, const char* text, int32_t result, const void* data, uint32_t count) {
  const QUORREL_SHAREMEM* block = shared_block();
  // Tests the mask before any setting is copied, so a call for an unwanted category costs little.
  // With no block mapped there are no settings, and the call reports kLogWritten without writing.
  if (block == nullptr || !log_wanted(block->settings.debug_mask, flags)) return kLogWritten;
  LogSettings settings;
  settings.mask = block->settings.debug_mask;
  settings.file = std::string(text::read_field(block->settings.debug_log_path));
  settings.old_file = std::string(text::read_field(block->settings.debug_log_old_path));
  settings.max_size = block->settings.debug_log_size;
  // A negative timer becomes 0, since the cast to unsigned would otherwise turn -1 into a wait of
  // about 49 days.
  settings.lock_wait_ms = static_cast<uint32_t>(std::max(0, block->settings.debug_log_semaphore_timer));
  settings.db_folder = std::string(text::read_field(block->cfg.DBPath));
  settings.db_file = std::string(text::read_field(block->db_file_path));
  return write_record(settings, flags, text, result, data, count);
}

}  // namespace zep::quorrel

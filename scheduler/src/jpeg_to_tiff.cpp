// The multi-page TIFF made of a scan group's JPEG pages (MultiPageJpegToTiff
// and JpegToTiffPage of scan_groups.h). Each page keeps its JPEG data
// unchanged: the file gets a 322-byte block (a 20-entry directory and its
// values) and then the whole JPEG file as the page's one tile. No pixel is
// decoded; only the JFIF header, the segment lengths and the baseline frame
// header are read, each checked against the file's end.
//
// File layout (little-endian):
//   0     "II", 42, offset of the first directory (8)        page 1 only
//   D     directory: 20 entries, next-directory field at D+242
//   D+246 BitsPerSample 8,8,8; D+252 DocumentName (34 zeros);
//   D+286 XResolution; D+294 YResolution; D+302 DateTime (20 bytes)
//   D+322 the JPEG file
// Page 1 puts D at 8; every later page at the file's end, and the previous
// page's next-directory field is pointed at it only once the page is written
// whole, so a page that fails half-way is never part of the chain.
//
// Caller: the receive callback, for a completed group, without the scan lock
// (no other path releases a completed group meanwhile).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <string_view>
#include <vector>

#include "zep/scheduler/scan_groups.h"
#include "zep/scheduler/scheduler_settings.h"
#include "zep/unique_fd.h"

namespace zep::scheduler {

namespace {

constexpr std::size_t kTiffHeaderSize = 8;
constexpr std::size_t kDirectoryBlockSize = 322;
constexpr uint16_t kDirectoryEntries = 20;
constexpr std::size_t kNextDirectoryAt = 242;
constexpr std::size_t kBitsPerSampleAt = 246;
constexpr std::size_t kDocumentNameAt = 252;
constexpr std::size_t kDocumentNameSize = 34;
constexpr std::size_t kXResolutionAt = 286;
constexpr std::size_t kYResolutionAt = 294;
constexpr std::size_t kDateTimeAt = 302;
constexpr std::size_t kDateTimeSize = 20;

constexpr uint16_t kTypeAscii = 2;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeRational = 5;

// JFIF: SOI, APP0 with its length at 4, "JFIF\0" at 6, densities at 14 and 16.
constexpr std::size_t kApp0LengthAt = 4;
constexpr std::size_t kJfifIdAt = 6;
constexpr std::size_t kXDensityAt = 14;
constexpr std::size_t kYDensityAt = 16;
constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kApp0 = 0xE0;
constexpr uint8_t kBaselineFrame = 0xC0;

using Bytes = std::vector<uint8_t>;

uint16_t big16(const Bytes& data, std::size_t at) {
  return static_cast<uint16_t>((data[at] << 8) | data[at + 1]);
}

void put16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
void put32(uint8_t* at, uint32_t value) {
  put16(at, value & 0xFFFF);
  put16(at + 2, value >> 16);
}

struct JpegPage {
  Bytes data;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t x_density = 0;
  uint16_t y_density = 0;
};

// Reads the whole file; 0 or the error code of the read.
int32_t read_jpeg(const std::string& path, Bytes& data) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return kJpegOpenFailed;
  try {
    data.resize(static_cast<std::size_t>(info.st_size));
  } catch (const std::bad_alloc&) {
    return kJpegNoMemory;
  }
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::read(fd.get(), data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return kJpegShortRead;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Checks the JFIF header and finds the baseline frame; 0 or the refusal.
int32_t parse_jpeg(JpegPage& page) {
  const Bytes& data = page.data;
  if (data.size() < 2 || data[0] != kMarker || data[1] != kSoi) return kJpegNoSoi;
  if (data.size() < 4 || data[2] != kMarker || data[3] != kApp0) return kJpegNoApp0;
  if (data.size() < kJfifIdAt + 5 || std::memcmp(&data[kJfifIdAt], "JFIF", 5) != 0) return kJpegNotJfif;
  if (data.size() < kYDensityAt + 2) return kJpegMalformed;
  page.x_density = big16(data, kXDensityAt);
  page.y_density = big16(data, kYDensityAt);
  // Walk the segments by their lengths: a length field at `field` puts the
  // next marker at field + length. A length below its own two bytes would
  // never move on, one that leads past the end has nothing to read there.
  std::size_t field = kApp0LengthAt;
  for (;;) {
    const uint16_t length = big16(data, field);
    if (length < 2) return kJpegMalformed;
    const std::size_t marker = field + length;
    // Marker (2), length (2), precision (1), height (2), width (2).
    if (marker + 9 > data.size()) return kJpegMalformed;
    if (data[marker] == kMarker && data[marker + 1] == kBaselineFrame) {
      page.height = big16(data, marker + 5);
      page.width = big16(data, marker + 7);
      return 0;
    }
    field = marker + 2;
  }
}

struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t value;  // the value itself (SHORT or LONG), or its offset
};

// The 322-byte block of a page whose directory starts at `at`.
std::array<uint8_t, kDirectoryBlockSize> directory_block(uint32_t at, const JpegPage& page, int32_t number,
                                                         int32_t count) {
  const uint32_t page_numbers = (static_cast<uint32_t>(count) << 16) | static_cast<uint16_t>(number);
  const uint32_t jpeg_size = static_cast<uint32_t>(page.data.size());
  const Entry entries[kDirectoryEntries] = {
      {254, kTypeLong, 1, 0},                                    // NewSubfileType
      {256, kTypeShort, 1, page.width},                          // ImageWidth
      {257, kTypeShort, 1, page.height},                         // ImageLength
      {258, kTypeShort, 3, at + uint32_t{kBitsPerSampleAt}},     // BitsPerSample
      {259, kTypeShort, 1, 7},                                   // Compression: JPEG
      {262, kTypeShort, 1, 2},                                   // PhotometricInterpretation: RGB
      {269, kTypeAscii, kDocumentNameSize, at + uint32_t{kDocumentNameAt}},  // DocumentName
      {274, kTypeShort, 1, 1},                                   // Orientation
      {277, kTypeShort, 1, 3},                                   // SamplesPerPixel
      {282, kTypeRational, 1, at + uint32_t{kXResolutionAt}},    // XResolution
      {283, kTypeRational, 1, at + uint32_t{kYResolutionAt}},    // YResolution
      {284, kTypeShort, 1, 1},                                   // PlanarConfiguration
      {296, kTypeShort, 1, 2},                                   // ResolutionUnit: inch, whatever JFIF says
      {297, kTypeShort, 2, page_numbers},                        // PageNumber (n, count)
      {306, kTypeAscii, kDateTimeSize, at + uint32_t{kDateTimeAt}},  // DateTime
      {322, kTypeShort, 1, page.width},                          // TileWidth
      {323, kTypeShort, 1, page.height},                         // TileLength
      {324, kTypeLong, 1, at + uint32_t{kDirectoryBlockSize}},   // TileOffsets
      {325, kTypeLong, 1, jpeg_size},                            // TileByteCounts
      {512, kTypeShort, 1, 1},                                   // JPEGProc: baseline
  };
  std::array<uint8_t, kDirectoryBlockSize> block{};
  put16(&block[0], kDirectoryEntries);
  for (std::size_t i = 0; i < kDirectoryEntries; ++i) {
    uint8_t* out = &block[2 + i * 12];
    put16(out, entries[i].tag);
    put16(out + 2, entries[i].type);
    put32(out + 4, entries[i].count);
    // A lone SHORT sits in the first two bytes of the value field; two
    // SHORTs (PageNumber) fill it in order, as the packed number above does.
    put32(out + 8, entries[i].value);
  }
  // The next-directory field stays 0 until a later page links itself.
  for (std::size_t i = 0; i < 3; ++i) put16(&block[kBitsPerSampleAt + 2 * i], 8);
  put32(&block[kXResolutionAt], page.x_density);
  put32(&block[kXResolutionAt + 4], 1);
  put32(&block[kYResolutionAt], page.y_density);
  put32(&block[kYResolutionAt + 4], 1);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[64] = {};  // 19 characters and a zero for any real date
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::memcpy(&block[kDateTimeAt], stamp, kDateTimeSize - 1);
  return block;
}

// Writes all of `size` bytes at `offset`; false on a short write.
bool write_at(int fd, const void* bytes, std::size_t size, off_t offset) {
  const auto* from = static_cast<const uint8_t*>(bytes);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, from, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    from += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace

int32_t JpegToTiffPage(const std::string& jpeg_path, const std::string& tiff_path, int32_t page, int32_t page_count,
                       int64_t& next_field) {
  JpegPage jpeg;
  if (const int32_t read = read_jpeg(jpeg_path, jpeg.data); read != 0) return read;
  if (const int32_t parsed = parse_jpeg(jpeg); parsed != 0) return parsed;

  UniqueFd fd(::open(tiff_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (!fd) return kTiffOpenFailed;
  // The first page of the file writes the header; every later one appends.
  const bool first = next_field == 0;
  off_t at = kTiffHeaderSize;
  if (!first) {
    at = ::lseek(fd.get(), 0, SEEK_END);
    if (at < 0) return kTiffShortWrite;
  }
  const uint32_t directory = static_cast<uint32_t>(at);
  const auto block = directory_block(directory, jpeg, page, page_count);
  if (first) {
    uint8_t header[kTiffHeaderSize] = {'I', 'I'};
    put16(&header[2], 42);
    put32(&header[4], kTiffHeaderSize);
    if (!write_at(fd.get(), header, sizeof header, 0)) return kTiffShortWrite;
  }
  if (!write_at(fd.get(), block.data(), block.size(), at) ||
      !write_at(fd.get(), jpeg.data.data(), jpeg.data.size(), at + static_cast<off_t>(kDirectoryBlockSize)))
    return kTiffShortWrite;
  if (!first) {
    uint8_t link[4];
    put32(link, directory);
    if (!write_at(fd.get(), link, sizeof link, static_cast<off_t>(next_field))) return kTiffShortWrite;
  }
  if (fd.close() != 0) return kTiffShortWrite;
  next_field = at + static_cast<int64_t>(kNextDirectoryAt);
  return 0;
}

int32_t ScanGroups::multi_page_jpeg_to_tiff(int32_t index, const std::string& tiff_path) {
  log_line(table_, 0, format_text(">>> MultiPageJpegToTiff Start(%s)", tiff_path.c_str()));
  ScanGroupRecord group{};
  int32_t result = kJpegOpenFailed;
  bool any_page = false;
  if (slot(index, group)) {
    std::error_code ignored;
    const bool existed = std::filesystem::exists(tiff_path, ignored);
    // Until a page is written the next page starts the file with its header,
    // so a failed first page does not leave the rest without one.
    int64_t next_field = 0;
    for (int32_t page = 1; page <= group.file_count; ++page) {
      const std::string jpeg_path = page_path(index, page);
      result = JpegToTiffPage(jpeg_path, tiff_path, page, group.file_count, next_field);
      if (result == 0) {
        any_page = true;
        continue;
      }
      log_line(table_, result, format_text("$$$ JpegFile(%s)", jpeg_path.c_str()));
      log_line(table_, result, format_text("$$$ TiffFile(%s)", tiff_path.c_str()));
    }
    if (!any_page && !existed) std::filesystem::remove(tiff_path, ignored);
  }
  log_line(table_, result, "<<< MultiPageJpegToTiff End");
  return result;
}

}  // namespace zep::scheduler

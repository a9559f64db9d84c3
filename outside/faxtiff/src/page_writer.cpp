// Multi-page TIFF files under a temporary name (see page_writer.h).
#include "zep/faxtiff/page_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <fstream>
#include <utility>

#include "zep/atomic_file.h"
#include "zep/faxtiff/page_reader.h"

namespace zep::faxtiff {
namespace {

// These are compared as whole values, not tested as bits, so a cap_mono of 0x300 matches neither
// and gives Group 4.
constexpr int32_t kCapMonoG3OneD = 0x100;
constexpr int32_t kCapMonoG3TwoD = 0x200;

// Serves as both the error and the warning handler. Returning 1 tells libtiff the message is dealt
// with, so its global handlers print nothing, and failures show only in the return values of the
// calls.
int quiet_tiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The process's file-creation mask, read without changing it (umask() would
// set it, racing with other threads); 022 when it cannot be read.
mode_t creation_mask() {
  std::ifstream status("/proc/self/status");
  // The value is octal text after the label: for "Umask:" followed by a tab and 0022, stoul skips
  // the tab and reads 022 in base 8.
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return 022;
}

// Compressions whose strips a page copy takes as they stand; for JPEG its
// tables travel in a tag of their own.
bool copyable_compression(uint16_t compression) {
  // A compression missing from this list is not refused: copy_directory then decodes the page and
  // encodes it afresh.
  switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_LZW:
    case COMPRESSION_JPEG:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
      return true;
    default:
      return false;
  }
}

// T must be exactly the type libtiff keeps for the tag, since TIFFGetField writes through an
// unchecked variadic pointer. A tag the source lacks is left unset in the copy.
template <class T>
void copy_field(TIFF* from, TIFF* to, ttag_t tag) {
  T value{};
  if (TIFFGetField(from, tag, &value)) TIFFSetField(to, tag, value);
}

void copy_pair(TIFF* from, TIFF* to, ttag_t tag) {
  uint16_t a = 0, b = 0;
  if (TIFFGetField(from, tag, &a, &b)) TIFFSetField(to, tag, a, b);
}

}  // namespace

// Rounds to the nearest whole number: 200 dpi gives 200 * 10000 / 254 = 7874.02, so 7874.
int32_t pels_per_metre_of_dpi(double dpi) { return static_cast<int32_t>(std::lround(dpi * 10000.0 / 254.0)); }

// Repacks Leptonica's lines, which are padded to whole 32-bit words, into rows padded only to
// whole bytes. A 24-bit row of 30 pixels takes 90 bytes here, against 120 in the image.
std::optional<Page> page_of_pix(PIX* pix, double xdpi, double ydpi) {
  const l_int32 depth = pixGetDepth(pix);
  if (depth != 1 && depth != 8 && depth != 32) return std::nullopt;
  Page page;
  page.width = pixGetWidth(pix);
  page.height = pixGetHeight(pix);
  page.bits = depth == 32 ? 24 : depth;
  page.x_pels_per_metre = pels_per_metre_of_dpi(xdpi > 0 ? xdpi : kDefaultDpi);
  page.y_pels_per_metre = pels_per_metre_of_dpi(ydpi > 0 ? ydpi : kDefaultDpi);
  page.rows.resize(page.row_bytes() * static_cast<std::size_t>(page.height));
  const l_uint32* data = pixGetData(pix);
  const l_int32 wpl = pixGetWpl(pix);
  for (int32_t y = 0; y < page.height; ++y) {
    const l_uint32* line = data + static_cast<std::size_t>(y) * wpl;
    uint8_t* to = page.rows.data() + page.row_bytes() * static_cast<std::size_t>(y);
    // Bytes are taken by shifting, so the result does not depend on the machine's byte order: byte
    // 5 of a row comes from word 1, shifted down by 16.
    if (page.bits == 1) {
      // Leptonica's words hold the leftmost pixel in the top bit, 1 for black.
      for (std::size_t i = 0; i < page.row_bytes(); ++i)
        to[i] = static_cast<uint8_t>(line[i / 4] >> (24 - 8 * (i % 4)));
      // Clears the padding after the last pixel, so equal pages give equal bytes. At width 10,
      // spare is 2 and the mask is 0xC0, which keeps the top two bits of the second byte.
      if (const int spare = page.width % 8; spare != 0) to[page.row_bytes() - 1] &= static_cast<uint8_t>(0xFF << (8 - spare));
    } else if (page.bits == 8) {
      for (int32_t x = 0; x < page.width; ++x) to[x] = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
    } else {
      for (int32_t x = 0; x < page.width; ++x) {
        l_int32 r = 0, g = 0, b = 0;
        extractRGBValues(line[x], &r, &g, &b);
        to[3 * x] = static_cast<uint8_t>(r);
        to[3 * x + 1] = static_cast<uint8_t>(g);
        to[3 * x + 2] = static_cast<uint8_t>(b);
      }
    }
  }
  return page;
}

// Any failure leaves temp_ empty, which is what ok() reports. The file starts as 0600 and gets its
// real mode through fchmod, which ignores the process's mask; the mask is therefore applied by
// hand, 0666 with 022 giving 0644.
TempName::TempName(const std::filesystem::path& path, std::optional<mode_t> mode) : final_(path) {
  std::filesystem::path temporary;
  fd_ = zep::atomic_file::create_held_temporary(path, temporary, 0600);
  if (fd_ < 0) return;
  // A second descriptor for the same open file, which outlives the one libtiff closes.
  // Close-on-exec keeps a started program from inheriting it.
  held_ = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (held_ < 0 || fchmod(fd_, mode ? *mode & 07777 : 0666 & ~creation_mask()) != 0) {
    // Removed here because temp_ is still empty, so the destructor would not do it; the destructor
    // does close both descriptors.
    unlink(temporary.c_str());
    return;
  }
  temp_ = temporary.string();
}

TempName::~TempName() {
  // fd_ is -1 once it was handed over, so it is not closed twice. held_ is closed last, so that
  // the file is still held while its name is being removed.
  if (fd_ >= 0) close(fd_);
  if (!temp_.empty() && !committed_) unlink(temp_.c_str());
  if (held_ >= 0) close(held_);
}

int TempName::release_fd() { return std::exchange(fd_, -1); }

bool TempName::commit() {
  // Both names are in one folder, so the rename replaces an existing file in a single step. If it
  // fails, committed_ stays false and the destructor removes the temporary file.
  committed_ = rename(temp_.c_str(), final_.c_str()) == 0;
  return committed_;
}

TiffPageFile::TiffPageFile(const std::filesystem::path& path, const TiffOptions& options, std::optional<mode_t> mode)
    : name_(path, mode), options_(options) {
  // tiff_ stays null here and when the open below fails; ok() reports that, and write, copy_pages
  // and finish all refuse to work on it.
  if (!name_.ok()) return;
  const int fd = name_.release_fd();
  TIFFOpenOptions* open_options = TIFFOpenOptionsAlloc();
  if (open_options != nullptr) {
    TIFFOpenOptionsSetErrorHandlerExtR(open_options, quiet_tiff, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(open_options, quiet_tiff, nullptr);
    tiff_ = TIFFFdOpenExt(fd, name_.temp().c_str(), "w", open_options);
    TIFFOpenOptionsFree(open_options);
  }
  // libtiff takes over the descriptor only when the open succeeds, and name_ has already given it
  // up, so on failure it must be closed here.
  if (tiff_ == nullptr) close(fd);
}

TiffPageFile::~TiffPageFile() {
  // Runs before name_ is destroyed, so libtiff has closed its descriptor by the time the temporary
  // file is removed.
  if (tiff_ != nullptr) TIFFClose(tiff_);
}

// A failure is final: once failed_ is set, further pages are refused and finish() will not rename.
// pages_ grows only after success, so write_directory sees the zero-based number of the page it is
// writing.
bool TiffPageFile::write(const Page& page) {
  if (tiff_ == nullptr || failed_) return false;
  failed_ = !write_directory(page);
  if (!failed_) ++pages_;
  return !failed_;
}

bool TiffPageFile::copy_pages(TIFF* from, int skip) {
  if (tiff_ == nullptr || failed_) return false;
  // The walk makes each page the current directory of `from` before the callback runs, and
  // copy_directory relies on that. Numbering follows pages_, not the source: leaving out page 2 of
  // 3 in an empty file gives pages numbered 0 and 1.
  failed_ = !for_each_page(from, [&](int page) {
    if (page == skip) return true;
    if (!copy_directory(from, page)) return false;
    ++pages_;
    return true;
  });
  return !failed_;
}

bool TiffPageFile::finish() {
  if (tiff_ == nullptr) return false;
  // Taking the handle out makes a second finish() return false and keeps the destructor from
  // closing it again.
  TIFF* tiff = std::exchange(tiff_, nullptr);
  bool flushed = TIFFFlush(tiff) == 1;
  // On the disk before it takes the final name: a crash then leaves the old
  // file or the whole new one.
  flushed = flushed && fsync(TIFFFileno(tiff)) == 0;
  TIFFClose(tiff);  // closes the descriptor too
  // The rename comes last and is reached only if every earlier condition held; otherwise the
  // destructor of name_ removes the temporary file.
  return flushed && !failed_ && pages_ > 0 && name_.commit();
}

void TiffPageFile::set_page_tags() {
  TIFFSetField(tiff_, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  // The second value is the total number of pages, where 0 means not known: pages are written one
  // by one before the total is settled.
  TIFFSetField(tiff_, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(pages_), static_cast<uint16_t>(0));
}

// All tags must be set before the first row, when libtiff fixes the layout and starts the encoder.
// The compression goes before its own options, such as the JPEG quality, because libtiff knows
// those tags only once the codec is chosen.
bool TiffPageFile::write_directory(const Page& page) {
  TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width));
  TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height));
  TIFFSetField(tiff_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff_, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
  // Pixels per metre become pixels per centimetre: 7874 gives 78.74, which is 200 dpi.
  TIFFSetField(tiff_, TIFFTAG_XRESOLUTION, page.x_pels_per_metre / 100.0f);
  TIFFSetField(tiff_, TIFFTAG_YRESOLUTION, page.y_pels_per_metre / 100.0f);
  set_page_tags();
  if (page.bits == 1) {
    TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, 1);
    // Matches Page, where 1 is black, so the rows need no inversion.
    TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff_, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    if (options_.cap_mono == kCapMonoG3OneD || options_.cap_mono == kCapMonoG3TwoD) {
      TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
      TIFFSetField(tiff_, TIFFTAG_GROUP3OPTIONS, options_.cap_mono == kCapMonoG3TwoD ? GROUP3OPT_2DENCODING : 0);
    } else {
      TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    }
    TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(page.height));
  } else {
    const bool colour = page.bits == 24;
    TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, colour ? 3 : 1);
    TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    const int32_t cap = colour ? options_.cap_color : options_.cap_gray;
    // Anything outside 1..100, the default 0 included, selects lossless LZW.
    if (cap >= 1 && cap <= 100) {
      TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
      TIFFSetField(tiff_, TIFFTAG_JPEGQUALITY, cap);
      TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, 16u);  // JPEG strips hold whole 8-line blocks
    } else {
      TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
      // libtiff derives the strip height from the bytes in a row, so width, bits and samples must
      // be set by now.
      TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff_, 0));
    }
  }
  std::vector<uint8_t> line(page.row_bytes());
  for (int32_t y = 0; y < page.height; ++y) {
    // libtiff may encode in place, so each row goes through a copy.
    std::copy(page.row(y), page.row(y) + line.size(), line.begin());
    if (TIFFWriteScanline(tiff_, line.data(), static_cast<uint32_t>(y), 0) < 0) return false;
  }
  // Ends this page and starts an empty directory, so the next page sets all its tags again.
  return TIFFWriteDirectory(tiff_) == 1;
}

bool TiffPageFile::copy_directory(TIFF* from, int page) {
  uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG, photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetFieldDefaulted(from, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(from, TIFFTAG_PLANARCONFIG, &planar);
  const bool has_photometric = TIFFGetField(from, TIFFTAG_PHOTOMETRIC, &photometric) == 1;
  if (TIFFIsTiled(from) || planar != PLANARCONFIG_CONTIG || !copyable_compression(compression) || !has_photometric) {
    // Decoded and written again, in this file's own way.
    LoadedPage loaded;
    // `page` is already the current directory, so read_page does not move `from` and the walk in
    // copy_pages carries on from the right place.
    if (!read_page(from, page, loaded)) return false;
    std::optional<Page> rows = page_of_pix(loaded.pix.get(), loaded.xdpi, loaded.ydpi);
    return rows && write_directory(*rows);
  }

  uint32_t width = 0, height = 0;
  if (!TIFFGetField(from, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(from, TIFFTAG_IMAGELENGTH, &height)) return false;
  if (width == 0 || height == 0 || width > kMaxPageSide || height > kMaxPageSide) return false;
  TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, height);
  // Order matters in this block: the compression precedes the tags of its codec, the sample count
  // precedes the extra samples, and the bits per sample precede the colour map, whose length
  // libtiff takes from them.
  TIFFSetField(tiff_, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tiff_, TIFFTAG_PLANARCONFIG, planar);
  copy_field<uint16_t>(from, tiff_, TIFFTAG_BITSPERSAMPLE);
  copy_field<uint16_t>(from, tiff_, TIFFTAG_SAMPLESPERPIXEL);
  copy_field<uint16_t>(from, tiff_, TIFFTAG_SAMPLEFORMAT);
  // Raw strips are copied without reversing bits, so the copy must declare the same bit order as
  // the source.
  copy_field<uint16_t>(from, tiff_, TIFFTAG_FILLORDER);
  copy_field<uint16_t>(from, tiff_, TIFFTAG_ORIENTATION);
  copy_field<uint32_t>(from, tiff_, TIFFTAG_ROWSPERSTRIP);
  copy_field<uint16_t>(from, tiff_, TIFFTAG_RESOLUTIONUNIT);
  copy_field<float>(from, tiff_, TIFFTAG_XRESOLUTION);
  copy_field<float>(from, tiff_, TIFFTAG_YRESOLUTION);
  copy_field<uint32_t>(from, tiff_, TIFFTAG_GROUP3OPTIONS);
  copy_field<uint32_t>(from, tiff_, TIFFTAG_GROUP4OPTIONS);
  copy_field<uint16_t>(from, tiff_, TIFFTAG_PREDICTOR);
  copy_field<uint16_t>(from, tiff_, TIFFTAG_YCBCRPOSITIONING);
  copy_pair(from, tiff_, TIFFTAG_YCBCRSUBSAMPLING);
  {
    // The arrays fetched here and below belong to `from` and must not be freed; libtiff makes its
    // own copy when they are set.
    float* reference = nullptr;
    if (TIFFGetField(from, TIFFTAG_REFERENCEBLACKWHITE, &reference) && reference != nullptr)
      TIFFSetField(tiff_, TIFFTAG_REFERENCEBLACKWHITE, reference);
  }
  {
    uint16_t count = 0;
    uint16_t* kinds = nullptr;
    if (TIFFGetField(from, TIFFTAG_EXTRASAMPLES, &count, &kinds) && kinds != nullptr)
      TIFFSetField(tiff_, TIFFTAG_EXTRASAMPLES, count, kinds);
  }
  {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (TIFFGetField(from, TIFFTAG_COLORMAP, &red, &green, &blue)) TIFFSetField(tiff_, TIFFTAG_COLORMAP, red, green, blue);
  }
  if (compression == COMPRESSION_JPEG) {
    // JPEG strips may leave their quantisation and Huffman tables to this tag, and without it the
    // copied strips could not be decoded.
    uint32_t count = 0;
    void* tables = nullptr;
    if (TIFFGetField(from, TIFFTAG_JPEGTABLES, &count, &tables) && tables != nullptr)
      TIFFSetField(tiff_, TIFFTAG_JPEGTABLES, count, tables);
  }
  set_page_tags();

  // The strips as they stand, each checked against the file's own size.
  const uint64_t file_size = static_cast<uint64_t>(TIFFGetSizeProc(from)(TIFFClientdata(from)));
  const tstrip_t strips = TIFFNumberOfStrips(from);
  // The new file's count follows from the copied height and rows per strip: 1000 rows at 300 per
  // strip make 4. A different count means the strips would not fit the tags.
  if (strips != TIFFNumberOfStrips(tiff_)) return false;
  std::vector<uint8_t> buffer;
  for (tstrip_t strip = 0; strip < strips; ++strip) {
    // The byte count comes from the source's directory, so it is checked before the buffer grows
    // to that size.
    const uint64_t size = TIFFGetStrileByteCount(from, strip);
    if (size > file_size) return false;
    buffer.resize(static_cast<std::size_t>(size));
    // An empty strip is not read but is still passed on to the writer under its own index. A short
    // read fails the page.
    if (size > 0 && TIFFReadRawStrip(from, strip, buffer.data(), static_cast<tmsize_t>(size)) != static_cast<tmsize_t>(size))
      return false;
    if (TIFFWriteRawStrip(tiff_, strip, buffer.data(), static_cast<tmsize_t>(size)) != static_cast<tmsize_t>(size))
      return false;
  }
  return TIFFWriteDirectory(tiff_) == 1;
}

std::unique_ptr<TiffPageFile> open_tiff_file(const std::filesystem::path& path, const TiffOptions& options,
                                             std::optional<mode_t> mode) {
  auto file = std::make_unique<TiffPageFile>(path, options, mode);
  // Turns a failed constructor into a null result; destroying `file` cleans up whatever was
  // opened.
  if (!file->ok()) return nullptr;
  return file;
}

}  // namespace zep::faxtiff

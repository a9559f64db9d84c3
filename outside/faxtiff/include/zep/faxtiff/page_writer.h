// Writing page files: a multi-page TIFF written under a hidden temporary name
// beside its final path and renamed into place only by finish(), so a crash or
// a failed write never leaves a partial file under the final name (nor touches
// a file already there). A page file destroyed without finish() removes its
// temporary file; one killed leaves it behind, under its hidden name.
//
// Pages come in as rows (Page) or as whole pages copied from another TIFF
// with their compressed strips as they stand (copy_pages), which is how a
// merge keeps its pages bit for bit and costs no decoding.
#pragma once

#include <leptonica/allheaders.h>
#include <sys/types.h>
#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zep::faxtiff {

inline constexpr int32_t kDefaultPelsPerMetre = 7874;  // 200 dpi

// A page as rows, top row first: one-bit rows with 1 for black (the leftmost
// pixel in the top bit), 8-bit grey, 24-bit RGB.
struct Page {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits = 0;              // 1, 8 or 24
  int32_t x_pels_per_metre = 0;  // never 0 (a page without one gets 200 dpi)
  int32_t y_pels_per_metre = 0;
  std::vector<uint8_t> rows;     // height x row_bytes()

  std::size_t row_bytes() const { return (static_cast<std::size_t>(width) * bits + 7) / 8; }
  const uint8_t* row(int32_t y) const { return rows.data() + row_bytes() * static_cast<std::size_t>(y); }
};

// The page of a Leptonica image of depth 1, 8 or 32 (written as 24), at the
// given resolution in dots per inch; nullopt for another depth.
std::optional<Page> page_of_pix(PIX* pix, double xdpi, double ydpi);

int32_t pels_per_metre_of_dpi(double dpi);

// A file of pages.
class PageFile {
 public:
  virtual ~PageFile() = default;
  // Appends a page; false when the file failed (it is then lost).
  virtual bool write(const Page& page) = 0;
  // Completes the file and renames it to its path; false when it has no page
  // or a step failed (the temporary file is removed).
  virtual bool finish() = 0;
};

// The hidden temporary file beside the final path (the platform's held kind,
// ".<name>.tmp.<random>": a killed writer's goes with the next writer of the
// path), with the mode a plain create would give the file, or `mode` when
// given. It stays held until it is renamed or removed.
class TempName {
 public:
  explicit TempName(const std::filesystem::path& path, std::optional<mode_t> mode = std::nullopt);
  ~TempName();
  TempName(const TempName&) = delete;
  TempName& operator=(const TempName&) = delete;

  bool ok() const { return !temp_.empty(); }
  // The descriptor, handed over to whoever closes it from now on.
  int release_fd();
  const std::string& temp() const { return temp_; }
  // Renames the temporary file to the final path.
  bool commit();

 private:
  std::filesystem::path final_;
  std::string temp_;
  int fd_ = -1;
  int held_ = -1;  // keeps the file held after the writer closed fd_
  bool committed_ = false;
};

struct TiffOptions {
  int32_t cap_mono = 0;   // 0x100 G3 1-D, 0x200 G3 2-D, else G4
  int32_t cap_gray = 0;   // JPEG quality for 8-bit pages when 1..100, else LZW
  int32_t cap_color = 0;  // the same for 24-bit pages
};

class TiffPageFile final : public PageFile {
 public:
  // `mode`: the new file's permission bits (default: as a plain create).
  TiffPageFile(const std::filesystem::path& path, const TiffOptions& options,
               std::optional<mode_t> mode = std::nullopt);
  ~TiffPageFile() override;
  bool ok() const { return tiff_ != nullptr; }

  bool write(const Page& page) override;
  // Appends every page of `from`, each a copy of its compressed strips and of
  // the tags that describe them; a page stored in a way that cannot be copied
  // so (tiles, separate planes, an old-style JPEG) is decoded and written
  // again. `skip` (from 1; 0 none) is a page left out. False when a page
  // fails or a directory of `from` does not read (the file is then lost).
  bool copy_pages(TIFF* from, int skip = 0);
  // Flushes the file to the disk and renames it into place.
  bool finish() override;

 private:
  bool write_directory(const Page& page);
  // Page `page` of `from`, its current directory.
  bool copy_directory(TIFF* from, int page);
  void set_page_tags();

  TempName name_;
  TiffOptions options_;
  TIFF* tiff_ = nullptr;
  int32_t pages_ = 0;
  bool failed_ = false;
};

// nullptr when the temporary file cannot be made.
std::unique_ptr<TiffPageFile> open_tiff_file(const std::filesystem::path& path, const TiffOptions& options,
                                             std::optional<mode_t> mode = std::nullopt);

}  // namespace zep::faxtiff

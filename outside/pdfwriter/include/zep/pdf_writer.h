// The raw PDF writer under the suite's PDF makers: numbered objects, image
// pages whose image data goes into the file exactly as given (CCITT, DCT or
// Flate bytes), the page tree, the cross-reference table and the trailer.
// It knows nothing of TIFF or JPEG; its callers say what the bytes are.
//
// A file is written under a hidden temporary name beside its final path
// (".<name>.XXXXXX") and renamed into place by commit() only when it is
// whole, so a reader never sees half a PDF and a failed conversion leaves
// nothing under the final name. A writer destroyed before commit() removes
// its temporary file; a process killed before the rename leaves only that
// hidden name behind.
//
// Layout of the file: object 1 the catalog, object 2 the page tree (written
// last, when its kids are known), then three objects per page in page order:
// the image, the page's content stream, the page. One thread per writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zep/unique_fd.h"

namespace zep::pdf {

// One image as it goes into the file: its dictionary entries and its stream,
// which is written unchanged.
struct Image {
  int64_t width = 0;
  int64_t height = 0;
  std::string color_space = "/DeviceGray";
  int bits_per_component = 8;
  std::string filter;         // "/CCITTFaxDecode", "/DCTDecode", "/FlateDecode"
  std::string decode_parms;   // "<< ... >>" or empty
  std::string decode;         // "[1 0]" or empty
  std::string_view data;
};

class Writer {
 public:
  // Opens the temporary file beside `final_path`; ok() is false when it
  // cannot be made.
  explicit Writer(std::filesystem::path final_path);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool ok() const { return fd_.valid() && !failed_; }
  int32_t pages() const { return static_cast<int32_t>(page_objects_.size()); }

  // Appends a page of width × height points that `image` fills. False once
  // any write has failed (the file is then lost).
  bool add_image_page(const Image& image, double width_points, double height_points);

  // Writes the page tree, the catalog and the cross-reference table, flushes
  // the file to disk and renames it to its final path. False for a file
  // without pages or any failed step; the temporary file is then removed.
  bool commit();

 private:
  int32_t new_object();
  void begin_object(int32_t number);
  void write(std::string_view bytes);
  void flush();

  std::filesystem::path final_;
  std::filesystem::path temp_;
  UniqueFd fd_;
  std::string buffer_;
  uint64_t offset_ = 0;                 // bytes written so far, buffered ones included
  std::vector<uint64_t> offsets_;       // [object number] -> its offset; 0 = not written
  std::vector<int32_t> page_objects_;
  bool failed_ = false;
  bool committed_ = false;
};

// Points for `pixels` at `dots_per_inch`.
double points_for(int64_t pixels, double dots_per_inch);

}  // namespace zep::pdf

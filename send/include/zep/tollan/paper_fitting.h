// Paper size and resolution fitting: what paper the fax document and the
// cover sheet need, what a destination's device accepts, copies of the
// document and the cover sheet whose pages have exactly the paper's width,
// and those copies converted to the destination's resolution.
//
// Paper index (g_nTransmittingPaperSize for the send, g_nDestinationPaperSize
// for the destination in hand):
//   index  paper          width at 200 dpi  inches  dev.ini bit  record text
//   0      A4             1728              8.64    8            "8"
//   1      B4             2048              10.24   16           "16"
//   2      A3             2432              12.16   32           "32"
//   3      wider than A3  -                 -       -            (never entered)
// Resolution index: 0-5, dev.ini bits 1, 2, 4, 64, 2048, 4096 (the record
// text is the bit), image-library codes 102/402, 100/400, 300/600, 200, 500,
// 700 (quality 0 / not 0).
//
// A page's width in inches is its pixel width over its horizontal
// resolution; "fits" means at most the paper's width in inches. A landscape
// page (wider than high, in inches) wider than the paper is first turned a
// quarter counter-clockwise (every landscape page when no paper applies).
// Then a page narrower than the paper is widened with white on the right up
// to the smallest standard width that holds it, one wider than the paper is
// scaled down to the paper's width, proportions kept, and one exactly of a
// standard width stays as it is.
//
// The pages are worked in the imaging control ImagingControl.so (bound by
// name from the Directory Path), one page at a time; the written copies are
// one-bit G4 TIFF pages (LZW for deeper ones), each at its own depth.
//
// Work files in the cover-sheet folder: Resize.tif and ToResolution.tif (the
// document fitted, then converted), CrossResize.tif and
// CrossToResolution.tif (the cover sheet).
//
// Callers: the send command and the job entry, and the preview; UI thread.
#pragma once

#include <cstdint>
#include <string>

namespace zep::tollan {

inline constexpr int kPaperA4 = 0;
inline constexpr int kPaperB4 = 1;
inline constexpr int kPaperA3 = 2;
inline constexpr int kPaperWider = 3;
inline constexpr int kResolutionCount = 6;

// The standard width of a paper index in pixels at 200 dpi (0 for index 3).
int paper_standard_width(int paper_index);
// In inches (0 for index 3).
double paper_width_inches(int paper_index);
// dev.ini bits and record texts.
int paper_bit(int paper_index);
int resolution_bit(int resolution_index);
// The image library's conversion code, or -1 for an index outside 0-5.
int32_t conversion_code(int resolution_index, int quality);

// One page as the control measures it.
struct PageMeasure {
  double width = 0;   // pixels
  double height = 0;  // pixels
  int x_dpi = 200;
  int y_dpi = 200;
  double width_inches() const { return width / x_dpi; }
  double height_inches() const { return height / y_dpi; }
  bool landscape() const { return width_inches() > height_inches(); }
};

// Whether the page is turned for `paper_index`, and its measure once turned.
bool must_turn(const PageMeasure& page, int paper_index);
PageMeasure turned(const PageMeasure& page);
// The paper index a page needs (0-3).
int paper_index_needed(const PageMeasure& page);

enum class FitKind { Unchanged, Pad, Shrink };
struct FitStep {
  FitKind kind = FitKind::Unchanged;
  int standard_width = 0;  // pixels at 200 dpi
  bool operator==(const FitStep&) const = default;
};
// What a page `width_inches` wide becomes on `paper_index`.
FitStep fit_step(int paper_index, double width_inches);
// The pixel width of a standard width at the page's horizontal resolution.
int fitted_pixel_width(int standard_width, int x_dpi);

// The four work files of the cover-sheet folder.
struct WorkFiles {
  std::string resize;                // Resize.tif
  std::string to_resolution;         // ToResolution.tif
  std::string cross_resize;          // CrossResize.tif
  std::string cross_to_resolution;   // CrossToResolution.tif
};
const WorkFiles& SetWorkFileNames();
const WorkFiles& work_files();

// Raises g_nTransmittingPaperSize to what the pages of `source` need
// (`total_pages` of them at most) and deletes `source`. False when the file
// could not be read (the index is then left as it was).
bool SetTransmittingPaperSize(const std::string& source, int32_t total_pages);
// Writes `create` as `source` fitted to g_nDestinationPaperSize. False when a
// page could not be read or the copy written.
bool FileChangeSuitableSize(const std::string& create, const std::string& source,
                            int32_t total_pages);

// The device's dev.ini "PaperSize" / "Resolution" mask has the index's bit.
bool CheckDevicePaperSize(const std::string& section, int paper_index, const std::string& dev_ini);
bool CheckDeviceResolution(const std::string& section, int resolution_index,
                           const std::string& dev_ini);
// `target` written from `source` at the resolution of the index; a failed
// conversion is traced and told ("Message22").
bool ConvertResolution(int quality, int resolution_index, const std::string& source,
                       const std::string& target);

}  // namespace zep::tollan

// Paper size and resolution fitting (see paper_fitting.h).
#include "zep/tollan/paper_fitting.h"

#include <cmath>
#include <filesystem>
#include <optional>

#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/paths.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/image_library.h"
#include "zep/tollan/page_control.h"
#include "zep/tollan/program_state.h"

namespace zep::tollan {

namespace {

using form::WriteTraceLog;

// Pixel widths at kBaseDpi, indexed by paper index and rising, which the searches in
// paper_index_needed and fit_step depend on. 1728 / 200 gives 8.64 inches, 2048 gives 10.24 and
// 2432 gives 12.16.
constexpr int kStandardWidths[] = {1728, 2048, 2432};
constexpr int kPaperBits[] = {8, 16, 32};
// The bits follow the order of the resolution index and are not consecutive powers of two, so they
// are looked up here and cannot be had by shifting the index.
constexpr int kResolutionBits[] = {1, 2, 4, 64, 2048, 4096};
// Mode codes for ImgFineToStd, by resolution index. The two quality tables differ only at indexes
// 0 to 2, and must stay as long as kResolutionCount, the bound the lookups check.
constexpr int32_t kCodesQuality0[] = {102, 100, 300, 200, 500, 700};
constexpr int32_t kCodesQuality1[] = {402, 400, 600, 200, 500, 700};
constexpr int kBaseDpi = 200;

// Filled by SetWorkFileNames, which has to run before work_files() gives usable names.
WorkFiles g_work_files;

// Loads page `page` turned as the paper needs: its measure, or nullopt.
std::optional<PageMeasure> load_turned(PageControl& control, const std::string& path, int page,
                                       int paper_index) {
  if (!control.load(path, page)) return std::nullopt;
  std::optional<PageMeasure> measure = control.measure();
  if (!measure) return std::nullopt;
  // The image and its measure are turned together, so the caller can compute sizes from the
  // returned measure without measuring the control again.
  if (must_turn(*measure, paper_index)) {
    if (!control.turn_left()) return std::nullopt;
    measure = turned(*measure);
  }
  return measure;
}

// A missing key reads as 0, a mask without bits, so a device that does not state its abilities is
// refused by both checks below.
int32_t mask_of(const std::string& section, const char* key, const std::string& dev_ini) {
  return form::GetIniInt(section, key, dev_ini, 0);
}

}  // namespace

int paper_standard_width(int paper_index) {
  return paper_index >= 0 && paper_index <= kPaperA3 ? kStandardWidths[paper_index] : 0;
}

// An index without a standard width gives 0 inches, so callers check the range before they compare
// with it.
double paper_width_inches(int paper_index) {
  return static_cast<double>(paper_standard_width(paper_index)) / kBaseDpi;
}

int paper_bit(int paper_index) {
  return paper_index >= 0 && paper_index <= kPaperA3 ? kPaperBits[paper_index] : 0;
}

int resolution_bit(int resolution_index) {
  return resolution_index >= 0 && resolution_index < kResolutionCount
             ? kResolutionBits[resolution_index]
             : 0;
}

// Gives -1 for an index outside the table, which callers test with code < 0. Quality 0 takes the
// first table and other values the second: index 2 gives 300 at quality 0 and 600 at quality 1.
int32_t conversion_code(int resolution_index, int quality) {
  if (resolution_index < 0 || resolution_index >= kResolutionCount) return -1;
  return quality == 0 ? kCodesQuality0[resolution_index] : kCodesQuality1[resolution_index];
}

// A landscape page stays as it is when its width fits the paper. A page 11 inches wide is turned
// for the 8.64 inch paper but not for the 12.16 inch one. An index outside the table has no width
// to compare with, so there a landscape page is turned.
bool must_turn(const PageMeasure& page, int paper_index) {
  if (!page.landscape()) return false;
  if (paper_index < kPaperA4 || paper_index > kPaperA3) return true;
  return page.width_inches() > paper_width_inches(paper_index);
}

// The resolutions change places with the sides, which keeps the size in inches: 2200 x 1700 at 200
// x 100 dpi is 11 x 17 inches and becomes 1700 x 2200 at 100 x 200 dpi, 17 x 11 inches.
PageMeasure turned(const PageMeasure& page) {
  return {.width = page.height, .height = page.width, .x_dpi = page.y_dpi, .y_dpi = page.x_dpi};
}

// Takes the first paper at least as wide as the page: 9 inches is over 8.64 and within 10.24, so
// the second paper is chosen. Above 12.16 inches the answer is kPaperWider.
int paper_index_needed(const PageMeasure& page) {
  const double w = page.width_inches();
  for (int index = kPaperA4; index <= kPaperA3; ++index)
    if (w <= paper_width_inches(index)) return index;
  return kPaperWider;
}

// Decides between leaving, padding and shrinking. On the 10.24 inch paper, a page of 8 inches is
// padded to 1728, one of 9 inches to 2048, and one of 11 inches is shrunk to 2048. An index
// outside the table asks for no change.
FitStep fit_step(int paper_index, double width_inches) {
  if (paper_index < kPaperA4 || paper_index > kPaperA3) return {};
  // The standard widths up to the paper's: equal to one stays, narrower
  // than the smallest that holds it is padded to that one.
  for (int index = kPaperA4; index <= paper_index; ++index) {
    const double standard = paper_width_inches(index);
    if (width_inches == standard) return {};
    if (width_inches < standard) return {FitKind::Pad, kStandardWidths[index]};
  }
  return {FitKind::Shrink, kStandardWidths[paper_index]};
}

// Turns a width at 200 dpi into pixels at the page's own resolution: 1728 at 204 dpi is 1762.56,
// rounded to 1763.
int fitted_pixel_width(int standard_width, int x_dpi) {
  return static_cast<int>(std::lround(static_cast<double>(standard_width) / kBaseDpi * x_dpi));
}

// The names come from g_strCoverSheetPath as it is now, so this has to be called again when that
// folder changes. References handed out before then show the new names.
const WorkFiles& SetWorkFileNames() {
  const std::string& folder = program_state().g_strCoverSheetPath;
  g_work_files = {.resize = paths::join(folder, "Resize.tif"),
                  .to_resolution = paths::join(folder, "ToResolution.tif"),
                  .cross_resize = paths::join(folder, "CrossResize.tif"),
                  .cross_to_resolution = paths::join(folder, "CrossToResolution.tif")};
  return g_work_files;
}

const WorkFiles& work_files() { return g_work_files; }

// Raises the send paper to the widest that a page of the source needs. It does not lower it, and
// writes it only when the pages were all measured. The source is used up: it is deleted on success
// and on failure.
bool SetTransmittingPaperSize(const std::string& source, int32_t total_pages) {
  int16_t& send_paper = program_state().g_nTransmittingPaperSize;
  bool read = false;
  {
    // The inner block ends the control's life before the source file is deleted below.
    PageControl control;
    if (control.usable()) {
      // A file shorter than total_pages is measured up to its own end. With no pages, read stays
      // false and the paper size is left alone.
      const int pages = std::min<int>(total_pages, control.page_count(source));
      // The turns follow the index as it stands before this file raises it.
      const int turn_index = send_paper;
      int needed = send_paper;
      read = pages > 0;
      for (int page = 1; page <= pages && read; ++page) {
        const std::optional<PageMeasure> measure = load_turned(control, source, page, turn_index);
        if (!measure) {
          read = false;
          break;
        }
        needed = std::max(needed, paper_index_needed(*measure));
      }
      if (read) send_paper = static_cast<int16_t>(needed);
    }
  }
  if (!read) WriteTraceLog("FAILURE- The pages could not be measured [PATH]=" + source);
  DeleteFileIfExists(source);
  return read;
}

// Loads the pages one at a time, fits each to the destination paper and writes it to create. The
// first failure ends the run, and create may then hold the earlier pages. The source is left for
// the caller to delete.
bool FileChangeSuitableSize(const std::string& create, const std::string& source,
                            int32_t total_pages) {
  const int paper = program_state().g_nDestinationPaperSize;
  PageControl control;
  if (!control.usable()) return false;
  const int pages = std::min<int>(total_pages, control.page_count(source));
  if (pages <= 0) {
    WriteTraceLog("FAILURE- The pages could not be read [PATH]=" + source);
    return false;
  }
  for (int page = 1; page <= pages; ++page) {
    const std::optional<PageMeasure> measure = load_turned(control, source, page, paper);
    if (!measure) {
      WriteTraceLog("FAILURE- A page could not be read [PATH]=" + source + " [PAGE]=" +
                    std::to_string(page));
      return false;
    }
    WriteTraceLog("-TIFF INFORMATION- [PAPER SIZE]=" + std::to_string(paper));
    WriteTraceLog("-TIFF INFORMATION- [TIFF WIDTH]=" + std::to_string(static_cast<int>(measure->width)));
    WriteTraceLog("-TIFF INFORMATION- [X RESOLUTION]=" + std::to_string(measure->x_dpi));
    const FitStep step = fit_step(paper, measure->width_inches());
    // Used only for Pad and Shrink; a page that needs no fitting is saved at the size it was
    // loaded with.
    const double width = fitted_pixel_width(step.standard_width, measure->x_dpi);
    bool fitted = true;
    // Padding widens the page and keeps its height, while shrinking scales both sides by one
    // ratio: 2432 x 3400 at 200 dpi for the 2048 paper becomes 2048 x 2863.
    if (step.kind == FitKind::Pad) fitted = control.pad(width, measure->height);
    if (step.kind == FitKind::Shrink)
      fitted = control.scale(width, std::round(measure->height * width / measure->width));
    // Page 1 starts the file and the later pages are added to it.
    if (!fitted || !control.save(create, page > 1)) {
      WriteTraceLog("FAILURE- A page could not be written [PATH]=" + create + " [PAGE]=" +
                    std::to_string(page));
      return false;
    }
  }
  return true;
}

// A PaperSize mask of 24 is 8 + 16, so indexes 0 and 1 are accepted and 2 is refused. An index
// outside the table has bit 0 and is refused whatever the mask.
bool CheckDevicePaperSize(const std::string& section, int paper_index, const std::string& dev_ini) {
  const int32_t mask = mask_of(section, "PaperSize", dev_ini);
  WriteTraceLog("-FAX_TRANSMISSION INFORMATION- [DeviceName]=" + section + " [PaperSize]=" +
                std::to_string(mask));
  const int bit = paper_bit(paper_index);
  return bit != 0 && (mask & bit) != 0;
}

bool CheckDeviceResolution(const std::string& section, int resolution_index,
                           const std::string& dev_ini) {
  const int bit = resolution_bit(resolution_index);
  return bit != 0 && (mask_of(section, "Resolution", dev_ini) & bit) != 0;
}

// A bad index is only traced, as nothing was converted yet; a failure of the conversion itself
// also shows a message box.
bool ConvertResolution(int quality, int resolution_index, const std::string& source,
                       const std::string& target) {
  const int32_t code = conversion_code(resolution_index, quality);
  if (code < 0) {
    WriteTraceLog("Resolution is inaccurate [Resolution]=" + std::to_string(resolution_index));
    return false;
  }
  const int32_t result = ImgFineToStd(source, target, code);
  if (result == kImageDone) return true;
  WriteTraceLog("FAILURE- Conversion of resolution went wrong [ImgFineToStd ReturnValue]=" +
                std::to_string(result));
  ShowLabelMessage("Message22", "MessageCaption20", form::MessageIcon::Warning);
  return false;
}

}  // namespace zep::tollan

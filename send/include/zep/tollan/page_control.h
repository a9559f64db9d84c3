// An imaging control of the send program's windows over ImagingControl.so
// (bound by name from the Directory Path): it holds one page image at a
// time, which is loaded, measured, turned, padded, scaled, saved as a TIFF
// page or a one-page JPEG, and handed to a view as a QImage. The preview's
// hidden worker and the send's page fitting use it; the page deletion of a
// multi-page file is here too.
//
// A control whose library cannot be bound is not usable: every operation
// answers false (or an empty measure or image).
//
// Callers: the paper fitting and the preview, on the UI thread.
#pragma once

#include <QImage>

#include <optional>
#include <string>

#include "zep/tollan/paper_fitting.h"

struct ImagingControl;

namespace zep::tollan {

// Bits per pixel of a load: the file's own, 24, or as a view shows it: a
// bilevel page as 8-bit grey (what 24 bits would hold three times over), a
// grey or colour page at its own depth.
inline constexpr int kKeepDepth = -1;
inline constexpr int kColourDepth = 24;
inline constexpr int kViewDepth = -2;

class PageControl {
 public:
  PageControl();
  ~PageControl();
  PageControl(const PageControl&) = delete;
  PageControl& operator=(const PageControl&) = delete;

  bool usable() const { return control_ != nullptr; }
  // The control holds an image.
  bool holds_image() const;

  // Pages of the file, 0 when it cannot be read.
  int page_count(const std::string& path);
  // Page `page` (from 1) of the file at `bits` (kKeepDepth, kViewDepth, 1,
  // 8 or 24).
  bool load(const std::string& path, int page, int bits = kKeepDepth);
  std::optional<PageMeasure> measure();
  bool turn_left();
  bool pad(double width, double height);
  // Scaled to exactly width x height; smooth interpolates, else samples.
  bool scale(double width, double height, bool smooth = true);
  // One TIFF page as the page fitting writes them: the file made anew, or the
  // page appended.
  bool save(const std::string& path, bool append);
  // A one-page 8-bit JPEG at the compression factor (16 is quality 75).
  bool save_jpeg(const std::string& path, int factor);
  // The image as a view shows it (null without one).
  QImage image();
  // Lets the image go.
  void clear();

  // Removes page `page` of a multi-page TIFF (a temporary file renamed over
  // it: a failure leaves it whole).
  static bool delete_page(const std::string& path, int page);

 private:
  ImagingControl* control_ = nullptr;
};

}  // namespace zep::tollan

// Form4, the preview window (see frm_preview.h).
#include "zep/vessik/frm_preview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

#include "zep/form/bound_libraries.h"
#include "zep/form/form_windows.h"
#include "zep/form/geometry.h"
#include "zep/form/trace_log.h"
#include "zep/form/window_place.h"
#include "zep/imaging_control.h"
#include "zep/pixmont.h"
#include "zep/vessik/support_services.h"
#include "zep/vessik/vessik_state.h"

namespace zep::vessik {

namespace cs = coversheet;

namespace {

// Shows the current sheet as it looks when rendered with sample persons and texts, as a reduced
// page or as a full-size page that scrolls. The caller writes the snapshot file, passes on whether
// that worked, and calls load() before exec(). load() has render() turn the snapshot into a TIFF
// through one library and read it back as images through another, then puts the window in its
// stored place. Closing runs through done(), which removes the work files and stores the place
// again.
constexpr const char* kRendered = "PreviewTmp1.tif";
constexpr const char* kCopy = "PreviewTmp2.tif";
constexpr int kMaxTrack = 2048;
// 6705 twips are about 4.66 inches, or 447 pixels at 96 dpi; used for both width and height.
constexpr uint32_t kDefaultSizeTwips = 6705;
// Divides each side, so the reduced page has about a sixteenth of the pixels.
constexpr int kReduction = 4;

QString label(int n) { return QString::fromStdString(GetLabelName(n)); }

// Takes consecutive labels, so 401 with a count of 12 reads labels 401 to 412. Fields past count
// stay empty strings, and count must not exceed kPersonFields, the size of the array.
cs::CoverSheetPersonRecord record_of_labels(int first, int count) {
  std::array<std::string, cs::kPersonFields> texts;
  for (int i = 0; i < count; ++i) texts[static_cast<std::size_t>(i)] = GetLabelName(first + i);
  return cs::make_person_record(texts);
}

using KqtToTiff = int32_t (*)(const char*, const char*, const void*, const void*, const char*, const char*,
                              int32_t*);
using ControlCreate = ImagingControl* (*)();
using ControlDestroy = void (*)(ImagingControl*);
using ControlLoad = int16_t (*)(ImagingControl*, const char*, int16_t, int16_t, int16_t);
using ControlSize = float (*)(const ImagingControl*);
using ControlResize = int16_t (*)(ImagingControl*, float, float, int16_t);
using ControlSaveMemory = int16_t (*)(ImagingControl*, void**, int16_t, int16_t, int16_t, int32_t*);
using ControlFreeMemory = void (*)(void*);
using ControlDepth = int16_t (*)(const ImagingControl*);

// A label that holds no number gives 0, so a bad entry for the minimum window size sets no minimum
// instead of failing.
int label_number(int n) {
  bool ok = false;
  const int value = QString::fromStdString(GetLabelName(n)).toInt(&ok);
  return ok ? value : 0;
}

}  // namespace

cs::CoverSheetPersonRecord PreviewRecipient() { return record_of_labels(401, 12); }

cs::CoverSheetPersonRecord PreviewSender() {
  cs::CoverSheetPersonRecord record = record_of_labels(421, 11);
  // Clears the whole field, so the sender has no honorific whatever the labels put there.
  std::fill(std::begin(record.honorific), std::end(record.honorific), '\0');
  return record;
}

// Loads the page into the control, shrinks it there when divisor is above 1, and brings it over to
// Qt as a BMP in memory. A failing step gives a null image, which callers show as an empty
// picture.
QImage LoadPageThroughImagingControl(const std::string& path, int divisor) {
  form::BoundLibrary& library = form::imaging_control_library();
  // The functions are looked up by name and cast, and nothing checks the cast, so each alias above
  // must match the library's real signature.
  const auto create = reinterpret_cast<ControlCreate>(library.find("ImagingControlCreate"));
  const auto destroy = reinterpret_cast<ControlDestroy>(library.find("ImagingControlDestroy"));
  const auto load = reinterpret_cast<ControlLoad>(library.find("ImagingControlLoad"));
  const auto width = reinterpret_cast<ControlSize>(library.find("ImagingControlGetImageWidth"));
  const auto height = reinterpret_cast<ControlSize>(library.find("ImagingControlGetImageHeight"));
  const auto resize = reinterpret_cast<ControlResize>(library.find("ImagingControlResizeImage"));
  const auto save = reinterpret_cast<ControlSaveMemory>(library.find("ImagingControlSaveMemory"));
  const auto release = reinterpret_cast<ControlFreeMemory>(library.find("ImagingControlFreeMemory"));
  const auto depth = reinterpret_cast<ControlDepth>(library.find("ImagingControlGetBitsPerPixel"));
  // All the functions are required before the control is created, so leaving here needs no
  // clean-up.
  if (!create || !destroy || !load || !width || !height || !resize || !save || !release || !depth) return {};
  // The control is destroyed by the library that made it, on each return below; a null from
  // create() is not passed to destroy.
  const std::unique_ptr<ImagingControl, ControlDestroy> control(create(), destroy);
  if (!control || load(control.get(), path.c_str(), IMAGING_KEEP_DEPTH, 1, 1) != IMAGING_OK) return {};
  if (divisor > 1) {
    const float w = width(control.get());
    const float h = height(control.get());
    // Sides are rounded down to whole pixels: 1728 by 2287 with divisor 4 becomes 432 by 571.
    if (resize(control.get(), std::floor(w / divisor), std::floor(h / divisor), 0) != IMAGING_OK) return {};
  }
  void* block = nullptr;
  int32_t size = 0;
  // The depth is asked for after the resize, so the BMP is written with the depth the image has by
  // then.
  if (save(control.get(), &block, IMAGING_FORMAT_BMP, depth(control.get()), 0, &size) != IMAGING_OK) return {};
  // Decoding gives the image pixels of its own, so the block can go back to the library right
  // after. It must be freed by the library's own function.
  QImage image = QImage::fromData(static_cast<const uchar*>(block), size, "BMP");
  release(block);
  return image;
}

// Builds the widgets only; texts, pictures and window place wait for load().
FrmPreview::FrmPreview(bool snapshot_written, QWidget* owner) : QDialog(owner), snapshot_written_(snapshot_written) {
  setObjectName("Form4");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  reduced_view_ = new QLabel(this);
  reduced_view_->setObjectName("LEAD1");
  reduced_view_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  reduced_view_->setAutoFillBackground(true);
  full_view_ = new QScrollArea(this);
  full_view_->setObjectName("LEAD2");
  full_picture_ = new QLabel;
  full_picture_->setObjectName("LEAD2Picture");
  // The scroll area takes ownership of the label, which is why it was made without a parent.
  full_view_->setWidget(full_picture_);
  full_view_->hide();
  // A child of the reduced view, so it lies over that page and disappears with it when the full
  // page is shown.
  message_ = new QLabel(reduced_view_);
  message_->setObjectName("Label1");
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  strip_ = new QWidget(this);
  strip_->setObjectName("Frame1");
  switch_ = new QPushButton(strip_);
  switch_->setObjectName("Command1(0)");
  auto* close_button = new QPushButton(strip_);
  close_button->setObjectName("Command1(1)");
  auto* strip_layout = new QHBoxLayout(strip_);
  strip_layout->setContentsMargins(0, 0, 0, 0);
  strip_layout->addWidget(switch_);
  strip_layout->addWidget(close_button);
  connect(switch_, &QPushButton::clicked, this, [this] { SwitchView(); });
  // reject() ends in done(), so this button also removes the work files and stores the place.
  connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
  status_ = new QStatusBar(this);
  status_->setObjectName("StatusBar1");
  status_->setSizeGripEnabled(false);
}

void FrmPreview::load() {
  setMinimumSize(label_number(652), label_number(653));
  setMaximumSize(kMaxTrack, kMaxTrack);
  setWindowTitle(QString::fromStdString(form::shown_title(GetLabelName(201), g_strSheetName)));
  switch_->setText(label(211));
  // No member keeps this button, so it is found by its object name; the name here and in the
  // constructor must stay the same.
  findChild<QPushButton*>("Command1(1)")->setText(label(212));
  std::error_code error;
  // Both tests are needed: a file left from an earlier preview must not be shown when this
  // snapshot failed. The error argument makes a failed lookup count as a missing file instead of
  // throwing.
  if (snapshot_written_ && std::filesystem::exists(SheetFilePath(std::string(cs::kPreviewFileName)), error)) {
    message_->hide();
    render();
  } else {
    message_->setText(label(232));
    message_->show();
    switch_->setEnabled(false);
  }
  const double dpi = logicalDpiX();
  // Places are stored in twips and converted with the current resolution, so the window keeps its
  // physical size when the dpi changes.
  const auto pixels = [dpi](int32_t twips) { return form::twips_to_pixels(twips, dpi); };
  form::place_frame(*this,
                    {pixels(ReadWindowSetting("PreviewLeft", false, 0)), pixels(ReadWindowSetting("PreviewTop", false, 0)),
                     pixels(ReadWindowSetting("PreviewWidth", false, kDefaultSizeTwips)),
                     pixels(ReadWindowSetting("PreviewHeight", false, kDefaultSizeTwips))},
                    {0, 0, pixels(kDefaultSizeTwips), pixels(kDefaultSizeTwips)});
  // Set last, so done() does not store the place of a window that was never put in its own.
  loaded_ = true;
}

void FrmPreview::render() {
  const cs::CoverSheetPersonRecord recipient = PreviewRecipient();
  const cs::CoverSheetPersonRecord sender = PreviewSender();
  const std::string comment = GetLabelName(441);
  const std::string subject = GetLabelName(442);
  // The library gets bare pointers, so the paths, texts and records are kept in locals that live
  // until the call returns.
  const std::string sheet = SheetFilePath(std::string(cs::kPreviewFileName));
  const std::string rendered = SheetFilePath(kRendered);
  int32_t mode = 0;
  const int32_t result = form::pixmont_library().call<KqtToTiff, int32_t>(
      "ImgKqtToTiff", PIXMONT_COVER_NOT_WRITTEN, sheet.c_str(), rendered.c_str(),
      static_cast<const void*>(&recipient), static_cast<const void*>(&sender), comment.c_str(), subject.c_str(), &mode);
  if (result != PIXMONT_OK) {
    form::WriteTraceLog("[Preview] ImgKqtToTiff " + std::to_string(result));
    message_->setText(label(233));
    message_->show();
    return;
  }
  std::error_code error;
  // The full view reads its own copy, and a copy left from before is replaced. If the copy cannot
  // be loaded, full_ is null and the full view has no picture.
  std::filesystem::copy_file(rendered, SheetFilePath(kCopy), std::filesystem::copy_options::overwrite_existing, error);
  reduced_ = LoadPageThroughImagingControl(rendered, kReduction);
  reduced_view_->setPixmap(QPixmap::fromImage(reduced_));
  // Starts with the reduced page, which matches the button text load() has set.
  reduced_view_->show();
  full_view_->hide();
  full_ = LoadPageThroughImagingControl(SheetFilePath(kCopy), 1);
  full_picture_->setPixmap(QPixmap::fromImage(full_));
  // The scroll area does not resize its widget by itself, so the label takes the image's size; the
  // scroll range follows from it.
  full_picture_->resize(full_.size());
}

// Asks about visibility relative to the dialog, so the answer is also right before the dialog
// itself is shown.
bool FrmPreview::full_view() const { return full_view_->isVisibleTo(this); }

// The button text goes with the view: label 211 while the reduced page shows, 221 while the full
// page shows.
void FrmPreview::SwitchView() {
  if (full_view()) {
    reduced_view_->show();
    full_view_->hide();
    switch_->setText(label(211));
  } else {
    reduced_view_->hide();
    full_view_->show();
    switch_->setText(label(221));
  }
}

void FrmPreview::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  const int status_height = status_->sizeHint().height();
  const QSize strip = strip_->sizeHint();
  // The 12 pixels are 6 above and 6 below the strip. With a height of 447, a strip of 24 and a
  // status bar of 20, the views get 391, the strip runs from 397 to 421 and the status bar starts
  // at 427. A window too low for all of them gives the views 0, not a negative height.
  const int views_height = std::max(0, height() - strip.height() - status_height - 12);
  reduced_view_->setGeometry(0, 0, width(), views_height);
  full_view_->setGeometry(0, 0, width(), views_height);
  // Coordinates are relative to the reduced view, which sits at 0, 0, so the same rectangle covers
  // it fully.
  message_->setGeometry(0, 0, width(), views_height);
  strip_->setGeometry(std::max(0, width() - strip.width() - 8), views_height + 6, strip.width(), strip.height());
  status_->setGeometry(0, height() - status_height, width(), status_height);
}

// The work files go, whatever happened; the place is stored from a normal
// window.
void FrmPreview::done(int result) {
  for (const std::string& file : {std::string(cs::kPreviewFileName), std::string(kRendered), std::string(kCopy)})
    RemoveWorkFile(SheetFilePath(file));
  if (loaded_ && !isMaximized() && !isMinimized()) {
    const double dpi = logicalDpiX();
    // Read before QDialog::done hides the window. A maximized window is left out, as its frame
    // would replace the normal size.
    const form::Rect place = form::frame_of(*this);
    StoreWindowSetting("PreviewLeft", form::pixels_to_twips(place.left, dpi));
    StoreWindowSetting("PreviewTop", form::pixels_to_twips(place.top, dpi));
    StoreWindowSetting("PreviewWidth", form::pixels_to_twips(place.width, dpi));
    StoreWindowSetting("PreviewHeight", form::pixels_to_twips(place.height, dpi));
  }
  QDialog::done(result);
}

}  // namespace zep::vessik

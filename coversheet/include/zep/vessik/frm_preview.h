// Form4, the preview window: the page snapshot (PreviewFile.cvr in the
// cover-sheet folder) rendered by the image library's ImgKqtToTiff with
// sample recipient and sender data from the labels, shown reduced to a
// quarter ("LEAD1") or at full size ("LEAD2") through the imaging control.
//
// Work files, all in the cover-sheet folder and present only while the
// window is open: PreviewFile.cvr (written by the editor before it opens the
// window), PreviewTmp1.tif (rendered), PreviewTmp2.tif (a copy for the full
// view). The window deletes all three when it closes, and stores its place.
//
// Messages in the window instead of a page: label 232 when the snapshot was
// not written (an older snapshot is never shown), label 233 when the
// rendering failed.
#pragma once

#include <QDialog>
#include <QImage>

#include <array>
#include <string>

#include "zep/cover_sheet_file.h"
#include "zep/cover_sheet_person.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QWidget;

namespace zep::vessik {

// The sample records and texts of the preview (labels 401-412, 421-431, 441,
// 442; the sender has no honorific: zero bytes).
coversheet::CoverSheetPersonRecord PreviewRecipient();
coversheet::CoverSheetPersonRecord PreviewSender();

// A page of a TIFF file through the imaging control, reduced to width /
// `divisor` x height / `divisor`; a null image when the control or the file
// fails.
QImage LoadPageThroughImagingControl(const std::string& path, int divisor);

class FrmPreview : public QDialog {
  Q_OBJECT
 public:
  // `snapshot_written`: the editor has just written PreviewFile.cvr.
  FrmPreview(bool snapshot_written, QWidget* owner);
  void load();
  // Command1(0): the other view.
  void SwitchView();
  bool full_view() const;
  QLabel* message() const { return message_; }
  const QImage& reduced() const { return reduced_; }
  const QImage& full() const { return full_; }

 protected:
  void done(int result) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render();
  bool snapshot_written_;
  QLabel* reduced_view_ = nullptr;
  QScrollArea* full_view_ = nullptr;
  QLabel* full_picture_ = nullptr;
  QLabel* message_ = nullptr;
  QWidget* strip_ = nullptr;
  QPushButton* switch_ = nullptr;
  QStatusBar* status_ = nullptr;
  QImage reduced_;
  QImage full_;
  bool loaded_ = false;
};

}  // namespace zep::vessik

// The widgets of the editor's page: the page box ("Picture1(0)") that draws
// the page model, the grey cover box ("Picture1(1)") in front of it while
// the page is rebuilt, the rulers ("Picture2(0)" along the top, "Picture2(1)"
// along the left, showing the pictures Image3/Image5 and Image2/Image4), and
// the frames: a transparent widget over each placed text frame ("Text3(101)",
// "Text5") and image frame ("Image1(100)"), which takes the frame's mouse
// events and, for text frames, the keyboard focus. A focused free-text frame
// shows its edit box (a QPlainTextEdit, margin 0, wrapping at the frame's
// width) over its drawing.
//
// The page box shows, bottom up: white, the background picture, the grid,
// the sheet's objects as the cover-sheet painter draws them (text frames in
// their colours), the page-end band and the selection markers. Everything
// comes from the page model; the widgets keep no geometry of their own.
//
// Events go to the main window's handlers (Form1) as the window's controls
// raise them, in displayed pixels of the box (pages) or of the frame
// (frames). Pointers are the page's numbers: 0 default (an I-beam over text
// frames), 1 arrow, 5 four-way, 6 north-east to south-west, 7 vertical,
// 8 north-west to south-east, 9 horizontal.
#pragma once

#include <QFont>
#include <QImage>
#include <QPlainTextEdit>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zep/cover_sheet_painter.h"
#include "zep/vessik/sheet_page.h"

namespace zep::vessik {

class Form1;

struct PagePicture {
  coversheet::CoverPicture pixels;
  uint64_t pixel_count() const { return static_cast<uint64_t>(pixels.pixels.size()); }
};
std::shared_ptr<const PagePicture> make_picture(const QImage& image);
// The decoded pixels the sheet's pictures hold: the background's and the
// placed image frames', each picture once.
uint64_t picture_pixels(const SheetPage& page);
// The picture of the file at `path` for the page, read by LoadBitmapPicture
// at no more than `drawn` page pixels (the size of its frame, which the
// largest zoom, 1, draws one to one; invalid for its own size) within what
// the sheet's pictures may still hold: a placed frame's picture of the same
// file at the same size when there is one; null when it does not load.
std::shared_ptr<const PagePicture> load_page_picture(const SheetPage& page, const std::string& path,
                                                     QSize drawn = QSize());
// The picture of an image frame read again from its file (the tag) when the
// frame has grown past the size it was read at; kept when it cannot be.
void refit_picture(const SheetPage& page, PageElement& frame);

// The sheet file's kind of a text frame set (Text1 .. Text6).
coversheet::FrameKind frame_kind(ObjectSet set);
// The sheet file's form of a frame's font.
coversheet::FrameFont sheet_font(const FrameFont& font);
// The frame's font for Qt widgets at `scale` times its page size (zoom: as
// shown).
QFont frame_font(const FrameFont& font, double scale);
// The displayed lines of a text frame, laid out by the painter at page scale:
// a line ends at a typed line end (CR LF, CR or LF) and where the frame
// wraps a long line at its width; a text that ends with a line end has an
// empty last line; an empty text has none.
std::vector<std::string> displayed_lines(const PageElement& frame);

// The Qt cursor of a pointer number (`text_frame`: 0 is the I-beam).
Qt::CursorShape cursor_of_pointer(int pointer, bool text_frame);

// Draws the page model into an image of the page box's size: the layers
// above, at the model's zoom and scroll. `markers` and `frame_colours` off
// give the sheet as the fax shows it (the grid only when `grid`).
struct PageDrawing {
  bool grid = true;
  bool frame_colours = true;
  bool markers = true;
  bool band = true;
};
class PagePainter {
 public:
  void draw(QImage& image, const SheetPage& page, const PageDrawing& drawing);

 private:
  struct CachedText {
    std::string text;
    FrameFont font;
    double width = 0;
    std::unique_ptr<coversheet::FrameText> laid_out;
  };
  const coversheet::FrameText& text_of(const PageElement& frame);
  std::map<std::pair<int, int>, CachedText> texts_;
};

class PageBox : public QWidget {
  Q_OBJECT
 public:
  PageBox(const SheetPage& page, Form1& form, QWidget* parent);
  void set_pointer(int pointer);
  int pointer() const { return pointer_; }
  // The last drawing, as the window shows it.
  const QImage& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  const SheetPage& page_;
  Form1& form_;
  PagePainter painter_;
  QImage picture_;
  int pointer_ = 0;
};

// The grey box in front of the page while it is rebuilt; its mouse events
// are the page's, element 1.
class CoverBox : public QWidget {
  Q_OBJECT
 public:
  CoverBox(Form1& form, QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Form1& form_;
};

// A ruler box: its two pictures (centimetres and inches), 750 x 12 picture
// pixels each, stretched to 3000 x zoom and offset by the scroll value.
class PageRuler : public QWidget {
  Q_OBJECT
 public:
  PageRuler(const SheetPage& page, bool horizontal, QWidget* parent);
  // 0 centimetres, 1 inches; another value keeps the pictures as they are.
  void set_unit(int unit);
  int unit() const { return unit_; }
  // The ruler picture of the unit (750 x 12, or 12 x 750 upright).
  static QImage ruler_picture(int unit, bool horizontal);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const SheetPage& page_;
  bool horizontal_;
  int unit_ = 0;
  QImage pictures_[2];
};

// A placed text or image frame's widget, over its drawing in the page box.
class FrameWidget : public QWidget {
  Q_OBJECT
 public:
  FrameWidget(ElementRef ref, Form1& form, QWidget* parent);
  ElementRef ref() const { return ref_; }
  bool text_frame() const { return is_text_set(ref_.set); }
  void set_pointer(int pointer);
  int pointer() const { return pointer_; }
  // The free-text frame's edit box (null for the other kinds).
  QPlainTextEdit* edit_box() const { return edit_; }
  // Shows or hides the edit box with the frame's text and font.
  void show_edit_box(const PageElement& frame, double zoom);
  void hide_edit_box();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ElementRef ref_;
  Form1& form_;
  int pointer_ = 1;
  QPlainTextEdit* edit_ = nullptr;
};

}  // namespace zep::vessik

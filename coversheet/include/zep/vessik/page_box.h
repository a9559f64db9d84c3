// The page box of the editor's main window ("Picture1(0)"): it shows the page
// model (paper, background, grid, objects, page-end bar) at the model's zoom
// and scroll, and nothing else; every change goes through the model. The
// rulers ("Picture2(0)" along the top, "Picture2(1)" along the left) show the
// centimetre or inch scale of the visible part.
//
// Also the text services the page shares with the sheet writer: the Qt font
// of a frame, and the displayed lines of a free-text frame, laid out at page
// scale (a frame font of s points is s x 96 / 72 page pixels high, the width
// the frame's page width) so that the lines a sheet stores do not depend on
// the zoom at which it was saved.
#pragma once

#include <QFont>
#include <QImage>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "zep/vessik/sheet_page.h"

namespace zep::vessik {

struct PagePicture {
  QImage image;
};
std::shared_ptr<const PagePicture> make_picture(QImage image);

// The frame's font at `scale` times its size (1: the view; 1 / zoom: the page).
QFont frame_font(const FrameFont& font, float scale = 1.0f);

// The displayed lines of a free-text frame: a line ends at a typed line end
// (CR LF, CR or LF) and where the frame wraps a long line at its width; a
// text that ends with a line end has an empty last line; an empty text has
// none.
std::vector<std::string> displayed_lines(const PageElement& frame, float zoom);

class PageBox : public QWidget {
  Q_OBJECT
 public:
  PageBox(const SheetPage& page, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const SheetPage& page_;
};

class PageRuler : public QWidget {
  Q_OBJECT
 public:
  // `horizontal`: the top ruler; else the left one.
  PageRuler(const SheetPage& page, bool horizontal, QWidget* parent);
  // 0 centimetres, 1 inches.
  void set_unit(int unit);
  int unit() const { return unit_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const SheetPage& page_;
  bool horizontal_;
  int unit_ = 0;
};

}  // namespace zep::vessik

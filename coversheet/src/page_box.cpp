// The page box, the cover box, the rulers and the frame widgets (see
// page_box.h).
#include "zep/vessik/page_box.h"

#include <QFocusEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>

#include <cairo.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "zep/vessik/form1.h"
#include "zep/vessik/support_services.h"

namespace zep::vessik {

namespace cs = coversheet;

namespace {

constexpr double kPointsToPixels = 96.0 / 72.0;
const QColor kGridColour(192, 192, 192);
const QColor kBandFill(192, 192, 192);
const QColor kBandBorder(128, 128, 128);
const QColor kMarkerColour(0, 0, 255);
constexpr int kRulerLength = 750;   // picture pixels; 4 page pixels each
constexpr int kRulerThickness = 12;
constexpr double kRulerPagePixels = 3000;

// Packs a button set into bits: left 1, right 2, middle 4, so left and right held together give 3.
// Other buttons add nothing, and a side button alone gives 0.
int mouse_buttons(Qt::MouseButtons buttons) {
  int bits = 0;
  if (buttons & Qt::LeftButton) bits |= 1;
  if (buttons & Qt::RightButton) bits |= 2;
  if (buttons & Qt::MiddleButton) bits |= 4;
  return bits;
}

// Wraps the single button as a set so that presses and releases use the same bit values as moves.
int mouse_button(Qt::MouseButton button) { return mouse_buttons(Qt::MouseButtons(button)); }

cs::PageView view_of(const SheetPage& page) { return {page.zoom, double(page.hscroll), double(page.vscroll)}; }

// cairo_surface_destroy drops one reference. A context holds a reference to its surface, so either
// owner may let go first.
struct SurfaceFree {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextFree {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};

// The marker's border width by zoom: 10, 5 and 3 displayed pixels.
int marker_width(double zoom) {
  // Exact comparison works because 1.0 and 0.5 have exact binary values. A zoom that is not
  // precisely one of these two gets 3.
  if (zoom == 1.0) return 10;
  if (zoom == 0.5) return 5;
  return 3;
}

}  // namespace

// Subject is the fallback, so a set that is not a text set would also come out as Subject.
// PagePainter::draw filters with is_text_set before it asks.
cs::FrameKind frame_kind(ObjectSet set) {
  switch (set) {
    case ObjectSet::Text1: return cs::FrameKind::Recipient;
    case ObjectSet::Text2: return cs::FrameKind::Sender;
    case ObjectSet::Text3: return cs::FrameKind::Date;
    case ObjectSet::Text4: return cs::FrameKind::FreeText;
    case ObjectSet::Text5: return cs::FrameKind::Comment;
    default: return cs::FrameKind::Subject;
  }
}

// Converts to premultiplied 32-bit pixels, the layout cairo's ARGB32 uses, and packs the rows
// without gaps. Each row is fetched through constScanLine, so the copy does not depend on the
// image's own line stride.
std::shared_ptr<const PagePicture> make_picture(const QImage& image) {
  auto picture = std::make_shared<PagePicture>();
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  picture->pixels.width = argb.width();
  picture->pixels.height = argb.height();
  picture->pixels.pixels.resize(static_cast<std::size_t>(argb.width()) * static_cast<std::size_t>(argb.height()));
  for (int y = 0; y < argb.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(argb.constScanLine(y));
    std::copy(row, row + argb.width(),
              picture->pixels.pixels.begin() + static_cast<std::ptrdiff_t>(y) * argb.width());
  }
  return picture;
}

// Counts the pixels held by the background and the frames. The set is keyed by address, so a 100 x
// 100 picture shared by three frames counts 10000 once, not 30000. load_page_picture measures its
// limit against this sum.
uint64_t picture_pixels(const SheetPage& page) {
  std::set<const PagePicture*> pictures;
  if (page.background) pictures.insert(page.background.get());
  for (const PageElement* e : page.page_order())
    if (e->picture) pictures.insert(e->picture.get());
  uint64_t pixels = 0;
  for (const PagePicture* picture : pictures) pixels += picture->pixel_count();
  return pixels;
}

// Finds or loads the picture for a path, cheapest checks first: file type, size from the header, a
// picture already on the page, then the pixel limit, and last the decoding. A side of drawn that
// is 0 or less means the file's own size. Null comes back when the file cannot be used or the
// limit leaves no room.
std::shared_ptr<const PagePicture> load_page_picture(const SheetPage& page, const std::string& path, QSize drawn) {
  // Only a regular file is read (a FIFO would hold the reader).
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return nullptr;
  // Asks for the size before any pixels are decoded; an invalid size means the reader could not
  // tell it, and the load ends here.
  const QSize own = QImageReader(QString::fromStdString(path)).size();
  if (!own.isValid()) return nullptr;
  // The size a held picture must have to be reused. Each side is capped separately by the file's
  // own: an 800 x 600 file drawn at 400 x 900 gives 400 x 600.
  const int width = drawn.width() > 0 ? std::min(drawn.width(), own.width()) : own.width();
  const int height = drawn.height() > 0 ? std::min(drawn.height(), own.height()) : own.height();
  for (const PageElement* e : page.page_order()) {
    // Sizes are compared before the file system is asked. equivalent matches the file itself, so
    // two spellings of one path share a picture, and with the error argument a vanished file
    // counts as no match instead of throwing.
    if (e->picture && e->picture->pixels.width == width && e->picture->pixels.height == height &&
        !e->tag.empty() && std::filesystem::equivalent(e->tag, path, error))
      return e->picture;
  }
  // Checked after the reuse loop, since sharing a held picture adds no pixels and may succeed with
  // the limit used up. The test also keeps the unsigned subtraction below from wrapping around.
  const uint64_t held = picture_pixels(page);
  if (held >= cs::kMaxSheetPicturePixels) return nullptr;
  const std::optional<QImage> picture = LoadBitmapPicture(path, drawn, cs::kMaxSheetPicturePixels - held);
  return picture ? make_picture(*picture) : nullptr;
}

// Replaces the frame's picture when the frame has outgrown it on either side. If loading fails,
// the present picture stays, so a frame never loses its picture here.
void refit_picture(const SheetPage& page, PageElement& frame) {
  if (!frame.picture || frame.tag.empty()) return;
  // Rounds up so that part of a pixel still counts: a width of 120.3 asks for 121. Negative sizes
  // become 0.
  const QSize drawn(static_cast<int>(std::ceil(std::max(0.0, frame.width))),
                    static_cast<int>(std::ceil(std::max(0.0, frame.height))));
  // A file smaller than its frame passes this test on every call, such as 300 x 200 in a 500 x 400
  // frame. The size is then capped to 300 x 200 again, so load_page_picture can hand back the
  // picture already on the page without decoding.
  if (drawn.width() <= frame.picture->pixels.width && drawn.height() <= frame.picture->pixels.height) return;
  if (std::shared_ptr<const PagePicture> picture = load_page_picture(page, frame.tag, drawn))
    frame.picture = std::move(picture);
}

// The fields are filled by position, with italic before bold; swapping the two would still
// compile.
cs::FrameFont sheet_font(const FrameFont& font) {
  return {font.name, static_cast<float>(font.size), font.italic, font.bold, font.underline, font.strikethrough};
}

QFont frame_font(const FrameFont& font, double scale) {
  QFont qfont;
  QStringList families;
  for (const QString& family :
       QString::fromStdString(page::font_families(font.name)).split(',', Qt::SkipEmptyParts))
    families << family.trimmed();
  // setFamilies takes one family per entry, so the comma-separated list is split and trimmed
  // first.
  qfont.setFamilies(families);
  // Rounds the scaled height to whole pixels and keeps it at 1 or more, because Qt refuses a pixel
  // size of 0. A height of 16 at scale 0.5 gives 8.
  qfont.setPixelSize(std::max(1, static_cast<int>(std::lround(cs::font_pixel_height(font.size) * scale))));
  qfont.setItalic(font.italic);
  qfont.setBold(font.bold);
  qfont.setUnderline(font.underline);
  qfont.setStrikeOut(font.strikethrough);
  qfont.setStyleStrategy(QFont::NoAntialias);
  return qfont;
}

// Uses the same layout class and inputs as PagePainter::text_of, so the line ends agree with the
// drawn ones. No zoom enters the layout, but it is built afresh on each call.
std::vector<std::string> displayed_lines(const PageElement& frame) {
  return cs::FrameText(frame.text, sheet_font(frame.font), frame.width).lines();
}

// Pointer 1 is the arrow even over text, while a number not listed becomes the I-beam over a text
// frame and the arrow elsewhere.
Qt::CursorShape cursor_of_pointer(int pointer, bool text_frame) {
  switch (pointer) {
    case 1: return Qt::ArrowCursor;
    case 5: return Qt::SizeAllCursor;
    case 6: return Qt::SizeBDiagCursor;
    case 7: return Qt::SizeVerCursor;
    case 8: return Qt::SizeFDiagCursor;
    case 9: return Qt::SizeHorCursor;
    default: return text_frame ? Qt::IBeamCursor : Qt::ArrowCursor;
  }
}

// ---- Drawing the page -------------------------------------------------------------

const cs::FrameText& PagePainter::text_of(const PageElement& frame) {
  // The first request for a frame creates an entry with an empty layout, which forces the layout
  // below. If another frame later takes the same set and index, the comparisons catch any
  // difference that matters.
  CachedText& cached = texts_[{static_cast<int>(frame.set), frame.index}];
  // Text, font and width decide the line breaks. Height, alignment, zoom and fill go to paint
  // instead, so changing them costs no new layout. A new input for the layout must be added to
  // this test.
  if (!cached.laid_out || cached.text != frame.text || !(cached.font == frame.font) ||
      cached.width != frame.width) {
    cached.text = frame.text;
    cached.font = frame.font;
    cached.width = frame.width;
    cached.laid_out = std::make_unique<cs::FrameText>(frame.text, sheet_font(frame.font), frame.width);
  }
  return *cached.laid_out;
}

// Paints in layers, later ones over earlier: background, grid, objects, band, markers. Cairo and
// QPainter take turns on the same pixels. The image must be Format_ARGB32_Premultiplied, as
// PageBox::paintEvent makes it, to match the cairo surface.
void PagePainter::draw(QImage& image, const SheetPage& page, const PageDrawing& drawing) {
  image.fill(Qt::white);
  const cs::PageView view = view_of(page);
  // The surface borrows the image's memory and does not copy it, so the image must not be resized
  // or replaced while the surface lives.
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(cairo_image_surface_create_for_data(
      image.bits(), CAIRO_FORMAT_ARGB32, image.width(), image.height(), static_cast<int>(image.bytesPerLine())));
  std::unique_ptr<cairo_t, ContextFree> context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  if (page.background) cs::paint_background(cr, page.background->pixels, view);
  // Cairo must finish its pending drawing before QPainter touches the pixels, and must be told
  // afterwards that they changed; hence the flush here and the mark_dirty after the grid.
  cairo_surface_flush(surface.get());
  if (drawing.grid && page.view_grid_step != 1) {
    QPainter p(&image);
    p.setPen(QPen(kGridColour, 1));
    const double step = page.grid_step * page.zoom;
    const int w = image.width();
    const int h = image.height();
    // Starts at or just left of the edge so that the lines scroll with the page: hscroll 130 with
    // a step of 50 starts at -30, then 20, 70 and so on, which are page positions 100, 150 and
    // 200.
    for (double x = -std::fmod(page.hscroll, step); x <= w + 10 && x <= page.page_width; x += step)
      p.drawLine(QPointF(x, 0), QPointF(x, h));
    for (double y = -std::fmod(page.vscroll, step); y <= h + 10 && y <= page.page_length; y += step)
      p.drawLine(QPointF(0, y), QPointF(w, y));
  }
  cairo_surface_mark_dirty(surface.get());
  // The objects in the painter's order: rectangles, lines, images, texts.
  const std::vector<const PageElement*> order = page.page_order();
  // One pass per kind makes the kind decide what covers what: a rectangle stays beneath every
  // text, wherever it stands in page_order.
  for (const PageElement* e : order)
    if (e->set == ObjectSet::Shape3 && SheetPage::is_placed(*e))
      cs::paint_rectangle(cr, {static_cast<float>(e->top), static_cast<float>(e->left), static_cast<float>(e->height),
                               static_cast<float>(e->width), e->shape, static_cast<float>(e->border_width),
                               e->border_style, e->fill_style},
                          view);
  for (const PageElement* e : order)
    if (e->set == ObjectSet::Line1 && SheetPage::is_placed(*e))
      cs::paint_line(cr, {static_cast<float>(e->x1), static_cast<float>(e->y1), static_cast<float>(e->x2),
                          static_cast<float>(e->y2), static_cast<float>(e->border_width), e->border_style},
                     view);
  // paint_image takes width before height, whereas paint_rectangle above takes height before
  // width. A frame without a picture passes null.
  for (const PageElement* e : order)
    if (e->set == ObjectSet::Image1 && SheetPage::is_placed(*e))
      cs::paint_image(cr, {static_cast<float>(e->top), static_cast<float>(e->left), static_cast<float>(e->width),
                           static_cast<float>(e->height), e->tag},
                      e->picture ? &e->picture->pixels : nullptr, view, drawing.frame_colours);
  for (const PageElement* e : order) {
    if (!is_text_set(e->set) || !SheetPage::is_placed(*e)) continue;
    // Stays empty unless frame colours are asked for, so paint can tell no fill from a black one.
    std::optional<std::array<uint8_t, 3>> fill;
    if (drawing.frame_colours) fill = cs::frame_colour(frame_kind(e->set));
    text_of(*e).paint(cr, e->left, e->top, e->width, e->height, e->alignment(), view, fill);
  }
  cairo_surface_flush(surface.get());

  QPainter p(&image);
  if (drawing.band) {
    const QRectF band(0, page.band_top(), image.width(), page.band_height());
    p.fillRect(band, kBandFill);
    p.setPen(kBandBorder);
    // A one-pixel outline drawn by drawRect reaches one pixel past the rectangle's right and
    // bottom, so both are pulled in by 1.
    p.drawRect(band.adjusted(0, 0, -1, -1));
  }
  if (!drawing.markers) return;
  const int width = marker_width(page.zoom);
  // Flat caps keep a line marker from growing past its end points, and mitred joins keep box
  // corners square.
  p.setPen(QPen(kMarkerColour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  p.setBrush(Qt::NoBrush);
  if (page.line_marker.visible) {
    const LineMarker& m = page.line_marker;
    p.drawLine(QPointF(page.shown_x(m.x1), page.shown_y(m.y1)), QPointF(page.shown_x(m.x2), page.shown_y(m.y2)));
  }
  for (const BoxMarker* marker : {&page.rect_marker, &page.frame_marker}) {
    if (!marker->visible) continue;
    const PageRect shown = page.shown_rect(marker->box);
    // The pen straddles the path, so half its width is taken off each side to keep the border
    // inside the box. With a width of 10 and a box 100 wide, the path starts at 5 and is 90 wide,
    // covering 0 to 100. Boxes narrower than the border are held at 0.
    const double inset = width / 2.0;
    p.drawRect(QRectF(shown.left + inset, shown.top + inset, std::max(0.0, shown.width - width),
                      std::max(0.0, shown.height - width)));
  }
  if (page.move_outline.visible) {
    const PageRect shown = page.shown_rect(page.move_outline.box);
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.drawRect(QRectF(shown.left, shown.top, shown.width - 1, shown.height - 1));
  }
}

// ---- The page box -------------------------------------------------------------------

PageBox::PageBox(const SheetPage& page, Form1& form, QWidget* parent) : QWidget(parent), page_(page), form_(form) {
  setObjectName("Picture1(0)");
  setFocusPolicy(Qt::StrongFocus);
  // Qt skips erasing the background; draw fills the whole picture with white first, so no old
  // pixels remain.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
}

void PageBox::set_pointer(int pointer) {
  pointer_ = pointer;
  setCursor(cursor_of_pointer(pointer, false));
}

void PageBox::paintEvent(QPaintEvent*) {
  // The picture is kept between paints and replaced when the widget's size changes. A widget with
  // no area yields a null image, which cannot be painted on.
  if (picture_.size() != size()) picture_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
  if (picture_.isNull()) return;
  painter_.draw(picture_, page_, {});
  QPainter(this).drawImage(0, 0, picture_);
}

void PageBox::mousePressEvent(QMouseEvent* event) {
  // The leading 0 tells Form1 that the page box is the source; CoverBox passes 1.
  form_.PageMouseDown(0, mouse_button(event->button()), event->position().x(), event->position().y());
}

void PageBox::mouseMoveEvent(QMouseEvent* event) {
  // Moves report the buttons being held, which is 0 for a plain hover, whereas press and release
  // report the one button that changed.
  form_.PageMouseMove(0, mouse_buttons(event->buttons()), event->position().x(), event->position().y());
}

void PageBox::mouseReleaseEvent(QMouseEvent* event) {
  form_.PageMouseUp(0, mouse_button(event->button()), event->position().x(), event->position().y());
}

// Also reached when Form1::move_focus puts the focus here from code; it sets syncing_focus_ around
// that call.
void PageBox::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  form_.PageGotFocus();
}

CoverBox::CoverBox(Form1& form, QWidget* parent) : QWidget(parent), form_(form) {
  setObjectName("Picture1(1)");
  // The box has no paintEvent of its own, so this is what makes Qt fill it with the palette's
  // window colour.
  setAutoFillBackground(true);
  QPalette grey = palette();
  grey.setColor(QPalette::Window, QColor(192, 192, 192));
  setPalette(grey);
  setMouseTracking(true);
}

void CoverBox::mousePressEvent(QMouseEvent* event) {
  form_.PageMouseDown(1, mouse_button(event->button()), event->position().x(), event->position().y());
}

void CoverBox::mouseMoveEvent(QMouseEvent* event) {
  form_.PageMouseMove(1, mouse_buttons(event->buttons()), event->position().x(), event->position().y());
}

void CoverBox::mouseReleaseEvent(QMouseEvent* event) {
  form_.PageMouseUp(1, mouse_button(event->button()), event->position().x(), event->position().y());
}

// ---- Rulers ------------------------------------------------------------------------------

QImage PageRuler::ruler_picture(int unit, bool horizontal) {
  QImage picture(horizontal ? kRulerLength : kRulerThickness, horizontal ? kRulerThickness : kRulerLength,
                 QImage::Format_RGB32);
  picture.fill(QColor(192, 192, 192));
  QPainter p(&picture);
  // Marks are drawn along the length; an upright picture swaps the axes.
  const QTransform along = horizontal ? QTransform() : QTransform(0, 1, 1, 0, 0, 0);
  p.setTransform(along);
  p.setPen(Qt::black);
  p.drawLine(0, 0, kRulerLength - 1, 0);
  p.drawLine(0, kRulerThickness - 1, kRulerLength - 1, kRulerThickness - 1);
  std::vector<std::pair<int, int>> figures;  // place along the ruler, value
  if (unit == 1) {
    // Each place is computed from the inch number, not by adding to the last one, so truncation
    // does not build up: inch 5 is at 252 and inch 10 at 505. The last mark is inch 14, at 707.
    for (int inch = 0; inch * 50.5 < kRulerLength; ++inch) {
      const int at = static_cast<int>(inch * 50.5);
      p.drawLine(at, 0, at, kRulerThickness - 1);
      if (inch == 5 || (!horizontal && inch == 10)) figures.emplace_back(at, inch);
    }
  } else {
    // Marks stand 20 pixels apart up to 37, at 740, with figures at 5, 10 and so on to 35.
    for (int cm = 0; cm * 20 < kRulerLength; ++cm) {
      p.drawLine(cm * 20, 0, cm * 20, kRulerThickness - 1);
      if (cm > 0 && cm % 5 == 0) figures.emplace_back(cm * 20, cm);
    }
  }
  // The figures stand just before their marks, turned with the picture.
  QFont font;
  font.setPixelSize(9);
  font.setStyleStrategy(QFont::NoAntialias);
  p.setFont(font);
  // The axis swap is a reflection and would mirror the digits, so each figure gets its own
  // transform. On the upright ruler the text is turned to read upwards and starts one pixel above
  // its mark.
  for (const auto& [at, value] : figures) {
    const QString text = QString::number(value);
    const int width = p.fontMetrics().horizontalAdvance(text);
    if (horizontal) {
      p.setTransform(QTransform());
      p.drawText(at - width - 1, kRulerThickness - 2, text);
    } else {
      p.setTransform(QTransform().translate(kRulerThickness - 2, at - 1).rotate(-90));
      p.drawText(0, 0, text);
    }
  }
  return picture;
}

PageRuler::PageRuler(const SheetPage& page, bool horizontal, QWidget* parent)
    : QWidget(parent), page_(page), horizontal_(horizontal) {
  setObjectName(horizontal ? "Picture2(0)" : "Picture2(1)");
  // Both units are drawn once here, with the unit number as the index; a change of unit then just
  // picks the other picture.
  pictures_[0] = ruler_picture(0, horizontal);
  pictures_[1] = ruler_picture(1, horizontal);
}

void PageRuler::set_unit(int unit) {
  // unit_ is used as an index into pictures_, so other values are ignored and the present unit
  // stays.
  if (unit != 0 && unit != 1) return;
  unit_ = unit;
  update();
}

void PageRuler::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(192, 192, 192));
  // The picture is stretched with the zoom and shifted by the scroll, so marks keep to their page
  // places. At zoom 1 the 5 cm mark, picture pixel 100, is at 400; at zoom 0.5 it is at 200.
  const double length = kRulerPagePixels * page_.zoom;
  const QImage& picture = pictures_[unit_];
  if (horizontal_)
    p.drawImage(QRectF(-page_.hscroll, 0, length, height()), picture);
  else
    p.drawImage(QRectF(0, -page_.vscroll, width(), length), picture);
}

// ---- Frames ----------------------------------------------------------------------------------

FrameWidget::FrameWidget(ElementRef ref, Form1& form, QWidget* parent) : QWidget(parent), ref_(ref), form_(form) {
  if (is_single_frame(ref.set))
    setObjectName(set_name(ref.set));
  else
    setObjectName(QString("%1(%2)").arg(set_name(ref.set)).arg(ref.index));
  setMouseTracking(true);
  // Together with the empty paintEvent this leaves the frame transparent, so the page drawn
  // beneath shows through.
  setAttribute(Qt::WA_NoSystemBackground);
  setAcceptDrops(false);
  // A click does not focus a frame by itself: its press handler does, so
  // that the right button's handling can take the focus under its guard.
  setFocusPolicy(text_frame() ? Qt::TabFocus : Qt::NoFocus);
  // Text4 frames alone get an edit box; for the others edit_ stays null, and the methods below
  // test for that.
  if (ref.set == ObjectSet::Text4) {
    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName(objectName() + "Edit");
    edit_->setFrameShape(QFrame::NoFrame);
    edit_->document()->setDocumentMargin(0);
    edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setAcceptDrops(false);
    edit_->viewport()->setAcceptDrops(false);
    // Moves without a button reach the frame's pointer work over the box too.
    edit_->viewport()->setMouseTracking(true);
    edit_->setContextMenuPolicy(Qt::NoContextMenu);
    // Both need the filter: keys arrive at the edit box itself, mouse events at its viewport.
    edit_->installEventFilter(this);
    edit_->viewport()->installEventFilter(this);
    edit_->hide();
    connect(edit_, &QPlainTextEdit::textChanged, this,
            [this] { form_.FrameTextEdited(ref_, edit_->toPlainText().toStdString()); });
  }
  set_pointer(1);
}

void FrameWidget::set_pointer(int pointer) {
  pointer_ = pointer;
  setCursor(cursor_of_pointer(pointer, text_frame()));
  // The viewport carries a cursor of its own, which would otherwise hide the frame's cursor over
  // the box.
  if (edit_ != nullptr) edit_->viewport()->setCursor(cursor_of_pointer(pointer, true));
}

void FrameWidget::show_edit_box(const PageElement& frame, double zoom) {
  if (edit_ == nullptr) return;
  edit_->setGeometry(rect());
  edit_->setFont(frame_font(frame.font, zoom));
  const QString text = QString::fromStdString(frame.text);
  // setPlainText throws away the text cursor and undo history, so equal text is left alone. The
  // blocker stops textChanged from reporting this fill to Form1 as an edit by the user.
  if (edit_->toPlainText() != text) {
    const QSignalBlocker quiet(edit_);
    edit_->setPlainText(text);
  }
  // Each case installs a fresh QTextOption, which resets the wrap mode, so the wrap mode has to be
  // set after this switch.
  switch (frame.shown_alignment) {
    case 1: edit_->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter)); break;
    case 2: edit_->document()->setDefaultTextOption(QTextOption(Qt::AlignRight)); break;
    default: edit_->document()->setDefaultTextOption(QTextOption(Qt::AlignLeft)); break;
  }
  edit_->document()->setDocumentMargin(0);
  QTextOption option = edit_->document()->defaultTextOption();
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  edit_->document()->setDefaultTextOption(option);
  edit_->show();
  // From now on a setFocus on the frame, such as the one in Form1::move_focus, reaches the edit
  // box.
  setFocusProxy(edit_);
}

void FrameWidget::hide_edit_box() {
  // isHidden, not isVisible: a window not shown yet shows nothing, but the
  // box must not come up with it.
  if (edit_ == nullptr || edit_->isHidden()) return;
  setFocusProxy(nullptr);
  edit_->hide();
}

// PagePainter draws the frame's contents on the page; this widget is there for input and to hold
// the edit box.
void FrameWidget::paintEvent(QPaintEvent*) {}

void FrameWidget::mousePressEvent(QMouseEvent* event) {
  const int button = mouse_button(event->button());
  if (text_frame())
    form_.FrameMouseDown(ref_, button, event->position().x(), event->position().y());
  else
    form_.ImageMouseDown(ref_, button, event->position().x(), event->position().y());
}

void FrameWidget::mouseMoveEvent(QMouseEvent* event) {
  const int buttons = mouse_buttons(event->buttons());
  if (text_frame())
    form_.FrameMouseMove(ref_, buttons, event->position().x(), event->position().y());
  else
    form_.ImageMouseMove(ref_, buttons, event->position().x(), event->position().y());
}

void FrameWidget::keyPressEvent(QKeyEvent* event) {
  if (!form_.frames_enabled()) return;
  form_.FrameKeyDown(ref_);
  const QString text = event->text();
  // Keys without text, such as the arrows, stop at FrameKeyDown. Otherwise the first UTF-16 unit
  // is passed on, and the result is not needed because there is no edit box to hold back.
  if (!text.isEmpty()) form_.FrameKeyPress(ref_, text.at(0).unicode());
  event->accept();
}

// The edit box: its keys are the frame's (the Edit menu takes undo, cut,
// copy and paste, so its own shortcuts are left to the window), its mouse
// presses the frame's, its drops refused.
bool FrameWidget::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride: {
      auto* key = static_cast<QKeyEvent*>(event);
      // Returning true keeps the edit box from claiming these keys, so the window's menu shortcuts
      // can fire.
      if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Copy) ||
          key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Redo) ||
          (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ShiftModifier))
        return true;
      return false;
    }
    case QEvent::KeyPress: {
      // Swallows the key while frames are disabled, so the box's text cannot change by typing.
      if (!form_.frames_enabled()) return true;
      auto* key = static_cast<QKeyEvent*>(event);
      form_.FrameKeyDown(ref_);
      const QString text = key->text();
      // A true result means the key is used up. Otherwise the edit box handles it, and any change
      // of text comes back through textChanged to FrameTextEdited.
      if (!text.isEmpty() && form_.FrameKeyPress(ref_, text.at(0).unicode())) return true;
      return false;
    }
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The event's own position is relative to the viewport, so the global one is mapped to the
      // frame, giving the same coordinates as mousePressEvent.
      const QPointF at = mapFromGlobal(mouse->globalPosition());
      // Must run before drag_mode is read, since the handler may start a drag. With no drag (-1),
      // a left press goes on to the edit box to place its text cursor; other buttons are kept from
      // it.
      form_.FrameMouseDown(ref_, mouse_button(mouse->button()), at.x(), at.y());
      // A press that began a drag is the page's from here on.
      return form_.drag_mode() != -1 || mouse->button() != Qt::LeftButton;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPointF at = mapFromGlobal(mouse->globalPosition());
      form_.FrameMouseMove(ref_, mouse_buttons(mouse->buttons()), at.x(), at.y());
      // The move also goes on to the edit box, which needs it to extend a text selection.
      return false;
    }
    case QEvent::DragEnter:
    case QEvent::Drop: event->ignore(); return true;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace zep::vessik

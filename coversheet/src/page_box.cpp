// The page box, the rulers and the frames' text services (see page_box.h).
#include "zep/vessik/page_box.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

#include "zep/page_render.h"

namespace zep::vessik {

namespace {

constexpr double kPointsToPixels = 96.0 / 72.0;
constexpr double kPagePixelsPerCentimetre = 80.0;
constexpr double kPagePixelsPerInch = 203.2;

QColor frame_colour(ObjectSet set) {
  switch (set) {
    case ObjectSet::Text1: return {0, 255, 0};
    case ObjectSet::Text2: return {255, 255, 0};
    case ObjectSet::Text3: return {255, 0, 0};
    case ObjectSet::Text4: return {255, 255, 255};
    case ObjectSet::Text5: return {255, 0, 255};
    case ObjectSet::Text6: return {255, 128, 0};
    default: return {255, 255, 255};
  }
}

Qt::PenStyle pen_style(int border_style) {
  switch (border_style) {
    case 0: return Qt::NoPen;
    case 2: return Qt::DashLine;
    case 3: return Qt::DotLine;
    case 4: return Qt::DashDotLine;
    case 5: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
  }
}

// A width above 1 is drawn only with the solid styles.
QPen object_pen(const PageElement& e) {
  const int width = e.border_style == 1 || e.border_style == 6 ? std::max(1, e.border_width) : 1;
  return QPen(QBrush(Qt::black), width, pen_style(e.border_style), Qt::FlatCap);
}

QBrush fill_brush(int fill_style) {
  switch (fill_style) {
    case 0: return QBrush(Qt::black);
    case 2: return QBrush(Qt::black, Qt::HorPattern);
    case 3: return QBrush(Qt::black, Qt::VerPattern);
    case 4: return QBrush(Qt::black, Qt::FDiagPattern);
    case 5: return QBrush(Qt::black, Qt::BDiagPattern);
    case 6: return QBrush(Qt::black, Qt::CrossPattern);
    case 7: return QBrush(Qt::black, Qt::DiagCrossPattern);
    default: return Qt::NoBrush;
  }
}

Qt::Alignment text_alignment(int code) {
  switch (code) {
    case 1: return Qt::AlignHCenter;
    case 2: return Qt::AlignRight;
    default: return Qt::AlignLeft;
  }
}

QRectF box_of(const PageElement& e) { return {e.left, e.top, e.width, e.height}; }

void draw_text_frame(QPainter& p, const PageElement& e) {
  const QRectF box = box_of(e);
  p.fillRect(box, frame_colour(e.set));
  p.setPen(QPen(Qt::black));
  p.setFont(frame_font(e.font));
  p.save();
  p.setClipRect(box);
  const int flags = static_cast<int>(text_alignment(e.alignment()) | Qt::AlignTop | Qt::TextWordWrap);
  QString text = QString::fromStdString(e.text);
  text.replace("\r\n", "\n").replace('\r', '\n');
  p.drawText(box, flags, text);
  p.restore();
}

void draw_rectangle(QPainter& p, const PageElement& e) {
  p.setPen(object_pen(e));
  p.setBrush(fill_brush(e.fill_style));
  const QRectF box = box_of(e);
  if (e.shape == 2 || e.shape == 3)
    p.drawEllipse(box);
  else if (e.shape == 4 || e.shape == 5)
    p.drawRoundedRect(box, box.width() / 10, box.height() / 10);
  else
    p.drawRect(box);
  p.setBrush(Qt::NoBrush);
}

void draw_image(QPainter& p, const PageElement& e) {
  const QRectF box = box_of(e);
  if (e.picture && !e.picture->image.isNull()) p.drawImage(box, e.picture->image);
  p.setPen(QPen(Qt::black));
  p.drawRect(box);
}

}  // namespace

std::shared_ptr<const PagePicture> make_picture(QImage image) {
  return std::make_shared<const PagePicture>(PagePicture{std::move(image)});
}

QFont frame_font(const FrameFont& font, float scale) {
  QFont qfont;
  QStringList families;
  for (const QString& family :
       QString::fromStdString(page::font_families(font.name)).split(',', Qt::SkipEmptyParts))
    families << family.trimmed();
  qfont.setFamilies(families);
  const double pixels = static_cast<double>(font.size) * scale * kPointsToPixels;
  qfont.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
  qfont.setItalic(font.italic);
  qfont.setBold(font.bold);
  qfont.setUnderline(font.underline);
  qfont.setStrikeOut(font.strikethrough);
  return qfont;
}

std::vector<std::string> displayed_lines(const PageElement& frame, float zoom) {
  std::vector<std::string> lines;
  if (frame.text.empty()) return lines;
  QString text = QString::fromStdString(frame.text);
  text.replace("\r\n", "\n").replace('\r', '\n');
  const double width = static_cast<double>(frame.width / zoom);
  const QFont font = frame_font(frame.font, 1.0f / zoom);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  for (const QString& paragraph : text.split('\n')) {
    if (paragraph.isEmpty() || width < 1) {
      lines.push_back(paragraph.toStdString());
      continue;
    }
    QTextLayout layout(paragraph, font);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      lines.push_back(paragraph.mid(line.textStart(), line.textLength()).toStdString());
    }
    layout.endLayout();
  }
  return lines;
}

PageBox::PageBox(const SheetPage& page, QWidget* parent) : QWidget(parent), page_(page) {
  setObjectName("Picture1(0)");
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(false);
}

void PageBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(160, 160, 160));
  const double zoom = page_.zoom;
  const double h = page_.hscroll;
  const double v = page_.vscroll;
  const QRectF paper(-h, -v, page_.page_width * zoom, page_.page_length * zoom);
  p.fillRect(paper, Qt::white);
  if (page_.background && !page_.background->image.isNull()) {
    const QImage& image = page_.background->image;
    p.drawImage(QRectF(-h, -v, image.width() * zoom, image.height() * zoom), image);
  }
  if (page_.view_grid_step != 1) {
    p.setPen(QPen(QColor(128, 128, 128), 0, Qt::DotLine));
    const double step = page_.view_grid_step;
    for (double x = step; x < paper.width(); x += step)
      p.drawLine(QPointF(x - h, -v), QPointF(x - h, paper.bottom()));
    for (double y = step; y < paper.height(); y += step)
      p.drawLine(QPointF(-h, y - v), QPointF(paper.right(), y - v));
  }
  for (const PageElement* e : page_.page_order()) {
    if (!e->visible) continue;
    const bool placed = e->index >= kFirstPlaced || e->set == ObjectSet::Text5 || e->set == ObjectSet::Text6;
    if (!placed) continue;
    switch (e->set) {
      case ObjectSet::Line1:
        p.setPen(object_pen(*e));
        p.drawLine(QPointF(e->x1, e->y1), QPointF(e->x2, e->y2));
        break;
      case ObjectSet::Image1: draw_image(p, *e); break;
      case ObjectSet::Shape3: draw_rectangle(p, *e); break;
      default: draw_text_frame(p, *e); break;
    }
  }
  const QRectF bar(-h, page_.page_end_top, paper.width(), page_.page_end_height);
  p.fillRect(bar, QColor(192, 192, 192));
  p.setPen(QColor(128, 128, 128));
  p.drawRect(bar);
}

PageRuler::PageRuler(const SheetPage& page, bool horizontal, QWidget* parent)
    : QWidget(parent), page_(page), horizontal_(horizontal) {
  setObjectName(horizontal ? "Picture2(0)" : "Picture2(1)");
}

void PageRuler::set_unit(int unit) {
  unit_ = unit;
  update();
}

void PageRuler::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  p.setPen(palette().windowText().color());
  const double unit = (unit_ == 1 ? kPagePixelsPerInch : kPagePixelsPerCentimetre) * page_.zoom;
  const double offset = horizontal_ ? page_.hscroll : page_.vscroll;
  const double extent = horizontal_ ? width() : height();
  const int across = horizontal_ ? height() : width();
  QFont small = font();
  small.setPixelSize(9);
  p.setFont(small);
  const int ticks = unit_ == 1 ? 8 : 10;
  const int first = static_cast<int>(std::floor(offset / unit * ticks));
  for (int i = std::max(0, first);; ++i) {
    const double at = i * unit / ticks - offset;
    if (at > extent) break;
    const int length = i % ticks == 0 ? across - 2 : (i % (ticks / 2) == 0 ? across / 2 : across / 4);
    if (horizontal_) {
      p.drawLine(QPointF(at, across), QPointF(at, across - length));
      if (i % ticks == 0 && i > 0) p.drawText(QPointF(at + 2, 10), QString::number(i / ticks));
    } else {
      p.drawLine(QPointF(across, at), QPointF(across - length, at));
      if (i % ticks == 0 && i > 0) p.drawText(QPointF(2, at + 10), QString::number(i / ticks));
    }
  }
}

}  // namespace zep::vessik

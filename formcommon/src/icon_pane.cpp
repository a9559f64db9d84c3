// The icon pane's geometry and widget (see icon_pane.h for the states).
#include "zep/form/icon_pane.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include "zep/form/labels.h"
#include "zep/form/settings_paths.h"
#include "zep/form/geometry.h"

namespace zep::form {

namespace {

// These lengths, like the others in the geometry, are twips; apply() turns them into pixels
// through px(). The sums here therefore do not depend on the screen's resolution.
constexpr int kStackTop = 200;       // first visible cell of a restacked pane
constexpr int kUpButtonRoom = 250;   // added below the up button
// Equals kStackTop + kUpButtonRoom (200 + 250), so a pane scrolled down and one restacked with its
// up button showing put their first visible cell at the same place. Change the three together.
constexpr int kScrolledTop = 450;    // first visible cell after a scroll down
constexpr int kFitMargin = 260;
constexpr int kDownMargin = 40;

QString control_name(const char* name, int index) {
  return QString("%1(%2)").arg(name).arg(index);
}

}  // namespace

// Stacks the cells without gaps from kFirstTop, all visible. The pane's height is not known yet:
// resize() supplies it and derives down_top from it.
IconPaneGeometry IconPaneGeometry::at_start(int cell_count, int pane_width, int cell_height) {
  IconPaneGeometry g;
  g.cell_count = cell_count;
  g.pane_width = pane_width;
  g.cell_height = cell_height;
  g.tops.resize(static_cast<std::size_t>(cell_count));
  g.visible.assign(static_cast<std::size_t>(cell_count), true);
  for (int k = 0; k < cell_count; ++k) g.tops[static_cast<std::size_t>(k)] = kFirstTop + k * cell_height;
  return g;
}

// Places the cells from first on one below the other and shows them; the cells before first are
// left as they are, so a caller that moves down hides them itself. With first 2, top 450 and cell
// height 1000, cell 2 goes to 450 and cell 3 to 1450.
void IconPaneGeometry::stack_from(int first, int top_of_first) {
  for (int j = first, q = 0; j < cell_count; ++j, ++q) {
    visible[static_cast<std::size_t>(j)] = true;
    tops[static_cast<std::size_t>(j)] = q * cell_height + top_of_first;
  }
}

// Pulls a scrolled pane back when it has grown enough to show more cells. With 6 cells of 1000,
// down_top 4500 and first_icon 3, candidate 5 is the first too tall (5260 > 4500), so 4 cells fit;
// 3 + 4 > 6 leaves room below the last cell, and first_icon becomes 2.
void IconPaneGeometry::fit() {
  if (first_icon == 0) return;  // an unscrolled pane keeps its cells
  const int n = cell_count;
  // Stays at n + 2 when no candidate is too tall, which the test below then reads as all cells
  // fitting.
  int i = n + 2;
  for (int candidate = 1; candidate <= n + 1; ++candidate)
    if (candidate * cell_height + kFitMargin > down_top) {
      i = candidate;
      break;
    }
  const int fitting = i - 1;
  if (i >= n + 1)
    first_icon = 0;
  else if (first_icon + fitting > n)
    first_icon = n - fitting;
  else
    return;  // the scroll position stays
  up_visible = first_icon != 0;
  stack_from(first_icon, kStackTop + (first_icon != 0 ? kUpButtonRoom : 0));
}

// Takes the height in twips. down_top is set before fit(), which measures against it, and the last
// cell's place is read after fit(), which may move it. Needs at least one cell, because tops is
// read at cell_count - 1.
void IconPaneGeometry::resize(int new_pane_height) {
  pane_height = new_pane_height;
  down_top = pane_height - kScrollButtonHeight - kDownMargin;
  fit();
  const int last = cell_count - 1;
  // With the last cell at 5000, cell height 1000 and down_top 5500, 5000 + 1000 - 200 = 5800 lies
  // past the button, so it shows. Once the last cell is the first one visible there is nothing
  // left to scroll to.
  down_visible = tops[static_cast<std::size_t>(last)] + cell_height - kStackTop > down_top &&
                 first_icon != last;
}

// Brings back one cell at the top; stack_from() makes it visible again. Room for the up button is
// kept until first_icon reaches 0, where the stack moves up to kStackTop.
void IconPaneGeometry::scroll_up() {
  if (first_icon == 0) return;
  --first_icon;
  up_visible = first_icon != 0;
  stack_from(first_icon, kStackTop + (first_icon != 0 ? kUpButtonRoom : 0));
  const int last = cell_count - 1;
  down_visible = tops[static_cast<std::size_t>(last)] + cell_height >= pane_height && first_icon != last;
}

// Stops when the last cell is the first visible one, so at least one cell stays on the pane.
void IconPaneGeometry::scroll_down() {
  const int last = cell_count - 1;
  if (first_icon >= last) return;
  up_visible = true;
  ++first_icon;
  // stack_from() only shows cells, so those scrolled past are hidden here.
  for (int j = 0; j < first_icon; ++j) visible[static_cast<std::size_t>(j)] = false;
  stack_from(first_icon, kScrolledTop);
  down_visible = tops[static_cast<std::size_t>(last)] + cell_height >= pane_height && first_icon != last;
}

// Builds one set of controls per cell, in parallel vectors that share the cell's index. The
// settings file may override the pane's width and the height of one cell; the pane's own height
// arrives later through set_pane_height(). apply() comes last because it places all the controls,
// the scroll buttons included.
IconPane::IconPane(const IconPaneSpec& spec, QWidget* parent) : QWidget(parent), spec_(spec) {
  setObjectName("Picture1");
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Dark);
  const std::string settings = GetSettingFilePath();
  const int width = GetIniInt(spec.settings_section, spec.width_key, settings, spec.default_width);
  const int height =
      GetIniInt(spec.settings_section, spec.height_key, settings, spec.default_height);
  geometry_ = IconPaneGeometry::at_start(spec.cell_count, width, height);
  const LabelFile labels = program_labels();
  for (int k = 0; k < spec.cell_count; ++k) {
    auto* cell = new QFrame(this);  // owned by the pane (Qt parent)
    cell->setObjectName(control_name("Frame6", k));
    auto* inner = new QFrame(cell);
    inner->setObjectName(control_name("Frame7", k));
    auto* image = new QLabel(inner);
    image->setObjectName(control_name("Image1", k));
    image->setScaledContents(true);
    image->installEventFilter(this);
    image->setMouseTracking(true);
    auto* button = new QPushButton(inner);
    button->setObjectName(control_name("Command1", k));
    button->hide();
    // A move over the image or its raised button stays theirs: passed on to
    // the frames around them, it would hide the button it has just raised.
    image->setAttribute(Qt::WA_NoMousePropagation);
    button->setAttribute(Qt::WA_NoMousePropagation);
    connect(button, &QPushButton::clicked, this, [this, k] { run_cell(k); });
    // The caption's number may differ from the cell's: caption_of_cell maps it, and a cell past
    // the end of that list uses its own index.
    const int j = k < static_cast<int>(spec.caption_of_cell.size())
                      ? spec.caption_of_cell[static_cast<std::size_t>(k)]
                      : k;
    auto* caption = new QPlainTextEdit(cell);
    caption->setObjectName(control_name(spec.caption_control.c_str(), j));
    caption->setReadOnly(true);
    caption->setFrameStyle(QFrame::NoFrame);
    caption->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The caption is part of the icon's button: a click on it runs the
    // command, and it takes neither the focus nor a text selection.
    caption->setTextInteractionFlags(Qt::NoTextInteraction);
    caption->setFocusPolicy(Qt::NoFocus);
    // A scroll area gets its mouse events on its viewport, so the filter and the tracking are
    // needed there as well as on the caption itself; eventFilter() compares against the viewport
    // to find a clicked caption.
    caption->viewport()->installEventFilter(this);
    caption->viewport()->setMouseTracking(true);
    // A cell with an entry in caption_keys looks up that key. For the others the key is the prefix
    // followed by the caption's number, so prefix "Label" and j = 3 read "Label3".
    caption->setPlainText(QString::fromStdString(labels.text(
        k < static_cast<int>(spec.caption_keys.size()) ? spec.caption_keys[static_cast<std::size_t>(k)]
                                                       : spec.caption_label_prefix + std::to_string(j))));
    // Moves over these widgets tell eventFilter() that the mouse has left the image. Without
    // tracking, Qt reports moves only while a mouse button is held.
    for (QWidget* w : std::initializer_list<QWidget*>{cell, inner, caption}) {
      w->installEventFilter(this);
      w->setMouseTracking(true);
    }
    enabled_.push_back(true);
    cells_.push_back(cell);
    inner_.push_back(inner);
    images_.push_back(image);
    buttons_.push_back(button);
    captions_.push_back(caption);
  }
  up_ = new QPushButton(QString::fromUtf8("\u25B2"), this);
  up_->setObjectName("Command3(0)");
  down_ = new QPushButton(QString::fromUtf8("\u25BC"), this);
  down_->setObjectName("Command3(1)");
  up_->hide();
  down_->hide();
  connect(up_, &QPushButton::clicked, this, [this] {
    geometry_.scroll_up();
    apply();
  });
  connect(down_, &QPushButton::clicked, this, [this] {
    geometry_.scroll_down();
    apply();
  });
  // The pane filters itself too, so that a move over its bare background lowers a raised button.
  installEventFilter(this);
  setMouseTracking(true);
  apply();
}

// The vertical resolution serves widths as well as heights, so what is square in twips stays
// square in pixels. At 96 dpi, 600 twips are 40 pixels.
int IconPane::px(int twips) const { return twips_to_pixels(twips, logicalDpiY()); }

void IconPane::set_pane_height(int height_twips) {
  geometry_.resize(height_twips);
  apply();
}

// The flat image and the raised button get the same picture, so raising a cell does not change its
// icon. A cell number out of range is ignored.
void IconPane::set_icon(int cell, const QPixmap& picture) {
  if (cell < 0 || cell >= static_cast<int>(cells_.size())) return;
  images_[static_cast<std::size_t>(cell)]->setPixmap(picture);
  buttons_[static_cast<std::size_t>(cell)]->setIcon(picture);
}

// Copies the geometry's state to the widgets. The geometry does not notify anyone, so each change
// to it is followed by a call here.
void IconPane::apply() {
  const IconPaneGeometry& g = geometry_;
  setFixedWidth(px(g.pane_width));
  // Until a height has been set, the pane's height is left unfixed.
  if (g.pane_height > 0) setFixedHeight(px(g.pane_height));
  for (std::size_t k = 0; k < cells_.size(); ++k) {
    cells_[k]->setGeometry(px(80), px(g.tops[k]), px(g.cell_width()), px(g.cell_height));
    cells_[k]->setVisible(g.visible[k]);
    inner_[k]->setGeometry(px(g.inner_left()), 0, px(640), px(k == 0 ? 600 : 620));
    buttons_[k]->setGeometry(0, 0, px(600), px(600));
    // Placed before the icon size is set, which is read back from the image.
    images_[k]->setGeometry(px(60), px(40), px(480), px(465));
    // Raised, the picture keeps the size it has on the image.
    buttons_[k]->setIconSize(images_[k]->size());
    // The caption box's design reaches a little past its cell (5 twips to
    // the right, 35 below), which the cell cuts off; it is kept inside.
    const QRect caption(0, px(615), px(g.caption_width()), px(480));
    captions_[k]->setGeometry(caption.intersected(QRect(QPoint(0, 0), cells_[k]->size())));
  }
  up_->setGeometry(px(g.scroll_button_left()), 0, px(IconPaneGeometry::kScrollButtonWidth),
                   px(IconPaneGeometry::kScrollButtonHeight));
  down_->setGeometry(px(g.scroll_button_left()), px(g.down_top),
                     px(IconPaneGeometry::kScrollButtonWidth),
                     px(IconPaneGeometry::kScrollButtonHeight));
  up_->setVisible(g.up_visible);
  down_->setVisible(g.down_visible);
}

// Disabling hides both pictures but leaves the caption in place. Enabling shows the flat image
// only; the raised button waits for the next mouse move over it.
void IconPane::set_cell_enabled(int cell, bool enabled) {
  if (cell < 0 || cell >= static_cast<int>(cells_.size())) return;
  const auto k = static_cast<std::size_t>(cell);
  enabled_[k] = enabled;
  images_[k]->setVisible(enabled);
  if (!enabled) buttons_[k]->hide();
}

// Serves both the raised button's click and a click on the caption. The enabled test matters for
// the caption, which stays on the pane when its cell is disabled. The index is not checked, so
// callers pass that of an existing cell.
void IconPane::run_cell(int cell) {
  const auto k = static_cast<std::size_t>(cell);
  if (!enabled_[k]) return;
  // The click is taken: the icon goes back to its flat picture before the
  // command runs, so that a dialog or program the command opens does not
  // leave the raised button pressed behind it.
  buttons_[k]->hide();
  emit commandClicked(cell);
}

// Lowers at most one button a call, the first visible one in cell order.
void IconPane::hide_first_raised() {
  for (QPushButton* button : buttons_)
    if (button->isVisible()) {
      button->hide();
      return;
    }
}

// Raises the button of the image under the mouse and lowers one on a move over any other filtered
// widget. The raised buttons have no filter, so moving over one keeps it up. Moves are observed
// and not consumed.
bool IconPane::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    for (std::size_t k = 0; k < images_.size(); ++k)
      if (watched == images_[k]) {
        if (enabled_[k]) buttons_[k]->show();
        return false;
      }
    hide_first_raised();
  }
  if (event->type() == QEvent::MouseButtonRelease) {
    const auto* release = static_cast<QMouseEvent*>(event);
    for (std::size_t k = 0; k < captions_.size(); ++k) {
      QWidget* viewport = captions_[k]->viewport();
      if (watched != viewport) continue;
      // The viewport keeps the mouse while the button is held, so a release may come from outside
      // it: dragging off the caption before letting go cancels the click. Either way the release
      // is consumed and does not reach the caption.
      if (release->button() == Qt::LeftButton && viewport->rect().contains(release->position().toPoint()))
        run_cell(static_cast<int>(k));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace zep::form

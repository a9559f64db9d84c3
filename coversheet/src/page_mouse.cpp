// Form1's mouse work on the page: picking, reshaping and moving ruled lines
// and rectangles with their markers, dragging text and image frames, the
// frames' focus, keys and pointers, and the page-end band.
//
// Lines and rectangles (the page box's own press, move and release):
//
//   idle --left press on a line end / body / rectangle--> dragging
//        (m_DragState 0, 1, 2 or 10 + edge code; the page grabs the mouse)
//   dragging --move--> markers follow the pointer, the page scrolls near its
//        edges (PageMouseMove)
//   dragging --left release--> the object takes the marker's geometry,
//        snapped to the grid and kept on the page; g_bSaved 0
//        (PageMouseUp, commit_line_or_rectangle)
//   dragging --Escape or a lost grab--> idle, nothing changed, the marker
//        back on the object (CancelDrag)
//
// Frames (the frame's press, then the page's drag events; no QDrag):
//
//   idle --left press on a frame--> dragging (m_DragMode 0 resize, 1 move;
//        every frame takes no input; the page grabs the mouse) (FrameMouseDown)
//   dragging --first move--> enter, then over: status, scrolling near the
//        edges, the resize outline in Shape1 or the move outline at the
//        pointer (PageDragOver 0 and 2)
//   dragging --release--> drop: the frame moved or resized, snapped, kept on
//        the page, selected (PageDragDrop)
//   dragging --Escape or a lost grab--> leave: nothing moved (PageDragOver 1)
//
// Positions the handlers use are clamped to the page box's client area from
// a press that hit until its release or drop.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <charconv>

#include "zep/vessik/form1.h"
#include "zep/vessik/page_box.h"
#include "zep/vessik/page_geometry.h"
#include "zep/vessik/page_prompts.h"
#include "zep/vessik/vessik_state.h"

namespace zep::vessik {

namespace {

constexpr double kPageEdgeBand = 20;   // the page's scroll band during a line or rectangle drag
constexpr double kFrameEdgeBand = 5;   // the page's scroll band during a frame drag
// These are compared with the single button of a press and also with the whole button set of a
// move, so a move with left and right held together does not count as a left drag.
constexpr int kLeft = 1;
constexpr int kRight = 2;

geometry::ShownLine shown_line(const SheetPage& page, double x1, double y1, double x2, double y2) {
  return {page.shown_x(x1), page.shown_y(y1), page.shown_x(x2), page.shown_y(y2)};
}

geometry::ShownLine shown_line(const SheetPage& page, const PageElement& e) {
  return shown_line(page, e.x1, e.y1, e.x2, e.y2);
}

// The marker's visibility is not looked at: a hidden marker still yields the geometry it had last.
geometry::ShownLine shown_marker(const SheetPage& page) {
  const LineMarker& m = page.line_marker;
  return shown_line(page, m.x1, m.y1, m.x2, m.y2);
}

geometry::ShownBox shown_box(const SheetPage& page, const PageRect& r) {
  const PageRect s = page.shown_rect(r);
  return {s.left, s.top, s.width, s.height};
}

PageRect page_box_of(const SheetPage& page, const geometry::ShownBox& b) {
  return page.page_rect({b.left, b.top, b.width, b.height});
}

// The kind value a frame's focus writes into g_SelectedFrameKind.
int kind_value(ObjectSet set) {
  switch (set) {
    case ObjectSet::Text1: return 1;
    case ObjectSet::Text2: return 2;
    case ObjectSet::Text3: return 3;
    case ObjectSet::Text4: return 4;
    // Every other set shares 5. ImageMouseDown writes 6 itself, and 0 stands for no frame
    // selected, so no value here may be 0.
    default: return 5;
  }
}

const char* drag_picture_of(int pointer) {
  switch (pointer) {
    case 6: return "leftdown";
    case 7: return "updown";
    case 8: return "rightdown";
    case 9: return "rightleft";
    default: return "";
  }
}

// The whole tag has to be a number: "12" passes, while an empty tag, "12a" and "+12" fail. After
// "12a" the value may already hold 12, so callers use it only when the result is true.
bool numeric_tag(const std::string& tag, int& value) {
  if (tag.empty()) return false;
  const auto [end, error] = std::from_chars(tag.data(), tag.data() + tag.size(), value);
  return error == std::errc() && end == tag.data() + tag.size();
}

}  // namespace

// ---- Shared pieces --------------------------------------------------------------------

void Form1::show_pointer_position(double x, double y, int mode) {
  // Modes 0 and 2 are the enter and over states of PageDragOver; its leave state 1 carries no real
  // position and must not change the status text.
  if (mode != 0 && mode != 2) return;
  status_panel_->setText(QString::fromStdString(geometry::pointer_position_text(x, y, page_.zoom)));
}

// Repeated calls do nothing, so the filter is installed once per grab. It sits on the application
// because Escape goes to whichever widget has the focus, not to the page box.
void Form1::begin_grab() {
  if (grabbing_) return;
  grabbing_ = true;
  page_box_->grabMouse();
  qApp->installEventFilter(this);
}

void Form1::end_grab() {
  if (!grabbing_) return;
  grabbing_ = false;
  page_box_->releaseMouse();
  qApp->removeEventFilter(this);
}

// Escape, and anything that takes the mouse away from the page, ends a drag
// as its leave.
bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (grabbing_) {
    // The key is swallowed here so that the focused widget does not also act on it.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      CancelDrag();
      return true;
    }
    // Accepting the override makes Qt deliver Escape as an ordinary key press instead of running a
    // shortcut bound to it, and that key press then reaches the branch above.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      event->accept();
      return true;
    }
    // The window losing activation or a menu opening ends the drag as well, but the event itself
    // goes on to its receiver.
    if ((event->type() == QEvent::WindowDeactivate && watched == this) ||
        (event->type() == QEvent::Show && qobject_cast<QMenu*>(watched) != nullptr)) {
      CancelDrag();
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void Form1::CancelDrag() {
  // A frame drag has its own clean-up in the leave state, which also releases the mouse. The index
  // has to be 0, because PageDragOver returns early for index 1.
  if (m_DragMode != -1 && drag_source_) {
    PageDragOver(0, 0, 0, 1);
    return;
  }
  if (m_DragState >= 0) {
    // The object keeps its geometry; its marker goes back onto it.
    if (const std::optional<ElementRef> ref = page_.selected_object()) {
      // The moves changed only the marker, so copying the element's stored geometry back is enough
      // to undo the drag.
      const PageElement& e = *page_.element(*ref);
      if (ref->set == ObjectSet::Line1) page_.line_marker = {true, e.x1, e.y1, e.x2, e.y2};
      if (ref->set == ObjectSet::Shape3) page_.rect_marker = {true, e.box()};
    }
    m_DragState = -1;
    m_AnchorX = m_AnchorY = 0;
  }
  band_drag_ = false;
  end_grab();
  RedrawPage();
}

// ---- The page box's press, move and release ------------------------------------------------

void Form1::PageMouseDown(int index, int button, double x, double y) {
  // A press takes the focus to the page box (also in a window that the
  // window system has not made active again).
  if (index == 0 && page_.focus) {
    move_focus(std::nullopt);
    PageGotFocus();
  }
  if (index == 0 && button == kLeft) {
    // PageMouseMove gives way to a selected frame and returns early, so the kind has to be 0
    // before a line or rectangle can be dragged.
    page_.selected_frame_kind = 0;
    bool hit = false;
    // Lines are searched before rectangles and lower slots before higher ones, and the first hit
    // ends both searches. A line lying on a rectangle is therefore the one picked.
    for (int s = 0; s < page_.line_count && !hit; ++s) {
      const PageElement* line = page_.element({ObjectSet::Line1, kFirstPlaced + s});
      if (line == nullptr || !line->visible) continue;
      const geometry::LineHit where = geometry::line_hit(shown_line(page_, *line), x, y);
      if (where == geometry::LineHit::kNone) {
        m_DragState = -1;
        continue;
      }
      page_box_->set_pointer(where == geometry::LineHit::kBody ? 5 : 8);
      page_.rect_marker.visible = false;
      page_.frame_marker.visible = false;
      m_DragState = where == geometry::LineHit::kFirstEnd ? 0 : where == geometry::LineHit::kSecondEnd ? 1 : 2;
      // Lines use their slot as the code and rectangles use 200 plus theirs; later moves and the
      // release find the object through this code.
      page_.selection_code = s;
      // Only a body drag needs an anchor, since an end simply takes the pointer's position.
      if (where == geometry::LineHit::kBody) {
        m_AnchorX = x;
        m_AnchorY = y;
      }
      page_.line_marker = {true, line->x1, line->y1, line->x2, line->y2};
      begin_grab();
      hit = true;
    }
    for (int s = 0; s < page_.rect_count && !hit; ++s) {
      const PageElement* rect = page_.element({ObjectSet::Shape3, kFirstPlaced + s});
      if (rect == nullptr) continue;
      const geometry::ShownBox r = shown_box(page_, rect->box());
      const geometry::EdgeHit edge = geometry::edge_hit_test(r.width, r.height, x - r.left, y - r.top);
      m_EdgeCode = edge.edge_code;
      // Only a pointer outside the rectangle is a miss. One exactly on its outline has result 0
      // and still picks it, with edge code 0.
      if (edge.result < 0) {
        m_DragState = -1;
        continue;
      }
      page_box_->set_pointer(edge.result == 100 ? 5 : edge.result);
      page_.selection_code = 200 + s;
      page_.hide_markers();
      page_.rect_marker = {true, rect->box()};
      // Adding 10 keeps rectangle states clear of the line states 0 to 2: edge code 0 gives 10, a
      // move, and the top left corner's 3 gives 13.
      m_DragState = m_EdgeCode + 10;
      // The anchor is the press point inside the rectangle, so on later moves x - m_AnchorX is the
      // place of its left side.
      m_AnchorX = x - r.left;
      m_AnchorY = y - r.top;
      begin_grab();
      hit = true;
    }
    // Below the objects, the page-end band can be dragged.
    if (!hit && y >= page_.band_top() && y <= page_.band_top() + page_.band_height()) {
      band_drag_ = true;
      begin_grab();
    }
  } else if (index == 0 && button == kRight) {
    page_.selected_frame_kind = 0;
    bool taken = false;
    for (int s = 0; s < page_.line_count && !taken; ++s) {
      const PageElement* line = page_.element({ObjectSet::Line1, kFirstPlaced + s});
      if (line == nullptr || !line->visible) continue;
      // The reach test includes the marker, so a right press takes the line that the marker
      // already lies near.
      if (!geometry::within_right_reach(shown_line(page_, *line), shown_marker(page_), x, y)) continue;
      page_.line_marker = {true, line->x1, line->y1, line->x2, line->y2};
      taken = true;
    }
    for (int s = 0; s < page_.rect_count && !taken; ++s) {
      const PageElement* rect = page_.element({ObjectSet::Shape3, kFirstPlaced + s});
      if (rect == nullptr) continue;
      const geometry::ShownBox r = shown_box(page_, rect->box());
      // A rectangle under the pointer only decides which menu opens; the selection and the markers
      // stay as they are.
      taken = geometry::edge_hit_test(r.width, r.height, x - r.left, y - r.top).result >= 0;
    }
    RedrawPage();
    const QPoint at = page_box_->mapToGlobal(QPoint(static_cast<int>(x), static_cast<int>(y)));
    if (taken) {
      SetEditMenuState();
      set_option_entries_for_line();
      page_prompts().popup(*context_menu_, at);
    } else {
      SetEditMenuState();
      page_prompts().popup(*edit_menu_, at);
    }
  }
  if (page_.line_marker.visible) set_option_entries_for_line();
  RedrawPage();
}

void Form1::PageMouseMove(int index, int buttons, double x, double y) {
  // While the mouse is grabbed, positions outside the page box arrive as well; clamping them keeps
  // the drag within the visible area.
  if (grabbing_) {
    x = std::clamp(x, 0.0, static_cast<double>(page_box_->width()));
    y = std::clamp(y, 0.0, static_cast<double>(page_box_->height()));
  }
  if (m_DragMode != -1 && drag_source_) {
    // The first move of a frame drag is sent as enter and the later ones as over; begin_frame_drag
    // resets the flag for each new drag.
    PageDragOver(index, x, y, drag_entered_ ? 2 : 0);
    drag_entered_ = true;
    return;
  }
  show_pointer_position(x + page_.hscroll, y + page_.vscroll, 0);
  if (page_.selected_frame_kind != 0) {
    page_box_->set_pointer(1);
    return;
  }
  for (int s = 0; s < page_.line_count; ++s) {
    const PageElement* line = page_.element({ObjectSet::Line1, kFirstPlaced + s});
    if (line == nullptr || !line->visible) continue;
    // A set hover flag is used up by the next visible line, which is not tested in that pass.
    if (m_bLineHover) {
      m_bLineHover = false;
      continue;
    }
    // With a button held the hover test is skipped, so the pointer chosen at the press stays for
    // the whole drag.
    if (buttons != 0) continue;
    const geometry::LineHover hover = geometry::line_hover(shown_line(page_, *line), shown_marker(page_), x, y);
    if (hover.pointer) page_box_->set_pointer(*hover.pointer);
    if (hover.hover) m_bLineHover = *hover.hover;
    if (hover.ended) break;
  }
  if (index == 1) return;
  if (band_drag_) {
    // The band stops 3 pixels above the bottom of the box. The length is stored in page units, so
    // it does not depend on zoom or scroll.
    page_.sheet_length = page_.page_y(std::clamp(y, 0.0, page_box_->height() - 3.0));
    RedrawPage();
    return;
  }
  // Outside a drag, only a selected rectangle, code 200 or above, has edges to show a pointer for.
  if (!(buttons == kLeft && m_DragState >= 0)) {
    if (page_.selection_code < 200) return;
    const std::optional<ElementRef> ref = page_.selected_object();
    if (!ref) return;
    const geometry::ShownBox r = shown_box(page_, page_.element(*ref)->box());
    const geometry::EdgeHit edge = geometry::edge_hit_test(r.width, r.height, x - r.left, y - r.top);
    m_EdgeCode = edge.edge_code;
    page_box_->set_pointer(edge.result == 100 ? 5 : edge.result < 0 ? 0 : edge.result);
    return;
  }
  // Scrolling at the page's edges, each bar on its own.
  const auto scroll = [this](QScrollBar* bar, int step) {
    const int value = std::clamp(bar->value() + step, 0, bar->maximum());
    if (value != bar->value()) bar->setValue(value);
  };
  // Each move inside the band scrolls by one single step; the scrolling follows the pointer's
  // moves, not a timer.
  if (x < kPageEdgeBand) scroll(hscroll_, -hscroll_->singleStep());
  if (x > page_box_->width() - kPageEdgeBand) scroll(hscroll_, hscroll_->singleStep());
  if (y < kPageEdgeBand) scroll(vscroll_, -vscroll_->singleStep());
  if (y > page_box_->height() - kPageEdgeBand) scroll(vscroll_, vscroll_->singleStep());

  const std::optional<ElementRef> ref = SheetPage::object_of_code(page_.selection_code);
  const PageElement* object = ref ? page_.element(*ref) : nullptr;
  // The object is looked up anew on each move, and the drag shows nothing if it no longer exists.
  if (object == nullptr) return;
  const double px = x - m_AnchorX;
  const double py = y - m_AnchorY;
  LineMarker& line = page_.line_marker;
  switch (m_DragState) {
    case 0:
      page_.frame_marker.visible = page_.rect_marker.visible = false;
      line = {true, page_.page_x(x), page_.page_y(y), object->x2, object->y2};
      break;
    case 1:
      page_.rect_marker.visible = false;
      line = {true, object->x1, object->y1, page_.page_x(x), page_.page_y(y)};
      break;
    case 2: {
      page_.rect_marker.visible = page_.frame_marker.visible = false;
      // The marker moves by the distance since the previous move, turned into page units: 10
      // pixels at zoom 2 are 5 units. The anchor has to follow the pointer afterwards, or the same
      // distance would be added again on the next move.
      const double dx = (x - m_AnchorX) / page_.zoom;
      const double dy = (y - m_AnchorY) / page_.zoom;
      line = {true, line.x1 + dx, line.y1 + dy, line.x2 + dx, line.y2 + dy};
      m_AnchorX = x;
      m_AnchorY = y;
      break;
    }
    case 10: {
      line.visible = false;
      // Only the left and top of this box are used; the zero size just fills the helper's
      // argument, and the marker keeps its own size.
      const PageRect at = page_.page_rect({px, py, 0, 0});
      if (page_.rect_marker.box.left != at.left || page_.rect_marker.box.top != at.top) {
        page_.rect_marker.box.left = at.left;
        page_.rect_marker.box.top = at.top;
        page_.rect_marker.visible = true;
      }
      break;
    }
    default: {
      line.visible = false;
      const geometry::ShownBox marker = shown_box(page_, page_.rect_marker.box);
      const std::optional<geometry::ShownBox> outline = geometry::rectangle_outline(
          m_DragState, shown_box(page_, object->box()), px, py, marker, page_.view_grid_step);
      // The marker is written only when the outline differs from it, so moves that change nothing
      // leave it alone.
      if (outline && !(*outline == marker)) page_.rect_marker = {true, page_box_of(page_, *outline)};
      break;
    }
  }
  RedrawPage();
}

void Form1::commit_line_or_rectangle(double x, double y) {
  const std::optional<ElementRef> ref = page_.selected_object();
  if (!ref) return;
  PageElement& e = *page_.element(*ref);
  const double g = page_.view_grid_step;
  const double zoomed = page_.grid_step * page_.zoom;
  const geometry::ScrollAxis across{page_.hscroll, hscroll_->maximum(), static_cast<double>(page_box_->width())};
  const geometry::ScrollAxis down{page_.vscroll, vscroll_->maximum(), static_cast<double>(page_box_->height())};
  if (ref->set == ObjectSet::Line1) {
    const LineMarker m = page_.line_marker;
    // The shown coordinate is passed twice because a line end has no size of its own for the near
    // limit. Both ends are snapped separately, so a moved line can change its length: unscrolled
    // with grid 10, ends at 44 and 98 become 40 and 100.
    const auto snap_x = [&](double v) {
      return page_.page_x(geometry::snap_coordinate(page_.shown_x(v), across, g, zoomed, true, page_.shown_x(v)));
    };
    const auto snap_y = [&](double v) {
      return page_.page_y(geometry::snap_coordinate(page_.shown_y(v), down, g, zoomed, true, page_.shown_y(v)));
    };
    e.x1 = snap_x(m.x1);
    e.y1 = snap_y(m.y1);
    e.x2 = snap_x(m.x2);
    e.y2 = snap_y(m.y2);
    page_.keep_on_page(*ref);
    // The marker is set after keep_on_page, so it shows the place the line finally got.
    page_.line_marker = {true, e.x1, e.y1, e.x2, e.y2};
    return;
  }
  geometry::ShownBox box = shown_box(page_, e.box());
  // A move is worked out from the release point and the anchor, while a resize takes the marker's
  // last outline. Both need m_DragState and the anchor as the drag left them.
  if (m_DragState == 10) {
    box.left = x - m_AnchorX;
    box.top = y - m_AnchorY;
  } else {
    box = shown_box(page_, page_.rect_marker.box);
  }
  // The sizes are snapped first because the near limit of each place uses the snapped size.
  box.height = geometry::snap_size(box.height, g);
  box.width = geometry::snap_size(box.width, g);
  box.top = geometry::snap_coordinate(box.top, down, g, zoomed, false, box.height);
  box.left = geometry::snap_coordinate(box.left, across, g, zoomed, false, box.width);
  e.set_box(page_box_of(page_, box));
  page_.keep_on_page(*ref);
  page_.rect_marker = {true, e.box()};
}

void Form1::PageMouseUp(int index, int button, double x, double y) {
  if (grabbing_) {
    x = std::clamp(x, 0.0, static_cast<double>(page_box_->width()));
    y = std::clamp(y, 0.0, static_cast<double>(page_box_->height()));
  }
  if (m_DragMode != -1 && drag_source_) {
    // Only the left button drops the frame. The release of another button leaves the frame drag
    // and the grab running.
    if (button == kLeft) PageDragDrop(index, x, y);
    return;
  }
  if (band_drag_) {
    band_drag_ = false;
    page_.sheet_length = page_.page_y(std::clamp(y, 0.0, page_box_->height() - 3.0));
    g_bSaved = kFalse;
  } else if (index == 0 && button == kLeft && m_DragState >= 0) {
    // The commit reads the drag state and the anchors, so they may be cleared only after it.
    commit_line_or_rectangle(x, y);
    g_bSaved = kFalse;
    m_AnchorX = m_AnchorY = 0;
    m_DragState = -1;
  }
  end_grab();
  RedrawPage();
}

void Form1::PageGotFocus() {
  // Focus changes made while the program itself is syncing the focus must not be taken for the
  // user's.
  if (syncing_focus_) return;
  if (page_.focus) {
    // The old focus is handed over before it is cleared, since afterwards there would be no frame
    // left to name.
    FrameLostFocus(*page_.focus);
    page_.focus.reset();
    sync_frames();
  }
  page_.frame_marker.visible = false;
  RedrawPage();
}

// ---- Frame drags --------------------------------------------------------------------------------

void Form1::PageDragOver(int index, double x, double y, int state) {
  show_pointer_position(x, y, state);
  if (index == 1) return;
  if (state == 1) {
    // Everything begin_frame_drag set up is undone here: the frames take input again, the mode and
    // the source are cleared, and the mouse is released. The frame's box is not touched.
    frames_enabled_ = true;
    page_.frame_marker.visible = false;
    page_.rect_marker.visible = false;
    page_.move_outline.visible = false;
    m_DragMode = -1;
    drag_source_.reset();
    end_grab();
    sync_controls();
    return;
  }
  const auto scroll = [this](QScrollBar* bar, int step) {
    const int value = std::clamp(bar->value() + step, 0, bar->maximum());
    if (value != bar->value()) bar->setValue(value);
  };
  if (x < kFrameEdgeBand) scroll(hscroll_, -hscroll_->singleStep());
  if (x > page_box_->width() - kFrameEdgeBand) scroll(hscroll_, hscroll_->singleStep());
  if (y < kFrameEdgeBand) scroll(vscroll_, -vscroll_->singleStep());
  if (y > page_box_->height() - kFrameEdgeBand) scroll(vscroll_, vscroll_->singleStep());
  const PageElement* frame = drag_source_ ? page_.element(*drag_source_) : nullptr;
  if (frame == nullptr) return;
  // The outline is worked out from the frame's stored box each time, not from the previous
  // outline, so rounding does not add up over many moves.
  if (m_DragMode == 0) {
    const geometry::ShownBox marker = shown_box(page_, page_.frame_marker.box);
    const geometry::ShownBox outline = geometry::frame_outline(m_EdgeCode, shown_box(page_, frame->box()), x, y,
                                                               m_GrabX, m_GrabY, page_.view_grid_step);
    if (!(outline == marker)) page_.frame_marker = {true, page_box_of(page_, outline)};
  } else {
    // A move shows the frame's dotted outline under the pointer.
    const geometry::ShownBox at{x - m_GrabX + 2, y - m_GrabY + 2, frame->width * page_.zoom,
                                frame->height * page_.zoom};
    // The outline is kept in page units, so its place and its size, already multiplied by the
    // zoom, are converted back together.
    page_.move_outline = {true, page_box_of(page_, at)};
  }
  RedrawPage();
}

void Form1::PageDragDrop(int index, double x, double y) {
  // A frame that was removed during the drag has nothing to drop, so on the page the drag ends as
  // a leave.
  if (index != 0 || !drag_source_ || !page_.exists(*drag_source_)) {
    PageDragOver(index, x, y, 1);
    return;
  }
  // The reference is copied because drag_source_ is cleared below while the frame is still needed.
  const ElementRef ref = *drag_source_;
  PageElement& frame = *page_.element(ref);
  if (m_DragMode == 0) {
    // A resize takes the last outline that PageDragOver left in the frame marker; the drop
    // position itself is not used.
    if (!(page_.frame_marker.box == frame.box())) frame.set_box(page_.frame_marker.box);
    frame.drag_picture.clear();
    g_bSaved = kFalse;
  } else if (m_DragMode == 1) {
    const geometry::ShownBox before = shown_box(page_, frame.box());
    const double top = geometry::nearest(before.top);
    const double left = geometry::nearest(before.left);
    geometry::ShownBox moved = before;
    moved.left = x - m_GrabX + 2;
    moved.top = y - m_GrabY + 2;
    frame.set_box(page_box_of(page_, moved));
    // A drop that leaves the frame where it was does not mark the sheet as changed.
    if (moved.top != top || moved.left != left) g_bSaved = kFalse;
  }
  // Snapped to the grid and kept on the page.
  const double g = page_.view_grid_step;
  const double zoomed = page_.grid_step * page_.zoom;
  geometry::ShownBox box = shown_box(page_, frame.box());
  // As with rectangles, the sizes come first, because snap_frame_place needs the final size for
  // its near limit.
  box.height = geometry::snap_size(box.height, g);
  box.width = geometry::snap_size(box.width, g);
  box.top = geometry::snap_frame_place(
      box.top, box.height, {page_.vscroll, vscroll_->maximum(), static_cast<double>(page_box_->height())}, g, zoomed);
  box.left = geometry::snap_frame_place(
      box.left, box.width, {page_.hscroll, hscroll_->maximum(), static_cast<double>(page_box_->width())}, g, zoomed);
  frame.set_box(page_box_of(page_, box));
  page_.keep_on_page(ref);
  // The picture is refitted once the frame has its snapped size and has been kept on the page;
  // done earlier, it would fit a box that still changes.
  if (ref.set == ObjectSet::Image1) refit_picture(page_, frame);
  frames_enabled_ = true;
  m_DragMode = -1;
  drag_source_.reset();
  page_.move_outline.visible = false;
  page_.selection_code = ref.set == ObjectSet::Image1 ? ref.index : -1;
  // Moving the focus and applying the alignment can mark the sheet as changed, so the flag is kept
  // here and put back afterwards. The drop's own change is already in the kept value.
  const int16_t saved = g_bSaved;
  if (is_text_set(ref.set)) {
    const std::optional<ElementRef> before = page_.focus;
    page_.focus = ref;
    follow_focus(before);
  }
  reapply_alignment_of_focus();
  // The box is read again here, so the marker matches the frame as it is after all the steps
  // above.
  page_.frame_marker = {true, page_.element(ref)->box()};
  g_bSaved = saved;
  end_grab();
  sync_controls();
}

void Form1::reapply_alignment_of_focus() {
  if (!page_.focus || !is_text_set(page_.focus->set)) return;
  const PageElement* frame = page_.element(*page_.focus);
  int code = 0;
  // A tag that is empty or not a number means no alignment to apply again.
  if (frame != nullptr && numeric_tag(frame->tag, code)) Alignment(code);
}

// ---- Frames -----------------------------------------------------------------------------------------

void Form1::mark_frame(ElementRef ref) {
  const PageElement* frame = page_.element(ref);
  if (frame == nullptr) return;
  // A frame that is already marked is left alone, so it is not raised a second time.
  if (page_.frame_marker.visible && page_.frame_marker.box == frame->box()) return;
  if (FrameWidget* widget = frame_widget(ref)) widget->raise();
  page_.frame_marker = {true, frame->box()};
}

void Form1::FrameGotFocus(ElementRef ref) {
  if (ref.set == ObjectSet::Text1 || ref.set == ObjectSet::Text6) {
    page_.line_marker.visible = false;
    page_.rect_marker.visible = false;
  }
  // The focus is recorded even under the guard; only the marker, the kind and the option entries
  // are left alone then.
  page_.focus = ref;
  if (m_bFocusGuard) return;
  page_.selected_frame_kind = kind_value(ref.set);
  const PageElement* frame = page_.element(ref);
  if (frame == nullptr) return;
  // The raise and the selection of all text happen only when the marker comes to this frame from
  // elsewhere. Getting the focus back on a marked frame leaves its text selection as it was.
  if (!(page_.frame_marker.visible && page_.frame_marker.box == frame->box())) {
    if (FrameWidget* widget = frame_widget(ref)) widget->raise();
    if (ref.set == ObjectSet::Text4) {
      sync_frames();
      if (FrameWidget* widget = frame_widget(ref); widget != nullptr && widget->edit_box() != nullptr)
        widget->edit_box()->selectAll();
    }
    page_.frame_marker = {true, frame->box()};
  }
  set_option_entries_for_text(ref.set == ObjectSet::Text3);
  page_.line_marker.visible = false;
  page_.rect_marker.visible = false;
  // The snapshot is skipped while a sheet is loading, as focus changes then do not come before an
  // edit.
  if (ref.set == ObjectSet::Text4 && !loading_) write_snapshot();
}

void Form1::FrameLostFocus(ElementRef) {
  if (m_bFocusGuard) return;
  disable_option_entries();
}

void Form1::FrameKeyDown(ElementRef) { g_bSaved = kFalse; }

bool Form1::FrameKeyPress(ElementRef ref, int character) {
  // Character 1 is what Ctrl+A produces. It selects the text and returns true, and since it
  // changes nothing this handler leaves g_bSaved alone.
  if (ref.set == ObjectSet::Text4 && character == 1) {
    if (FrameWidget* widget = frame_widget(ref); widget != nullptr && widget->edit_box() != nullptr)
      widget->edit_box()->selectAll();
    return true;
  }
  g_bSaved = kFalse;
  return false;
}

void Form1::FrameTextEdited(ElementRef ref, const std::string& text) {
  // The typed text is copied into the page element, which is what the page works from; an edit for
  // a frame that is gone is ignored.
  if (PageElement* frame = page_.element(ref)) frame->text = text;
  RedrawPage();
}

void Form1::FrameMouseMove(ElementRef ref, int, double x, double y) {
  FrameWidget* widget = frame_widget(ref);
  const PageElement* frame = page_.element(ref);
  if (widget == nullptr || frame == nullptr || !frames_enabled_) return;
  // The position is relative to the frame's widget, so the widget's own place is added to it.
  show_pointer_position(x + widget->x(), y + widget->y(), 0);
  if (page_.selected_frame_kind == 0) {
    widget->set_pointer(1);
    return;
  }
  const geometry::EdgeHit edge = geometry::edge_hit_test(widget->width(), widget->height(), x, y);
  // This prepares the next press: FrameMouseDown and ImageMouseDown read the widget's pointer to
  // choose between resize and move, and the resize uses m_EdgeCode to know which sides follow.
  m_EdgeCode = edge.edge_code;
  widget->set_pointer(geometry::pointer_of_hit(edge.result));
}

void Form1::ImageMouseMove(ElementRef ref, int buttons, double x, double y) { FrameMouseMove(ref, buttons, x, y); }

void Form1::FrameMouseDown(ElementRef ref, int button, double x, double y) {
  FrameWidget* widget = frame_widget(ref);
  if (widget == nullptr || !frames_enabled_) return;
  if (button == kRight) {
    // The guard lets the focus move to this frame without FrameGotFocus or FrameLostFocus changing
    // the marker or the option entries, which are set explicitly further down.
    m_bFocusGuard = true;
    const std::optional<ElementRef> before = page_.focus;
    page_.focus = ref;
    follow_focus(before);
    int code = 0;
    if (numeric_tag(page_.element(ref)->tag, code)) {
      // Applying the frame's own alignment again is not an edit, so the saved flag is put back.
      const int16_t saved = g_bSaved;
      Alignment(code);
      g_bSaved = saved;
    }
    m_bFocusGuard = false;
    set_option_entries_for_text(ref.set == ObjectSet::Text3);
    SetEditMenuState();
    page_prompts().popup(*context_menu_, widget->mapToGlobal(QPoint(static_cast<int>(x), static_cast<int>(y))));
    disable_option_entries();
    return;
  }
  if (button != kLeft) return;
  // The press takes the focus first, as a click on a text box does.
  if (page_.focus != ref) {
    const std::optional<ElementRef> before = page_.focus;
    page_.focus = ref;
    follow_focus(before);
  }
  const int pointer = widget->pointer();
  // Pointers 6 to 9 mean an edge and 5 the inside, and both start a drag. With another pointer the
  // press only selects the frame and shows its marker.
  if ((pointer >= 6 && pointer <= 9) || pointer == 5) {
    begin_frame_drag(ref, pointer, x, y);
    return;
  }
  page_.line_marker.visible = false;
  page_.rect_marker.visible = false;
  page_.frame_marker.visible = true;
  RedrawPage();
}

// The drag of a frame begins: a resize by an edge pointer (6-9, its drag
// picture set), else a move; every frame takes no input and the page grabs
// the mouse until the drop or the leave.
void Form1::begin_frame_drag(ElementRef ref, int pointer, double x, double y) {
  const bool resize = pointer >= 6 && pointer <= 9;
  m_DragMode = resize ? 0 : 1;
  if (resize) page_.element(ref)->drag_picture = drag_picture_of(pointer);
  // The 2 added here is taken off again when a move places the frame. A press 30 pixels in stores
  // 32, and with the pointer at 200 the left side is 200 - 32 + 2 = 170, so the pressed point
  // stays under the pointer.
  m_GrabX = x + 2;
  m_GrabY = y + 2;
  // With the frames switched off, their own press and move handlers return early and the page box
  // alone drives the drag.
  frames_enabled_ = false;
  drag_source_ = ref;
  drag_entered_ = false;
  page_.line_marker.visible = false;
  // A date frame's and an image frame's drag also take the rectangle marker.
  if (ref.set == ObjectSet::Text3 || ref.set == ObjectSet::Image1) page_.rect_marker.visible = false;
  page_.frame_marker.visible = true;
  begin_grab();
  RedrawPage();
}

void Form1::ImageMouseDown(ElementRef ref, int button, double x, double y) {
  FrameWidget* widget = frame_widget(ref);
  if (widget == nullptr || !frames_enabled_) return;
  // The kind has to be nonzero, or FrameMouseMove would show the plain pointer over the image
  // instead of testing its edges.
  page_.selected_frame_kind = 6;
  const PageElement* frame = page_.element(ref);
  if (!(page_.frame_marker.visible && page_.frame_marker.box == frame->box())) {
    widget->raise();
    page_.line_marker.visible = false;
    page_.rect_marker.visible = false;
    page_.frame_marker = {true, frame->box()};
  }
  if (button != kLeft) {
    RedrawPage();
    return;
  }
  g_bSaved = kFalse;
  // Unlike a text frame, an image starts a drag on every left press: a pointer outside 6 to 9
  // becomes a move.
  begin_frame_drag(ref, widget->pointer(), x, y);
}

}  // namespace zep::vessik

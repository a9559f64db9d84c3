// The editor's page model (see sheet_page.h).
#include "zep/vessik/sheet_page.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "zep/cover_sheet_painter.h"

namespace zep::vessik {

namespace {

// These are divided by zoom before they are stored in an element, so a cleared frame looks the
// same size at any zoom: at 0.5 it is 150 / 0.5 = 300 page units wide.
constexpr double kClearedWidth = 150;  // displayed pixels
constexpr double kClearedHeight = 30;
// Indexed by the same entry as kZoomQuarters, which holds each zoom times four, so the two arrays
// must keep the same order and length.
constexpr std::array<double, 3> kZooms = {1.0, 0.5, 0.25};
constexpr std::array<int, 3> kZoomQuarters = {4, 2, 1};
constexpr std::array<int, 3> kGridSteps = {20, 40, 80};
// One past the last index of kGridSteps, so it must grow if a step is added.
constexpr int kGridOff = 3;
constexpr double kNewFramePoints = 28;

std::size_t slot(ObjectSet set) { return static_cast<std::size_t>(set); }

// A single frame's entry at the template index is the frame on the page itself, so it must not be
// treated as a template.
bool is_template(const PageElement& e) { return e.index == kTemplate && !is_single_frame(e.set); }

// What a text frame carries into a slot and back: font, size, text, tag.
void copy_text_frame(PageElement& to, const PageElement& from) {
  // Place and link_item are left out on purpose: callers set them according to whether the copy
  // enters a slot or returns to the page.
  to.font = from.font;
  to.width = from.width;
  to.height = from.height;
  to.text = from.text;
  to.tag = from.tag;
  // The edit box shows the alignment the frame is drawn with.
  to.shown_alignment = from.alignment();
  to.locked = from.locked;
}

// A line's or rectangle's style.
void copy_style(PageElement& to, const PageElement& from) {
  to.border_width = from.border_width;
  to.border_style = from.border_style;
  to.shape = from.shape;
  to.fill_style = from.fill_style;
}

// The shift that moves [low, high] onto [0, edge]: none when it lies there;
// a start beyond the edge ends on it (at 0 when longer than the edge).
double shift_onto(double low, double high, double edge) {
  // With edge 850, a span from 900 to 1000 gets 850 - 100 - 900 = -150 and lands on 750 to 850. A
  // span from 800 to 1000 starts on the page, so it is left overhanging.
  if (low < 0) return -low;
  if (low > edge) return std::max(0.0, edge - (high - low)) - low;
  return 0;
}

}  // namespace

// These strings are also what slot_kind stores, and set_of_name turns them back into a set, so
// each must be unique and not empty; an empty kind means an empty slot.
const char* set_name(ObjectSet set) {
  switch (set) {
    case ObjectSet::Text1: return "Text1";
    case ObjectSet::Text2: return "Text2";
    case ObjectSet::Text3: return "Text3";
    case ObjectSet::Text4: return "Text4";
    case ObjectSet::Text5: return "Text5";
    case ObjectSet::Text6: return "Text6";
    case ObjectSet::Line1: return "Line1";
    case ObjectSet::Image1: return "Image1";
    case ObjectSet::Shape3: return "Shape3";
  }
  return "";
}

std::optional<ObjectSet> set_of_name(const std::string& name) {
  // Relies on the enum values running from 0 to kObjectSets - 1 without gaps.
  for (int i = 0; i < kObjectSets; ++i)
    if (name == set_name(static_cast<ObjectSet>(i))) return static_cast<ObjectSet>(i);
  return std::nullopt;
}

bool is_text_set(ObjectSet set) {
  return set != ObjectSet::Line1 && set != ObjectSet::Image1 && set != ObjectSet::Shape3;
}

bool is_single_frame(ObjectSet set) { return set == ObjectSet::Text5 || set == ObjectSet::Text6; }

std::optional<double> new_frame_font_size(double zoom) {
  // Exact comparison works because the three values have exact binary forms and set_zoom assigns
  // them from kZooms. For any other zoom the caller keeps the size the frame already has.
  if (zoom == 1.0 || zoom == 0.5 || zoom == 0.25) return kNewFramePoints;
  return std::nullopt;
}

void PageElement::set_box(const PageRect& r) {
  left = r.left;
  top = r.top;
  width = r.width;
  height = r.height;
}

int PageElement::alignment() const {
  int code = 0;
  // from_chars leaves code at 0 when the tag does not start with a number or the number overflows,
  // so such a tag reads as alignment 0.
  std::from_chars(tag.data(), tag.data() + tag.size(), code);
  return code;
}

SheetPage::SheetPage() {
  for (int i = 0; i < kObjectSets; ++i) {
    const auto set = static_cast<ObjectSet>(i);
    PageElement e;
    e.set = set;
    e.index = kTemplate;
    if (is_text_set(set)) {
      e.width = kClearedWidth / zoom;
      e.height = kClearedHeight / zoom;
      e.tag = "0";
      e.locked = set != ObjectSet::Text4;
    } else if (set == ObjectSet::Image1 || set == ObjectSet::Shape3) {
      e.width = 100 / zoom;
      e.height = 100 / zoom;
    }
    // Each set gets its entry at kTemplate here, and clear() keeps it, so create() can copy a
    // template and the single frames can be looked up without a null check.
    sets_[slot(set)].emplace(kTemplate, e);
    order_.push_back({set, kTemplate});
  }
}

PageElement* SheetPage::element(ElementRef ref) {
  auto& set = sets_[slot(ref.set)];
  const auto it = set.find(ref.index);
  return it == set.end() ? nullptr : &it->second;
}

const PageElement* SheetPage::element(ElementRef ref) const {
  const auto& set = sets_[slot(ref.set)];
  const auto it = set.find(ref.index);
  return it == set.end() ? nullptr : &it->second;
}

std::vector<const PageElement*> SheetPage::page_order() const {
  std::vector<const PageElement*> out;
  out.reserve(order_.size());
  // Templates and slot copies are in this list too; is_placed tells them from objects on the page.
  // create and remove change order_ and sets_ together, which keeps null pointers out of it.
  for (const ElementRef& ref : order_) out.push_back(element(ref));
  return out;
}

bool SheetPage::is_placed(const PageElement& e) {
  // Slot copies and templates have indexes below kFirstPlaced. Single frames sit below it as well,
  // so they are admitted by set and only their visible flag counts.
  return e.visible && (e.index >= kFirstPlaced || is_single_frame(e.set));
}

PageElement& SheetPage::create(ObjectSet set, int index) {
  PageElement e = template_of(set);
  e.index = index;
  // The template's place is an offset from the visible part's corner.
  const double dx = hscroll / zoom;
  // Scroll is in displayed pixels and elements are in page units, hence the division. A template
  // at left 40, with zoom 0.5 and hscroll 100, gives 40 + 200 = 240, which is shown at 240 * 0.5 -
  // 100 = 20, just where the template itself is shown.
  const double dy = vscroll / zoom;
  e.left += dx;
  e.top += dy;
  e.x1 += dx;
  e.x2 += dx;
  e.y1 += dy;
  e.y2 += dy;
  // An index already in use is overwritten and keeps its place in order_; only a new one is
  // appended, so order_ holds no duplicates.
  auto [it, added] = sets_[slot(set)].insert_or_assign(index, e);
  if (added) order_.push_back({set, index});
  return it->second;
}

void SheetPage::remove(ElementRef ref) {
  // The counters and selection_code are not touched here. Objects of a counted set go through
  // remove_object instead, which keeps their indexes free of gaps.
  if (sets_[slot(ref.set)].erase(ref.index) == 0) return;
  order_.erase(std::remove(order_.begin(), order_.end(), ref), order_.end());
  if (focus == ref) focus.reset();
}

PageRect SheetPage::shown_rect(const PageRect& r) const {
  // Scroll shifts only the corner; width and height are just scaled. page_rect is the inverse.
  return {shown_x(r.left), shown_y(r.top), r.width * zoom, r.height * zoom};
}

PageRect SheetPage::page_rect(const PageRect& shown) const {
  return {page_x(shown.left), page_y(shown.top), shown.width / zoom, shown.height / zoom};
}

PageElement SheetPage::shown(const PageElement& e) const {
  PageElement out = e;
  // A template's place is already relative to the visible corner, so subtracting the scroll would
  // move it a second time.
  const double h = is_template(e) ? 0 : hscroll;
  const double v = is_template(e) ? 0 : vscroll;
  out.left = e.left * zoom - h;
  out.top = e.top * zoom - v;
  out.width = e.width * zoom;
  out.height = e.height * zoom;
  out.x1 = e.x1 * zoom - h;
  out.x2 = e.x2 * zoom - h;
  out.y1 = e.y1 * zoom - v;
  out.y2 = e.y2 * zoom - v;
  out.font.size = e.font.size * zoom;
  return out;
}

int SheetPage::shown_border_width(const PageElement& e) const {
  return coversheet::drawn_line_width(e.border_width, e.border_style, zoom);
}

double SheetPage::band_height() const {
  // The floor of 1 keeps the height positive when the page is scrolled or zoomed so far that
  // nothing is left below the band's top.
  return std::max(1.0, page_length * zoom - band_top() - vscroll);
}

void SheetPage::hide_markers() {
  line_marker.visible = false;
  frame_marker.visible = false;
  rect_marker.visible = false;
}

std::optional<ElementRef> SheetPage::object_of_code(int code) {
  if (code < 0) return std::nullopt;
  // Codes from 0 are lines, from 100 images and from 200 rectangles. insert_rectangle selects its
  // second rectangle as 201, which becomes index 101 here; that matches its kFirstPlaced + 1 only
  // while kFirstPlaced is 100.
  if (code < 100) return ElementRef{ObjectSet::Line1, code + kFirstPlaced};
  if (code < 200) return ElementRef{ObjectSet::Image1, code};
  return ElementRef{ObjectSet::Shape3, code - 100};
}

std::optional<ElementRef> SheetPage::selected_object() const {
  const std::optional<ElementRef> ref = object_of_code(selection_code);
  // The code is a plain number and can outlive its object, so the element is checked before the
  // reference is given out.
  if (!ref || !exists(*ref)) return std::nullopt;
  return ref;
}

void SheetPage::empty_slots() {
  for (int s = kClipboardSlot; s <= kUndoSlot; ++s) {
    std::string& kind = slot_kind[static_cast<std::size_t>(s - 1)];
    // Comment and subject leave only their name in a slot, never a copy, so there is no element to
    // remove for them. The kind must be read before it is cleared, since it tells which set holds
    // the copy.
    if (const std::optional<ObjectSet> set = set_of_name(kind); set && !is_single_frame(*set)) remove({*set, s});
    kind.clear();
  }
}

void SheetPage::clear() {
  // Scrolling back first means the page is cleared with its corner at the origin, where the frames
  // are put below.
  scroll_to(0, 0);
  selection_code = -1;
  // Removal is put off until after the loop because remove() erases from order_, which would
  // invalidate the iteration.
  std::vector<ElementRef> placed;
  for (const ElementRef& ref : order_) {
    PageElement& e = *element(ref);
    if (is_single_frame(ref.set)) {
      e.visible = false;
      e.left = e.top = 0;
      e.width = kClearedWidth / zoom;
      e.height = kClearedHeight / zoom;
    } else if (ref.index != kTemplate) {
      // Slot copies land here as well as placed objects, which is why slot_kind can simply be
      // reset afterwards.
      placed.push_back(ref);
    } else if (is_text_set(ref.set)) {
      e.left = e.top = 0;
      e.width = kClearedWidth / zoom;
      e.height = kClearedHeight / zoom;
    }
  }
  for (const ElementRef& ref : placed) remove(ref);
  slot_kind = {};
  date_count = free_text_count = image_count = line_count = rect_count = 0;
  date_entry_enabled = free_text_entry_enabled = true;
  // remove() has already dropped a focus on a removed element. A single frame still exists but is
  // now hidden, so its focus has to be dropped here.
  if (focus && (!exists(*focus) || is_single_frame(focus->set))) focus.reset();
  sheet_length = page_length;
  hide_markers();
}

PageElement* SheetPage::make_text_frame(ObjectSet set, int index) {
  PageElement& e = create(set, index);
  e.visible = true;
  e.tag = template_of(set).tag;
  if (const std::optional<double> size = new_frame_font_size(zoom)) e.font.size = *size;
  focus = e.ref();
  return &e;
}

PageElement* SheetPage::insert_date_frame(const std::string& date_text) {
  // The slots are emptied even when the limit then refuses the frame. Every insertion does this,
  // so a cut or deleted object can be pasted only until the next one.
  empty_slots();
  if (date_count >= kMaxDateFrames) return nullptr;
  // The index after the last is always free because remove_object closes gaps; the count therefore
  // doubles as the next offset.
  PageElement* e = make_text_frame(ObjectSet::Text3, kFirstPlaced + date_count);
  e->text = date_text;
  if (++date_count >= kMaxDateFrames) date_entry_enabled = false;
  return e;
}

PageElement* SheetPage::insert_free_text() {
  empty_slots();
  if (free_text_count >= kMaxFreeTextFrames) return nullptr;
  PageElement* e = make_text_frame(ObjectSet::Text4, kFirstPlaced + free_text_count);
  e->text = template_of(ObjectSet::Text4).text;
  e->locked = false;
  if (++free_text_count >= kMaxFreeTextFrames) free_text_entry_enabled = false;
  return e;
}

bool SheetPage::comment_on() const { return element({ObjectSet::Text5, 0})->visible; }
bool SheetPage::subject_on() const { return element({ObjectSet::Text6, 0})->visible; }

void SheetPage::show_comment(const std::string& sample) { show_single(ObjectSet::Text5, sample); }
void SheetPage::show_subject(const std::string& sample) { show_single(ObjectSet::Text6, sample); }

void SheetPage::show_single(ObjectSet set, const std::string& sample) {
  empty_slots();
  PageElement& frame = *element({set, 0});
  // The frame is moved to the visible corner each time it is shown. paste_from_slot only makes it
  // visible again, so there it keeps its old place.
  frame.left = hscroll / zoom;
  frame.top = vscroll / zoom;
  frame.text = sample;
  if (const std::optional<double> size = new_frame_font_size(zoom)) frame.font.size = *size;
  frame.visible = true;
  focus = frame.ref();
}

PageElement* SheetPage::insert_line() {
  empty_slots();
  if (line_count >= kMaxGraphics) return nullptr;
  PageElement& e = create(ObjectSet::Line1, kFirstPlaced + line_count);
  e.visible = true;
  line_marker = {true, e.x1, e.y1, e.x2, e.y2};
  selected_frame_kind = 0;
  rect_marker.visible = false;
  frame_marker.visible = false;
  // The code is the count before the increment: the first line gets code 0, which object_of_code
  // maps to kFirstPlaced.
  selection_code = line_count++;
  return &e;
}

PageElement* SheetPage::insert_rectangle() {
  empty_slots();
  if (rect_count >= kMaxGraphics) return nullptr;
  PageElement& e = create(ObjectSet::Shape3, kFirstPlaced + rect_count);
  e.visible = true;
  rect_marker = {true, e.box()};
  selected_frame_kind = 0;
  line_marker.visible = false;
  frame_marker.visible = false;
  selection_code = 200 + rect_count++;
  return &e;
}

PageElement* SheetPage::insert_image(std::shared_ptr<const PagePicture> picture, double width, double height,
                                     const std::string& path) {
  empty_slots();
  if (image_count >= kMaxGraphics) return nullptr;
  PageElement& e = create(ObjectSet::Image1, kFirstPlaced + image_count);
  // The size is stored as passed, without a division by zoom, so it must be in page units.
  e.width = width;
  e.height = height;
  e.picture = std::move(picture);
  e.tag = path;
  e.visible = true;
  ++image_count;
  return &e;
}

void SheetPage::toggle_field(ObjectSet set, int field, const std::string& sample) {
  empty_slots();
  // A field's index is fixed by its number and not by a count, so removing one field never
  // renumbers the others.
  const ElementRef ref{set, kFirstPlaced + field};
  if (exists(ref)) {
    focus = ref;
    // An existing field is switched off by deleting it into slot 2, which copy_to_slot picks from
    // the focus set just before. It can be pasted back with its text and place.
    copy_to_slot(2);
    return;
  }
  PageElement* e = make_text_frame(set, ref.index);
  e->text = sample;
}

PageElement& SheetPage::make_slot_copy(ObjectSet set, int slot_number) {
  // create() adds the scroll to the template's place, so callers must set the copy's own place
  // where it matters. Being hidden and below kFirstPlaced, the copy does not count as placed.
  PageElement& copy = create(set, slot_number);
  copy.visible = false;
  slot_kind[static_cast<std::size_t>(slot_number - 1)] = set_name(set);
  return copy;
}

void SheetPage::copy_to_slot(int mode) {
  // Mode 0 copies and leaves the original on the page; any other mode is itself the slot number
  // and takes the original off.
  const int s = mode == 0 ? kClipboardSlot : mode;
  const PageElement* focused = focus ? element(*focus) : nullptr;
  // A copy of a field, the comment or the subject changes nothing: those are
  // taken off the page only by cut and delete.
  if (mode == 0 && focused != nullptr &&
      (focused->set == ObjectSet::Text1 || focused->set == ObjectSet::Text2 || is_single_frame(focused->set)))
    return;
  // Comes after the refusal above, so a refused copy leaves the slots as they were.
  empty_slots();
  if (focused != nullptr && is_text_set(focused->set)) {
    // A copy by value, because the element is removed further down while its fields are still
    // needed.
    const PageElement frame = *focused;
    if (is_single_frame(frame.set)) {
      slot_kind[static_cast<std::size_t>(s - 1)] = set_name(frame.set);
      // The frame is hidden and keeps its text and place, so the slot needs only its name for
      // paste_from_slot to bring it back.
      element(frame.ref())->visible = false;
      focus.reset();
    } else {
      PageElement& copy = make_slot_copy(frame.set, s);
      copy_text_frame(copy, frame);
      copy.left = frame.left;
      copy.top = frame.top;
      if (frame.set == ObjectSet::Text1 || frame.set == ObjectSet::Text2) {
        // The copy's own index is the slot number, so the field's index travels in link_item:
        // field 3 is stored as kFirstPlaced + 3 and returns to that same index.
        copy.link_item = std::to_string(frame.index);
        remove(frame.ref());
      } else {
        copy.link_item = frame.link_item;
        // Closes the gap in the counted set. The fields above use plain remove() because their
        // indexes must stay put.
        if (mode != 0) remove_object(frame.ref());
        if (frame.set == ObjectSet::Text3) date_entry_enabled = true;
        if (frame.set == ObjectSet::Text4) free_text_entry_enabled = true;
      }
    }
  } else if (const std::optional<ElementRef> ref = selected_object()) {
    const PageElement object = *element(*ref);
    PageElement& copy = make_slot_copy(ref->set, s);
    copy_style(copy, object);
    copy.set_box(object.box());
    copy.x1 = object.x1;
    copy.y1 = object.y1;
    copy.x2 = object.x2;
    copy.y2 = object.y2;
    copy.tag = object.tag;
    copy.picture = object.picture;
    if (ref->set == ObjectSet::Line1 && mode != 2) {
      // The copy keeps the line's length and direction with its box's
      // corner one grid step right of and below the visible part's corner:
      // held as an offset from that corner, as a template is.
      const double g = view_grid_step / zoom;
      const double left = std::min(object.x1, object.x2);
      const double top = std::min(object.y1, object.y2);
      copy.x1 = object.x1 - left + g;
      copy.x2 = object.x2 - left + g;
      copy.y1 = object.y1 - top + g;
      copy.y2 = object.y2 - top + g;
    }
    if (mode != 0) remove_object(*ref);
  }
  if (mode != 0) hide_markers();
}

PasteResult SheetPage::paste_counted(ObjectSet set, int slot_number, int& count, int limit) {
  // A full set returns before anything is changed, so the slot keeps its content for a later try.
  if (count >= limit) return PasteResult::kFull;
  const bool undo = slot_number == kUndoSlot;
  const PageElement copy = *element({set, slot_number});
  // For a paste from the clipboard this place, the template's offset plus the scroll, is final for
  // text frames, images and rectangles; only lines and undone objects are placed anew below.
  PageElement& e = create(set, kFirstPlaced + count);
  if (is_text_set(set)) {
    copy_text_frame(e, copy);
    e.link_item = copy.link_item;
  } else {
    copy_style(e, copy);
    e.width = copy.width;
    e.height = copy.height;
    e.tag = copy.tag;
    e.picture = copy.picture;
  }
  if (set == ObjectSet::Line1) {
    // A cut or copied line's ends are offsets from the visible corner.
    const double dx = undo ? 0 : hscroll / zoom;
    const double dy = undo ? 0 : vscroll / zoom;
    e.x1 = copy.x1 + dx;
    e.x2 = copy.x2 + dx;
    e.y1 = copy.y1 + dy;
    e.y2 = copy.y2 + dy;
  } else if (undo) {
    e.left = copy.left;
    e.top = copy.top;
  }
  e.visible = true;
  ++count;
  if (set == ObjectSet::Text3 && count >= kMaxDateFrames) date_entry_enabled = false;
  if (set == ObjectSet::Text4 && count >= kMaxFreeTextFrames) free_text_entry_enabled = false;
  const ElementRef placed = e.ref();
  if (undo) {
    // An undo works once, while the clipboard's copy stays and can be pasted again until the slots
    // are emptied.
    slot_kind[kUndoSlot - 1].clear();
    remove({set, kUndoSlot});
    if (set == ObjectSet::Text3) focus = placed;
  }
  keep_on_page(placed);
  return PasteResult::kPlaced;
}

PasteResult SheetPage::paste_from_slot(int slot_number) {
  if (slot_number != kClipboardSlot && slot_number != kUndoSlot) return PasteResult::kNothing;
  std::string& kind = slot_kind[static_cast<std::size_t>(slot_number - 1)];
  // set is a value of its own, so it stays valid after kind, a reference into slot_kind, is
  // cleared below.
  const std::optional<ObjectSet> set = set_of_name(kind);
  if (!set) return PasteResult::kNothing;
  switch (*set) {
    case ObjectSet::Text5:
    case ObjectSet::Text6: {
      // No element was stored for these, so pasting only shows the hidden frame again. The name is
      // cleared for either slot, so this works once.
      kind.clear();
      element({*set, 0})->visible = true;
      focus = ElementRef{*set, 0};
      keep_on_page({*set, 0});
      return PasteResult::kPlaced;
    }
    case ObjectSet::Text1:
    case ObjectSet::Text2: {
      const PageElement copy = *element({*set, slot_number});
      // Text that is not a number leaves 0, which lies below kFirstPlaced and is refused by the
      // range check, so no element is created at a template's or slot's index.
      int index = 0;
      std::from_chars(copy.link_item.data(), copy.link_item.data() + copy.link_item.size(), index);
      const int fields = *set == ObjectSet::Text1 ? kRecipientFields : kSenderFields;
      if (index < kFirstPlaced || index >= kFirstPlaced + fields) return PasteResult::kNothing;
      PageElement& e = create(*set, index);
      copy_text_frame(e, copy);
      e.link_item.clear();
      e.visible = true;
      // Replaces the place create() derived from the template, so the field returns to where it
      // stood on the page from either slot.
      e.left = copy.left;
      e.top = copy.top;
      kind.clear();
      remove({*set, slot_number});
      focus = e.ref();
      keep_on_page({*set, index});
      return PasteResult::kPlaced;
    }
    case ObjectSet::Text3: return paste_counted(*set, slot_number, date_count, kMaxDateFrames);
    case ObjectSet::Text4: return paste_counted(*set, slot_number, free_text_count, kMaxFreeTextFrames);
    case ObjectSet::Line1: return paste_counted(*set, slot_number, line_count, kMaxGraphics);
    case ObjectSet::Image1: return paste_counted(*set, slot_number, image_count, kMaxGraphics);
    case ObjectSet::Shape3: return paste_counted(*set, slot_number, rect_count, kMaxGraphics);
  }
  return PasteResult::kNothing;
}

// Null marks the sets without a counter: the fields, which have fixed indexes, and the single
// frames.
int* SheetPage::count_of(ObjectSet set) {
  switch (set) {
    case ObjectSet::Text3: return &date_count;
    case ObjectSet::Text4: return &free_text_count;
    case ObjectSet::Line1: return &line_count;
    case ObjectSet::Image1: return &image_count;
    case ObjectSet::Shape3: return &rect_count;
    default: return nullptr;
  }
}

void SheetPage::remove_object(ElementRef ref) {
  // Noted first because the index may be refilled by the last object; remove(gone) would then not
  // drop the focus, and it would pass to the wrong object.
  const bool focused = focus == ref;
  ElementRef gone = ref;
  if (int* count = count_of(ref.set); count != nullptr && *count > 0) {
    // The last object moves into the gap; its element goes.
    const ElementRef last{ref.set, kFirstPlaced + *count - 1};
    if (last != ref && exists(last)) {
      // With three lines, removing the first puts the third in its index, erases the third's old
      // entry and leaves a count of 2. The moved object also takes over the removed one's position
      // in order_. Its index must be rewritten, since ref() is used to find it later.
      PageElement moved = *element(last);
      moved.index = ref.index;
      *element(ref) = moved;
      if (focus == last) focus = ref;
    }
    gone = last;
    --*count;
  }
  remove(gone);
  if (focused) focus.reset();
  // Indexes may have shifted, so the old code could now name another object.
  selection_code = -1;
  hide_markers();
}

void SheetPage::set_paper(int entry) {
  if (entry >= 0 && entry < static_cast<int>(kPaperSizes.size())) {
    paper_entry = entry;
    page_width = kPaperSizes[static_cast<std::size_t>(entry)].width;
    page_length = kPaperSizes[static_cast<std::size_t>(entry)].length;
  }
  // An entry out of range keeps the current paper, but the sheet length is still reset and the
  // objects are still checked against the page.
  sheet_length = page_length;
  for (const ElementRef& ref : std::vector<ElementRef>(order_)) {
    const PageElement* e = element(ref);
    if (e != nullptr && is_placed(*e)) keep_on_page(ref);
  }
}

bool SheetPage::set_alignment(int index) {
  if (!focus || !is_text_set(focus->set)) return false;
  PageElement* frame = element(*focus);
  if (frame == nullptr) return false;
  // The tag holds the alignment as decimal text, which alignment() parses back.
  frame->tag = std::to_string(index);
  return true;
}

void SheetPage::set_zoom(int entry) {
  if (entry < 0 || entry >= static_cast<int>(kZooms.size())) return;
  // Scroll offsets are displayed pixels at the current zoom, so they are brought to 0 before zoom
  // changes.
  scroll_to(0, 0);
  previous_zoom = zoom;
  zoom = kZooms[static_cast<std::size_t>(entry)];
  zoom_quarters = kZoomQuarters[static_cast<std::size_t>(entry)];
  // A view step of 1 stands for grid off and must survive a zoom change. A real step cannot be
  // mistaken for it: the smallest is 20 * 0.25 = 5.
  if (view_grid_step != 1) view_grid_step = zoom * grid_step;
}

void SheetPage::set_grid(int entry) {
  if (entry >= 0 && entry < kGridOff) {
    grid_step = kGridSteps[static_cast<std::size_t>(entry)];
    view_grid_step = zoom * grid_step;
  } else if (entry == kGridOff) {
    // grid_step keeps its last value; grid_entry tests the view step first, so it still reports
    // the grid as off.
    view_grid_step = 1;
  }
}

int SheetPage::grid_entry() const {
  if (view_grid_step == 1) return kGridOff;
  for (std::size_t i = 0; i < kGridSteps.size(); ++i)
    if (kGridSteps[i] == grid_step) return static_cast<int>(i);
  return 1;
}

void SheetPage::keep_on_page(ElementRef ref) {
  PageElement* e = element(ref);
  if (e == nullptr) return;
  if (ref.set == ObjectSet::Line1) {
    // The shift is worked out from the line's bounds, as its ends may be in either order, and then
    // added to both ends so that length and direction do not change.
    const double dx = shift_onto(std::min(e->x1, e->x2), std::max(e->x1, e->x2), page_width);
    const double dy = shift_onto(std::min(e->y1, e->y2), std::max(e->y1, e->y2), page_length);
    e->x1 += dx;
    e->x2 += dx;
    e->y1 += dy;
    e->y2 += dy;
    return;
  }
  e->left += shift_onto(e->left, e->left + e->width, page_width);
  e->top += shift_onto(e->top, e->top + e->height, page_length);
}

}  // namespace zep::vessik

// The editor's page model (see sheet_page.h).
#include "zep/vessik/sheet_page.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zep::vessik {

namespace {

constexpr float kClearedWidth = 150;
constexpr float kClearedHeight = 30;
constexpr std::array<float, 3> kZooms = {1.0f, 0.5f, 0.25f};
constexpr std::array<int, 3> kZoomQuarters = {4, 2, 1};
constexpr std::array<int, 3> kGridSteps = {20, 40, 80};
constexpr int kGridOff = 3;

std::size_t slot(ObjectSet set) { return static_cast<std::size_t>(set); }

// Text5 and Text6 are single frames: their element 0 is the frame, no template.
bool is_single_frame(ObjectSet set) { return set == ObjectSet::Text5 || set == ObjectSet::Text6; }

bool is_template(const PageElement& e) { return e.index == kTemplate && !is_single_frame(e.set); }

std::optional<ObjectSet> set_of_name(const std::string& name) {
  for (int i = 0; i < kObjectSets; ++i)
    if (name == set_name(static_cast<ObjectSet>(i))) return static_cast<ObjectSet>(i);
  return std::nullopt;
}

int round_half_even(float value) { return static_cast<int>(std::nearbyint(value)); }

}  // namespace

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

bool is_text_set(ObjectSet set) {
  return set != ObjectSet::Line1 && set != ObjectSet::Image1 && set != ObjectSet::Shape3;
}

std::optional<float> new_frame_font_size(float zoom) {
  if (zoom == 1.0f) return 28.0f;
  if (zoom == 0.5f) return 14.0f;
  if (zoom == 0.25f) return 7.0f;
  return std::nullopt;
}

int PageElement::alignment() const {
  int code = 0;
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
      e.width = kClearedWidth;
      e.height = kClearedHeight;
      e.tag = "0";
      e.locked = set != ObjectSet::Text4;
    } else if (set == ObjectSet::Image1 || set == ObjectSet::Shape3) {
      e.width = 100;
      e.height = 100;
      e.border_width = set == ObjectSet::Shape3 ? 2 : 1;
    } else {
      e.border_width = 2;
    }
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
  for (const ElementRef& ref : order_) out.push_back(element(ref));
  return out;
}

PageElement& SheetPage::create(ObjectSet set, int index) {
  PageElement e = template_of(set);
  e.index = index;
  auto [it, added] = sets_[slot(set)].insert_or_assign(index, e);
  if (added) order_.push_back({set, index});
  return it->second;
}

void SheetPage::remove(ElementRef ref) {
  if (sets_[slot(ref.set)].erase(ref.index) == 0) return;
  order_.erase(std::remove(order_.begin(), order_.end(), ref), order_.end());
  if (focus == ref) focus.reset();
}

void SheetPage::empty_slots() {
  for (int s = kClipboardSlot; s <= kUndoSlot; ++s) {
    std::string& kind = slot_kind[static_cast<std::size_t>(s - 1)];
    if (const std::optional<ObjectSet> set = set_of_name(kind); set && !is_single_frame(*set))
      remove({*set, s});
    kind.clear();
  }
}

void SheetPage::clear() {
  scroll_to(hscroll, 0);
  scroll_to(0, 0);
  selection_code = -1;
  std::vector<ElementRef> placed;
  for (const ElementRef& ref : order_) {
    PageElement& e = *element(ref);
    if (is_single_frame(ref.set)) {
      e.visible = false;
      e.left = e.top = 0;
      e.width = kClearedWidth;
      e.height = kClearedHeight;
    } else if (ref.index != kTemplate) {
      placed.push_back(ref);
    } else if (is_text_set(ref.set)) {
      e.left = e.top = 0;
      e.width = kClearedWidth;
      e.height = kClearedHeight;
    }
  }
  for (const ElementRef& ref : placed) remove(ref);
  slot_kind = {};
  date_count = free_text_count = image_count = line_count = rect_count = 0;
  if (focus && !exists(*focus)) focus.reset();
  if (focus && is_single_frame(focus->set)) focus.reset();
  page_end_top = static_cast<float>(page_length) * zoom;
}

PageElement* SheetPage::make_text_frame(ObjectSet set, int index) {
  PageElement& e = create(set, index);
  e.visible = true;
  e.tag = template_of(set).tag;
  if (const std::optional<float> size = new_frame_font_size(zoom)) e.font.size = *size;
  focus = e.ref();
  return &e;
}

PageElement* SheetPage::insert_date_frame(const std::string& date_text) {
  empty_slots();
  if (date_count >= kMaxDateFrames) return nullptr;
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
  if (++free_text_count >= kMaxFreeTextFrames) free_text_entry_enabled = false;
  return e;
}

bool SheetPage::comment_on() const { return element({ObjectSet::Text5, 0})->visible; }
bool SheetPage::subject_on() const { return element({ObjectSet::Text6, 0})->visible; }

void SheetPage::toggle_comment(const std::string& sample) { toggle_single(ObjectSet::Text5, sample); }
void SheetPage::toggle_subject(const std::string& sample) { toggle_single(ObjectSet::Text6, sample); }

void SheetPage::toggle_single(ObjectSet set, const std::string& sample) {
  PageElement& frame = *element({set, 0});
  empty_slots();
  if (frame.visible) {
    // Taken off: the undo slot's record alone holds it.
    frame.visible = false;
    slot_kind[kUndoSlot - 1] = set_name(set);
    if (focus == frame.ref()) focus.reset();
    return;
  }
  frame.left = frame.top = 0;
  frame.text = sample;
  if (const std::optional<float> size = new_frame_font_size(zoom)) frame.font.size = *size;
  frame.visible = true;
  focus = frame.ref();
}

void SheetPage::take_off(ElementRef ref) {
  PageElement copy = *element(ref);
  copy.index = kUndoSlot;
  copy.visible = false;
  copy.link_item = std::to_string(ref.index);
  remove(ref);
  sets_[slot(ref.set)].insert_or_assign(kUndoSlot, copy);
  order_.push_back({ref.set, kUndoSlot});
  slot_kind[kUndoSlot - 1] = set_name(ref.set);
}

void SheetPage::toggle_field(ObjectSet set, int field, const std::string& sample) {
  empty_slots();
  const ElementRef ref{set, kFirstPlaced + field};
  if (exists(ref)) {
    focus = ref;
    take_off(ref);
    return;
  }
  PageElement* e = make_text_frame(set, ref.index);
  e->text = sample;
}

void SheetPage::set_paper(int entry) {
  if (entry >= 0 && entry < static_cast<int>(kPaperSizes.size())) {
    paper_entry = entry;
    page_width = kPaperSizes[static_cast<std::size_t>(entry)].width;
    page_length = kPaperSizes[static_cast<std::size_t>(entry)].length;
  }
  set_page_length(static_cast<float>(page_length));
}

void SheetPage::set_page_length(float length) {
  page_end_top = length * zoom - static_cast<float>(vscroll);
  const float height =
      static_cast<float>(page_length) * zoom - page_end_top - static_cast<float>(vscroll);
  page_end_height = std::max(1.0f, height);
}

bool SheetPage::set_alignment(int index) {
  if (!focus || !is_text_set(focus->set)) return false;
  PageElement* frame = element(*focus);
  if (frame == nullptr) return false;
  frame->tag = std::to_string(index);
  return true;
}

void SheetPage::set_zoom(int entry) {
  if (entry < 0 || entry >= static_cast<int>(kZooms.size())) return;
  const float marked = page_length_marked();
  const float bar_height_page = page_end_height / zoom;
  scroll_to(hscroll, 0);
  scroll_to(0, 0);
  previous_zoom = zoom;
  zoom = kZooms[static_cast<std::size_t>(entry)];
  zoom_quarters = kZoomQuarters[static_cast<std::size_t>(entry)];
  const float factor = zoom / previous_zoom;
  for (auto& set : sets_)
    for (auto& [index, e] : set) {
      if (is_template(e)) continue;
      e.left *= factor;
      e.top *= factor;
      e.width *= factor;
      e.height *= factor;
      e.x1 *= factor;
      e.y1 *= factor;
      e.x2 *= factor;
      e.y2 *= factor;
      e.font.size *= factor;
      if (!is_text_set(e.set))
        e.border_width = std::max(1, round_half_even(static_cast<float>(e.border_width) * factor));
    }
  if (view_grid_step != 1) view_grid_step = zoom * static_cast<float>(grid_step);
  page_end_top = marked * zoom;
  page_end_height = std::max(1.0f, bar_height_page * zoom);
}

void SheetPage::set_grid(int entry) {
  if (entry >= 0 && entry < kGridOff) {
    grid_step = kGridSteps[static_cast<std::size_t>(entry)];
    view_grid_step = zoom * static_cast<float>(grid_step);
  } else if (entry == kGridOff) {
    view_grid_step = 1;
  }
}

int SheetPage::grid_entry() const {
  if (view_grid_step == 1) return kGridOff;
  for (std::size_t i = 0; i < kGridSteps.size(); ++i)
    if (kGridSteps[i] == grid_step) return static_cast<int>(i);
  return 1;
}

void SheetPage::scroll_to(int h, int v) {
  const auto dh = static_cast<float>(h - hscroll);
  const auto dv = static_cast<float>(v - vscroll);
  if (dh == 0 && dv == 0) return;
  for (auto& set : sets_)
    for (auto& [index, e] : set) {
      if (is_template(e)) continue;
      // Hidden frames and the buffered copies of lines, images and
      // rectangles stay where they are; buffered text frames move along.
      const bool moves = e.visible || (is_text_set(e.set) && !is_single_frame(e.set));
      if (!moves) continue;
      e.left -= dh;
      e.top -= dv;
      e.x1 -= dh;
      e.x2 -= dh;
      e.y1 -= dv;
      e.y2 -= dv;
    }
  page_end_top -= dv;
  hscroll = h;
  vscroll = v;
}

}  // namespace zep::vessik

// The page of the cover-sheet editor: the objects of a sheet held as the
// control sets of the main window hold them, in plain C++ (no widget), so
// that clearing, loading, saving and the editing commands work on one model
// and the page box only shows it.
//
// Sets and elements. Each kind of object is a set of elements by index:
// element 0 is the kind's template (never shown; a new element starts as a
// copy of it), elements 1 and 2 the cut/copy and undo copies, placed objects
// 100 and up. The comment (Text5) and subject (Text6) frames are single
// elements that are shown or hidden, never removed.
//
//   set     kind                 placed elements          at most
//   Text1   recipient field      100 + field (0..11)      one per field
//   Text2   sender field         100 + field (0..10)      one per field
//   Text3   date frame           100 .. 99 + date count   10
//   Text4   free-text frame      100 .. 99 + free count   10
//   Text5   comment frame        the element itself       1
//   Text6   subject frame        the element itself       1
//   Line1   ruled line           100 .. 99 + line count   100
//   Image1  image frame          100 .. 99 + image count  100
//   Shape3  rectangle            100 .. 99 + rect count   100
//
// Page object order is the order in which elements were made: the templates
// and the comment and subject frames first (they exist from the start), then
// every element by its creation. The sheet writer numbers date and free-text
// frames, lines, images and rectangles in this order.
//
// Units. Places and sizes are view pixels (page pixels x zoom) relative to
// the visible part of the page, single precision: page x = (left + horizontal
// scroll) / zoom. Font sizes are points at the current zoom. A zoom of 1/4
// multiplies and divides page values exactly, so a loaded sheet saves back
// its own values at every zoom.
//
// Invariants:
// - Recipient field n is on the page exactly when Text1(100 + n) exists (its
//   menu entry's check mark shows that); sender fields likewise with Text2.
//   The comment frame is on the page exactly when Text5 is visible (Edit
//   entry 13's check mark), the subject frame likewise with Text6 (entry 14).
// - Placed elements of Text3, Text4, Line1, Image1 and Shape3 run from 100 to
//   99 + count without gaps.
// - At most one slot holds an object; a slot element exists only while its
//   slot names the set.
// - The focus names an existing element or nothing.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zep::vessik {

enum class ObjectSet { Text1, Text2, Text3, Text4, Text5, Text6, Line1, Image1, Shape3 };
inline constexpr int kObjectSets = 9;
// "Text1" ... "Shape3": the control set's name, as the slots record it.
const char* set_name(ObjectSet set);
bool is_text_set(ObjectSet set);

inline constexpr int kTemplate = 0;
inline constexpr int kClipboardSlot = 1;
inline constexpr int kUndoSlot = 2;
inline constexpr int kFirstPlaced = 100;

inline constexpr int kMaxDateFrames = 10;
inline constexpr int kMaxFreeTextFrames = 10;
inline constexpr int kRecipientFields = 12;
inline constexpr int kSenderFields = 11;

// The text frames' template font, and the size a new text frame gets by zoom.
inline constexpr const char* kTemplateFontName = "ＭＳ Ｐゴシック";
inline constexpr float kTemplateFontSize = 14.25f;
std::optional<float> new_frame_font_size(float zoom);

// Paper sizes in page pixels (the paper-size menu's entries 0..3).
struct PaperSize {
  int width;
  int length;
};
inline constexpr std::array<PaperSize, 4> kPaperSizes = {
    {{1728, 2340}, {2048, 2780}, {1728, 2232}, {1728, 2848}}};

// The picture of an image frame or the background, as the page box holds
// it; defined by the page box, opaque here.
struct PagePicture;

struct FrameFont {
  std::string name = kTemplateFontName;
  float size = kTemplateFontSize;
  bool italic = false;
  bool bold = true;
  bool underline = false;
  bool strikethrough = false;
};

struct ElementRef {
  ObjectSet set = ObjectSet::Text1;
  int index = 0;
  bool operator==(const ElementRef&) const = default;
};

struct PageElement {
  ObjectSet set = ObjectSet::Text1;
  int index = 0;
  bool visible = false;
  // Text frames, image frames, rectangles.
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
  // Lines.
  float x1 = 0;
  float y1 = 0;
  float x2 = 0;
  float y2 = 0;
  // Text frames: the text, the font, the alignment code in tag ("0" left,
  // "1" centre, "2" right); a date frame's format number in link_item.
  std::string text;
  FrameFont font;
  std::string tag;
  std::string link_item;
  bool locked = true;  // the user does not type into it (all but free texts)
  // Image frames: tag holds the picture's full path.
  std::shared_ptr<const PagePicture> picture;
  // Lines and rectangles.
  int border_style = 1;
  int border_width = 1;  // drawn width, view pixels
  int shape = 0;
  int fill_style = 1;

  ElementRef ref() const { return {set, index}; }
  int alignment() const;
};

class SheetPage {
 public:
  SheetPage();

  // ---- Elements ----------------------------------------------------------
  PageElement* element(ElementRef ref);
  const PageElement* element(ElementRef ref) const;
  PageElement& template_of(ObjectSet set) { return *element({set, kTemplate}); }
  // Every element in page object order.
  std::vector<const PageElement*> page_order() const;
  // A new element of the set as a copy of its template (shown as the
  // template is: hidden), made last in page object order. The element must
  // not exist.
  PageElement& create(ObjectSet set, int index);
  void remove(ElementRef ref);
  bool exists(ElementRef ref) const { return element(ref) != nullptr; }

  // ---- State ---------------------------------------------------------------
  float zoom = 0.5f;
  int zoom_quarters = 2;
  float previous_zoom = 0.5f;
  int grid_step = 40;           // page pixels
  float view_grid_step = 20;    // view pixels; exactly 1 while the grid is off
  int paper_entry = 0;          // the paper-size entry with the check mark
  int page_width = 1728;
  int page_length = 2340;
  float page_end_top = 1170;    // the page-end bar, view pixels
  float page_end_height = 50;
  int hscroll = 0;              // scroll values, view pixels
  int vscroll = 0;
  int selection_code = -1;
  std::array<std::string, 2> slot_kind;  // set names of slots 1 and 2
  int date_count = 0;
  int free_text_count = 0;
  int image_count = 0;
  int line_count = 0;
  int rect_count = 0;
  std::optional<ElementRef> focus;  // the active control, when it is a page object
  bool date_entry_enabled = true;   // Edit entries 7 and 8
  bool free_text_entry_enabled = true;
  std::string background_path;
  std::shared_ptr<const PagePicture> background;

  // ---- Operations ----------------------------------------------------------
  // ClearPage: every placed element and slot copy goes, the comment and
  // subject frames are hidden at (0, 0) with size 150 x 30, the text
  // templates go to (0, 0) with that size, counts 0, slots empty, nothing
  // selected, scroll 0, the page-end bar at the paper's full length.
  void clear();
  // Empties both slots (removing their elements).
  void empty_slots();
  // The Edit menu's date and free-text frames (17.103): the next element
  // from the template, shown, focused, counted; nothing at 10. Answers the
  // new element or null.
  PageElement* insert_date_frame(const std::string& date_text);
  PageElement* insert_free_text();
  // Edit entries 13 and 14: an absent frame is placed at (0, 0) with the
  // sample text, the font size by zoom, shown and focused; a present one is
  // taken off (kept in the undo slot's record).
  void toggle_comment(const std::string& sample);
  void toggle_subject(const std::string& sample);
  // The field menus (17.114): an absent field's element is made from the
  // template with the sample text, shown and focused; a present one is taken
  // off into the undo slot.
  void toggle_field(ObjectSet set, int field, const std::string& sample);
  bool field_on(ObjectSet set, int field) const { return exists({set, kFirstPlaced + field}); }
  bool comment_on() const;
  bool subject_on() const;
  // The paper-size menu: entry 0..3 sets the paper; any entry moves the bar
  // to the paper's end.
  void set_paper(int entry);
  // The page-end bar for a page length (page pixels): top = length x zoom,
  // height = full length x zoom - top - vertical scroll, at least 1.
  void set_page_length(float length);
  // The alignment menu on the focused text frame: stores the code; answers
  // whether a text frame had the focus.
  bool set_alignment(int index);
  // The zoom menu (entry 0, 1, 2 = 1, 1/2, 1/4): places, sizes and font sizes
  // of every element but the templates are rescaled.
  void set_zoom(int entry);
  // The grid menu (entry 0..3 = 2.5 mm, 5 mm, 1 cm, off).
  void set_grid(int entry);
  int grid_entry() const;
  // Scrolls to the values, shifting every visible placed object and the
  // buffered text-frame copies by the difference.
  void scroll_to(int h, int v);
  // The page length in page pixels that the bar marks.
  float page_length_marked() const { return (page_end_top + static_cast<float>(vscroll)) / zoom; }

 private:
  PageElement* make_text_frame(ObjectSet set, int index);
  void toggle_single(ObjectSet set, const std::string& sample);
  void take_off(ElementRef ref);
  std::array<std::map<int, PageElement>, kObjectSets> sets_;
  std::vector<ElementRef> order_;
};

}  // namespace zep::vessik

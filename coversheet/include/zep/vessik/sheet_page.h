// The page of the cover-sheet editor: the objects of a sheet held as the
// control sets of the main window hold them, in plain C++ (no widget), so
// that clearing, loading, saving and every editing command work on one model
// and the page box and its frames only show it.
//
// Sets and elements. Each kind of object is a set of elements by index:
// element 0 is the kind's template (never shown; a new element starts as a
// copy of it), elements 1 and 2 the cut/copy and undo copies (the slots),
// placed objects 100 and up. The comment (Text5) and subject (Text6) frames
// are single elements that are shown or hidden, never removed.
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
// Units. Every place, size, line end, line width and marker is in page
// pixels (8 per millimetre), double precision; font sizes are points at page
// scale (s points are s x 96 / 72 page pixels high). The view shows page
// point p at p x zoom - scroll (scroll values in displayed pixels): zooming
// and scrolling change no stored value. A template's place is its offset
// from the top-left corner of the visible part of the page, so that a new
// object lands there.
//
// Slots. Slot 1 holds what was cut or copied, slot 2 what was deleted (with
// its place), as an invisible element 1 or 2 of its set named by slot_kind;
// the comment and subject frames are buffered by their slot entry alone. At
// most one slot holds an object.
//
// Invariants:
// - Recipient field n is on the page exactly when Text1(100 + n) exists;
//   sender fields likewise with Text2. The comment frame is on the page
//   exactly when Text5 is visible, the subject frame likewise with Text6.
// - Placed elements of Text3, Text4, Line1, Image1 and Shape3 run from 100 to
//   99 + count without gaps.
// - At most one slot holds an object; a slot element exists only while its
//   slot names the set.
// - The focus and the selection name an existing element or nothing.
// - After a paste, undo, drop, commit or paper change no placed object lies
//   at a negative page position or starts beyond the paper's right or bottom
//   edge (keep_on_page).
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
std::optional<ObjectSet> set_of_name(const std::string& name);
bool is_text_set(ObjectSet set);
bool is_single_frame(ObjectSet set);

inline constexpr int kTemplate = 0;
inline constexpr int kClipboardSlot = 1;
inline constexpr int kUndoSlot = 2;
inline constexpr int kFirstPlaced = 100;

inline constexpr int kMaxDateFrames = 10;
inline constexpr int kMaxFreeTextFrames = 10;
inline constexpr int kMaxGraphics = 100;  // lines, image frames, rectangles each
inline constexpr int kRecipientFields = 12;
inline constexpr int kSenderFields = 11;

// The text frames' template font, and the page-scale size a new text frame
// gets at a zoom (28 points shown as 28, 14 or 7 at 1, 1/2, 1/4).
inline constexpr const char* kTemplateFontName = "ＭＳ Ｐゴシック";
inline constexpr double kTemplateFontSize = 14.25;
std::optional<double> new_frame_font_size(double zoom);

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
  double size = kTemplateFontSize;  // points at page scale
  bool italic = false;
  bool bold = true;
  bool underline = false;
  bool strikethrough = false;
  bool operator==(const FrameFont&) const = default;
};

struct ElementRef {
  ObjectSet set = ObjectSet::Text1;
  int index = 0;
  bool operator==(const ElementRef&) const = default;
};

// A box in page pixels.
struct PageRect {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  bool operator==(const PageRect&) const = default;
};

struct PageElement {
  ObjectSet set = ObjectSet::Text1;
  int index = 0;
  bool visible = false;
  // Text frames, image frames, rectangles.
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  // Lines.
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
  // Text frames: the text, the font, the alignment code in tag ("0" left,
  // "1" centre, "2" right); a date frame's format number in link_item; a
  // buffered field's element number in link_item.
  std::string text;
  FrameFont font;
  std::string tag;
  std::string link_item;
  bool locked = true;  // the user does not type into it (all but free texts)
  // Text frames: the alignment the frame's edit box shows (the codes of
  // tag). The alignment command sets it only for a text that is not all
  // blanks, so it may differ from tag.
  int shown_alignment = 0;
  // Image frames: tag holds the picture's full path.
  std::shared_ptr<const PagePicture> picture;
  // Lines and rectangles: line style (0 transparent, 1 solid, 2-5 broken,
  // 6 inside solid), line width in page pixels, shape, fill style.
  int border_style = 1;
  double border_width = 4;
  int shape = 0;
  int fill_style = 1;
  // Text and image frames: the resize drag's picture ("leftdown", "updown",
  // "rightdown", "rightleft"; "" none), kept after a cancelled resize.
  std::string drag_picture;

  ElementRef ref() const { return {set, index}; }
  PageRect box() const { return {left, top, width, height}; }
  void set_box(const PageRect& r);
  int alignment() const;
};

struct LineMarker {
  bool visible = false;
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
};

struct BoxMarker {
  bool visible = false;
  PageRect box;
};

// What a paste or an undo did.
enum class PasteResult { kNothing, kPlaced, kFull };

class SheetPage {
 public:
  SheetPage();

  // ---- Elements ----------------------------------------------------------
  PageElement* element(ElementRef ref);
  const PageElement* element(ElementRef ref) const;
  PageElement& template_of(ObjectSet set) { return *element({set, kTemplate}); }
  const PageElement& template_of(ObjectSet set) const { return *element({set, kTemplate}); }
  // Every element in page object order.
  std::vector<const PageElement*> page_order() const;
  // A new element of the set as a copy of its template (hidden, as the
  // template is), at the template's offset from the visible part's corner,
  // made last in page object order. An element there is replaced.
  PageElement& create(ObjectSet set, int index);
  void remove(ElementRef ref);
  bool exists(ElementRef ref) const { return element(ref) != nullptr; }
  // A placed, shown sheet object (not a template, slot copy or hidden frame).
  static bool is_placed(const PageElement& e);

  // ---- View -----------------------------------------------------------------
  double zoom = 0.5;
  int zoom_quarters = 2;
  double previous_zoom = 0.5;
  int grid_step = 40;          // page pixels
  double view_grid_step = 20;  // displayed pixels; exactly 1 while the grid is off
  int hscroll = 0;             // scroll values, displayed pixels
  int vscroll = 0;
  double shown_x(double page_x) const { return page_x * zoom - hscroll; }
  double shown_y(double page_y) const { return page_y * zoom - vscroll; }
  double page_x(double shown) const { return (shown + hscroll) / zoom; }
  double page_y(double shown) const { return (shown + vscroll) / zoom; }
  PageRect shown_rect(const PageRect& r) const;
  PageRect page_rect(const PageRect& shown) const;
  // The element as it stands in the page box (templates: at the visible
  // part's corner), places, sizes and font size in displayed units.
  PageElement shown(const PageElement& e) const;
  // A line or rectangle's width as drawn (whole displayed pixels, at least 1;
  // 1 for the broken styles).
  int shown_border_width(const PageElement& e) const;

  // ---- Sheet ----------------------------------------------------------------
  int paper_entry = 0;  // the paper-size entry with the check mark
  int page_width = 1728;
  int page_length = 2340;
  double sheet_length = 2340;  // page pixels: where the page-end band starts
  std::string background_path;
  std::shared_ptr<const PagePicture> background;
  // The page-end band in displayed pixels: top = sheet length x zoom -
  // vertical scroll; height = page length x zoom - top - vertical scroll, at
  // least 1.
  double band_top() const { return sheet_length * zoom - vscroll; }
  double band_height() const;

  // ---- Editing state ----------------------------------------------------------
  int selection_code = -1;
  std::array<std::string, 2> slot_kind;  // set names of slots 1 and 2
  int date_count = 0;
  int free_text_count = 0;
  int image_count = 0;
  int line_count = 0;
  int rect_count = 0;
  std::optional<ElementRef> focus;  // the active control, when it is a page object
  int selected_frame_kind = 0;      // g_SelectedFrameKind: non-zero while a frame holds the selection
  bool date_entry_enabled = true;   // Edit entries 7 and 8
  bool free_text_entry_enabled = true;
  LineMarker line_marker;  // Line2
  BoxMarker frame_marker;  // Shape1
  BoxMarker rect_marker;   // Shape4
  BoxMarker move_outline;  // a frame move's dotted outline under the pointer
  void hide_markers();

  // The line, image frame or rectangle `selection_code` names; nullopt for
  // none (also when the element does not exist).
  std::optional<ElementRef> selected_object() const;
  static std::optional<ElementRef> object_of_code(int code);

  // ---- Page operations ------------------------------------------------------
  // ClearPage: every placed element and slot copy goes, the comment and
  // subject frames are hidden at (0, 0) with size 150 x 30 shown, the text
  // templates go to (0, 0) with that size, counts 0, slots empty, nothing
  // selected, scroll 0, the page-end band at the paper's full length, the
  // markers hidden.
  void clear();
  // Empties both slots (removing their elements).
  void empty_slots();
  // The Edit menu's date and free-text frames (17.103): the next element
  // from the template, shown, focused, counted; nothing at 10. Answers the
  // new element or null.
  PageElement* insert_date_frame(const std::string& date_text);
  PageElement* insert_free_text();
  // Edit entries 13 and 14 when off: the frame at the visible corner with the
  // sample text and the font size by zoom, shown and focused.
  void show_comment(const std::string& sample);
  void show_subject(const std::string& sample);
  bool comment_on() const;
  bool subject_on() const;
  // A new line or rectangle from its template, selected with its marker;
  // null (nothing placed) when 100 are on the page.
  PageElement* insert_line();
  PageElement* insert_rectangle();
  // A new image frame with the picture at its own size in page pixels (the
  // picture's pixels at the current zoom), not selected; null when 100 are on
  // the page.
  PageElement* insert_image(std::shared_ptr<const PagePicture> picture, double width, double height,
                            const std::string& path);
  // The field menus (17.114): an absent field's element is made from the
  // template with the sample text, shown and focused; a present one is
  // focused and deleted into the undo slot.
  void toggle_field(ObjectSet set, int field, const std::string& sample);
  bool field_on(ObjectSet set, int field) const { return exists({set, kFirstPlaced + field}); }

  // CopyObjectToSlot: mode 0 copy into slot 1, 1 cut, 2 delete (slot 2 with
  // the place). A copy of a field, the comment or the subject keeps it on
  // the page (only cut and delete take those off).
  void copy_to_slot(int mode);
  // PasteObjectFromSlot: slot 1 paste, slot 2 undo.
  PasteResult paste_from_slot(int slot);
  // RemoveObject: takes a placed object off and keeps the numbering
  // gap-free (the last element moves into the gap).
  void remove_object(ElementRef ref);

  // The paper-size menu: entry 0..3 sets the paper; any entry puts the band
  // at the paper's end; every object is kept on the new paper.
  void set_paper(int entry);
  // The sheet length from a file (page pixels).
  void set_sheet_length(double length) { sheet_length = length; }
  // The alignment menu on the focused text frame: stores the code; answers
  // whether a text frame had the focus.
  bool set_alignment(int index);
  // The zoom menu (entry 0, 1, 2 = 1, 1/2, 1/4): scroll back to 0; no stored
  // value changes.
  void set_zoom(int entry);
  // The grid menu (entry 0..3 = 2.5 mm, 5 mm, 1 cm, off).
  void set_grid(int entry);
  int grid_entry() const;
  void scroll_to(int h, int v) {
    hscroll = h;
    vscroll = v;
  }
  // A placed object moved back onto the paper: no negative page position,
  // and one that starts beyond the right or bottom edge ends on it (at 0 when
  // larger than the paper); a line keeps its shape.
  void keep_on_page(ElementRef ref);

 private:
  PageElement* make_text_frame(ObjectSet set, int index);
  int* count_of(ObjectSet set);
  void show_single(ObjectSet set, const std::string& sample);
  PageElement& make_slot_copy(ObjectSet set, int slot);
  PasteResult paste_counted(ObjectSet set, int slot, int& count, int limit);
  std::array<std::map<int, PageElement>, kObjectSets> sets_;
  std::vector<ElementRef> order_;
};

}  // namespace zep::vessik

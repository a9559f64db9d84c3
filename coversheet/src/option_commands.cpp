// Form1's Option menu (font, line and rectangle style, date format) and the
// View menu's preview.
//
// Sizes: the font dialog works with half the page-scale size (what the view
// shows at 1/2); a line width unit is 4 page pixels (0.5 mm).
#include <QAction>

#include <cmath>

#include "zep/form/dialogs.h"
#include "zep/vessik/date_formats.h"
#include "zep/vessik/form1.h"
#include "zep/vessik/frm_date_format.h"
#include "zep/vessik/frm_line_style.h"
#include "zep/vessik/frm_preview.h"
#include "zep/vessik/page_box.h"
#include "zep/vessik/support_services.h"
#include "zep/vessik/vessik_state.h"

namespace zep::vessik {

namespace {

// Carries out Form1's commands for font, line style, date format and preview. The formatting
// commands fill a dialog from the selected or focused element, or from a template when there is
// none, and write the result back once the dialog has closed. Changing an element clears g_bSaved;
// changing only a template does not. Preview writes the sheet to a work file and hands it to the
// preview window.
constexpr double kPagePixelsPerWidthUnit = 4;
constexpr double kDialogScale = 0.5;
constexpr double kLargestPoints = 99;

// The reverse of page_width_of for solid lines: a border of 12 gives 3 units. Halves go to the
// even number under the default rounding, so 10 gives 2. Other styles count as 1.
int width_units(const PageElement& e) {
  if (e.border_style != 1) return 1;
  return static_cast<int>(std::nearbyint(e.border_width / kPagePixelsPerWidthUnit));
}

// A line's or rectangle's width from the dialog: the units for the solid
// style, else one (drawn one pixel wide at every zoom).
double page_width_of(int style, int units) { return style == 1 ? units * kPagePixelsPerWidthUnit : 1; }

}  // namespace

void Form1::OptionMenu(int index) {
  switch (index) {
    case 0: FontCommand(); break;
    case 1: LineStyleCommand(); break;
    case 3: DateFormatCommand(); break;
    default: break;
  }
}

void Form1::FontCommand() {
  const PageElement* focused = page_.focus ? page_.element(*page_.focus) : nullptr;
  const FrameFont& source = focused != nullptr ? focused->font : page_.template_of(ObjectSet::Text1).font;
  form::FontChoiceRequest request;
  request.font = {source.name,      source.size * kDialogScale, source.bold, source.italic, source.underline,
                  source.strikethrough};
  request.fixed_pitch_only = true;
  request.min_size = 8;
  request.max_size = 99;
  request.owner = this;
  form::FontChoice chosen;
  if (!form::ChooseFont(request, chosen)) return;
  // Looked up again, as the dialog ran in between. Without a focused frame the choice is dropped.
  PageElement* frame = page_.focus ? page_.element(*page_.focus) : nullptr;
  if (frame == nullptr) return;
  frame->font.name = chosen.name;
  // A size above 100 or not above 0 becomes 99. Dividing by the scale returns to page size, so 12
  // is stored as 24 and 99 as 198.
  const double size = chosen.size > 100 || chosen.size <= 0 ? kLargestPoints : chosen.size;
  frame->font.size = size / kDialogScale;
  frame->font.bold = chosen.bold;
  frame->font.italic = chosen.italic;
  g_bSaved = kFalse;
  page_.frame_marker = {true, frame->box()};
  sync_controls();
}

void Form1::LineStyleCommand() {
  const std::optional<ElementRef> selected = page_.selected_object();
  PageElement* line = selected && selected->set == ObjectSet::Line1 ? page_.element(*selected) : nullptr;
  PageElement* rectangle = selected && selected->set == ObjectSet::Shape3 ? page_.element(*selected) : nullptr;
  PageElement& line_template = page_.template_of(ObjectSet::Line1);
  PageElement& rectangle_template = page_.template_of(ObjectSet::Shape3);
  const PageElement& source = line != nullptr ? *line : rectangle != nullptr ? *rectangle : rectangle_template;
  LineStyleValues values;
  values.line_style = source.border_style;
  values.line_width = width_units(source);
  // -1 turns off the dialog's rectangle part when a line is being edited.
  values.shape_kind = line != nullptr ? -1 : source.shape;
  values.fill = source.fill_style == 0;
  // Set before the dialog opens, so after a cancel the globals describe the element or template it
  // was opened for.
  g_LineStyle = values.line_style;
  g_ShapeKind = values.shape_kind;
  g_LineWidth = values.line_width;
  g_bFillShape = values.fill;
  {
    FrmLineStyle dialog(values, this);
    dialog.exec();
    values = dialog.values();
  }
  // Negative only when the dialog was dismissed; elements and templates then stay untouched.
  if (values.line_style < 0) return;
  g_LineStyle = values.line_style;
  g_ShapeKind = values.shape_kind;
  g_LineWidth = values.line_width;
  g_bFillShape = values.fill;
  const auto apply_line = [&](PageElement& e) {
    e.border_style = values.line_style;
    e.border_width = page_width_of(values.line_style, values.line_width);
  };
  const auto apply_rectangle = [&](PageElement& e) {
    e.shape = values.shape_kind;
    apply_line(e);
    e.fill_style = values.fill ? 0 : 1;
  };
  // A line updates only the line template, because its kind of -1 must not reach a rectangle. With
  // nothing selected the kind comes from the rectangle template, so both templates can take the
  // values.
  if (line != nullptr) {
    g_bSaved = kFalse;
    apply_line(*line);
    apply_line(line_template);
  } else if (rectangle != nullptr) {
    g_bSaved = kFalse;
    apply_rectangle(*rectangle);
    apply_rectangle(rectangle_template);
  } else {
    apply_rectangle(rectangle_template);
    apply_line(line_template);
  }
  sync_controls();
}

void Form1::DateFormatCommand() {
  PageElement* date = page_.focus && page_.focus->set == ObjectSet::Text3 ? page_.element(*page_.focus) : nullptr;
  // link_item holds the format number as text; text that is not a number gives 0.
  if (date != nullptr) g_DateFormatNo = static_cast<int16_t>(std::atoi(date->link_item.c_str()));
  {
    FrmDateFormat dialog(this);
    dialog.load();
    dialog.exec();
  }
  PageElement& target = date != nullptr ? *date : page_.template_of(ObjectSet::Text3);
  if (date != nullptr) g_bSaved = kFalse;
  // The choice arrives through g_DateFormatNo, and exec()'s result is not looked at: whatever
  // number stands there now is written, and the text is made anew from today's date.
  target.link_item = std::to_string(g_DateFormatNo);
  target.text = MakeDateText(Today(), g_DateFormatNo);
  sync_controls();
}

void Form1::Preview() {
  if (!CheckFreeSpace(g_strSheetFolderPath)) return;
  const bool written = SaveSheetFile(SheetFilePath(std::string(coversheet::kPreviewFileName)));
  // Opened even when writing failed, so that the window can show its message instead of a page.
  FrmPreview preview(written, this);
  preview.load();
  preview.exec();
}

}  // namespace zep::vessik

// Form1's sheet file: loading a sheet onto the page and writing the page
// into a sheet (the file format is zep/cover_sheet_file.h).
//
// Loading places every object through the operations the menus use (the
// field menus, Edit entries 7, 8, 13 and 14, the paper size and the
// alignment), then gives it its stored values; lines, pictures and
// rectangles are made as elements 100 and up directly. The page stays
// behind the grey cover while it is rebuilt.
//
// Writing reads the page in page object order: the comment and subject
// frames when shown, then every placed object by its creation. The page
// model holds the file's units (page pixels, page-scale fonts), so neither
// the zoom nor the scroll values reach the file; line widths of the broken
// styles are written as 1. A free-text frame's lines are the ones the
// painter shows; its text itself is never changed by a save.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>

#include <cmath>
#include <optional>

#include "zep/atomic_file.h"
#include "zep/form/dialogs.h"
#include "zep/vessik/date_formats.h"
#include "zep/vessik/db_access.h"
#include "zep/vessik/form1.h"
#include "zep/vessik/page_box.h"
#include "zep/vessik/sheet_registration.h"
#include "zep/vessik/support_services.h"
#include "zep/vessik/vessik_messages.h"
#include "zep/vessik/vessik_state.h"

namespace zep::vessik {

namespace {

namespace cs = coversheet;

// The width a line or rectangle writes: its own for the solid styles, 1 for
// the others (they are drawn one pixel wide).
float written_width(const PageElement& e, bool line) {
  const bool solid = e.border_style == 1 || (line && e.border_style == 6);
  return solid ? static_cast<float>(e.border_width) : 1.0f;
}

std::string trimmed(const std::string& text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

}  // namespace

void Form1::apply_text_frame_keys(PageElement& frame, const cs::TextFrame& keys) {
  frame.font.name = keys.font.name;
  frame.font.size = keys.font.size;
  frame.font.italic = keys.font.italic;
  frame.font.bold = keys.font.bold;
  frame.font.underline = keys.font.underline;
  frame.font.strikethrough = keys.font.strikethrough;
  frame.top = keys.top;
  frame.left = keys.left;
  frame.width = keys.width;
  frame.height = keys.height;
  frame.tag = std::to_string(keys.alignment);
  frame.visible = true;
}

// An image frame of the sheet: its box, then its picture. A picture that is
// not there is asked about: Yes keeps an empty frame and loading goes on; No
// clears the page again and ends the loading (false).
bool Form1::place_image(const cs::ImageFrame& image) {
  PageElement& frame = page_.create(ObjectSet::Image1, kFirstPlaced + page_.image_count);
  frame.top = image.top;
  frame.left = image.left;
  frame.width = image.width;
  frame.height = image.height;
  frame.visible = true;
  frame.tag.clear();
  frame.picture.reset();
  ++page_.image_count;
  if (image.picture.empty()) return true;
  const std::optional<std::filesystem::path> path = cs::resolve_picture_path(image.picture, g_strSettingPath);
  const QSize drawn(static_cast<int>(std::ceil(std::max(0.0, frame.width))),
                    static_cast<int>(std::ceil(std::max(0.0, frame.height))));
  if (path) frame.picture = load_page_picture(page_, path->string(), drawn);
  if (frame.picture) {
    frame.tag = path->string();
    return true;
  }
  QApplication::beep();
  form::MessageRequest question = messages::PictureMissing(path ? path->string() : image.picture);
  question.owner = this;
  if (form::show_message(question) == form::MessageAnswer::Yes) return true;
  page_.clear();
  return false;
}

void Form1::LoadSheetFile(const std::string& path) {
  cover_box_->raise();
  loading_ = true;
  page_.clear();
  const std::optional<cs::CoverSheet> sheet =
      path.empty() ? std::nullopt : cs::read_cover_sheet(path);
  if (!sheet) {
    QApplication::beep();
    form::MessageRequest warning = messages::NoSheet();
    warning.owner = this;
    form::show_message(warning);
    m_strOpenSheetName.clear();
    page_.background_path.clear();
    page_.background.reset();
    page_box_->raise();
    loading_ = false;
    sync_controls();
    return;
  }
  // The paper digit through the paper-size operation (a digit that names no
  // paper keeps the paper), then the page length and the background.
  PaperSize(sheet->paper_digit);
  page_.set_sheet_length(sheet->page_length);
  page_.background.reset();
  page_.background_path.clear();
  const std::string background = trimmed(sheet->background);
  if (const auto file = cs::resolve_picture_path(background, g_strSettingPath)) {
    if (std::shared_ptr<const PagePicture> picture = load_page_picture(page_, file->string())) {
      page_.background_path = background;
      page_.background = std::move(picture);
    }
  }
  bool complete = true;
  for (const cs::SheetObject& object : sheet->objects) {
    if (const auto* keys = std::get_if<cs::TextFrame>(&object)) {
      switch (keys->kind) {
        case cs::FrameKind::Comment:
          if (!page_.comment_on()) EditMenu(13);
          break;
        case cs::FrameKind::Subject:
          if (!page_.subject_on()) EditMenu(14);
          break;
        case cs::FrameKind::Sender: SenderField(keys->field); break;
        case cs::FrameKind::Recipient: RecipientField(keys->field); break;
        case cs::FrameKind::Date: EditMenu(7); break;
        case cs::FrameKind::FreeText: EditMenu(8); break;
      }
      // Each operation gives its frame the focus; the keys go to that frame.
      PageElement* frame = page_.focus ? page_.element(*page_.focus) : nullptr;
      if (frame == nullptr || frame_kind(frame->set) != keys->kind) continue;
      apply_text_frame_keys(*frame, *keys);
      if (keys->kind == cs::FrameKind::Date) {
        frame->link_item = std::to_string(keys->date_number);
        frame->text = MakeDateText(Today(), keys->date_number);
      } else if (keys->kind == cs::FrameKind::FreeText) {
        frame->locked = false;
        frame->text = cs::joined_text_lines(keys->lines);
      }
      // The comment and subject frames keep their code without showing it.
      if (keys->kind != cs::FrameKind::Comment && keys->kind != cs::FrameKind::Subject)
        Alignment(keys->alignment);
    } else if (const auto* line = std::get_if<cs::RuledLine>(&object)) {
      PageElement& e = page_.create(ObjectSet::Line1, kFirstPlaced + page_.line_count);
      e.border_width = line->width;
      e.x1 = line->x1;
      e.x2 = line->x2;
      e.y1 = line->y1;
      e.y2 = line->y2;
      e.border_style = line->style;
      e.visible = true;
      ++page_.line_count;
    } else if (const auto* image = std::get_if<cs::ImageFrame>(&object)) {
      if (!place_image(*image)) {
        complete = false;
        break;
      }
    } else if (const auto* rect = std::get_if<cs::Rectangle>(&object)) {
      PageElement& e = page_.create(ObjectSet::Shape3, kFirstPlaced + page_.rect_count);
      e.border_width = rect->line_width;
      e.top = rect->top;
      e.left = rect->left;
      e.height = rect->height;
      e.width = rect->width;
      e.shape = rect->shape;
      e.border_style = rect->line_style;
      e.fill_style = rect->fill_style;
      e.visible = true;
      ++page_.rect_count;
    }
  }
  if (complete) g_bSaved = kTrue;
  loading_ = false;
  page_box_->raise();
  // The loaded page has the focus; no frame is selected.
  if (page_.focus) FrameLostFocus(*page_.focus);
  page_.focus.reset();
  page_.frame_marker.visible = false;
  sync_controls();
  move_focus(std::nullopt);
}

cs::CoverSheet Form1::SheetOfPage() {
  cs::CoverSheet sheet;
  sheet.paper_digit = page_.paper_entry >= 0 && page_.paper_entry <= 2 ? page_.paper_entry : 3;
  sheet.page_length = static_cast<float>(page_.sheet_length);
  sheet.background = page_.background_path;
  const auto f32 = [](double value) { return static_cast<float>(value); };
  for (const PageElement* e : page_.page_order()) {
    if (!SheetPage::is_placed(*e)) continue;
    if (is_text_set(e->set)) {
      cs::TextFrame f;
      f.kind = frame_kind(e->set);
      f.field = is_single_frame(e->set) ? 0 : e->index - kFirstPlaced;
      f.top = f32(e->top);
      f.left = f32(e->left);
      f.width = f32(e->width);
      f.height = f32(e->height);
      if (f.kind == cs::FrameKind::Date) {
        f.date_number = std::atoi(e->link_item.c_str());
        f.date_parts = ReadDateFormatRecord(f.date_number);
      } else if (f.kind == cs::FrameKind::FreeText) {
        f.lines = displayed_lines(*e);
      }
      f.alignment = e->alignment();
      f.font = sheet_font(e->font);
      sheet.objects.emplace_back(std::move(f));
    } else if (e->set == ObjectSet::Line1) {
      sheet.objects.emplace_back(
          cs::RuledLine{f32(e->x1), f32(e->y1), f32(e->x2), f32(e->y2), written_width(*e, true), e->border_style});
    } else if (e->set == ObjectSet::Image1) {
      sheet.objects.emplace_back(cs::ImageFrame{f32(e->top), f32(e->left), f32(e->width), f32(e->height), e->tag});
    } else if (e->set == ObjectSet::Shape3) {
      sheet.objects.emplace_back(cs::Rectangle{f32(e->top), f32(e->left), f32(e->height), f32(e->width), e->shape,
                                               written_width(*e, false), e->border_style, e->fill_style});
    }
  }
  return sheet;
}

// A sheet file that could not be put in place: a beep and label 156 with the
// path; answers false for the caller to pass on.
bool Form1::report_file_failure(const std::string& path) {
  QApplication::beep();
  form::MessageRequest warning = messages::FileFailed(path);
  warning.owner = this;
  form::show_message(warning);
  return false;
}

bool Form1::SaveSheetFile(const std::string& path) {
  cs::CoverSheet sheet;
  if (!WithDatabase([&] { sheet = SheetOfPage(); }, this)) return false;
  return cs::write_cover_sheet(path, sheet) == cs::WriteError::kNone || report_file_failure(path);
}

bool Form1::SaveNamedSheet(const std::string& name) {
  const std::string path = SheetFilePath(name);
  if (!IsSheetFileName(name)) return report_file_failure(path);
  // What stands at the name now, put back when the registration does not
  // commit: the old file's bytes, or no file. An old file that cannot be
  // read back whole is not replaced.
  std::optional<std::string> old_bytes;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<std::uintmax_t>(st.st_size) <= cs::kMaxFileBytes) old_bytes = atomic_file::read_whole(path);
    if (!old_bytes) return report_file_failure(path);
  }
  cs::CoverSheet sheet;
  if (!WithDatabase([&] { sheet = SheetOfPage(); }, this)) return false;
  const std::string bytes = cs::format_cover_sheet(sheet);
  // What lets the next start register the sheet when this process dies
  // between its file and its commit.
  if (!WriteRegistrationNote(name, bytes)) return report_file_failure(path);
  bool placed = false;
  const bool registered = WithDatabase(
      [&] {
        placed = RegisterSheet(
            name, [&] { return cs::write_sheet_file(path, bytes) == cs::WriteError::kNone; },
            [&] {
              if (old_bytes)
                (void)cs::write_sheet_file(path, *old_bytes);
              else
                ::unlink(path.c_str());
            });
      },
      this);
  RemoveRegistrationNote();
  if (!registered) return false;
  return placed || report_file_failure(path);
}

}  // namespace zep::vessik

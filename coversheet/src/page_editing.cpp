// Form1's Edit menu, context menu and line sub-menu, the field menus and the
// picture choice: the commands that put objects on the page or take them
// off, over the page model's slots (sheet_page.h), and the enabling of the
// undo, cut, copy, paste and delete entries.
//
// Which of two things an entry acts on:
//   cut, copy   the selected text of a focused free-text frame (through the
//               system clipboard), else the focused text frame or the
//               selected line, rectangle or image frame (through slot 1)
//   paste       the clipboard's text into a focused free-text frame, else
//               slot 1
//   undo        slot 2 while either slot holds an object, else the focused
//               edit box's own undo
// Clipboard text reaches a frame as plain text only: CR LF and CR become line
// ends and control characters other than the tab are dropped, so no bare CR
// ever reaches the frame or the sheet file's lines.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <filesystem>

#include "zep/form/dialogs.h"
#include "zep/form/trace_log.h"
#include "zep/vessik/date_formats.h"
#include "zep/vessik/db_access.h"
#include "zep/vessik/form1.h"
#include "zep/vessik/page_box.h"
#include "zep/vessik/page_prompts.h"
#include "zep/vessik/support_services.h"
#include "zep/vessik/vessik_messages.h"
#include "zep/vessik/vessik_state.h"

namespace zep::vessik {

namespace {

// Sample texts of the fields (labels), by field number.
constexpr int kRecipientSamples[kRecipientFields] = {250, 251, 252, 253, 254, 255,
                                                     256, 257, 258, 37,  65,  259};
constexpr int kSenderSamples[kSenderFields] = {260, 261, 262, 263, 264, 265, 266, 267, 268, 37, 65};
constexpr int kFullKindLabel = 159;
constexpr std::size_t kMaxPicturePathBytes = 99;

QString entry(const char* array, int index) { return QString("%1(%2)").arg(array).arg(index); }

bool clipboard_has_text() { return !QApplication::clipboard()->text().isEmpty(); }

// The clipboard's text as a frame takes it (see the top of the file).
QString plain_clipboard_text() {
  QString text = QApplication::clipboard()->text();
  text.replace("\r\n", "\n").replace('\r', '\n');
  QString kept;
  kept.reserve(text.size());
  for (const QChar c : text)
    if (c == '\n' || c == '\t' || !(c.category() == QChar::Other_Control)) kept.append(c);
  return kept;
}

}  // namespace

QWidget* Form1::focused_widget() const {
  if (!page_.focus) return page_box_;
  FrameWidget* frame = frame_widget(*page_.focus);
  if (frame == nullptr) return page_box_;
  if (frame->edit_box() != nullptr && frame->edit_box()->isVisible()) return frame->edit_box();
  return frame;
}

bool Form1::focused_free_text() const { return page_.focus && page_.focus->set == ObjectSet::Text4; }

bool Form1::focused_edit_box_has_selection() const {
  auto* edit = qobject_cast<QPlainTextEdit*>(focused_widget());
  return edit != nullptr && edit->textCursor().hasSelection();
}

void Form1::SetEditMenuState() {
  const auto* edit = qobject_cast<QPlainTextEdit*>(focused_widget());
  action("smenu2(0)")->setEnabled(edit != nullptr && edit->document()->isUndoAvailable());
  const bool date_or_free = page_.focus && (page_.focus->set == ObjectSet::Text3 || page_.focus->set == ObjectSet::Text4);
  const bool cut_copy = date_or_free || page_.selected_object().has_value();
  for (const char* name : {"smenu2(1)", "smenu2(2)", "menu66(2)", "menu66(3)"}) action(name)->setEnabled(cut_copy);
  const bool clipboard = clipboard_has_text();
  action("smenu2(3)")->setEnabled(!page_.slot_kind[0].empty() || clipboard);
  if (clipboard) action("menu66(4)")->setEnabled(true);
  action("smenu2(4)")->setEnabled((page_.focus && is_text_set(page_.focus->set)) || page_.selected_object().has_value());
}

void Form1::EditShortcut(int index) {
  SetEditMenuState();
  if (action(entry("smenu2", index))->isEnabled()) EditMenu(index);
}

void Form1::full_kind() {
  page_prompts().beep();
  status_panel_->setText(QString::fromStdString(GetLabelName(kFullKindLabel)));
}

void Form1::EditMenu(int index) {
  // Text cut and copy inside a free-text frame.
  if ((index == 1 || index == 2) && focused_free_text() && focused_edit_box_has_selection()) {
    auto* edit = qobject_cast<QPlainTextEdit*>(focused_widget());
    if (index == 1) {
      edit->cut();
      g_bSaved = kFalse;
    } else {
      edit->copy();
    }
    return;
  }
  const std::optional<ElementRef> before = page_.focus;
  switch (index) {
    case 0:
      if (!page_.slot_kind[0].empty() || !page_.slot_kind[1].empty()) {
        g_bSaved = kFalse;
        if (page_.paste_from_slot(kUndoSlot) == PasteResult::kFull) full_kind();
      } else if (auto* edit = qobject_cast<QPlainTextEdit*>(focused_widget())) {
        edit->undo();
        edit->document()->clearUndoRedoStacks();
      }
      break;
    case 1:
      g_bSaved = kFalse;
      page_.copy_to_slot(1);
      break;
    case 2: page_.copy_to_slot(0); break;
    case 3:
      g_bSaved = kFalse;
      if (focused_free_text() && clipboard_has_text()) {
        if (auto* edit = qobject_cast<QPlainTextEdit*>(focused_widget())) edit->insertPlainText(plain_clipboard_text());
      } else if (page_.paste_from_slot(kClipboardSlot) == PasteResult::kFull) {
        full_kind();
      }
      break;
    case 4:
      g_bSaved = kFalse;
      page_.copy_to_slot(2);
      break;
    case 7:
      g_bSaved = kFalse;
      if (PageElement* frame = page_.insert_date_frame(MakeDateText(Today(), g_DateFormatNo)))
        frame->link_item = std::to_string(g_DateFormatNo);
      break;
    case 8:
      g_bSaved = kFalse;
      page_.insert_free_text();
      break;
    case 10: insert_image_frame(); break;
    case 13:
      g_bSaved = kFalse;
      toggle_single_frame(ObjectSet::Text5);
      break;
    case 14:
      g_bSaved = kFalse;
      toggle_single_frame(ObjectSet::Text6);
      break;
    default: return;
  }
  follow_focus(before);
  if (!page_.focus) disable_option_entries();
}

void Form1::toggle_single_frame(ObjectSet set) {
  const bool on = set == ObjectSet::Text5 ? page_.comment_on() : page_.subject_on();
  if (on) {
    // Taken off through the focus, as a delete of the focused frame.
    const std::optional<ElementRef> before = page_.focus;
    page_.focus = ElementRef{set, 0};
    follow_focus(before);
    page_.copy_to_slot(2);
    return;
  }
  if (set == ObjectSet::Text5)
    page_.show_comment(GetLabelName(73));
  else
    page_.show_subject(GetLabelName(700));
}

void Form1::ContextMenu(int index) {
  if (index == 0) EditMenu(0);
  else if (index >= 2 && index <= 4) EditMenu(index - 1);
  else if (index >= 6 && index <= 9) OptionMenu(index - 6);
}

void Form1::LineMenu(int index) {
  set_option_entries_for_line();
  if (index == 0 || index == 1) {
    g_bSaved = kFalse;
    PageElement* placed = index == 0 ? page_.insert_line() : page_.insert_rectangle();
    if (placed == nullptr) full_kind();
  }
  sync_controls();
}

void Form1::RecipientField(int field) {
  if (field >= 0 && field < kRecipientFields)
    toggle_field(ObjectSet::Text1, field, GetLabelName(kRecipientSamples[field]));
}

void Form1::SenderField(int field) {
  if (field >= 0 && field < kSenderFields) toggle_field(ObjectSet::Text2, field, GetLabelName(kSenderSamples[field]));
}

// A field on the page is focused first, then deleted into the undo slot; an
// absent one is placed and focused.
void Form1::toggle_field(ObjectSet set, int field, const std::string& sample) {
  g_bSaved = kFalse;
  const std::optional<ElementRef> before = page_.focus;
  if (page_.field_on(set, field)) {
    page_.focus = ElementRef{set, kFirstPlaced + field};
    follow_focus(before);
  }
  const std::optional<ElementRef> focused = page_.focus;
  page_.toggle_field(set, field, sample);
  follow_focus(focused);
}

std::string Form1::ChooseBitmapFile() {
  form::FileChoiceRequest request;
  request.caption = GetLabelName(71);
  // Qt's chooser matches the pattern in any case ("*.BMP" too).
  request.filters = {{GetLabelName(72), "*.bmp"}};
  request.confirm_overwrite = false;
  request.owner = this;
  std::string chosen;
  if (!form::ChooseOpenFile(request, chosen)) return {};
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(chosen, error);
  const std::string path = error ? chosen : absolute.lexically_normal().string();
  if (path.size() > kMaxPicturePathBytes) {
    page_prompts().beep();
    form::MessageRequest warning = messages::PicturePathTooLong();
    warning.owner = this;
    form::show_message(warning);
    return {};
  }
  return path;
}

// Edit entry 10: a picture is chosen and loaded before anything changes; one
// that does not load is told (label 156) and leaves the page and the
// modified flag as they were.
void Form1::insert_image_frame() {
  const std::string path = ChooseBitmapFile();
  if (path.empty()) return;
  const std::shared_ptr<const PagePicture> picture = load_page_picture(page_, path);
  if (!picture) {
    page_prompts().beep();
    form::MessageRequest warning = messages::FileFailed(path);
    warning.owner = this;
    form::show_message(warning);
    return;
  }
  g_bSaved = kFalse;
  if (page_.image_count >= kMaxGraphics) {
    full_kind();
    return;
  }
  form::MessageRequest notice = messages::PlacingPicture();
  notice.owner = this;
  form::show_message(notice);
  page_.insert_image(picture, picture->pixels.width / page_.zoom, picture->pixels.height / page_.zoom, path);
}

// ---- Focus ------------------------------------------------------------------------

void Form1::follow_focus(std::optional<ElementRef> before) {
  const std::optional<ElementRef> after = page_.focus;
  if (after == before) {
    sync_controls();
    return;
  }
  page_.focus = before && page_.exists(*before) ? before : std::nullopt;
  if (page_.focus) FrameLostFocus(*page_.focus);
  page_.focus.reset();
  if (after && page_.exists(*after)) FrameGotFocus(*after);
  sync_controls();
  move_focus(page_.focus);
}

void Form1::move_focus(std::optional<ElementRef> frame) {
  syncing_focus_ = true;
  FrameWidget* widget = frame ? frame_widget(*frame) : nullptr;
  if (widget != nullptr)
    widget->setFocus(Qt::OtherFocusReason);
  else
    page_box_->setFocus(Qt::OtherFocusReason);
  syncing_focus_ = false;
}

void Form1::write_snapshot() {
  const std::string path = SheetFilePath(std::string(coversheet::kPreviewFileName));
  try {
    const coversheet::WriteError error = coversheet::write_cover_sheet(path, SheetOfPage());
    if (error != coversheet::WriteError::kNone)
      form::WriteTraceLog("[Snapshot] not written: " + path);
  } catch (const db::Error& error) {
    form::WriteTraceLog("[Snapshot] " + std::to_string(error.number()) + " " + error.description());
  }
}

// ---- Option and context entries -------------------------------------------------

void Form1::set_option_entries_for_text(bool date_frame) {
  for (const char* name : {"smenu4(0)", "menu66(6)", "smenu4(2)", "menu66(8)"}) action(name)->setEnabled(true);
  for (const char* name : {"smenu4(1)", "menu66(7)"}) action(name)->setEnabled(false);
  for (const char* name : {"smenu4(3)", "menu66(9)"}) action(name)->setEnabled(date_frame);
}

void Form1::set_option_entries_for_line() {
  for (const char* name : {"smenu4(0)", "smenu4(2)", "smenu4(3)", "menu66(6)", "menu66(8)", "menu66(9)"})
    action(name)->setEnabled(false);
  for (const char* name : {"smenu4(1)", "menu66(7)"}) action(name)->setEnabled(true);
}

void Form1::disable_option_entries() {
  for (int i = 0; i < 4; ++i) action(entry("smenu4", i))->setEnabled(false);
  for (int i = 6; i < 10; ++i) action(entry("menu66", i))->setEnabled(false);
}

}  // namespace zep::vessik

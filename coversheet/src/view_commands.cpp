// Form1's view commands: paper size, zoom, grid, ruler unit, status bar, and
// the alignment of the focused text frame. The zoom and the scroll values
// change only the view: the page model keeps page pixels and page-scale
// fonts, so no stored value moves.
#include <QAction>
#include <QLayout>
#include <QScrollBar>
#include <QStatusBar>

#include "zep/vessik/form1.h"
#include "zep/vessik/page_box.h"
#include "zep/vessik/vessik_state.h"

namespace zep::vessik {

namespace {
QString entry(const char* array, int index) { return QString("%1(%2)").arg(array).arg(index); }
}  // namespace

void Form1::PaperSize(int entry_index) {
  page_.set_paper(entry_index);
  RedrawPage();
  lay_out();
  g_bSaved = kFalse;
  sync_controls();
}

void Form1::Alignment(int index) {
  if (!page_.focus || !is_text_set(page_.focus->set)) return;
  g_bSaved = kFalse;
  page_.set_alignment(index);
  PageElement* frame = page_.element(*page_.focus);
  // A text of blanks only keeps its check marks and its shown alignment.
  const bool shown = index >= 0 && index <= 2 && frame->text.find_first_not_of(' ') != std::string::npos;
  if (shown) {
    alignment_mark_ = index;
    frame->shown_alignment = index;
  }
  // The marks are the command's: a chosen entry that Qt checked or
  // unchecked by itself goes back to them.
  for (int i = 0; i < 3; ++i) action(entry("ssmenu3", i))->setChecked(i == alignment_mark_);
  sync_frames();
  RedrawPage();
}

void Form1::Zoom(int entry_index) {
  if (entry_index < 0 || entry_index > 2) return;
  // The page hides behind the grey box while it changes.
  cover_box_->raise();
  page_.set_zoom(entry_index);
  sync_scroll_bars();
  lay_out();
  page_box_->raise();
  ruler_top_->update();
  ruler_left_->update();
  after_page_change();
}

void Form1::Grid(int entry_index) {
  page_.set_grid(entry_index);
  after_page_change();
}

void Form1::ScaleUnit(int entry_index) {
  for (int i = 0; i < 2; ++i) action(entry("ssmenu8", i))->setChecked(i == entry_index);
  ruler_top_->set_unit(entry_index);
  ruler_left_->set_unit(entry_index);
}

void Form1::ToggleStatusBar() {
  const bool shown = !statusBar()->isVisibleTo(this);
  statusBar()->setVisible(shown);
  action("smenu3(2)")->setChecked(shown);
  // The window's own layout first, so that the page sees the room it has.
  layout()->activate();
  lay_out();
}

}  // namespace zep::vessik

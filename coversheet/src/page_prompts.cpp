// The page's beeps and pop-ups (see page_prompts.h).
#include "zep/vessik/page_prompts.h"

#include <QApplication>
#include <QMenu>

namespace zep::vessik {

namespace {
// While this is null, page_prompts() hands out the on-screen instance. The pointer is not owned,
// so its target must outlive its use here.
PagePrompts* g_test_prompts = nullptr;
}

void PagePrompts::beep() { QApplication::beep(); }

void PagePrompts::popup(QMenu& menu, QPoint global) { menu.exec(global); }

PagePrompts& page_prompts() {
  static PagePrompts screen;
  return g_test_prompts != nullptr ? *g_test_prompts : screen;
}

void set_page_prompts(PagePrompts* prompts) { g_test_prompts = prompts; }

}  // namespace zep::vessik

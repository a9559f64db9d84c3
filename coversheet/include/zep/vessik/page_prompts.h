// The page's beeps and pop-up menus behind one small interface, so that a
// test answers a pop-up (by choosing one of its entries, or none) and counts
// the beeps, while the program beeps and shows the menu at the pointer. A
// pop-up returns when the menu is closed; the chosen entry's command runs
// inside it, as it does on the screen.
#pragma once

#include <QPoint>

class QMenu;

namespace zep::vessik {

class PagePrompts {
 public:
  virtual ~PagePrompts() = default;
  virtual void beep();
  // Shows `menu` at the global position and waits until it is closed.
  virtual void popup(QMenu& menu, QPoint global);
};

// The prompts in use: a test's, else the screen's.
PagePrompts& page_prompts();
// Installs a test's prompts (not owned); null returns to the screen's.
void set_page_prompts(PagePrompts* prompts);

}  // namespace zep::vessik

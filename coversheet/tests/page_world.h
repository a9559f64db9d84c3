// The world of the page's tests: the editor's main window shown offscreen
// and active, at a known size, with the grid at 5 mm and the page at 1/2 (a
// grid step of 20 displayed pixels); pop-ups and beeps answered by a
// recorder; a person's mouse: a move before each press, moves with the
// button held, the release where the last move ended, all through the
// window system (the page's grab, the widget under the pointer); and a
// person's way through the menus: a click on the menu bar's title, the
// pointer onto each entry and a click on it, sub-menus opened by their
// entries, the pop-ups shown as the program shows them and answered there.
#pragma once

// QTest's mouse goes through the window system, as a person's does.
#define QTEST_QPA_MOUSE_HANDLING
#include <QTest>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vessik_world.h"
#include "zep/cover_sheet_file.h"
#include "zep/vessik/form1.h"
#include "zep/vessik/page_box.h"
#include "zep/vessik/page_prompts.h"

namespace zep::vessik::testing {

// The window's menu that holds an entry; null for the menu bar's titles
// (the menu bar's own overflow menu, which has no name, holds them too).
inline QMenu* menu_of(QAction* entry) {
  for (QObject* holder : entry->associatedObjects())
    if (auto* menu = qobject_cast<QMenu*>(holder); menu != nullptr && !menu->objectName().isEmpty()) return menu;
  return nullptr;
}

// Closes every menu still open (the closing itself is not under test).
inline void close_menus() {
  while (auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget())) open->close();
}

// Chooses `entry` in the open menu `open` as a person does: for each
// sub-menu on the way the pointer onto its entry and a click, which opens
// it; then the pointer onto the entry and a click on it. Answers whether the
// entry was chosen: an entry on the way that is hidden or greyed stops the
// way, and the menus are closed without a choice.
inline bool choose_in(QMenu* open, QAction* entry) {
  std::vector<QAction*> way{entry};
  QMenu* holder = menu_of(entry);
  while (holder != nullptr && holder != open) {
    way.insert(way.begin(), holder->menuAction());
    holder = menu_of(holder->menuAction());
  }
  if (holder != open || !QTest::qWaitFor([open] { return open->isVisible(); })) {
    close_menus();
    return false;
  }
  QMenu* current = open;
  for (QAction* step : way) {
    const QRect place = current->actionGeometry(step);
    if (!step->isVisible() || !step->isEnabled() || place.isEmpty()) {
      close_menus();
      return false;
    }
    QTest::mouseMove(current, place.center());
    QTest::mouseClick(current, Qt::LeftButton, {}, place.center());
    if (QMenu* sub = step->menu()) {
      if (!QTest::qWaitFor([sub] { return sub->isVisible(); })) {
        close_menus();
        return false;
      }
      current = sub;
    }
  }
  return true;
}

// Counts beeps; records each pop-up's menu with the enabling of its entries
// as it is shown, shows it as the program does (modal, at the pointer) and
// chooses there the entry named in `choose` (once) by the pointer, or
// closes it without a choice.
class PromptRecorder : public PagePrompts {
 public:
  void beep() override { ++beeps; }
  void popup(QMenu& menu, QPoint at) override {
    menus.push_back(menu.objectName().toStdString());
    enabled.clear();
    for (QAction* action : menu.findChildren<QAction*>())
      if (!action->objectName().isEmpty()) enabled[action->objectName().toStdString()] = action->isEnabled();
    const std::string name = std::exchange(choose, std::string());
    QAction* entry = name.empty() ? nullptr : menu.findChild<QAction*>(QString::fromStdString(name));
    QTimer::singleShot(0, &menu, [&menu, entry, this] {
      const bool chosen = entry != nullptr && choose_in(&menu, entry);
      if (!chosen) close_menus();
      if (entry != nullptr) answered.push_back(chosen);
    });
    menu.exec(at);
  }
  int beeps = 0;
  std::vector<std::string> menus;
  std::map<std::string, bool> enabled;
  std::string choose;
  std::vector<bool> answered;  // per chosen entry: whether it could be chosen
};

class PageWorld : public VessikWorld {
 protected:
  void SetUp() override {
    VessikWorld::SetUp();
    write_settings("[CoverSheet]\nGridSize=1\nDateFormat=21\n");
    set_page_prompts(&prompts_);
    QApplication::clipboard()->clear();
    form_ = std::make_unique<Form1>();
    form_->load();
    form_->resize(900, 700);
    form_->show();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    pump(10);
  }
  void TearDown() override {
    close_menus();
    form_.reset();
    set_page_prompts(nullptr);
    QApplication::clipboard()->clear();
    VessikWorld::TearDown();
  }

  Form1& form() { return *form_; }
  SheetPage& page() { return form_->page(); }
  QWidget* box() { return form_->page_box(); }
  FrameWidget* frame(ObjectSet set, int index) { return form_->frame_widget({set, index}); }
  QAction* action(const char* name) { return form_->action(name); }
  QAction* action(const std::string& name) { return form_->action(QString::fromStdString(name)); }

  // The menu bar's entry `name` (through its sub-menus) chosen by the mouse:
  // a click on its menu's title opens the menu as it drops down, then
  // choose_in. Answers whether the entry was chosen.
  bool choose(const std::string& name) {
    QAction* wanted = action(name);
    if (wanted == nullptr) return false;
    QMenu* top = menu_of(wanted);
    while (top != nullptr && menu_of(top->menuAction()) != nullptr) top = menu_of(top->menuAction());
    if (top == nullptr) return false;
    QMenuBar* bar = form_->menuBar();
    const QRect title = bar->actionGeometry(top->menuAction());
    QTest::mouseMove(bar, title.center());
    QTest::mouseClick(bar, Qt::LeftButton, {}, title.center());
    return choose_in(top, wanted);
  }
  static std::string entry(const char* array, int index) {
    return std::string(array) + "(" + std::to_string(index) + ")";
  }
  // The menu bar's menu `name` dropped down by a click on its title and left
  // open (close_menus closes it).
  QMenu* drop_down(const char* name) {
    auto* menu = form_->findChild<QMenu*>(name);
    QMenuBar* bar = form_->menuBar();
    const QRect title = bar->actionGeometry(menu->menuAction());
    QTest::mouseMove(bar, title.center());
    QTest::mouseClick(bar, Qt::LeftButton, {}, title.center());
    EXPECT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }));
    return menu;
  }

  // The mouse, as a person moves it.
  void move(QWidget* over, QPoint at) { QTest::mouseMove(over, at); }
  void press(QWidget* over, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseMove(over, at);
    QTest::mousePress(over, button, {}, at);
  }
  void release(QWidget* over, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseRelease(over, button, {}, at);
  }
  void click(QWidget* over, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    press(over, at, button);
    release(over, at, button);
  }
  // A press on `from`, moves through `path` over the page box (where a
  // grabbing page gets them), the release at the path's end.
  void drag(QWidget* from, QPoint start, const std::vector<QPoint>& path) {
    press(from, start);
    for (QPoint at : path) move(box(), at);
    release(box(), path.empty() ? box()->mapFromGlobal(from->mapToGlobal(start)) : path.back());
  }
  // A point of the page box in a frame's coordinates and back.
  QPoint in_box(QWidget* widget, QPoint at) { return box()->mapFromGlobal(widget->mapToGlobal(at)); }

  // A sheet file placed on the page.
  void load_sheet(const coversheet::CoverSheet& sheet) {
    ASSERT_EQ(coversheet::write_cover_sheet(sheet_folder() / "page.kqt", sheet), coversheet::WriteError::kNone);
    form_->LoadSheetFile((sheet_folder() / "page.kqt").string());
    pump(5);
  }
  std::string status() { return form_->status_text().toStdString(); }
  // The shown geometry of an element (page x zoom - scroll).
  PageElement shown(ObjectSet set, int index) { return page().shown(*page().element({set, index})); }

  PromptRecorder prompts_;
  std::unique_ptr<Form1> form_;
};

}  // namespace zep::vessik::testing

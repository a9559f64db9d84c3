// The world of the page's tests: the editor's main window shown offscreen
// and active, at a known size, with the grid at 5 mm and the page at 1/2 (a
// grid step of 20 displayed pixels); pop-ups and beeps answered by a
// recorder; and a person's mouse: a move before each press, moves with the
// button held, the release where the last move ended, all through the
// window system (the page's grab, the widget under the pointer).
#pragma once

// QTest's mouse goes through the window system, as a person's does.
#define QTEST_QPA_MOUSE_HANDLING
#include <QTest>

#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QStatusBar>

#include <memory>
#include <string>
#include <vector>

#include "vessik_world.h"
#include "zep/cover_sheet_file.h"
#include "zep/vessik/form1.h"
#include "zep/vessik/page_box.h"
#include "zep/vessik/page_prompts.h"

namespace zep::vessik::testing {

// Counts beeps; records each pop-up's menu with the enabling of its entries
// as it was shown, and chooses the entry named in `choose` (once).
class PromptRecorder : public PagePrompts {
 public:
  void beep() override { ++beeps; }
  void popup(QMenu& menu, QPoint) override {
    menus.push_back(menu.objectName().toStdString());
    enabled.clear();
    for (QAction* action : menu.findChildren<QAction*>())
      if (!action->objectName().isEmpty()) enabled[action->objectName().toStdString()] = action->isEnabled();
    if (choose.empty()) return;
    QAction* action = menu.findChild<QAction*>(QString::fromStdString(choose));
    choose.clear();
    if (action != nullptr && action->isEnabled()) action->trigger();
  }
  int beeps = 0;
  std::vector<std::string> menus;
  std::map<std::string, bool> enabled;
  std::string choose;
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

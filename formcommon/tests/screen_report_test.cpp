// Tests of the screens report's inspection on small windows made to show
// each fault: a text wider than its control (label, button, line edit,
// combo box, tab, list header, list cells), a wrapped label taller than its
// room, a control reaching past its window or its parent, and a sibling
// drawn over a label's text; and a window where everything fits reports
// nothing, hidden controls and a scroll area's scrolled contents included.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTreeView>
#include <QWidget>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "offscreen_app.h"
#include "zep/form/screen_report.h"

namespace {

using zep::form::inspect_window;
using zep::form::ScreenFinding;

const auto* const g_app = ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("report_test"));

// A window of a fixed size holding the controls a case places.
struct Window {
  Window() {
    widget.resize(400, 300);
  }
  std::vector<ScreenFinding> inspect() {
    widget.show();
    QApplication::processEvents();
    return inspect_window(widget, "case");
  }
  template <typename T>
  T* add(const char* name, QRect geometry, QWidget* parent = nullptr) {
    auto* control = new T(parent != nullptr ? parent : &widget);
    control->setObjectName(name);
    control->setGeometry(geometry);
    return control;
  }
  QWidget widget;
};

using Kinds = std::vector<std::pair<std::string, std::string>>;

// Each finding's control and kind, in report order.
Kinds kinds(const std::vector<ScreenFinding>& findings) {
  Kinds out;
  for (const ScreenFinding& f : findings) out.emplace_back(f.control.toStdString(), f.kind.toStdString());
  return out;
}

TEST(ScreenReport, TextsWiderThanTheirControlsAreCut) {
  Window w;
  w.add<QLabel>("Label1", {10, 10, 30, 20})->setText("A label much wider than thirty pixels");
  w.add<QPushButton>("Command1", {10, 40, 40, 26})->setText("&Browse...");
  w.add<QLineEdit>("Text1", {10, 70, 50, 24})->setText("/a/folder/that/is/long/enough");
  auto* combo = w.add<QComboBox>("Combo1", {10, 100, 60, 24});
  combo->addItem("A device name that does not fit");
  auto* wrapped = w.add<QLabel>("Label2", {10, 130, 100, 16});
  wrapped->setWordWrap(true);
  wrapped->setText("A text of several words that wraps onto a second line");
  auto* tabs = w.add<QTabBar>("TabStrip1", {10, 160, 200, 30});
  tabs->addTab("Send");
  tabs->addTab("Receive");
  tabs->setExpanding(false);
  tabs->setUsesScrollButtons(false);
  w.inspect();
  // Give the second tab less room than its text needs.
  tabs->setStyleSheet("QTabBar::tab { width: 20px; }");
  EXPECT_EQ(kinds(w.inspect()), (Kinds{{"Label1", "cut"},
                                       {"Command1", "cut"},
                                       {"Text1", "cut"},
                                       {"Combo1", "cut"},
                                       {"Label2", "cut"},
                                       {"TabStrip1/tab 'Send'", "cut"},
                                       {"TabStrip1/tab 'Receive'", "cut"}}));
}

TEST(ScreenReport, NarrowListColumnsAndTheirCellsAreCut) {
  Window w;
  auto* list = w.add<QTreeView>("ListView1", {0, 0, 400, 300});
  QStandardItemModel model(2, 2);
  model.setHorizontalHeaderLabels({"Sent At (descending)", "Pages"});
  model.setItem(0, 0, new QStandardItem("18 Dec 2026 03:31:07"));
  model.setItem(1, 0, new QStandardItem("1 Jan 2026 00:00:00"));
  model.setItem(0, 1, new QStandardItem("3"));
  list->setModel(&model);
  list->setRootIsDecorated(false);
  list->header()->resizeSection(0, 60);
  list->header()->resizeSection(1, 200);
  const std::vector<ScreenFinding> findings = w.inspect();
  const Kinds expected{{"ListView1/column 'Sent At (descending)'", "cut"},
                       {"ListView1/QHeaderView#0/header 'Sent At (descending)'", "cut"}};
  ASSERT_EQ(kinds(findings), expected);
  // The widest cell of the column is the one named.
  EXPECT_TRUE(findings[0].detail.startsWith("'18 Dec 2026 03:31:07'")) << findings[0].detail.toStdString();
}

TEST(ScreenReport, ControlsPastTheirWindowOrParentAreOutside) {
  Window w;
  w.add<QPushButton>("Command2", {350, 250, 100, 26})->setText("Close");
  auto* frame = w.add<QWidget>("Frame1", {0, 0, 200, 50});
  w.add<QPushButton>("Command3", {150, 10, 100, 26}, frame)->setText("OK");
  // Its child is not reported again: the frame already is.
  auto* far = w.add<QWidget>("Frame2", {380, 0, 100, 50});
  w.add<QPushButton>("Command4", {0, 0, 80, 26}, far)->setText("OK");
  EXPECT_EQ(kinds(w.inspect()),
            (Kinds{{"Command2", "outside"}, {"Frame1/Command3", "outside"}, {"Frame2", "outside"}}));
}

TEST(ScreenReport, ASiblingOverALabelsTextCoversIt) {
  Window w;
  auto* label = w.add<QLabel>("Label1", {10, 10, 200, 40});
  label->setWordWrap(true);
  label->setText("Acquiring the phone book data from the devices, line after line");
  w.add<QProgressBar>("ProgressBar1", {10, 30, 200, 20});
  const auto findings = w.inspect();
  EXPECT_EQ(kinds(findings), (Kinds{{"Label1", "covered"}}));
}

TEST(ScreenReport, AWindowWhereEverythingFitsReportsNothing) {
  Window w;
  w.add<QLabel>("Label1", {10, 10, 300, 24})->setText("Short");
  w.add<QPushButton>("Command1", {10, 40, 120, 30})->setText("&OK");
  w.add<QLineEdit>("Text1", {10, 80, 200, 24})->setText("fits");
  w.add<QPushButton>("Hidden", {10, 120, 5, 5})->hide();
  // A scroll area's contents reach past its viewport by design.
  auto* area = w.add<QScrollArea>("Scroll1", {10, 150, 200, 100});
  auto* inner = new QWidget;
  inner->setObjectName("Inner");
  inner->resize(180, 600);
  area->setWidget(inner);
  auto* low = new QPushButton("Far down", inner);
  low->setGeometry(10, 500, 120, 30);
  const auto findings = w.inspect();
  EXPECT_TRUE(findings.empty()) << zep::form::report_line(findings.front()).toStdString();
}

}  // namespace

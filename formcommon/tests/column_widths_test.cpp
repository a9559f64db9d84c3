// Tests of the list column helpers: a column narrower than its caption (with
// its sort mark), than the typical value given for it, or than its widest
// row is widened to it; a column already wide enough keeps its width, and a
// hidden column is left alone.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>

#include <vector>

#include "offscreen_app.h"
#include "zep/form/geometry.h"

namespace {

using zep::form::cell_width_needed;
using zep::form::header_width_needed;

const auto* const g_app = ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("columns_test"));

// A list of three columns, each 30 px wide, the last one wide already.
struct List {
  List() : model(2, 4) {
    model.setHorizontalHeaderLabels({"Sent At (descending)", "Pages", "Recipient", "Hidden caption"});
    model.setItem(0, 2, new QStandardItem("Harbour Trading Company"));
    model.setItem(1, 2, new QStandardItem("Voss"));
    view.setModel(&model);
    view.setColumnHidden(3, true);
    for (int c = 0; c < 4; ++c) view.header()->resizeSection(c, 30);
    view.header()->resizeSection(1, 400);
  }
  int width(int column) const { return view.header()->sectionSize(column); }
  QStandardItemModel model;
  QTreeView view;
};

TEST(ColumnWidths, CaptionsAndTypicalValuesWidenNarrowColumns) {
  List list;
  const QString date = "28 Sep 2026 23:58:58";
  zep::form::widen_columns_to_fit(list.view, {date});
  EXPECT_EQ(list.width(0), std::max(header_width_needed(*list.view.header(), 0), cell_width_needed(list.view, date)));
  EXPECT_GT(list.width(0), 30);
  EXPECT_EQ(list.width(1), 400);  // wide enough already
  EXPECT_EQ(list.width(2), header_width_needed(*list.view.header(), 2));  // no typical value: its caption
  EXPECT_TRUE(list.view.isColumnHidden(3));
  EXPECT_EQ(list.width(3), 0);
}

TEST(ColumnWidths, ASortMarkCountsInTheCaption) {
  List list;
  zep::form::widen_columns_to_fit(list.view);
  const int plain = list.width(2);
  list.view.header()->setSortIndicatorShown(true);
  list.view.header()->setSortIndicator(2, Qt::DescendingOrder);
  zep::form::widen_columns_to_fit(list.view);
  EXPECT_GT(list.width(2), plain);
}

TEST(ColumnWidths, RowsWidenTheirColumnsAndNeverNarrowThem) {
  List list;
  zep::form::widen_columns_to_rows(list.view);
  EXPECT_GE(list.width(2), cell_width_needed(list.view, "Harbour Trading Company"));
  EXPECT_EQ(list.width(1), 400);
  EXPECT_TRUE(list.view.isColumnHidden(3));
  EXPECT_EQ(list.width(3), 0);
}

}  // namespace

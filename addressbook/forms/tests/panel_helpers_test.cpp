// Tests of the main window's pure parts: the layout for a splitter position
// and the drag bar's limits, the sort state the list and its twin share,
// the row-pair model's stable sort (the selection stays on its rows), and
// the helpers over the tree and the list.
#include <QApplication>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "offscreen_app.h"
#include "zep/form/list_controls.h"
#include "zep/brennow/entry_rows.h"
#include "zep/brennow/panel_layout.h"

namespace zep::brennow {
namespace {

TEST(PanelLayout, TheSplitterKeepsItsMarginsAndTheRightOneWins) {
  struct Case {
    int x;
    int outer_width;
    int splitter;
  };
  // The splitter is held between 1400 and W - 1400. At W = 9000 the upper limit is 7600, so 5000
  // passes unchanged and 8000 is pulled back. At W = 2000 the limits cross (1400 against 600) and
  // the upper one is applied.
  const Case cases[] = {
      {1000, 3000, 1400},   // the first start: 1000 is laid out as 1400
      {1400, 9000, 1400},   {5000, 9000, 5000}, {8000, 9000, 7600},
      {1000, 2000, 600},    // a window too narrow for both margins: W - 1400
  };
  for (const Case& c : cases) {
    const PanelLayout layout = layout_panel(
        c.x, {.outer_width = c.outer_width, .inner_width = c.outer_width, .inner_height = 6000,
              .frame_height = 735, .status_height = 300});
    EXPECT_EQ(layout.splitter, c.splitter) << c.x << " " << c.outer_width;
    EXPECT_EQ(layout.tree.width, c.splitter);
    EXPECT_EQ(layout.handle.left, c.splitter);
    EXPECT_EQ(layout.list.left, c.splitter + 40);
    // The 40 left of the list and the 140 taken from its width leave its right edge 100 short of
    // the outer width, wherever the splitter is: at 5000 of 9000 the list starts at 5040, is 3860
    // wide and ends at 8900.
    EXPECT_EQ(layout.list.width, c.outer_width - (c.splitter + 140));
  }
}

TEST(PanelLayout, TheButtonBarLiesOnTheStatusBarOrOnTheBottomEdge) {
  // Outer and inner width differ here on purpose of the last check: half of 8800 is 4400, while
  // half of the outer width would be 4500.
  const PanelMetrics shown{.outer_width = 9000, .inner_width = 8800, .inner_height = 6000,
                           .frame_height = 735, .status_height = 300};
  PanelMetrics hidden = shown;
  // A hidden status bar is expressed as height 0, so the bar's top moves down by those 300, from
  // 4965 to 5265.
  hidden.status_height = 0;
  const PanelLayout with = layout_panel(3000, shown);
  const PanelLayout without = layout_panel(3000, hidden);
  EXPECT_EQ(with.frame_top, 6000 - 735 - 300);
  EXPECT_EQ(without.frame_top, 6000 - 735);
  for (const PanelLayout& l : {with, without}) {
    // The button bar's top is also the height of the tree, the list and the handle, so the three
    // end exactly where the bar begins.
    EXPECT_EQ(l.tree.height, l.frame_top);
    EXPECT_EQ(l.list.height, l.tree.height);
    EXPECT_EQ(l.handle.height, l.tree.height);
    EXPECT_EQ(l.tree.top, 0);
    EXPECT_EQ(l.panel_width, 4400);
  }
}

TEST(PanelLayout, TheDragBarStopsFiveHundredTwipsFromTheEdges) {
  // The bar's place is handle left plus pointer, held between 500 and W - 500. The pointer may be
  // negative: 600 - 400 gives 200, which becomes 500. 8000 + 900 gives 8900, which becomes 8500,
  // and 8400 + 100 meets that limit exactly.
  const std::tuple<int, int, int> cases[] = {
      // handle left, pointer within the handle, bar left (W = 9000)
      {3000, 75, 3075}, {600, -400, 500}, {3000, -2900, 500}, {8000, 900, 8500}, {8400, 100, 8500},
  };
  for (const auto& [handle, pointer, bar] : cases)
    EXPECT_EQ(drag_bar_left(handle, pointer, 9000), bar) << handle << " " << pointer;
}

// Each call pair is one sort of both lists; the answer is the order applied.
TEST(ListSortState, ARepeatedColumnReversesAndAnotherKeepsItsOrder) {
  // A new state treats column 1 as already ascending, so its first sort descends, while other
  // columns start ascending. The order is remembered per column: in the last case column 3 is left
  // descending, and returning to it after column 5 gives descending again, not a reversal.
  const std::vector<std::pair<std::vector<int>, std::vector<int>>> cases = {
      {{1, 1, 1}, {kSortDescending, kSortAscending, kSortDescending}},
      {{3, 2, 3}, {kSortAscending, kSortAscending, kSortAscending}},
      {{3, 3, 5, 3}, {kSortAscending, kSortDescending, kSortAscending, kSortDescending}},
  };
  for (const auto& [columns, orders] : cases) {
    ListSortState state;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const int shown = state.SetListViewSort(columns[i], 0);
      // The second list of the pair must get the order just chosen for the first. If this call
      // reversed the order again, the two lists would no longer match row for row.
      EXPECT_EQ(state.SetListViewSort(columns[i], 1), shown);
      EXPECT_EQ(shown, orders[i]) << "step " << i;
      EXPECT_EQ(state.sorted_column(), columns[i]);
      EXPECT_EQ(state.sorted_order(), orders[i]);
    }
  }
}

EntryRow row(const std::string& name, const std::string& fax, int id) {
  EntryRow r(kTwinColumns);
  r[0] = name;
  r[1] = fax;
  // The id travels as text in its own column, so it moves with the row in a sort and entry_id can
  // tell which entry stands at a position.
  r[kEntryIdColumn] = std::to_string(id);
  return r;
}

std::vector<int32_t> ids(const EntryRowModel& model) {
  std::vector<int32_t> out;
  for (int i = 0; i < model.size(); ++i) out.push_back(model.entry_id(i));
  return out;
}

TEST(EntryRows, EqualTextsKeepTheirOrderInBothDirections) {
  EntryRowModel model;
  model.append_rows({row("Baker", "2", 1), row("Adams", "1", 2), row("Baker", "1", 3),
                     row("Cole", "2", 4), row("Baker", "3", 5)});
  model.sort_rows(0, false);
  EXPECT_EQ(ids(model), (std::vector<int32_t>{2, 1, 3, 5, 4}));
  model.sort_rows(0, true);
  // Descending is not the ascending result read backwards: that would give 4, 5, 3, 1, 2. The
  // three Bakers stay as 1, 3, 5.
  EXPECT_EQ(ids(model), (std::vector<int32_t>{4, 1, 3, 5, 2}));
  model.sort_rows(1, false);
  // Ties follow the order left by the previous sort, not the order of insertion. Before this sort
  // the rows are 4, 1, 3, 5, 2, so fax 1 gives 3, 2 and fax 2 gives 4, 1.
  EXPECT_EQ(ids(model), (std::vector<int32_t>{3, 2, 4, 1, 5}));
}

TEST(EntryRows, TheSelectionStaysOnItsEntriesThroughASort) {
  // The model is declared before the view because setModel takes no ownership; locals are
  // destroyed in reverse order, so the model outlives the view that uses it.
  EntryRowModel model;
  model.append_rows({row("Cole", "", 7), row("Adams", "", 8), row("Baker", "", 9)});
  QTreeView list;
  list.setModel(&model);
  list.setSelectionBehavior(QAbstractItemView::SelectRows);
  list.setSelectionMode(QAbstractItemView::ExtendedSelection);
  list.selectionModel()->select(model.index(0, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  model.sort_rows(0, false);
  std::vector<int> positions;
  // This has to be an ASSERT, since the lines below read positions[0].
  ASSERT_EQ(zep::form::GetSelectedItems(&list, positions), 1);
  // Positions count from 1 and entry_id from 0, hence the - 1. Cole, selected in the first row, is
  // third after the sort.
  EXPECT_EQ(model.entry_id(positions[0] - 1), 7);
  EXPECT_EQ(positions[0], 3);
}

TEST(ListHelpers, SelectedItemsAreOneBasedAndNothingSelectedLeavesTheArray) {
  EntryRowModel model;
  for (int i = 1; i <= 6; ++i) model.append_rows({row("P" + std::to_string(i), "", i)});
  QTreeView list;
  list.setModel(&model);
  list.setSelectionBehavior(QAbstractItemView::SelectRows);
  list.setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The 42 is a marker: it shows that an empty selection leaves old contents in place, so a caller
  // must go by the returned count and not by the array.
  std::vector<int> positions = {42};
  EXPECT_EQ(zep::form::GetSelectedItems(&list, positions), 0);
  EXPECT_EQ(positions, std::vector<int>{42});
  // The rows are picked bottom first, yet the positions come back ascending as 2 and 5. They also
  // replace the marker rather than being added after it.
  for (int r : {4, 1})
    list.selectionModel()->select(model.index(r, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(zep::form::GetSelectedItems(&list, positions), 2);
  EXPECT_EQ(positions, (std::vector<int>{2, 5}));
  EXPECT_EQ(zep::form::GetSelectedCount(&list), 2);
  zep::form::DeselectAllItems(&list);
  EXPECT_EQ(zep::form::GetSelectedCount(&list), 0);
}

TEST(TreeHelpers, TheOpenImageMovesByIndexOrByText) {
  QTreeWidget tree;
  auto* root = new QTreeWidgetItem(&tree, QStringList{"Book"});
  auto* abc = new QTreeWidgetItem(root, QStringList{"ABC"});
  auto* groups = new QTreeWidgetItem(&tree, QStringList{"Groups"});
  auto* sales = new QTreeWidgetItem(groups, QStringList{"Sales"});
  for (QTreeWidgetItem* node : {root, abc, groups}) zep::form::set_node_image(node, zep::form::kImageClosed);
  zep::form::set_node_image(sales, zep::form::kImageGroup);
  // Nodes are listed depth first, each parent before its children, and numbered from 1. That makes
  // Groups number 3, after ABC, and number 5 is past the end and yields null.
  EXPECT_EQ(zep::form::tree_nodes(&tree), (std::vector<QTreeWidgetItem*>{root, abc, groups, sales}));
  EXPECT_EQ(zep::form::node_index(&tree, groups), 3);
  EXPECT_EQ(zep::form::tree_node(&tree, 5), nullptr);

  const auto images = [&] {
    std::vector<std::string> out;
    for (QTreeWidgetItem* node : zep::form::tree_nodes(&tree)) out.push_back(zep::form::node_image(node));
    return out;
  };
  zep::form::SetTreeOpenImage(&tree, 2, "");
  // Opening one node closes the one that was open, but Sales keeps its group image through every
  // step.
  EXPECT_EQ(images(), (std::vector<std::string>{"closed", "open", "closed", "group"}));
  zep::form::SetTreeOpenImage(&tree, 1, "");
  EXPECT_EQ(images(), (std::vector<std::string>{"open", "closed", "closed", "group"}));
  // A text wins over the index and matches exactly.
  zep::form::SetTreeOpenImage(&tree, 1, "Groups");
  EXPECT_EQ(images(), (std::vector<std::string>{"closed", "closed", "open", "group"}));
  zep::form::SetTreeOpenImage(&tree, 1, "groups");
  // A text that matches no node does not fall back to the index: the open node is closed and none
  // is opened, although index 1 exists.
  EXPECT_EQ(images(), (std::vector<std::string>{"closed", "closed", "closed", "group"}));
}

}  // namespace
}  // namespace zep::brennow

int main(int argc, char** argv) {
  // The tests build Qt widgets, which need a QApplication to exist first, so the run goes through
  // this helper instead of calling RUN_ALL_TESTS directly.
  return zep::testing::run_offscreen_tests(argc, argv);
}

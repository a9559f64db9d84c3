// Tests of the main window's folder and group tree over a real NorbelNet.mdb
// with rows of countries 1, 44 and 81, ids 100, 150, 200 and 250 and a
// cover-sheet folder named like a person folder: the build, the move of
// default-country rows, node clicks, the group root, the step-down to an
// existing group after the group dialog and the expansion that comes back.
#include <QPalette>
#include <QPushButton>

#include "panel_fixture.h"

namespace zep::brennow::testing {
namespace {

const std::vector<std::string> kCountryOneNodes = {
    "Address Book", "ABC", "DEF", "GHI", "JKL", "MNO", "PQRS", "TUV", "WXYZ", "Other",
    "Archive", "Groups", "Sales"};

class FolderTree : public PanelWorld {
 protected:
  void SetUp() override {
    PanelWorld::SetUp();
    add_folder(100, "Hidden", 1);
    add_folder(150, "Archive", 1);
    add_folder(200, "Spare", 1);
    add_folder(250, "Sales", 1);
  }
  // The group dialog stands in as `change` and reports a save.
  DialogLaunch with_group_dialog(std::function<void()> change) {
    DialogLaunch launch = cancelling();
    launch.group_dialog = [change](QWidget*) { change(); };
    return launch;
  }
  // Only these groups (named G<id>), Adams a member of 205, Baker of 204.
  void make_fresh_groups(const std::vector<int32_t>& groups) {
    for (const char* sql : {"DELETE FROM datFolda WHERE foldaid > 201", "DELETE FROM datGroup",
                            "DELETE FROM datBrennow"})
      database().execute(sql);
    for (int32_t id : groups) add_folder(id, "G" + std::to_string(id), 1);
    add({{1, 102, "Adams"}, {2, 102, "Baker"}});
    add_member(1, 205);
    add_member(2, 204);
  }
  std::vector<std::string> expanded() {
    std::vector<std::string> out;
    for (QTreeWidgetItem* node : zep::form::tree_nodes(panel().tree()))
      if (node->isExpanded()) out.push_back(node->text(0).toStdString());
    return out;
  }
  int64_t rows_of(int32_t country) {
    return count("SELECT count(*) FROM datFolda WHERE countrycode = " + std::to_string(country));
  }
};

TEST_F(FolderTree, TheTreeHoldsTheConfiguredCountrysRootsFoldersAndGroups) {
  struct Case {
    const char* settings;
    std::vector<std::string> nodes;
  };
  const Case cases[] = {
      {"", kCountryOneNodes},
      {"CountryCode=81\n",
       {"アドレス帳", "ア", "カ", "サ", "タ", "ナ", "ハ", "マ", "ヤ", "ラ", "ワ", "その他", "グループ"}},
  };
  for (const Case& c : cases) {
    write_settings(c.settings);
    FrmPhonePanel& window = open_panel();
    EXPECT_EQ(node_texts(), c.nodes) << c.settings;
    // Node 1 is selected and open, nodes 1 and 2 expanded.
    EXPECT_EQ(selected_node(), c.nodes[0]);
    EXPECT_EQ(zep::form::node_image(zep::form::tree_node(window.tree(), 1)), zep::form::kImageOpen);
    EXPECT_TRUE(zep::form::tree_node(window.tree(), 1)->isExpanded());
    EXPECT_TRUE(zep::form::tree_node(window.tree(), 2)->isExpanded());
    EXPECT_EQ(window.folder_id(), 101);
    EXPECT_EQ(window.panel_text(1), "At=" + c.nodes[0]);
  }
  // Archive (150) hangs under the folder root, Sales (250) under the groups.
  write_settings("");
  open_panel();
  EXPECT_EQ(node_named("Archive")->parent(), node_named("Address Book"));
  EXPECT_EQ(node_named("Sales")->parent(), node_named("Groups"));
  EXPECT_EQ(zep::form::node_image(node_named("Sales")), zep::form::kImageGroup);
}

// Rows still of country 1 become rows of any other configured country but
// 81, at every build; a row whose id that country has already stays, and
// the others move all the same.
TEST_F(FolderTree, DefaultCountryRowsMoveToTheConfiguredOneAtEveryBuild) {
  write_settings("CountryCode=81\n");
  open_panel();
  EXPECT_EQ(rows_of(1), 16);

  write_settings("CountryCode=44\n");
  add_folder(101, "Contacts", 44);
  DialogLaunch launch = cancelling();
  launch.group_dialog = [](QWidget*) {};
  FrmPhonePanel& window = open_panel(launch);
  EXPECT_TRUE(prompts_.boxes.empty());
  std::vector<std::string> nodes = kCountryOneNodes;
  nodes[0] = "Contacts";
  nodes.pop_back();  // Sales (250) lies above 201 and stays a row of country 1
  EXPECT_EQ(node_texts(), nodes);
  EXPECT_EQ(count("SELECT count(*) FROM datFolda WHERE countrycode = 1 AND foldaid IN (101, 250)"),
            2);

  // A row that became country 1 meanwhile moves at the next build.
  add_folder(160, "Late", 1);
  window.button(3)->click();
  EXPECT_NE(node_named("Late"), nullptr);
  EXPECT_EQ(count("SELECT count(*) FROM datFolda WHERE foldaid = 160 AND countrycode = 44"), 1);
}

// Another country's row and a cover-sheet folder share the name "ABC": the
// click shows folder 102 all the same.
TEST_F(FolderTree, ANodeClickShowsTheFolderOfItsOwnRow) {
  add({{1, 102, "Adams"}, {2, 150, "Zed"}, {3, 103, "Dale"}});
  add_folder(150, "ABC", 81);
  add_folder(5, "ABC", 1);
  FrmPhonePanel& window = open_panel();
  EXPECT_EQ(column(), (std::vector<std::string>{"Adams", "Dale", "Zed"}));
  click_node("ABC");
  EXPECT_EQ(window.folder_id(), 102);
  EXPECT_EQ(column(), std::vector<std::string>{"Adams"});
  EXPECT_EQ(window.panel_text(1), "At=ABC");
  EXPECT_EQ(window.panel_text(2), "Count=1");
  EXPECT_EQ(zep::form::node_image(node_named("ABC")), zep::form::kImageOpen);
  EXPECT_EQ(zep::form::node_image(node_named("Address Book")), zep::form::kImageClosed);
  click_node("Archive");
  EXPECT_EQ(column(), std::vector<std::string>{"Zed"});
  click_node("Address Book");
  EXPECT_EQ(column().size(), 3u);
}

TEST_F(FolderTree, TheGroupRootEmptiesAndGreysTheListUntilTheNextClick) {
  add({{1, 102, "Adams"}, {2, 102, "Baker"}, {3, 103, "Cole"}});
  add_member(3, 250);
  add_member(1, 250);
  FrmPhonePanel& window = open_panel();
  click_node("Groups");
  EXPECT_EQ(window.folder_id(), 201);
  EXPECT_EQ(window.rows().size(), 0);
  EXPECT_EQ(window.panel_text(2), "");
  EXPECT_FALSE(window.list()->isEnabled());
  EXPECT_EQ(window.list()->viewport()->backgroundRole(), QPalette::Button);
  EXPECT_FALSE(window.menu_item("menu11(5)")->isEnabled());
  // A group: its members in the order of their rows; no node is open.
  click_node("Sales");
  EXPECT_TRUE(window.list()->isEnabled());
  EXPECT_EQ(window.list()->viewport()->backgroundRole(), QPalette::Base);
  EXPECT_EQ(column(), (std::vector<std::string>{"Cole", "Adams"}));
  EXPECT_EQ(window.panel_text(2), "Count=2");
  for (QTreeWidgetItem* node : zep::form::tree_nodes(window.tree())) EXPECT_NE(zep::form::node_image(node), zep::form::kImageOpen);
}

// The group dialog removed the shown group: the nearest group at or below
// it is listed (199 and nothing when there is none), and the tree selects
// the node one index lower (node 1 when that index is off the tree).
TEST_F(FolderTree, AfterTheGroupDialogTheNearestGroupBelowIsShown) {
  struct Case {
    std::vector<int32_t> groups;
    int32_t shown;
    std::vector<int32_t> removed;
    int32_t listed;
    std::vector<std::string> names;
    std::string node;
  };
  const Case cases[] = {
      {{203, 204, 205}, 205, {205}, 204, {"Baker"}, "G204"},
      {{205, 206}, 205, {205}, 199, {}, "Groups"},
      // No group left at all: the id stays and lists what is left of it.
      {{203, 204, 205}, 205, {203, 204, 205}, 205, {}, "Address Book"},
  };
  for (const Case& c : cases) {
    make_fresh_groups(c.groups);
    FrmPhonePanel& window = open_panel(with_group_dialog([&] {
      for (int32_t id : c.removed) {
        database().execute("DELETE FROM datFolda WHERE foldaid = ? AND countrycode = 1", {id});
        database().execute("DELETE FROM datGroup WHERE foldaid = ?", {id});
      }
    }));
    click_node("G" + std::to_string(c.shown));
    window.button(3)->click();
    EXPECT_EQ(window.folder_id(), c.listed) << c.removed.size();
    EXPECT_EQ(column(), c.names) << c.removed.size();
    EXPECT_EQ(selected_node(), c.node) << c.removed.size();
  }
}

TEST_F(FolderTree, TheExpandedNodesComeBackAfterANewEntry) {
  DialogLaunch launch = cancelling();
  int32_t next = 7;
  launch.personal_data = [this, &next](QWidget*) {
    add({{next, 102, "New"}});
    g_lngTourokuId = next++;
  };
  FrmPhonePanel& window = open_panel(launch);
  EXPECT_EQ(expanded(), (std::vector<std::string>{"Address Book", "ABC"}));
  for (QTreeWidgetItem* node : zep::form::tree_nodes(window.tree())) node->setExpanded(false);
  window.button(0)->click();
  EXPECT_TRUE(expanded().empty());
  node_named("Groups")->setExpanded(true);
  window.button(0)->click();
  EXPECT_EQ(expanded(), std::vector<std::string>{"Groups"});
  EXPECT_EQ(selected_node(), "Address Book");
}

}  // namespace
}  // namespace zep::brennow::testing

int main(int argc, char** argv) {
  return zep::testing::run_offscreen_tests(argc, argv);
}

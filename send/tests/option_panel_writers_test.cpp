// The options dialog's saves while another program writes the address
// database (real NorbelNet.mdb files): the sender row is looked for and
// written in one write transaction, so a row made or deleted by another
// writer in between is neither lost nor refused; a folder delete checks again,
// under the transaction that deletes, that the folder asked about is still
// there and still holds no sheet.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>
#include <map>

#include "box_recorder.h"
#include "child_process.h"
#include "offscreen_app.h"
#include "option_world.h"
#include "zep/form/list_controls.h"

namespace zep::tollan::testing {
namespace {

using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::helper_path;

// Remembers the boxes as BoxRecorder does; before it answers the box with
// a given text, it runs that text's step (another program's work while the
// user reads the question).
class BoxesWithSteps : public zep::testing::BoxRecorder {
 public:
  form::MessageAnswer message_box(const form::MessageRequest& request) override {
    if (auto step = steps.find(request.text); step != steps.end()) step->second();
    return BoxRecorder::message_box(request);
  }
  std::map<std::string, std::function<void()>> steps;
};

class OptionWriters : public OptionWorld {
 protected:
  void TearDown() override {
    form::set_dialogs(&boxes_);
    OptionWorld::TearDown();
  }
  // Another program's write transaction with these statements, committed
  // after `hold`; returns once it holds the file.
  std::unique_ptr<ChildProcess> writer(const std::vector<std::string>& statements,
                                       std::chrono::milliseconds hold = std::chrono::milliseconds(800)) {
    std::vector<std::string> arguments = {helper_path("tollan_db_writer"), root_.database().string(),
                                          std::to_string(hold.count())};
    arguments.insert(arguments.end(), statements.begin(), statements.end());
    auto child = std::make_unique<ChildProcess>(arguments, ChildOptions{.pipe_stdout = true});
    EXPECT_EQ(child->read_line(std::chrono::seconds(20)).value_or(""), "holding");
    return child;
  }
  std::vector<std::pair<int, std::string>> folders() {
    std::vector<std::pair<int, std::string>> out;
    for (db::Recordset r = database().open_recordset(
             "SELECT foldaid, foldaname FROM datFolda WHERE countrycode = 1 AND foldaid < 100 ORDER BY foldaid");
         !r.eof(); r.move_next())
      out.emplace_back(static_cast<int>(r.get_int(0)), r.get_text(1));
    return out;
  }
};

// ---- The sender row ---------------------------------------------------------------

// Another program deletes row 0, or makes it, while the dialog saves: the save
// waits for its write, finds the row as the other left it, and the row ends
// whole with every typed value (the columns the dialog has no box for kept).
TEST_F(OptionWriters, TheSenderRowIsSavedWholeWhileAnotherProgramWritesIt) {
  const std::vector<std::string> typed = {"Acme", "Sales", "Ann", "Chief", "1 Road", "03-1", "12", "03-2", "34"};
  struct Case {
    const char* what;
    bool row_at_load;
    const char* statement;
    int64_t country_after;
  };
  const Case cases[] = {
      {"deleted meanwhile", true, "DELETE FROM datBrennow WHERE tourokuid = 0", -1},
      {"made meanwhile", false,
       "INSERT INTO datBrennow (foldaid, tourokuid, companyname, faxcheck, countryno) VALUES (0, 0, 'Theirs', '0', 44)",
       44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    database().execute("DELETE FROM datBrennow WHERE tourokuid = 0");
    if (c.row_at_load)
      database().execute(
          "INSERT INTO datBrennow (foldaid, tourokuid, companyname, faxcheck, countryno) VALUES (0, 0, 'Old', '0', 1)");
    OptionPanel& o = show_frame(3);
    for (std::size_t i = 0; i < typed.size(); ++i)
      o.Text3(static_cast<int>(i))->setText(QString::fromStdString(typed[i]));
    boxes_.boxes.clear();
    auto other = writer({c.statement});
    press(0);
    EXPECT_EQ(other->read_line(std::chrono::seconds(20)).value_or(""), "committed");
    EXPECT_EQ(other->wait_exit(std::chrono::seconds(20)), 0);
    EXPECT_EQ(boxes_.boxes, std::vector<std::string>{});
    EXPECT_EQ(database().open_recordset("SELECT count(*) FROM datBrennow WHERE tourokuid = 0").get_int(0), 1);
    db::Recordset row = database().open_recordset(
        "SELECT companyname, syozoku, name, yakusyoku, address, gaisentel, naisentel, gaisenfax, naisenfax, countryno"
        " FROM datBrennow WHERE tourokuid = 0");
    ASSERT_FALSE(row.eof());
    std::vector<std::string> saved;
    for (int i = 0; i < kSenderBoxes; ++i) saved.push_back(row.get_text(i));
    EXPECT_EQ(saved, typed);
    EXPECT_EQ(row.get_int(9), c.country_after);
  }
}

// ---- The folder delete -------------------------------------------------------------

// While the user is asked, another program registers a sheet into the folder,
// or deletes it and makes a new folder that takes its number: the delete is
// refused and told, and nothing is left pointing at a deleted folder.
TEST_F(OptionWriters, AFolderChangedWhileTheUserIsAskedIsNotDeleted) {
  struct Case {
    const char* what;
    std::vector<const char*> meanwhile;
    std::vector<std::string> boxes;
    std::vector<std::pair<int, std::string>> folders_after;
  };
  const Case cases[] = {
      {"nothing", {}, {"CoverSheet12|Message70"}, {{0, "Library"}, {1, "Forms"}}},
      {"a sheet registered into it",
       {"INSERT INTO datVessik (vessikno, foldaid, Kqtname, syurui) VALUES (0, 2, 'late.kqt', '')"},
       {"CoverSheet12|Message70", "CoverSheet12|Message68"},
       {{0, "Library"}, {1, "Forms"}, {2, "Letters"}}},
      {"deleted, its number taken again",
       {"DELETE FROM datFolda WHERE foldaid = 2", "INSERT INTO datFolda (foldaid, foldaname, countrycode) VALUES "
                                                  "(2, 'Newcomer', 1)"},
       {"CoverSheet12|Message70", "CoverSheet12|CoverSheet19"},
       {{0, "Library"}, {1, "Forms"}, {2, "Newcomer"}}},
  };
  BoxesWithSteps boxes;
  form::set_dialogs(&boxes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    database().execute("DELETE FROM datFolda WHERE foldaid < 100");
    database().execute("DELETE FROM datVessik");
    add_folder(0, "Library");
    add_folder(1, "Forms");
    add_folder(2, "Letters");
    boxes.boxes.clear();
    boxes.steps["Message70"] = [&] {
      for (const char* statement : c.meanwhile) database().execute(statement);
    };
    OptionPanel& o = show_frame(1);
    QTreeWidget* tree = o.TreeView1();
    tree->setCurrentItem(zep::form::tree_node(tree, 4));
    ASSERT_EQ(o.current_folder_id(), 2);
    o.Command3(1)->click();
    EXPECT_EQ(boxes.boxes, c.boxes);
    EXPECT_EQ(folders(), c.folders_after);
    EXPECT_EQ(database()
                  .open_recordset("SELECT count(*) FROM datVessik WHERE foldaid NOT IN (SELECT foldaid FROM datFolda)")
                  .get_int(0),
              0)
        << "no sheet in a deleted folder";
    press(1);
  }
}

}  // namespace
}  // namespace zep::tollan::testing

int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }

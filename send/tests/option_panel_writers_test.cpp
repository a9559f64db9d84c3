// The options dialog's saves while another program writes the address
// database (real NorbelNet.mdb files): the sender row is looked for and
// written in one write transaction, so a row made or deleted by another
// writer in between is neither lost nor refused.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "child_process.h"
#include "offscreen_app.h"
#include "option_world.h"

namespace zep::tollan::testing {
namespace {

using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::helper_path;

class OptionWriters : public OptionWorld {
 protected:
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

}  // namespace
}  // namespace zep::tollan::testing

int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }

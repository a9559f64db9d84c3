// Tests of the editor as real processes: the installed program Vessik
// without a database, with command lines (joined arguments, a name that
// names no file of the folder), a second start that raises the first copy
// and opens nothing; the settings it starts with, read back from what it
// stores when the system closes it (found by class and caption, closed,
// maximised and minimised by posted messages), and its caption in both
// countries; the File menu in a process of its own, its change notices
// counted by a send program window of another process; and a save run in a
// process of its own that fails as the system makes it fail (a file size
// limit, a folder the user may not write, the process killed between its
// temporary file and the rename, or while it takes the sheet back after a
// commit another program held off), leaving a whole sheet file and no row,
// and where the process lives on, g_bSaved 0 and the close cancelled; a
// Save As killed between its rename and its commit, whose sheet the next
// start registers.
// Message boxes of the program go to the message log.
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "child_process.h"
#include "vessik_world.h"
#include "zep/cover_sheet_file.h"
#include "zep/form/form_windows.h"
#include "zep/vessik/form1.h"
#include "zep/windows.h"

namespace zep::vessik::testing {
namespace {

namespace cs = coversheet;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;

constexpr uid_t kOtherUser = 65534;

class VessikProcess : public VessikWorld {
 protected:
  void SetUp() override {
    VessikWorld::SetUp();
    ::setenv("ZEP_MESSAGE_LOG", (root_ / "messages.txt").c_str(), 1);
    ::setenv("LD_LIBRARY_PATH", ZEP_TEST_BIN_DIR, 1);
    fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / "Vessik", root_ / "bin" / "Vessik");
  }
  void TearDown() override {
    ::unsetenv("ZEP_MESSAGE_LOG");
    EXPECT_EQ(running_editors(), 0) << "an editor started by the test is still running";
    VessikWorld::TearDown();
  }
  // Processes whose program is this root's Vessik.
  int running_editors() const {
    int count = 0;
    const fs::path program = root_ / "bin" / "Vessik";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      std::error_code link_error;
      const fs::path exe = fs::read_symlink(entry.path() / "exe", link_error);
      if (!link_error && exe == program) ++count;
    }
    return count;
  }
  // The listed window of the editor with this caption, once it is there.
  std::optional<windows::WindowId> editor_window(const std::string& caption) {
    std::optional<windows::WindowId> window;
    pump_until([&] { return (window = windows::find_window(form::kFormWindowClass, caption)).has_value(); });
    return window;
  }
  int wait_exit(ChildProcess& program) {
    return program.wait_exit(ChildProcess::kFinishLimit,
                             [] { QApplication::processEvents(QEventLoop::AllEvents, 10); });
  }
  ChildProcess start(std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), (root_ / "bin" / "Vessik").string());
    return ChildProcess(arguments);
  }
  int run(std::vector<std::string> arguments = {}) {
    ChildProcess program = start(std::move(arguments));
    return wait_exit(program);
  }
  std::string messages() { return read_all(root_ / "messages.txt"); }
  // Hidden files a save left in the cover-sheet folder.
  int saved_notes() const {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(sheet_folder()))
      count += entry.path().filename().string().rfind(".VessikSave", 0) == 0;
    return count;
  }
  bool listed(const std::string& caption) {
    return windows::find_window(form::kFormWindowClass, caption).has_value();
  }
  // A sheet of some size, registered in no row.
  std::string old_sheet(const std::string& name, int lines) {
    cs::CoverSheet sheet;
    cs::TextFrame text;
    text.kind = cs::FrameKind::FreeText;
    text.width = 1500;
    text.height = 2000;
    for (int i = 0; i < lines; ++i) text.lines.push_back("Line " + std::to_string(i) + " of the old sheet");
    sheet.objects.push_back(text);
    EXPECT_EQ(cs::write_cover_sheet(sheet_folder() / name, sheet), cs::WriteError::kNone);
    return read_all(sheet_folder() / name);
  }
  zep::testing::ChildResult save_run(const std::string& name, const std::string& mode,
                                     const std::string& limit = "", ChildOptions options = {}) {
    options.pipe_stdout = true;
    std::vector<std::string> args = {zep::testing::helper_path("vessik_save_run"),
                                     (root_ / "bin").string(), name, mode};
    if (!limit.empty()) args.push_back(limit);
    ChildProcess child(args, options);
    return child.finish();
  }
};

TEST_F(VessikProcess, WithoutTheDatabaseOnlyTheMessageIsShown) {
  fs::remove(database_file());
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(run({"Orders.kqt"}), 1);
  const std::string box = "L1|Warning|OK|OK|L-196\\n" + database_file().string() + "\n";
  EXPECT_EQ(messages(), box + box);
  EXPECT_FALSE(fs::exists(database_file()));
}

// The arguments are the sheet's name, joined by blanks; a name that names no
// file of the cover-sheet folder opens nothing and leaves no "OpenFileName".
TEST_F(VessikProcess, CommandLines) {
  ASSERT_EQ(cs::write_cover_sheet(sheet("My Sheet.kqt"), cs::CoverSheet{}), cs::WriteError::kNone);
  root_.write("settings/x.kqt", "[FILEINFO]\nSize=02340\n");
  {
    ChildProcess editor = start({"My", "Sheet.kqt"});
    EXPECT_TRUE(pump_until([&] { return listed("L1 My Sheet.kqt"); }));
    EXPECT_EQ(open_file_name(), "My Sheet.kqt");
    editor.kill();
  }
  EXPECT_EQ(messages(), "");
  ChildProcess editor = start({"../x.kqt"});
  EXPECT_TRUE(pump_until([&] { return listed("L1 "); }));
  EXPECT_TRUE(pump_until([&] { return messages() == "L1|Warning|OK|OK|L152\n"; }));
  // The name is written when the load begins and taken back after it.
  EXPECT_TRUE(pump_until([&] { return open_file_name().empty(); }));
  editor.kill();
}

// The first copy (this process) shows a sheet, minimised; a second start
// with another sheet raises it, opens nothing and ends.
TEST_F(VessikProcess, ASecondStartRaisesTheFirstAndOpensNothing) {
  ASSERT_EQ(cs::write_cover_sheet(sheet("First.kqt"), cs::CoverSheet{}), cs::WriteError::kNone);
  ASSERT_EQ(cs::write_cover_sheet(sheet("Second.kqt"), cs::CoverSheet{}), cs::WriteError::kNone);
  form::FormWindowHub hub;
  form::InstanceLock lock("Vessik");
  ASSERT_TRUE(lock.instance.first());
  g_strCommandFile = "First.kqt";
  Form1 first;
  first.load();
  first.activate();
  first.showMinimized();
  ASSERT_TRUE(pump_until([&] { return first.isMinimized(); }));
  ASSERT_EQ(open_file_name(), "First.kqt");
  EXPECT_EQ(run({"Second.kqt"}), 0);
  EXPECT_TRUE(pump_until([&] { return !first.isMinimized(); }, 5000));
  EXPECT_EQ(first.open_sheet_name(), "First.kqt");
  EXPECT_EQ(open_file_name(), "First.kqt");
  EXPECT_EQ(messages(), "");
}

// ---- Settings, captions and the close ----------------------------------------

// The program starts with the settings of Norbel.cfg and the user's
// registry (the registry wins) and stores them when the system closes it;
// a maximised or minimised window keeps the place stored before.
TEST_F(VessikProcess, StoresTheSettingsItStartedWithWhenClosed) {
  struct Case {
    const char* name;
    std::string norbel;
    std::vector<std::pair<const char*, uint32_t>> registry;
    uint64_t state;  // posted before the close: 0, SC_MAXIMIZE or SC_MINIMIZE
    bool close_box;  // closed by SC_CLOSE instead of WM_CLOSE
    std::optional<uint32_t> grid, scale, status;
    bool place;  // the window's place is stored
  };
  const std::vector<Case> cases = {
      {"defaults", "", {}, 0, false, 0u, 0u, 1u, true},
      {"grid 1, inch", "[CoverSheet]\nGridSize=1\nScaleUnit=1\n", {}, 0, true, 1u, 1u, 1u, true},
      {"grid 2", "[CoverSheet]\nGridSize=2\n", {}, 0, false, 2u, 0u, 1u, true},
      {"grid 3", "[CoverSheet]\nGridSize=3\n", {}, 0, false, 3u, 0u, 1u, true},
      {"grid 9, scale 2", "[CoverSheet]\nGridSize=9\nScaleUnit=2\n", {}, 0, false, 1u, std::nullopt, 1u, true},
      {"the registry wins", "[CoverSheet]\nGridSize=2\nScaleUnit=0\n",
       {{"GridSize", 0}, {"ScaleUnit", 1}, {"StatusBar", 0}}, 0, false, 0u, 1u, 0u, true},
      {"maximised", "[CoverSheet]\nGridSize=2\n", {}, form::kScMaximize, false, 2u, 0u, 1u, false},
      {"minimised", "", {{"StatusBar", 0}}, form::kScMinimize, false, 0u, 0u, 0u, false},
  };
  constexpr uint32_t kOldWidth = 12346;  // no whole number of pixels
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_settings(c.norbel);
    registry::delete_key(registry::Root::CurrentUser, std::string(kFaxSubkey) + "\\Vessik");
    for (const auto& [name, value] : c.registry) store(name, value);
    store("MainWidth", kOldWidth);
    ChildProcess editor = start();
    const std::optional<windows::WindowId> window = editor_window("L1 ");
    ASSERT_TRUE(window.has_value());
    if (c.state != 0) {
      ASSERT_TRUE(windows::post(*window, form::kWmSysCommand, c.state, 0).ok());
    }
    const windows::PostResult closing = c.close_box
                                            ? windows::post(*window, form::kWmSysCommand, form::kScClose, 0)
                                            : windows::post(*window, zep::messages::kWmClose, 0, 0);
    ASSERT_TRUE(closing.ok());
    EXPECT_EQ(wait_exit(editor), 0);
    EXPECT_EQ(stored("GridSize"), c.grid);
    EXPECT_EQ(stored("ScaleUnit"), c.scale);
    EXPECT_EQ(stored("StatusBar"), c.status);
    EXPECT_EQ(stored("DateFormat"), 0u);
    EXPECT_EQ(stored("MainWidth") != kOldWidth, c.place);
  }
  EXPECT_EQ(messages(), "");
}

// The caption is label 1, a blank and the open sheet, in either country;
// closing (QueryUnload) takes the preview file away and writes
// "OpenFileName" as "".
TEST_F(VessikProcess, TheCaptionAndTheCloseInEachCountry) {
  ASSERT_EQ(cs::write_cover_sheet(sheet("My Sheet.kqt"), cs::CoverSheet{}), cs::WriteError::kNone);
  for (int country : {1, 81}) {
    SCOPED_TRACE(country);
    write_settings("[Configuration]\nCountryCode=" + std::to_string(country) + "\n[CoverSheet]\nDateFormat=22\n");
    root_.write("settings/common/PreviewFile.cvr", "[FILEINFO]\n");
    ChildProcess editor = start({"My", "Sheet.kqt"});
    const std::optional<windows::WindowId> window = editor_window("L1 My Sheet.kqt");
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(windows::window_info(*window)->pid, editor.pid());
    EXPECT_TRUE(pump_until([&] { return open_file_name() == "My Sheet.kqt"; }));
    ASSERT_TRUE(windows::post(*window, zep::messages::kWmClose, 0, 0).ok());
    EXPECT_EQ(wait_exit(editor), 0);
    EXPECT_EQ(open_file_name(), "");
    EXPECT_FALSE(fs::exists(sheet("PreviewFile.cvr")));
    EXPECT_EQ(stored("DateFormat"), 22u);
  }
  EXPECT_EQ(messages(), "");
}

// ---- Change notices to the send program ---------------------------------------

// The File menu's notices (F7) as the send program's window in another
// process counts them: one per save, save as and delete, two for a new
// page's save confirmed in the save dialog, none for New, Open and a
// cancelled save as.
TEST_F(VessikProcess, TheSendProgramCountsTheChangeNotices) {
  root_.write("bin/Language.ini", "[NorbelLabelName]\nFormCaption=Fax Send\n");
  add_folder(1, "Letters");
  register_sheet(0, 1, "Orders.kqt");
  ASSERT_EQ(cs::write_cover_sheet(sheet("Orders.kqt"), cs::CoverSheet{}), cs::WriteError::kNone);
  struct Case {
    const char* name;
    const char* sheet;
    std::vector<std::string> commands;
    int notices;
  };
  const std::vector<Case> cases = {
      {"a named sheet saved", "Orders.kqt", {"change", "save"}, 1},
      {"a new page saved through the dialog", "", {"change", "name=Memo", "save"}, 2},
      {"a new page's save cancelled in the dialog", "", {"change", "save"}, 1},
      {"save as confirmed", "Orders.kqt", {"name=Copy", "save-as"}, 1},
      {"save as cancelled", "Orders.kqt", {"save-as"}, 0},
      {"delete", "Orders.kqt", {"delete"}, 1},
      {"new and open", "Orders.kqt", {"new", "open"}, 0},
      {"a close that saves the change", "Orders.kqt", {"change", "close"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess panel({zep::testing::helper_path("vessik_send_panel"), "Fax Send"},
                       ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
    ASSERT_EQ(panel.read_line(), "ready");
    std::vector<std::string> args = {zep::testing::helper_path("vessik_file_commands"), (root_ / "bin").string(),
                                     c.sheet};
    args.insert(args.end(), c.commands.begin(), c.commands.end());
    ChildProcess commands(args, ChildOptions{.pipe_stdout = true});
    const zep::testing::ChildResult result = commands.finish();
    ASSERT_EQ(result.exit_code, 0) << result.output;
    ASSERT_TRUE(result.output.ends_with("done\n")) << result.output;
    int notices = 0;
    while (const std::optional<std::string> line = panel.read_line(std::chrono::milliseconds(500)))
      notices += *line == "F7";
    EXPECT_EQ(notices, c.notices) << result.output;
  }
  EXPECT_TRUE(fs::exists(sheet("Memo.kqt")));
  EXPECT_TRUE(fs::exists(sheet("Copy.kqt")));
}

// ---- Saves that fail ------------------------------------------------------------

// A sheet larger than the file size limit: the write fails, the old sheet is
// whole, no row is added, and the close that asked for the save is cancelled.
TEST_F(VessikProcess, ASaveBeyondTheFileSizeLimitFailsWhole) {
  const std::string before = old_sheet("Big.kqt", 4000);
  const std::string limit = std::to_string(fs::file_size(database_file()) + 16 * 1024);
  ASSERT_GT(before.size(), std::stoull(limit));
  const zep::testing::ChildResult result = save_run("Big.kqt", "fsize", limit);
  ASSERT_EQ(result.exit_code, 0) << result.output;
  const std::string box = "box L1|L156  " + sheet("Big.kqt").string() + "\n";
  EXPECT_EQ(result.output, box + "saved 0\ng_bSaved 0\nbox L1|L151\n" + box + "closed 0\n");
  EXPECT_EQ(read_all(sheet("Big.kqt")), before);
  EXPECT_TRUE(registrations().empty());
}

// Killed between the temporary file and the rename: the old sheet whole, no
// row (the registration never committed).
TEST_F(VessikProcess, AKillBeforeTheRenameLeavesTheOldSheetAndNoRow) {
  const std::string before = old_sheet("Kept.kqt", 20);
  const zep::testing::ChildResult result = save_run("Kept.kqt", "kill");
  EXPECT_EQ(result.exit_code, ChildProcess::kNotExited);
  EXPECT_EQ(result.output, "renaming\n");
  EXPECT_EQ(read_all(sheet("Kept.kqt")), before);
  EXPECT_TRUE(registrations().empty());
  // The next start registers no sheet: the file holds no bytes of that save.
  {
    ChildProcess editor = start();
    EXPECT_TRUE(pump_until([&] { return listed("L1 "); }));
    editor.kill();
  }
  EXPECT_TRUE(registrations().empty());
  EXPECT_EQ(saved_notes(), 0);
  // The database is whole and takes the next save.
  const zep::testing::ChildResult again = save_run("Kept.kqt", "plain");
  EXPECT_EQ(again.output, "saved 1\ng_bSaved -1\nclosed 1\n");
  EXPECT_EQ(registrations(), std::vector<std::string>{"0|0|Kept.kqt|"});
}

// A Save As killed right after the rename put the new sheet in place, before
// the commit: a whole sheet that no row names. The editor's next start gives
// it its row, in the folder and with the kind the dialog was given.
TEST_F(VessikProcess, ASaveAsKilledBeforeItsCommitIsRegisteredAtTheNextStart) {
  add_folder(3, "Letters");
  old_sheet("Draft.kqt", 5);
  const zep::testing::ChildResult result = save_run("Draft.kqt", "kill-saved-as", "Sales");
  EXPECT_EQ(result.exit_code, ChildProcess::kNotExited);
  EXPECT_EQ(result.output, "renamed 0\n");
  const std::optional<cs::CoverSheet> saved = cs::read_cover_sheet(sheet("Sales.kqt"));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->objects.size(), 2u);  // the old sheet's frame and the date frame
  EXPECT_TRUE(registrations().empty());
  {
    ChildProcess editor = start();
    EXPECT_TRUE(pump_until([&] { return listed("L1 "); }));
    editor.kill();
  }
  EXPECT_EQ(registrations(), std::vector<std::string>{"0|3|Sales.kqt|Offers"});
  EXPECT_EQ(saved_notes(), 0);
}

// Killed while it takes the sheet back after a commit that another
// program's read held off: a whole sheet file (the new one, put in place
// before the commit) and no row; the database takes the next save.
TEST_F(VessikProcess, AKillWhileTakingTheSheetBackLeavesAWholeSheetAndNoRow) {
  const std::string before = old_sheet("Back.kqt", 20);
  {
    ChildProcess reader({zep::testing::helper_path("vessik_db_reader"), database_file().string(), "60000"},
                        ChildOptions{.pipe_stdout = true});
    ASSERT_EQ(reader.read_line(), "reading");
    const zep::testing::ChildResult result = save_run("Back.kqt", "kill-back");
    EXPECT_EQ(result.exit_code, ChildProcess::kNotExited);
    EXPECT_EQ(result.output, "renaming\n");
    reader.kill();
  }
  const std::string after = read_all(sheet("Back.kqt"));
  EXPECT_NE(after, before);
  EXPECT_TRUE(cs::parse_cover_sheet(after).has_value());
  EXPECT_TRUE(registrations().empty());
  const zep::testing::ChildResult again = save_run("Back.kqt", "plain");
  EXPECT_EQ(again.output, "saved 1\ng_bSaved -1\nclosed 1\n");
  EXPECT_EQ(registrations(), std::vector<std::string>{"0|0|Back.kqt|"});
}

// A cover-sheet folder the user may not write: the save fails whole. As
// root, the helper runs as another user who owns the suite root but not the
// folder's write permission.
TEST_F(VessikProcess, AReadOnlyFolderFailsTheSaveWhole) {
  const std::string before = old_sheet("Shared.kqt", 20);
  ChildOptions options;
  if (::geteuid() == 0) {
    for (const auto& entry : fs::recursive_directory_iterator(root_.path()))
      ::lchown(entry.path().c_str(), kOtherUser, kOtherUser);
    ::lchown(root_.path().c_str(), kOtherUser, kOtherUser);
    options.as_user = kOtherUser;
  }
  ::chmod(sheet_folder().c_str(), 0555);
  const zep::testing::ChildResult result = save_run("Shared.kqt", "plain", "", options);
  ::chmod(sheet_folder().c_str(), 0755);
  ASSERT_EQ(result.exit_code, 0) << result.output;
  const std::string box = "box L1|L156  " + sheet("Shared.kqt").string() + "\n";
  EXPECT_EQ(result.output, box + "saved 0\ng_bSaved 0\nbox L1|L151\n" + box + "closed 0\n");
  EXPECT_EQ(read_all(sheet("Shared.kqt")), before);
  EXPECT_TRUE(registrations().empty());
}

}  // namespace
}  // namespace zep::vessik::testing

int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }

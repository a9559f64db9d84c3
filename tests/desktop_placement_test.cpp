// The form programs on a real desktop: an X server (Xvfb) on a display
// number it picks itself and a window manager (openbox) that frames the
// windows, both started here and ended with the test. Each program starts
// from a suite root's bin/ as a user starts it; its main window's frame (the
// window manager's, title bar included) must lie on the screen, at the
// screen's corner where the program's first place is 0,0. The user closes
// it through the window manager (Alt+F4) and starts it again: the frame
// comes back at the same place and size, also after the user dragged it
// elsewhere by its title bar and after a close while maximised. The device
// manager's property sheet opens centred on its window, on the screen.
// Dialogs that other programs open as a user clicks their buttons come up
// framed, on the screen, with their titles, and do what the user asks. An
// icon of the send panel's pane looks flat again once what it opened is
// closed, and its caption opens the same.
//
// The X side is read and driven with the desktop's own tools: xwininfo and
// xprop for a window and its frame extents, xdotool for the keys and the
// mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "installed_suite_root.h"
#include "zep/profile.h"

namespace {

namespace fs = std::filesystem;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::InstalledRoot;
using zep::testing::wait_until;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
// A program's start (a sanitizer build starts slowly) and its end.
constexpr auto kWindowLimit = std::chrono::seconds(60);
constexpr auto kExitLimit = std::chrono::seconds(30);

struct Frame {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Frame&) const = default;
};

void PrintTo(const Frame& f, std::ostream* out) {
  *out << f.width << "x" << f.height << " at " << f.left << "," << f.top;
}

// What a desktop tool prints, or nullopt when it failed.
std::optional<std::string> tool_output(std::vector<std::string> argv) {
  ChildProcess tool(std::move(argv), ChildOptions{.pipe_stdout = true});
  const zep::testing::ChildResult result = tool.finish(std::chrono::seconds(20));
  if (result.exit_code != 0) return std::nullopt;
  return result.output;
}

bool run_tool(std::vector<std::string> argv) { return tool_output(std::move(argv)).has_value(); }

// The number after `label` in `text`, or nullopt.
std::optional<int> number_after(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return std::nullopt;
  std::istringstream in(text.substr(at + label.size()));
  int value = 0;
  if (!(in >> value)) return std::nullopt;
  return value;
}

// An X server and a window manager of the test's own.
class Desktop {
 public:
  Desktop() {
    // Servers of other tests start and end beside this one: a display number
    // that Xvfb took while another server was still leaving it may answer
    // nobody. Such a start is ended and made again.
    for (int attempt = 0; attempt < 3 && !up_; ++attempt) {
      end();
      up_ = start();
    }
  }
  ~Desktop() {
    end();
  }
  bool up() const { return up_; }
  const std::string& display() const { return display_; }

 private:
  bool start() {
    // Xvfb takes the first free display number and writes it to its stdout.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0",
                                 std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
                                 "-nolisten", "tcp"},
        ChildOptions{.pipe_stdout = true});
    const std::optional<std::string> number = server_->read_line(std::chrono::seconds(30));
    if (!number || number->empty()) return false;
    display_ = ":" + *number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    // The server answers on its display before the window manager is started.
    if (!wait_until([] { return run_tool({"/usr/bin/xprop", "-root", "_NET_SUPPORTED"}); }, std::chrono::seconds(10)))
      return false;
    manager_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"});
    // The window manager is up once it names its check window on the root.
    return wait_until(
        [] {
          const std::optional<std::string> root = tool_output({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
          return root && root->find("window id") != std::string::npos;
        },
        std::chrono::seconds(30));
  }
  void end() {
    ::unsetenv("DISPLAY");
    if (manager_) manager_->kill();
    if (server_) server_->kill();
    manager_.reset();
    server_.reset();
  }

  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> manager_;
  std::string display_;
  bool up_ = false;
};

// A visible window of process `pid` that the window manager has framed, by
// its X id, other than those in `besides`.
std::optional<std::string> framed_window_of(pid_t pid, const std::vector<std::string>& besides = {}) {
  const std::optional<std::string> found =
      tool_output({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
  if (!found) return std::nullopt;
  std::istringstream ids(*found);
  for (std::string id; ids >> id;) {
    if (std::find(besides.begin(), besides.end(), id) != besides.end()) continue;
    const std::optional<std::string> extents = tool_output({"/usr/bin/xprop", "-id", id, "_NET_FRAME_EXTENTS"});
    if (extents && extents->find("=") != std::string::npos) return id;
  }
  return std::nullopt;
}

// The window's inner rectangle on the screen.
std::optional<Frame> inner_of(const std::string& id) {
  const std::optional<std::string> info = tool_output({"/usr/bin/xwininfo", "-id", id});
  if (!info) return std::nullopt;
  const auto x = number_after(*info, "Absolute upper-left X:");
  const auto y = number_after(*info, "Absolute upper-left Y:");
  const auto width = number_after(*info, "Width:");
  const auto height = number_after(*info, "Height:");
  if (!x || !y || !width || !height) return std::nullopt;
  return Frame{*x, *y, *width, *height};
}

// The window's frame: its inner rectangle on the screen grown by the frame
// extents the window manager gave it (left, right, top, bottom).
std::optional<Frame> frame_of(const std::string& id) {
  const std::optional<Frame> inner = inner_of(id);
  const std::optional<std::string> extents = tool_output({"/usr/bin/xprop", "-id", id, "_NET_FRAME_EXTENTS"});
  if (!inner || !extents) return std::nullopt;
  const std::size_t equals = extents->find('=');
  if (equals == std::string::npos) return std::nullopt;
  std::string values = extents->substr(equals + 1);
  std::replace(values.begin(), values.end(), ',', ' ');
  std::istringstream in(values);
  int left = 0, right = 0, top = 0, bottom = 0;
  if (!(in >> left >> right >> top >> bottom)) return std::nullopt;
  return Frame{inner->left - left, inner->top - top, inner->width + left + right, inner->height + top + bottom};
}

// The frame once it holds still (the window manager and the program may
// move it while it opens).
std::optional<Frame> settled_frame(const std::string& id) {
  std::optional<Frame> last;
  for (int look = 0; look < 40; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const std::optional<Frame> now = frame_of(id);
    if (now && last && *now == *last) return now;
    last = now;
  }
  return std::nullopt;
}

bool on_screen(const Frame& f) {
  return f.left >= 0 && f.top >= 0 && f.left + f.width <= kScreenWidth && f.top + f.height <= kScreenHeight;
}

// A window of `program` that the window manager framed, other than those in
// `besides`, once one comes up.
std::optional<std::string> new_window_of(const ChildProcess& program, const std::vector<std::string>& besides,
                                         std::chrono::milliseconds limit = kWindowLimit) {
  std::optional<std::string> found;
  wait_until([&] { return (found = framed_window_of(program.pid(), besides)).has_value(); }, limit);
  return found;
}

// True once `program` shows no framed window besides those in `besides`.
bool only_windows_left(const ChildProcess& program, const std::vector<std::string>& besides) {
  return wait_until([&] { return !framed_window_of(program.pid(), besides).has_value(); }, std::chrono::seconds(20));
}

bool click_at(int x, int y) {
  return run_tool({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
}

bool double_click_at(int x, int y) {
  return run_tool({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click",
                   "--repeat", "2", "--delay", "80", "1"});
}

// The window made the active one, and given `keys`, if any.
bool keys_to(const std::string& window, std::vector<std::string> keys) {
  std::vector<std::string> argv = {"/usr/bin/xdotool", "windowactivate", "--sync", window};
  if (!keys.empty()) argv.insert(argv.end(), {"key", "--clearmodifiers"});
  argv.insert(argv.end(), keys.begin(), keys.end());
  return run_tool(std::move(argv));
}

// Closed as a user closes it, who presses Alt+F4 again when a busy desktop
// lost the first press: the program's exit code, or kNotExited.
int close_through_window_manager(ChildProcess& program, const std::string& window) {
  int code = ChildProcess::kNotExited;
  for (int press = 0; press < 3 && code == ChildProcess::kNotExited; ++press) {
    keys_to(window, {"alt+F4"});
    code = program.wait_exit(kExitLimit / 3);
  }
  // A program whose end unloads the fax core may take longer on a loaded
  // machine under the sanitizers: the last press is given time of its own.
  if (code == ChildProcess::kNotExited) code = program.wait_exit(kExitLimit * 2);
  return code;
}

struct ProgramCase {
  const char* program;
  bool first_at_corner;  // its first place is 0,0
  bool keeps_place;      // it stores its place (the double-click dialog does not)
  bool row_opens_sheet;  // a double click on the first row opens a dialog centred on the window
};

void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.program; }

// A user's suite root, with one registered device so that no program asks
// to register one first, and a desktop of the test's own. The scheduler that
// the send program and the journal start ends through its exit road.
class DesktopSession : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xdotool", "/usr/bin/xwininfo"})
      if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-packages installs it)";
    ASSERT_TRUE(root_.set_up()) << root_.failure();
    // Under the sanitizers: on an X display Qt's D-Bus thread frees its
    // records only after the program's exit has begun, so a leak check at
    // the exit of a program on the display finds them and aborts its end.
    // The programs' own leaks are checked by their offscreen tests.
    if (const char* asan = std::getenv("ASAN_OPTIONS"); asan != nullptr)
      ::setenv("ASAN_OPTIONS", (std::string(asan) + ":detect_leaks=0").c_str(), 1);
    std::ofstream(root_.dev_ini()) << "[Configuration]\r\nRegisteredDevices=1\r\nDevice=1\r\n[Device01]\r\nType=1\r\n"
                                      "DisplayName=Hall fax\r\nPort=127.0.0.1\r\nModelName=Net 500\r\nPriority=1\r\n"
                                      "Status=0\r\nReceive=2\r\n";
    const fs::path runtime = root_.path() / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("ZEP_MESSAGE_LOG", (root_.path() / "boxes.log").c_str(), 1);
    ::unsetenv("QT_QPA_PLATFORM");
    desktop_ = std::make_unique<Desktop>();
    ASSERT_TRUE(desktop_->up()) << "no X server and window manager on " << desktop_->display();
  }
  void TearDown() override {
    if (desktop_) {
      ChildProcess({(root_.bin() / "Hestor").string(), "-remove"}).wait_exit(std::chrono::seconds(60));
      // The scheduler the send program started has taken the close; its exit
      // road (threads stopped, libraries unloaded) takes a while more on a
      // loaded machine: its end is waited for here.
      wait_until([] { return zep::testing::running_children("Hestor").empty(); }, std::chrono::seconds(60));
    }
    desktop_.reset();
    for (const char* name : {"XDG_RUNTIME_DIR", "ZEP_MESSAGE_LOG"}) ::unsetenv(name);
  }

  InstalledRoot root_;
  std::unique_ptr<Desktop> desktop_;
};

class Desktop_ : public DesktopSession, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(Desktop_, TheMainWindowOpensOnTheScreenAndComesBackWhereItWasLeft) {
  const ProgramCase& c = GetParam();
  const InstalledRoot& root = root_;
  std::optional<Frame> expected;
  for (int start = 0; start < 4; ++start) {
    SCOPED_TRACE("start " + std::to_string(start + 1));
    ChildProcess program({(root.bin() / c.program).string()});
    const std::optional<std::string> window = new_window_of(program, {});
    ASSERT_TRUE(window.has_value()) << c.program << " showed no window";
    const std::optional<Frame> frame = settled_frame(*window);
    ASSERT_TRUE(frame.has_value());
    EXPECT_TRUE(on_screen(*frame)) << ::testing::PrintToString(*frame);
    if (start == 0 && c.first_at_corner) {
      EXPECT_EQ(frame->left, 0);
      EXPECT_EQ(frame->top, 0);
    }
    if (expected) {
      EXPECT_EQ(*frame, *expected);
    }
    expected = frame;
    ASSERT_TRUE(keys_to(*window, {}));
    if (c.row_opens_sheet && start == 0) {
      // The device's property sheet: its frame on the screen, centred on the
      // window's; closed with Escape.
      ASSERT_TRUE(double_click_at(frame->left + 60, frame->top + 70));
      const std::optional<std::string> sheet = new_window_of(program, {*window});
      ASSERT_TRUE(sheet.has_value());
      const std::optional<Frame> sheet_frame = settled_frame(*sheet);
      ASSERT_TRUE(sheet_frame.has_value());
      EXPECT_TRUE(on_screen(*sheet_frame)) << ::testing::PrintToString(*sheet_frame);
      EXPECT_NEAR(sheet_frame->left + sheet_frame->width / 2, frame->left + frame->width / 2, 1);
      EXPECT_NEAR(sheet_frame->top + sheet_frame->height / 2, std::max(frame->top + frame->height / 2, sheet_frame->height / 2), 1);
      ASSERT_TRUE(run_tool({"/usr/bin/xdotool", "windowactivate", "--sync", *sheet, "key", "Escape"}));
      ASSERT_TRUE(only_windows_left(program, {*window}));
    }
    if (c.keeps_place && start == 1) {
      // Dragged by its title bar 60 to the right and 40 down.
      const int x = frame->left + frame->width / 2;
      const int y = frame->top + 8;
      ASSERT_TRUE(run_tool({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y),
                            "mousedown", "1", "sleep", "0.2", "mousemove", "--sync", std::to_string(x + 30),
                            std::to_string(y + 20), "sleep", "0.2", "mousemove", "--sync", std::to_string(x + 60),
                            std::to_string(y + 40), "sleep", "0.2", "mouseup", "1"}));
      const std::optional<Frame> moved = settled_frame(*window);
      ASSERT_TRUE(moved.has_value());
      EXPECT_EQ(*moved, (Frame{frame->left + 60, frame->top + 40, frame->width, frame->height}));
      expected = moved;
    }
    if (c.keeps_place && start == 2) {
      // Maximised by a double click on the title bar, and closed so.
      ASSERT_TRUE(double_click_at(frame->left + frame->width / 2, frame->top + 8));
      const bool maximised = wait_until(
          [&] {
            const std::optional<Frame> now = frame_of(*window);
            return now && now->width == kScreenWidth;
          },
          std::chrono::seconds(10));
      EXPECT_TRUE(maximised);
    }
    EXPECT_NE(close_through_window_manager(program, *window), ChildProcess::kNotExited) << c.program << " did not end";
  }
}

INSTANTIATE_TEST_SUITE_P(FormPrograms, Desktop_,
                         ::testing::Values(ProgramCase{"Tollan", true, true, false},
                                           ProgramCase{"Vessik", true, true, false},
                                           ProgramCase{"Ravelle", true, true, false},
                                           ProgramCase{"Brennow", true, true, false},
                                           ProgramCase{"Dovrik", true, true, true},
                                           ProgramCase{"Ambrel", false, false, false}),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) { return info.param.program; });

// Dialogs shown on the screen as to any user: no boxes log answers them.
class DesktopDialogs : public DesktopSession {
 protected:
  void SetUp() override {
    DesktopSession::SetUp();
    ::unsetenv("ZEP_MESSAGE_LOG");
  }
};

// The double-click settings' Browse opens the chooser on the screen, in the
// program box's folder, listing its programs and not its other files: End
// in the list picks the last one listed, the last program by name and not
// the plain file named after it. Escape leaves the box as it is, and Store
// keeps the program picked.
TEST_F(DesktopDialogs, BrowseOpensAChooserOnTheScreenListingThePrograms) {
  const fs::path tools = root_.path() / "tools";
  fs::create_directory(tools);
  for (const char* name : {"run1", "run2", "run3"}) {
    std::ofstream(tools / name) << "#!/bin/sh\n";
    fs::permissions(tools / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
  std::ofstream(tools / "zz-notes.txt") << "text\n";
  ASSERT_TRUE(zep::profile::write_string(root_.hestor_cfg(), "ZEP Control", "DoubleClick Mode", "3"));
  ASSERT_TRUE(zep::profile::write_string(root_.hestor_cfg(), "ZEP Control", "DoubleClick AppName",
                                         (tools / "run1").string()));
  ChildProcess program({(root_.bin() / "Ambrel").string()});
  const std::optional<std::string> dialog = new_window_of(program, {});
  ASSERT_TRUE(dialog.has_value()) << "Ambrel showed no window";
  ASSERT_TRUE(settled_frame(*dialog).has_value());
  const std::optional<Frame> inner = inner_of(*dialog);
  ASSERT_TRUE(inner.has_value());
  // Browse ends 13 dialog units left of the dialog's right edge, 43 wide,
  // and its middle lies 44.5 units above the bottom edge. The shipped
  // settings have no scanner, so the dialog is 275 x 122 units.
  const int browse_x = inner->left + inner->width - static_cast<int>(34.5 * inner->width / 275);
  const int browse_y = inner->top + inner->height - static_cast<int>(44.5 * inner->height / 122);
  // A user clicks again when a busy desktop lost the click.
  const auto open_chooser = [&] {
    std::optional<std::string> chooser;
    for (int click = 0; click < 3 && !chooser; ++click)
      if (keys_to(*dialog, {}) && click_at(browse_x, browse_y))
        chooser = new_window_of(program, {*dialog}, std::chrono::seconds(15));
    return chooser;
  };

  std::optional<std::string> chooser = open_chooser();
  ASSERT_TRUE(chooser.has_value()) << "Browse opened no chooser";
  const std::optional<Frame> chooser_frame = settled_frame(*chooser);
  ASSERT_TRUE(chooser_frame.has_value());
  EXPECT_TRUE(on_screen(*chooser_frame)) << ::testing::PrintToString(*chooser_frame);
  // A click on the list's empty lower part gives it the keys.
  const std::optional<Frame> list = inner_of(*chooser);
  ASSERT_TRUE(list.has_value());
  ASSERT_TRUE(click_at(list->left + list->width / 2 + 50, list->top + list->height / 2 + 20));
  ASSERT_TRUE(keys_to(*chooser, {"--delay", "300", "End", "End", "Return"}));
  EXPECT_TRUE(only_windows_left(program, {*dialog})) << "the chooser stayed open";

  chooser = open_chooser();
  ASSERT_TRUE(chooser.has_value()) << "Browse opened no chooser the second time";
  ASSERT_TRUE(keys_to(*chooser, {"Escape"}));
  EXPECT_TRUE(only_windows_left(program, {*dialog})) << "Escape left the chooser open";

  ASSERT_TRUE(keys_to(*dialog, {"Return"}));
  EXPECT_NE(program.wait_exit(kExitLimit), ChildProcess::kNotExited) << "Store did not end Ambrel";
  EXPECT_EQ(zep::profile::get_string(root_.hestor_cfg(), "ZEP Control", "DoubleClick AppName", ""),
            (tools / "run3").string());
}

// The journal's save folder is chosen in a dialog titled with the shipped
// label text, framed, on the screen; Escape closes it and leaves the options
// open.
TEST_F(DesktopDialogs, TheJournalsFolderDialogOpensOnTheScreenWithItsTitle) {
  const std::string title =
      zep::profile::get_string(root_.bin() / "Language_Log.ini", "RavelleLabelName", "Log15", "");
  ASSERT_FALSE(title.empty());
  // Saving automatically to a folder, so that Browse beside the folder is on.
  ASSERT_TRUE(zep::profile::write_string(root_.settings() / "Norbel.cfg", "LogDataSaveOption", "SendLogAutoSave", "1"));
  ChildProcess program({(root_.bin() / "Ravelle").string()});
  const std::optional<std::string> journal = new_window_of(program, {});
  ASSERT_TRUE(journal.has_value()) << "Ravelle showed no window";
  ASSERT_TRUE(settled_frame(*journal).has_value());
  // Tools > Options, by the shortcut the menu shows.
  ASSERT_TRUE(keys_to(*journal, {"ctrl+o"}));
  const std::optional<std::string> options = new_window_of(program, {*journal});
  ASSERT_TRUE(options.has_value()) << "Ctrl+O opened no options";
  ASSERT_TRUE(settled_frame(*options).has_value());
  const std::optional<Frame> inner = inner_of(*options);
  ASSERT_TRUE(inner.has_value());
  // Browse sits at the right end of the send page's folder row.
  ASSERT_TRUE(click_at(inner->left + inner->width - 61, inner->top + 116));
  const std::optional<std::string> folders = new_window_of(program, {*journal, *options});
  ASSERT_TRUE(folders.has_value()) << "Browse opened no folder dialog";
  const std::optional<Frame> frame = settled_frame(*folders);
  ASSERT_TRUE(frame.has_value());
  EXPECT_TRUE(on_screen(*frame)) << ::testing::PrintToString(*frame);
  EXPECT_EQ(tool_output({"/usr/bin/xdotool", "getwindowname", *folders}), title + "\n");
  ASSERT_TRUE(keys_to(*folders, {"Escape"}));
  EXPECT_TRUE(only_windows_left(program, {*journal, *options})) << "Escape left the folder dialog open";
  ASSERT_TRUE(keys_to(*options, {"Escape"}));
  EXPECT_TRUE(only_windows_left(program, {*journal})) << "Escape left the options open";
  EXPECT_NE(close_through_window_manager(program, *journal), ChildProcess::kNotExited) << "Ravelle did not end";
}

// The send panel's third icon cell (Open) on the window's inner rectangle,
// in pixels at the desktop's 96 dpi: below the menu bar (19) the pane's
// cells start 80 twips down, 1060 twips apart; inside the cell, its
// picture's middle and its caption's middle.
constexpr int kCellLeft = 5;
constexpr int kCellTop = 19 + (80 + 2 * 1060) / 15;
constexpr int kCellWidth = 55;
constexpr int kCellHeight = 70;
constexpr int kPictureX = 28;
constexpr int kPictureY = 18;
constexpr int kCaptionY = 55;

// The screen's pixels in `area`, or nullopt.
std::optional<std::string> pixels_of(const Frame& area) {
  return tool_output({"/usr/bin/import", "-window", "root", "-crop",
                      std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                          std::to_string(area.left) + "+" + std::to_string(area.top),
                      "rgb:-"});
}

// The send panel's open-document icon, clicked as a user clicks it, opens
// the file dialog; once that is closed and the pointer has left the pane,
// the icon looks as it did before the click, flat and not pressed. A click
// on the caption under the icon opens the same dialog.
TEST_F(DesktopDialogs, AClickedIconLooksFlatAgainAndItsCaptionRunsItToo) {
  if (!fs::exists("/usr/bin/import")) GTEST_SKIP() << "/usr/bin/import is not installed (scripts/install-packages installs it)";
  ChildProcess program({(root_.bin() / "Tollan").string()});
  const std::optional<std::string> panel = new_window_of(program, {});
  ASSERT_TRUE(panel.has_value()) << "Tollan showed no window";
  ASSERT_TRUE(settled_frame(*panel).has_value());
  const std::optional<Frame> inner = inner_of(*panel);
  ASSERT_TRUE(inner.has_value());
  // The third cell of the pane at the window's left edge: its picture, and
  // the caption under it.
  const Frame cell{inner->left + kCellLeft, inner->top + kCellTop, kCellWidth, kCellHeight};
  const int picture_x = cell.left + kPictureX;
  const int picture_y = cell.top + kPictureY;
  const int caption_y = cell.top + kCaptionY;
  // Off the pane: the screen's far corner, away from the window.
  const auto pointer_off = [] {
    return run_tool({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(kScreenWidth - 2),
                     std::to_string(kScreenHeight - 2)});
  };
  ASSERT_TRUE(keys_to(*panel, {}));
  ASSERT_TRUE(pointer_off());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::optional<std::string> before = pixels_of(cell);
  ASSERT_TRUE(before.has_value());

  // A user clicks again when a busy desktop lost the click.
  const auto open_with = [&](int x, int y) {
    std::optional<std::string> dialog;
    for (int click = 0; click < 3 && !dialog; ++click)
      if (keys_to(*panel, {}) && run_tool({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(x),
                                           std::to_string(y), "sleep", "0.3", "click", "1"}))
        dialog = new_window_of(program, {*panel}, std::chrono::seconds(15));
    return dialog;
  };
  const struct {
    const char* what;
    int x;
    int y;
  } clicks[] = {{"the icon", picture_x, picture_y}, {"the caption", picture_x, caption_y}};
  for (const auto& click : clicks) {
    SCOPED_TRACE(click.what);
    const std::optional<std::string> dialog = open_with(click.x, click.y);
    ASSERT_TRUE(dialog.has_value()) << "a click on " << click.what << " opened no file dialog";
    ASSERT_TRUE(keys_to(*dialog, {"Escape"}));
    ASSERT_TRUE(only_windows_left(program, {*panel})) << "Escape left the file dialog open";
    ASSERT_TRUE(pointer_off());
    std::string after;
    // The panel repaints once it is active again.
    wait_until([&] { return (after = pixels_of(cell).value_or("")) == *before; }, std::chrono::seconds(3));
    EXPECT_TRUE(after == *before) << "the icon did not look as before the click";
  }
  EXPECT_NE(close_through_window_manager(program, *panel), ChildProcess::kNotExited) << "Tollan did not end";
}

}  // namespace

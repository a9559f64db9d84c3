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
    // Xvfb takes the first free display number and writes it to its stdout.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0",
                                 std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
                                 "-nolisten", "tcp"},
        ChildOptions{.pipe_stdout = true});
    const std::optional<std::string> number = server_->read_line(std::chrono::seconds(30));
    if (!number || number->empty()) return;
    display_ = ":" + *number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    manager_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"});
    // The window manager is up once it names its check window on the root.
    up_ = wait_until(
        [] {
          const std::optional<std::string> root = tool_output({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
          return root && root->find("window id") != std::string::npos;
        },
        std::chrono::seconds(30));
  }
  ~Desktop() {
    ::unsetenv("DISPLAY");
    if (manager_) manager_->kill();
    if (server_) server_->kill();
  }
  bool up() const { return up_; }
  const std::string& display() const { return display_; }

 private:
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> manager_;
  std::string display_;
  bool up_ = false;
};

// A visible window of process `pid` that the window manager has framed, by
// its X id, other than `besides`.
std::optional<std::string> framed_window_of(pid_t pid, const std::string& besides = {}) {
  const std::optional<std::string> found =
      tool_output({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
  if (!found) return std::nullopt;
  std::istringstream ids(*found);
  for (std::string id; ids >> id;) {
    if (id == besides) continue;
    const std::optional<std::string> extents = tool_output({"/usr/bin/xprop", "-id", id, "_NET_FRAME_EXTENTS"});
    if (extents && extents->find("=") != std::string::npos) return id;
  }
  return std::nullopt;
}

// The window's frame: its inner rectangle on the screen grown by the frame
// extents the window manager gave it (left, right, top, bottom).
std::optional<Frame> frame_of(const std::string& id) {
  const std::optional<std::string> info = tool_output({"/usr/bin/xwininfo", "-id", id});
  const std::optional<std::string> extents = tool_output({"/usr/bin/xprop", "-id", id, "_NET_FRAME_EXTENTS"});
  if (!info || !extents) return std::nullopt;
  const auto x = number_after(*info, "Absolute upper-left X:");
  const auto y = number_after(*info, "Absolute upper-left Y:");
  const auto width = number_after(*info, "Width:");
  const auto height = number_after(*info, "Height:");
  const std::size_t equals = extents->find('=');
  if (!x || !y || !width || !height || equals == std::string::npos) return std::nullopt;
  std::string values = extents->substr(equals + 1);
  std::replace(values.begin(), values.end(), ',', ' ');
  std::istringstream in(values);
  int left = 0, right = 0, top = 0, bottom = 0;
  if (!(in >> left >> right >> top >> bottom)) return std::nullopt;
  return Frame{*x - left, *y - top, *width + left + right, *height + top + bottom};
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

struct ProgramCase {
  const char* program;
  bool first_at_corner;  // its first place is 0,0
  bool keeps_place;      // it stores its place (the double-click dialog does not)
  bool row_opens_sheet;  // a double click on the first row opens a dialog centred on the window
};

void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.program; }

class Desktop_ : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(Desktop_, TheMainWindowOpensOnTheScreenAndComesBackWhereItWasLeft) {
  const ProgramCase& c = GetParam();
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xdotool", "/usr/bin/xwininfo"})
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-packages installs it)";
  InstalledRoot root;
  ASSERT_TRUE(root.set_up()) << root.failure();
  // A user with one registered device, so that no program asks to register
  // one first.
  std::ofstream(root.dev_ini()) << "[Configuration]\r\nRegisteredDevices=1\r\nDevice=1\r\n[Device01]\r\nType=1\r\n"
                                   "DisplayName=Hall fax\r\nPort=127.0.0.1\r\nModelName=Net 500\r\nPriority=1\r\n"
                                   "Status=0\r\nReceive=2\r\n";
  const fs::path runtime = root.path() / "runtime";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("ZEP_MESSAGE_LOG", (root.path() / "boxes.log").c_str(), 1);
  ::unsetenv("QT_QPA_PLATFORM");
  Desktop desktop;
  ASSERT_TRUE(desktop.up()) << "no X server and window manager on " << desktop.display();

  std::optional<Frame> expected;
  for (int start = 0; start < 4; ++start) {
    SCOPED_TRACE("start " + std::to_string(start + 1));
    ChildProcess program({(root.bin() / c.program).string()});
    std::optional<std::string> window;
    ASSERT_TRUE(wait_until([&] { return (window = framed_window_of(program.pid())).has_value(); }, kWindowLimit))
        << c.program << " showed no window";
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
    ASSERT_TRUE(run_tool({"/usr/bin/xdotool", "windowactivate", "--sync", *window}));
    if (c.row_opens_sheet && start == 0) {
      // The device's property sheet: its frame on the screen, centred on the
      // window's; closed with Escape.
      ASSERT_TRUE(run_tool({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(frame->left + 60),
                            std::to_string(frame->top + 70), "click", "--repeat", "2", "--delay", "80", "1"}));
      std::optional<std::string> sheet;
      ASSERT_TRUE(wait_until(
          [&] {
            const std::optional<std::string> found = framed_window_of(program.pid(), *window);
            if (found) sheet = found;
            return found.has_value();
          },
          kWindowLimit));
      const std::optional<Frame> sheet_frame = settled_frame(*sheet);
      ASSERT_TRUE(sheet_frame.has_value());
      EXPECT_TRUE(on_screen(*sheet_frame)) << ::testing::PrintToString(*sheet_frame);
      EXPECT_NEAR(sheet_frame->left + sheet_frame->width / 2, frame->left + frame->width / 2, 1);
      EXPECT_NEAR(sheet_frame->top + sheet_frame->height / 2, std::max(frame->top + frame->height / 2, sheet_frame->height / 2), 1);
      ASSERT_TRUE(run_tool({"/usr/bin/xdotool", "windowactivate", "--sync", *sheet, "key", "Escape"}));
      ASSERT_TRUE(wait_until([&] { return !framed_window_of(program.pid(), *window).has_value(); },
                             std::chrono::seconds(20)));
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
      const std::string x = std::to_string(frame->left + frame->width / 2);
      const std::string y = std::to_string(frame->top + 8);
      ASSERT_TRUE(run_tool({"/usr/bin/xdotool", "mousemove", "--sync", x, y, "click", "--repeat", "2", "--delay",
                            "80", "1"}));
      const bool maximised = wait_until(
          [&] {
            const std::optional<Frame> now = frame_of(*window);
            return now && now->width == kScreenWidth;
          },
          std::chrono::seconds(10));
      EXPECT_TRUE(maximised);
    }
    // Closed as a user closes it, who presses Alt+F4 again when a busy
    // desktop lost the first press.
    int code = ChildProcess::kNotExited;
    for (int press = 0; press < 3 && code == ChildProcess::kNotExited; ++press) {
      run_tool({"/usr/bin/xdotool", "windowactivate", "--sync", *window, "key", "--clearmodifiers", "alt+F4"});
      code = program.wait_exit(kExitLimit / 3);
    }
    EXPECT_NE(code, ChildProcess::kNotExited) << c.program << " did not end";
  }
  // The scheduler that the send program and the journal start ends through
  // its exit road.
  ChildProcess({(root.bin() / "Hestor").string(), "-remove"}).wait_exit(std::chrono::seconds(60));
  for (const char* name : {"XDG_RUNTIME_DIR", "ZEP_MESSAGE_LOG"}) ::unsetenv(name);
}

INSTANTIATE_TEST_SUITE_P(FormPrograms, Desktop_,
                         ::testing::Values(ProgramCase{"Tollan", true, true, false},
                                           ProgramCase{"Vessik", true, true, false},
                                           ProgramCase{"Ravelle", true, true, false},
                                           ProgramCase{"Brennow", true, true, false},
                                           ProgramCase{"Dovrik", true, true, true},
                                           ProgramCase{"Ambrel", false, false, false}),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) { return info.param.program; });

}  // namespace

// Tests of window places: where a stored or first-start frame opens on the
// screens, the centre of a dialog, the twips a place is stored in read back
// to the pixel, and a window placed by its frame on a platform that adds a
// frame (Qt's offscreen platform frames top-level windows too) comes back to
// the same frame after a store and a new start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QScreen>
#include <QWindow>

#include <vector>

#include "offscreen_app.h"
#include "qt_pump.h"
#include "zep/form/geometry.h"
#include "zep/form/window_place.h"

namespace {

using zep::form::Rect;

const auto* const g_app = ::testing::AddGlobalTestEnvironment(new zep::testing::OffscreenApp("window_place_test"));

// A primary screen of 1280 x 984 (a panel of 40 at the bottom) and a second
// one of 1024 x 768 to its left.
const std::vector<Rect> kTwoScreens = {{0, 0, 1280, 984}, {-1024, 200, 1024, 768}};

TEST(FrameOnScreens, AFrameComesBackWhollyOnTheScreenItMostlyLiesOn) {
  const struct {
    const char* what;
    Rect frame;
    Rect expected;
  } cases[] = {
      {"inside the primary screen: unchanged", {100, 80, 640, 480}, {100, 80, 640, 480}},
      {"inside the second screen: unchanged", {-900, 300, 640, 480}, {-900, 300, 640, 480}},
      {"the title bar above the screen", {-1, -20, 640, 480}, {0, 0, 640, 480}},
      {"past the panel at the bottom", {100, 700, 640, 480}, {100, 504, 640, 480}},
      {"mostly on the second screen", {-300, 300, 400, 300}, {-400, 300, 400, 300}},
      {"mostly on the primary screen", {-100, 300, 400, 300}, {0, 300, 400, 300}},
      {"on a screen that is gone", {3000, 2000, 640, 480}, {640, 504, 640, 480}},
      {"larger than its screen", {-1100, 100, 1200, 900}, {-1024, 200, 1024, 768}},
      {"empty: the first-start size", {0, 0, 0, 0}, {0, 0, 400, 300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(zep::form::fit_on_screens(c.frame, kTwoScreens, {0, 0, 400, 300}), c.expected);
  }
}

TEST(FrameOnScreens, ACentredFrameHasItsCentreOnTheOwners) {
  EXPECT_EQ(zep::form::centred_on({100, 100, 800, 600}, 400, 200), (Rect{300, 300, 400, 200}));
  // Larger than the owner: it reaches out on every side alike.
  EXPECT_EQ(zep::form::centred_on({0, 0, 1280, 984}, 1300, 1000), (Rect{-10, -8, 1300, 1000}));
}

// A place is stored in twips and read back in pixels: at every logical DPI
// below 1440 a pixel is at least one twip, so the round trip is exact.
TEST(FrameOnScreens, PixelsStoredAsTwipsReadBackUnchanged) {
  for (const double dpi : {72.0, 96.0, 120.0, 144.0, 168.0, 192.0}) {
    SCOPED_TRACE(dpi);
    for (int pixels = -2000; pixels <= 4000; ++pixels)
      ASSERT_EQ(zep::form::twips_to_pixels(zep::form::pixels_to_twips(pixels, dpi), dpi), pixels) << pixels;
  }
}

// The frame margins a framed window has on this platform.
QMargins margins_of(const QWidget& window) {
  const QRect outer = window.frameGeometry();
  const QRect inner = window.geometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

bool framed(const QWidget& window) {
  return window.windowHandle() != nullptr && window.windowHandle()->isExposed();
}

// Stored and restored as the frame, a window that is closed and opened again
// without a move keeps its frame to the pixel, also when it was moved,
// resized, maximised or minimised before (the offscreen screen is 800 x 600).
TEST(FramePlace, AFrameStoredAndPlacedAgainComesBackUnchanged) {
  enum class Before { kNothing, kMoved, kResized, kMaximised, kMinimised };
  const struct {
    const char* what;
    Before before;
  } cases[] = {{"opened and closed", Before::kNothing},
               {"moved", Before::kMoved},
               {"resized", Before::kResized},
               {"maximised", Before::kMaximised},
               {"minimised", Before::kMinimised}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rect stored{100, 60, 480, 360};
    Rect left_at = stored;
    for (int start = 0; start < 3; ++start) {
      QMainWindow window;
      zep::form::place_frame(window, stored);
      window.show();
      ASSERT_TRUE(zep::testing::pump_until([&] { return framed(window); }));
      QApplication::processEvents();
      ASSERT_FALSE(margins_of(window).isNull()) << "the platform frames no window";
      EXPECT_EQ(zep::form::frame_of(window), stored);
      EXPECT_EQ(window.frameGeometry(), QRect(stored.left, stored.top, stored.width, stored.height));
      if (start == 0) {
        switch (c.before) {
          case Before::kMoved:
            window.move(150, 90);
            left_at = {150, 90, 480, 360};
            break;
          case Before::kResized:
            window.resize(window.width() + 30, window.height() + 20);
            left_at = {100, 60, 510, 380};
            break;
          case Before::kMaximised:
            window.showMaximized();
            break;
          case Before::kMinimised:
            window.showMinimized();
            break;
          case Before::kNothing:
            break;
        }
        QApplication::processEvents();
      }
      stored = zep::form::normal_frame_of(window);
      EXPECT_EQ(stored, left_at);
    }
  }
}

// A window closed before it was ever shown keeps the place it was given.
TEST(FramePlace, AWindowNeverShownAnswersItsPlace) {
  QMainWindow window;
  zep::form::place_frame(window, {300, 200, 500, 400});
  EXPECT_EQ(zep::form::frame_of(window), (Rect{300, 200, 500, 400}));
}

// A first start's frame at the screen's corner, title bar included; a
// dialog's frame centred on its owner's and on the screen.
TEST(FramePlace, FirstStartsAndCentredDialogsPlaceTheFrame) {
  const QRect area = QApplication::primaryScreen()->availableGeometry();
  QMainWindow owner;
  zep::form::place_frame(owner, {0, 0, 0, 0}, {0, 0, 600, 400});
  owner.show();
  ASSERT_TRUE(zep::testing::pump_until([&] { return framed(owner); }));
  QApplication::processEvents();
  EXPECT_EQ(owner.frameGeometry(), QRect(area.topLeft(), QSize(600, 400)));

  for (const bool on_screen : {false, true}) {
    SCOPED_TRACE(on_screen ? "on the screen" : "on the owner");
    QDialog dialog(&owner);
    dialog.setFixedSize(300, 120);
    zep::form::centre_frame(dialog, &owner, on_screen);
    dialog.show();
    ASSERT_TRUE(zep::testing::pump_until([&] { return framed(dialog); }));
    QApplication::processEvents();
    EXPECT_EQ(dialog.size(), QSize(300, 120));
    const QRect around = on_screen ? area : owner.frameGeometry();
    const QPoint centre = dialog.frameGeometry().center();
    EXPECT_LE((centre - around.center()).manhattanLength(), 1);
  }
}

}  // namespace

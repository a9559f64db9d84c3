// The end of a Qt program: a PoolThreadsEnd made before the application
// returns only when the threads that Qt's pool started (for a large image's
// conversion) have gone from the process, as the leak check at exit needs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <cstdlib>

#include "zep/pool_threads_end.h"

namespace {

TEST(PoolThreadsEnd, ThePoolsThreadsHaveEndedWhenItEnds) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "pool_threads_end_test";
  char* argv[] = {name, nullptr};
  {
    const zep::PoolThreadsEnd pool_threads_end;
    QApplication app(argc, argv);
    // Qt converts an image of many segments on its pool's threads.
    QImage large(3000, 3000, QImage::Format_ARGB32);
    large.fill(Qt::white);
    const QImage converted = large.convertToFormat(QImage::Format_RGB888);
    ASSERT_FALSE(converted.isNull());
    // Each conversion thread bears the name the wait looks for.
    EXPECT_GT(zep::threads_named(zep::kQtPoolThreadName), 0);
  }
  EXPECT_EQ(zep::threads_named(zep::kQtPoolThreadName), 0);
}

TEST(PoolThreadsEnd, NoThreadBearsANameThatIsNotGiven) {
  EXPECT_EQ(zep::threads_named("no such thread"), 0);
  EXPECT_EQ(zep::threads_named(""), 0);
}

}  // namespace

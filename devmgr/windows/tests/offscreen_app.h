// The QApplication of a window test, on Qt's offscreen platform, made once
// for the test program by the gtest environment that the including test
// registers (ZEP_DOVRIK_OFFSCREEN_APP).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

namespace zep::dovrik::testing {

class OffscreenApp : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "dovrik_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

}  // namespace zep::dovrik::testing

#define ZEP_DOVRIK_OFFSCREEN_APP \
  const auto* const g_offscreen_app = ::testing::AddGlobalTestEnvironment(new zep::dovrik::testing::OffscreenApp)

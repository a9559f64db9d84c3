// One device phone-book acquisition as the main window's command runs it,
// without the closing pause, for the tests that drive it offscreen: the
// dialog's activation runs the whole acquisition and closes it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>

#include "zep/brennow/frm_get_dev_message.h"

namespace zep::brennow::testing {

// Runs one acquisition; the progress bar's maximum it ended with.
inline int run_acquisition() {
  FrmGetDevMessage dialog;
  dialog.set_final_pause_ms(0);
  dialog.show();
  QApplication::processEvents();
  EXPECT_FALSE(dialog.isVisible());
  return dialog.findChild<QProgressBar*>("ProgressBar1")->maximum();
}

}  // namespace zep::brennow::testing

// The cover sheet a new installation ships, in a suite root that
// scripts/setup-root lays out from this build: the send program's drop-down
// list of cover sheets offers it with its kind, and the file it names reads
// as a cover sheet of the send program's page.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

#include <string>
#include <vector>

#include "installed_suite_root.h"
#include "offscreen_app.h"
#include "zep/cover_sheet_file.h"
#include "zep/form/form_program.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/program_state.h"

namespace {

TEST(ShippedCoverSheet, AFreshRootOffersTheSampleSheetInTheCoverList) {
  zep::testing::InstalledRoot root;
  ASSERT_TRUE(root.set_up()) << root.failure();
  zep::form::set_form_program(zep::form::FormProgram::send_program());
  zep::form::set_program_folder(root.bin());
  zep::tollan::reset_program_state();

  QComboBox combo;
  QLabel kind;
  zep::tollan::SetCoverSheetList(&combo, &kind, "Quick.kqt", 1);
  std::vector<std::string> items;
  for (int i = 0; i < combo.count(); ++i) items.push_back(combo.itemText(i).toStdString());
  ASSERT_EQ(items.size(), 2u) << "no cover sheet, then the sample";
  EXPECT_EQ(items[1], "Quick.kqt");
  EXPECT_EQ(combo.currentIndex(), 1);
  EXPECT_EQ(kind.text().toStdString(), "Sample");

  const auto sheet = zep::coversheet::read_cover_sheet(root.settings() / "common" / "Quick.kqt");
  ASSERT_TRUE(sheet.has_value());
  EXPECT_FALSE(sheet->objects.empty());
  zep::form::set_program_folder({});
}

}  // namespace

int main(int argc, char** argv) { return zep::testing::run_offscreen_tests(argc, argv); }

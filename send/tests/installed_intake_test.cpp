// The command-line document's intake of the send program as a user starts it,
// "Tollan <file>" from the bin folder of a suite root that scripts/setup-root
// lays out from this build, its message boxes in ZEP_MESSAGE_LOG (each takes
// its default button): a document the image library cannot use all through
// (cut short after its second page, or a page whose only strip is Deflate
// data cut short) gets the box a file that is no TIFF gets and leaves the fax
// document as it was; a whole one is appended to it. The fax document's pages
// are read back with libtiff.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "broken_tiffs.h"
#include "child_process.h"
#include "g4_document.h"
#include "installed_suite_root.h"
#include "tiff_pages.h"
#include "zep/profile.h"

namespace {

namespace fs = std::filesystem;
using zep::testing::ChildProcess;
using zep::testing::InstalledRoot;

class InstalledIntake : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<InstalledRoot>();
    ASSERT_TRUE(root_->set_up()) << root_->failure();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("ZEP_MESSAGE_LOG", log().c_str(), 1);
    // Past the intake the program stops at the free-space check, as no disk
    // has that much room.
    zep::profile::write_string(root_->settings() / "Norbel.cfg", "Configuration", "FreeSpace0", "2000000000");
  }
  void TearDown() override { ::unsetenv("ZEP_MESSAGE_LOG"); }

  fs::path log() const { return root_->path() / "boxes.log"; }
  fs::path fax_document() const { return root_->settings() / "FaxTemp.tif"; }
  fs::path document(const std::string& name) const { return root_->path() / name; }

  // The boxes that one run of "Tollan <file>" showed, a line each.
  std::string run(const fs::path& file) {
    fs::remove(log());
    ChildProcess tollan({(root_->bin() / "Tollan").string(), file.string()});
    EXPECT_GE(tollan.wait_exit(std::chrono::seconds(60)), 0) << file;
    return zep::testing::file_bytes(log());
  }

  std::unique_ptr<InstalledRoot> root_;
};

TEST_F(InstalledIntake, ADocumentThatDoesNotAllDecodeIsNoTiffAndNothingIsMerged) {
  zep::testing::write_g4_document(fax_document(), 1);
  const std::string before = zep::testing::file_bytes(fax_document());
  zep::testing::write_cut_document(document("cut.tif"));
  zep::testing::write_cut_deflate_page(document("cut-deflate.tif"), 3);
  ASSERT_EQ(zep::testing::read_tiff_pages(document("cut.tif")).size(), 2u);  // its whole pages
  std::ofstream(document("note.txt")) << "no image\n";

  const std::string no_tiff = run(document("note.txt"));
  ASSERT_FALSE(no_tiff.empty());
  for (const char* name : {"cut.tif", "cut-deflate.tif"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run(document(name)), no_tiff);
    EXPECT_TRUE(zep::testing::file_bytes(fax_document()) == before);
  }

  // A whole document is appended.
  zep::testing::write_g4_document(document("whole.tif"), 2);
  EXPECT_NE(run(document("whole.tif")), no_tiff);
  EXPECT_EQ(zep::testing::read_tiff_pages(fax_document()).size(), 3u);
}

}  // namespace

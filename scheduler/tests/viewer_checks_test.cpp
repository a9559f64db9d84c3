// The viewer checks (installed, version, path, configured application) and
// the scan mode chosen at start, on a root with real settings files, registry
// and version files.
#include "zep/scheduler/viewer_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan_side_root.h"
#include "zep/scheduler/document_manager.h"

namespace {

using zep::testing::ScanSideRoot;
using zep::testing::ScopedEnv;
namespace sch = zep::scheduler;

// Each case starts from a complete install and takes away or changes one condition, so a false
// result points at that condition: the subkey, the viewer's file, or a version that is high
// enough.
TEST(ViewerChecks, LorvicAvailableByInstallAndVersion) {
  struct Case {
    const char* name;
    bool subkey;           // lorvic_subkey named
    bool exec;             // the viewer's file exists
    std::string version;   // its version file ("" = none)
    std::string required;  // Lorvic Version
    bool available;
  };
  // Versions compare as text without regard to case, character by character: "10.0" is below "9.0"
  // because '1' sorts before '9', while "2.0a" equals "2.0A". An empty required version accepts
  // "1.0".
  const std::vector<Case> cases = {
      {"no lorvic_subkey", false, true, "2.0", "2.0", false},
      {"missing exec", true, false, "2.0", "2.0", false},
      {"version lower", true, true, "1.9", "2.0", false},
      {"version equal", true, true, "2.0", "2.0", true},
      {"version higher", true, true, "2.1", "2.0", true},
      {"case ignored", true, true, "2.0a", "2.0A", true},
      {"text, not numbers", true, true, "10.0", "9.0", false},
      {"no version file", true, true, "", "2.0", false},
      {"no version asked", true, true, "1.0", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new root for each case keeps the settings and files of one case out of the next.
    ScanSideRoot side;
    const auto viewer = side.install_viewer(c.version, c.required);
    // The removals come after the full install, since it writes the subkey and returns the path
    // that the next line deletes.
    if (!c.subkey) side.bravctrl("lorvic_subkey", "");
    if (!c.exec) std::filesystem::remove(viewer);
    EXPECT_EQ(sch::LorvicAvailable(side.root().bin()), c.available);
  }
}

// "3.2" passes because "3.2.1" is the longer text with the same start. "3.3" would pass if the
// second line's 9.9 were read. A file with no version beside it fails even against an empty
// requirement.
TEST(ViewerChecks, FileProductVersionIsTheFirstLineBesideTheFile) {
  ScanSideRoot side;
  const auto file = side.file("prog/App");
  side.file("prog/App.version", "3.2.1\r\nsecond line 9.9\n");
  EXPECT_TRUE(sch::FileProductVersionAtLeast("3.2.1", file));
  EXPECT_TRUE(sch::FileProductVersionAtLeast("3.2", file));
  EXPECT_FALSE(sch::FileProductVersionAtLeast("3.3", file));
  EXPECT_FALSE(sch::FileProductVersionAtLeast("", side.file("prog/Other")));
}

TEST(ViewerChecks, LorvicPathAndTheConfiguredApplication) {
  ScanSideRoot side;
  EXPECT_FALSE(sch::LorvicPath(side.table(), side.root().bin()));
  side.install_viewer("2.0", "2.0");
  const auto path = sch::LorvicPath(side.table(), side.root().bin());
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, (side.viewer_folder() / "Lorvic").string());
  EXPECT_EQ(sch::ScannerApplicationIsLorvic(side.table(), *path), 0);
  side.hestor("ZEP Control", "Start Scanner Application", *path);
  EXPECT_EQ(sch::ScannerApplicationIsLorvic(side.table(), *path), 1);
  // Byte for byte: another case is another application.
  side.hestor("ZEP Control", "Start Scanner Application", (side.viewer_folder() / "LORVIC").string());
  EXPECT_EQ(sch::ScannerApplicationIsLorvic(side.table(), *path), 0);
}

// With no stored mode the viewer wins (1), then the store (0), else 2, and the table takes the
// same value. A stored mode is kept, except that "0" without the store is rewritten to "2", even
// with a viewer installed; the table then keeps its 9.
TEST(ViewerChecks, DefaultScanModeAtStart) {
  struct Case {
    const char* name;
    const char* stored;  // nullptr: no key
    bool viewer;
    bool store;          // the document manager is available
    std::string written;
    int32_t table_mode;  // the table starts at 9
  };
  const std::vector<Case> cases = {
      {"none, viewer", nullptr, true, true, "1", 1},
      {"none, store", nullptr, false, true, "0", 0},
      {"none, nothing", nullptr, false, false, "2", 2},
      {"0 without the store", "0", true, false, "2", 9},
      {"0 with the store", "0", false, true, "0", 9},
      {"1 stays", "1", false, false, "1", 9},
      {"2 stays", "2", true, true, "2", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanSideRoot side;
    if (c.viewer) side.install_viewer("2.0", "2.0");
    if (c.stored != nullptr) side.hestor("ZEP Control", "Scanner Application Mode", c.stored);
    side.add_recording_harvolt();
    // Set before the binding loads and held until the end of the case, so the scripted answer also
    // covers the mode choice below.
    ScopedEnv check("STANDIN_RESULT_Orvapi_Check", c.store ? "0" : "-2");
    sch::HarvoltBinding binding;
    binding.load(side.table(), side.root().bin(), side.root().bin());
    // 9 is none of the modes 0, 1 and 2, so finding it afterwards shows that the field was not
    // written.
    side.table().ScanApplicationMode = 9;
    sch::ApplyDefaultScanMode(side.table(), side.root().bin(), side.hestor_cfg());
    EXPECT_EQ(side.hestor_value("ZEP Control", "Scanner Application Mode"), c.written);
    EXPECT_EQ(side.table().ScanApplicationMode, c.table_mode);
    const std::string application = side.hestor_value("ZEP Control", "Start Scanner Application");
    // The viewer's path is stored as the application only when mode 1 was chosen by default; a
    // mode "1" that was already stored leaves the entry alone.
    if (c.written == "1" && c.stored == nullptr)
      EXPECT_EQ(application, (side.viewer_folder() / "Lorvic").string());
    else
      EXPECT_EQ(application, "<none>");
  }
}

}  // namespace

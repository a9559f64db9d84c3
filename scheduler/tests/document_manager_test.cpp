// The document-manager import (ZepBrindonRegEx) and the binding of harvolt.so,
// against the recording harvolt.so: which folders are searched, made and
// imported into, with which records, and what happens to the file.
#include "zep/scheduler/document_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "scan_side_root.h"
#include "zep/handle_table.h"
#include "zep/smarel_journal.h"

namespace {

using zep::testing::ScanSideRoot;
using zep::testing::ScopedEnv;
namespace sch = zep::scheduler;

// The pair as harvolt.so writes it in its recorded call lines. The expected lines below are built
// from this text, so a change in its spacing or order breaks the comparisons.
const std::string kOlder = std::string("creator=") + sch::kOlderCreatorText + " company=" + sch::kOlderCompanyText;
const std::string kOurs = std::string("creator=") + sch::kCreatorText + " company=" + sch::kCompanyText;

// A substring match, so the order and number of lines stay unchecked. An empty list gives false,
// so an EXPECT_FALSE on it also passes when nothing was recorded.
bool has_line(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(part) != std::string::npos;
  });
}

// Gives each test its own root with the recording library in its bin folder, but leaves binding to
// the test, because several tests set environment variables or configuration first. Imports go
// through the free function ZepBrindonRegEx, which takes no binding, so they depend on bind()
// having run before.
class DocumentManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { side_.add_recording_harvolt(); }
  // Also runs after tests that freed the binding themselves or never got one, so free() has to
  // accept a repeated call.
  void TearDown() override { binding_.free(); }

  bool bind() { return binding_.load(side_.table(), side_.root().bin(), side_.root().bin()); }
  std::vector<std::string> calls() const { return side_.root().calls(); }
  // The type shows up in the recorded folder flags as a multiple of 65536: type 1 gives 65537 for
  // the top search (65536 + 1), type 2 gives 131073 (2 * 65536 + 1).
  int32_t import(const std::filesystem::path& file, const char* folder, int32_t format, int32_t type = 1,
                 const char* extra = "") {
    return ZepBrindonRegEx(file.c_str(), "Scan Doc", folder, format, type, extra);
  }

  // Declared before binding_, so it is destroyed after it: the binding works on this object's
  // table and bin folder.
  ScanSideRoot side_;
  sch::HarvoltBinding binding_;
};

struct FolderCase {
  const char* name;
  // One folder as parent|name|creator|company|number: "1|Network Scanner|...|50" lies below parent
  // 1 and is found as folder 50. Empty means no folder exists yet.
  std::string seed;  // STANDIN_HARVOLT_FOLDERS
  // Beginnings of the expected lines, in call order, without the closing Orvapi_Exit.
  std::vector<std::string> calls;
};

// The older pair is searched first, then ours, and a folder is made only when both miss. The
// document is imported with the pair its folder was found or made under, so an older folder gets
// an older-pair document.
TEST_F(DocumentManagerTest, DefaultFolderIsFoundByTheOlderPairByOursOrMade) {
  // Left open after the parent, so each case can append the pair it expects.
  const std::string search = "Orvapi_SearchFolder(kind=213 name=Network Scanner flags=65538 parent=1 ";
  const std::string top = "Orvapi_SearchFolder(kind=4 name=(null) flags=65537 parent=0 " + kOurs + ")";
  const std::string check = std::string("Orvapi_Check(") + sch::kDefaultCheckKey + ")";
  const std::vector<FolderCase> cases = {
      {"older pair", std::string("1|Network Scanner|") + sch::kOlderCreatorText + "|" + sch::kOlderCompanyText + "|50",
       {check, top, search + kOlder + ")", "Orvapi_ImportDocument(folder=50 flags=0 name=Scan Doc " + kOlder}},
      {"our pair", std::string("1|Network Scanner|") + sch::kCreatorText + "|" + sch::kCompanyText + "|60",
       {check, top, search + kOlder + ")", search + kOurs + ")",
        "Orvapi_ImportDocument(folder=60 flags=0 name=Scan Doc " + kOurs}},
      {"made", "",
       {check, top, search + kOlder + ")", search + kOurs + ")",
        "Orvapi_CreateFolder(name=Network Scanner extra=(null) flags=65538 parent=1 kind=4 " + kOurs + ")",
        "Orvapi_ImportDocument(folder=100 flags=0 name=Scan Doc " + kOurs}},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before bind(), so the seeded folders are in place when the library is loaded. It lasts
    // for one pass of the loop.
    ScopedEnv seed("STANDIN_HARVOLT_FOLDERS", c.seed);
    ASSERT_TRUE(bind());
    // Loading makes calls of its own, a check and an exit, which would otherwise stand before
    // those of the import.
    side_.root().forget_calls();
    const auto file = side_.file("scans/scan.tif");
    EXPECT_EQ(import(file, "Network Scanner", sch::kDataFormatTiff), sch::kDocumentImported);
    const auto lines = calls();
    // One more for Orvapi_Exit. Fatal on a mismatch, since the loop below indexes lines by the
    // expected calls.
    ASSERT_EQ(lines.size(), c.calls.size() + 1);
    for (std::size_t i = 0; i < c.calls.size(); ++i) EXPECT_EQ(lines[i].rfind(c.calls[i], 0), 0u) << lines[i];
    // exists=1 was recorded during the import call, which shows that the file is deleted after the
    // import and not before it.
    EXPECT_NE(lines[c.calls.size() - 1].find("path=" + file.string() + " exists=1"), std::string::npos);
    EXPECT_EQ(lines.back(), "Orvapi_Exit");
    // A TIFF (format 1) is deleted once the store holds it.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(has_line(side_.root().log(), "$$$ DeleteFile(" + file.string() + ")"));
    binding_.free();
  }
}

// The first level is searched with both pairs, deeper levels with ours alone, and the levels
// differ in flags (65538, then 65540) and kind (4, then 1). New folders are numbered from 100, and
// each becomes the parent of the next: 100 for Scans, 101 for 2026, 102 for Dec, which receives
// the document.
TEST_F(DocumentManagerTest, ThreeLevelsAreWalkedAndMadeBelowEachOther) {
  ASSERT_TRUE(bind());
  side_.root().forget_calls();
  ASSERT_EQ(import(side_.file("scans/a.pdf"), "Scans\\2026\\Dec", 3), sch::kDocumentImported);
  const auto lines = calls();
  const std::vector<std::string> expected = {
      "Orvapi_SearchFolder(kind=213 name=Scans flags=65538 parent=1 " + kOlder + ")",
      "Orvapi_SearchFolder(kind=213 name=Scans flags=65538 parent=1 " + kOurs + ")",
      "Orvapi_CreateFolder(name=Scans extra=(null) flags=65538 parent=1 kind=4 " + kOurs + ")",
      "Orvapi_SearchFolder(kind=213 name=2026 flags=65540 parent=100 " + kOurs + ")",
      "Orvapi_CreateFolder(name=2026 extra=(null) flags=65540 parent=100 kind=1 " + kOurs + ")",
      "Orvapi_SearchFolder(kind=213 name=Dec flags=65540 parent=101 " + kOurs + ")",
      "Orvapi_CreateFolder(name=Dec extra=(null) flags=65540 parent=101 kind=1 " + kOurs + ")",
      "Orvapi_ImportDocument(folder=102 flags=1 name=Scan Doc " + kOurs,
  };
  ASSERT_EQ(lines.size(), expected.size() + 3);  // the check, the top search, the exit
  // The offset of 2 skips the check and the top search.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i + 2].rfind(expected[i], 0), 0u) << lines[i + 2];

  // A second import finds every level again by this utility's pair.
  side_.root().forget_calls();
  // Written with forward slashes this time: both separators lead to the same folders.
  ASSERT_EQ(import(side_.file("scans/b.pdf"), "Scans/2026/Dec", 3), sch::kDocumentImported);
  EXPECT_FALSE(has_line(calls(), "Orvapi_CreateFolder"));
  EXPECT_TRUE(has_line(calls(), "Orvapi_ImportDocument(folder=102 "));
}

TEST_F(DocumentManagerTest, FolderPathsBeyondTheLimitsAreRefused) {
  const std::string level259(259, 'x');
  const std::string level260(260, 'x');
  struct Case {
    std::string folder;
    int32_t result;
  };
  // Each limit is tested on both sides: eight levels pass and nine fail, a name of 259 characters
  // passes and one of 260 fails, here as the second level.
  const std::vector<Case> cases = {
      {"1\\2\\3\\4\\5\\6\\7\\8", sch::kDocumentImported},
      {"1\\2\\3\\4\\5\\6\\7\\8\\9", sch::kDocumentFailed},
      {level259, sch::kDocumentImported},
      {"top\\" + level260, sch::kDocumentFailed},
  };
  ASSERT_TRUE(bind());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.substr(0, 20));
    side_.root().forget_calls();
    const auto file = side_.file("scans/levels.tif");
    EXPECT_EQ(import(file, c.folder.c_str(), sch::kDataFormatTiff), c.result);
    EXPECT_EQ(has_line(calls(), "Orvapi_ImportDocument"), c.result == sch::kDocumentImported);
    // The library is left through Orvapi_Exit after a refusal too.
    EXPECT_EQ(calls().back(), "Orvapi_Exit");
    EXPECT_EQ(std::filesystem::exists(file), c.result != sch::kDocumentImported);
  }
  EXPECT_TRUE(has_line(side_.root().log(), "[Docuvane] Folder Level Error"));
}

TEST_F(DocumentManagerTest, DocumentFlagsAndWhichFilesStay) {
  struct Case {
    int32_t format;
    int32_t flags;
    bool kept;
  };
  // A numbered series (plus 128) stays for its caller to remove.
  const std::vector<Case> cases = {{1, 0, false}, {4, 0, false}, {3, 1, false}, {6, 1, false},
                                   {132, 131072, true}, {131, 131073, true}};
  // Formats 1 and 4 give flags 0, formats 3 and 6 give 1. The series mark of 128 adds 131072 to
  // that: 131 is 128 + 3 and gives 131072 + 1 = 131073.
  ASSERT_TRUE(bind());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    side_.root().forget_calls();
    const auto file = side_.file("scans/series.00001.jpg");
    EXPECT_EQ(import(file, "Network Scanner", c.format), sch::kDocumentImported);
    // The name after the flags ties the match to the import line, as the folder calls write their
    // name before the flags.
    EXPECT_TRUE(has_line(calls(), "flags=" + std::to_string(c.flags) + " name=Scan Doc"));
    EXPECT_EQ(std::filesystem::exists(file), c.kept);
  }
}

// With type 2 the extra text reaches Orvapi_CreateFolder, where the type 1 imports above, made
// with an empty text, record (null).
TEST_F(DocumentManagerTest, OtherRegistrationTypesCarryTheirExtraText) {
  ASSERT_TRUE(bind());
  side_.root().forget_calls();
  ASSERT_EQ(import(side_.file("scans/t.tif"), "Fax", 1, 2, "/srv/share"), sch::kDocumentImported);
  EXPECT_TRUE(has_line(calls(), "Orvapi_SearchFolder(kind=4 name=(null) flags=131073"));
  EXPECT_TRUE(has_line(calls(), "Orvapi_CreateFolder(name=Fax extra=/srv/share flags=131074 "));
}

// No folder is seeded, so the import has to create one and reaches the refused step in each case.
// Whichever step fails, the file must survive, as it is the only copy of the scan.
TEST_F(DocumentManagerTest, RefusedCreateOrImportLeavesTheFile) {
  for (const char* refused : {"STANDIN_RESULT_Orvapi_CreateFolder", "STANDIN_RESULT_Orvapi_ImportDocument",
                              "STANDIN_RESULT_Orvapi_SearchFolder_top"}) {
    SCOPED_TRACE(refused);
    ScopedEnv env(refused, "0");
    ASSERT_TRUE(bind());
    side_.root().forget_calls();
    const auto file = side_.file("scans/kept.tif");
    EXPECT_EQ(import(file, "Network Scanner", sch::kDataFormatTiff), sch::kDocumentFailed);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(calls().back(), "Orvapi_Exit");
    binding_.free();
  }
  const auto log = side_.root().log();
  EXPECT_TRUE(has_line(log, "[Docuvane] Orvapi_CreateFolder Error(Folder:Network Scanner)"));
  EXPECT_TRUE(has_line(log, "[Docuvane] Orvapi_ImportDocument Error  (Folder:Network Scanner)"));
  EXPECT_TRUE(has_line(log, "[Docuvane] Orvapi_SearchFolder Error"));
}

// A failed check during an import switches imports off until the library is bound again: the
// second pass finds them available after its own bind().
TEST_F(DocumentManagerTest, NotInstalledOrBadKeySwitchesImportsOffForTheRun) {
  for (const int32_t check : {-2, -3}) {
    SCOPED_TRACE(check);
    // This key replaces kDefaultCheckKey and is passed to Orvapi_Check unchanged, as the recorded
    // call below shows.
    side_.bravctrl("harvoltapi_chkkey", "HKEY_LOCAL_MACHINE;SOFTWARE;Zep;Store;");
    ASSERT_TRUE(bind());
    EXPECT_TRUE(sch::DocumentManagerAvailable());
    side_.root().forget_calls();
    {
      // The store goes away while the scheduler runs.
      ScopedEnv result("STANDIN_RESULT_Orvapi_Check", std::to_string(check));
      const auto file = side_.file("scans/off.tif");
      EXPECT_EQ(import(file, "Network Scanner", sch::kDataFormatTiff), sch::kDocumentFailed);
      // The failed check ends the import before any folder is searched, but the exit call is still
      // made.
      EXPECT_EQ(calls(), (std::vector<std::string>{"Orvapi_Check(HKEY_LOCAL_MACHINE;SOFTWARE;Zep;Store;)",
                                                   "Orvapi_Exit"}));
      EXPECT_TRUE(std::filesystem::exists(file));
    }
    // Off for the rest of the run, though the store would answer again.
    side_.root().forget_calls();
    EXPECT_EQ(import(side_.file("scans/later.tif"), "Network Scanner", sch::kDataFormatTiff), sch::kDocumentFailed);
    EXPECT_FALSE(sch::DocumentManagerAvailable());
    EXPECT_TRUE(calls().empty());
    binding_.free();
  }
  const auto log = side_.root().log();
  EXPECT_TRUE(has_line(log, "[Docuvane] ｲﾝｽﾄｰﾙされていません"));
  EXPECT_TRUE(has_line(log, "[Docuvane] ﾁｪｯｸｷｰが不正です"));
  EXPECT_TRUE(has_line(log, "[Docuvane] Docuvane API 使用不可"));
}

// A failed check does not make the load fail: bind() returns true and only the availability is
// off. Binding again repeats the check, now without the forced result.
TEST_F(DocumentManagerTest, CheckAtLoadDecidesTheAvailability) {
  {
    ScopedEnv result("STANDIN_RESULT_Orvapi_Check", "-2");
    ASSERT_TRUE(bind());
    EXPECT_EQ(calls(), (std::vector<std::string>{std::string("Orvapi_Check(") + sch::kDefaultCheckKey + ")",
                                                 "Orvapi_Exit"}));
  }
  EXPECT_FALSE(sch::DocumentManagerAvailable());
  binding_.free();

  ASSERT_TRUE(bind());
  side_.root().forget_calls();
  // The test without a file calls nothing in the store.
  EXPECT_EQ(ZepBrindonRegEx(nullptr, nullptr, nullptr, 0, 1, nullptr), sch::kDocumentImported);
  EXPECT_TRUE(calls().empty());
}

// The import runs on a second thread because it blocks on the lock held here. Keep the checks
// before the unlock non-fatal: on an early return the future would be destroyed before held, and
// its destructor would wait for an import that still waits for the lock.
TEST_F(DocumentManagerTest, ImportsWaitForTheScanLockButTheAvailabilityTestDoesNot) {
  ASSERT_TRUE(bind());
  std::mutex scan_lock;
  sch::UseScanLock(&scan_lock);
  side_.root().forget_calls();
  std::unique_lock held(scan_lock);
  EXPECT_TRUE(sch::DocumentManagerAvailable());
  auto importing = std::async(std::launch::async, [&] {
    return import(side_.file("scans/locked.tif"), "Network Scanner", sch::kDataFormatTiff);
  });
  // While the scan side holds its lock, the import does not reach the store.
  EXPECT_EQ(importing.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_TRUE(calls().empty());
  // Must come before get(), which would otherwise wait forever.
  held.unlock();
  EXPECT_EQ(importing.get(), sch::kDocumentImported);
  EXPECT_EQ(calls().front().rfind("Orvapi_Check(", 0), 0u);
  // The mutex is local to this test, so the pointer to it has to be withdrawn before it goes out
  // of scope.
  sch::UseScanLock(nullptr);
}

// The table stores a handle, not a pointer, and look_up turns it into the callable function.
// free() clears the handle, and a caller that kept the pointer gets kDocumentFailed from then on.
TEST_F(DocumentManagerTest, TheTableHoldsTheRegistrationWhileBound) {
  ASSERT_TRUE(bind());
  const auto registration =
      reinterpret_cast<ZepDocumentRegistration>(zep::handles::look_up(side_.table().DocumentRegister));
  ASSERT_NE(registration, nullptr);
  EXPECT_EQ(registration(nullptr, nullptr, nullptr, 0, 1, nullptr), sch::kDocumentImported);
  binding_.free();
  EXPECT_EQ(uint32_t{side_.table().DocumentRegister}, zep::handles::kNoHandle);  // a copy: the field is packed
  EXPECT_EQ(registration(nullptr, nullptr, nullptr, 0, 1, nullptr), sch::kDocumentFailed);
}

// Covers two ways to fail: a library that loads but lacks the exports, put over the recording one,
// and then no library at all. An import without a binding fails and keeps its file.
TEST_F(DocumentManagerTest, MissingLibraryOrExportLeavesImportsOff) {
  // A library without the store's exports is freed again.
  std::filesystem::copy_file(zep::testing::SchedulerRoot::lib("LogAnchor"), side_.root().bin() / "harvolt.so",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_FALSE(bind());
  EXPECT_EQ(uint32_t{side_.table().DocumentRegister}, zep::handles::kNoHandle);  // a copy: the field is packed
  EXPECT_FALSE(sch::DocumentManagerAvailable());
  std::filesystem::remove(side_.root().bin() / "harvolt.so");
  EXPECT_FALSE(bind());
  const auto file = side_.file("scans/none.tif");
  EXPECT_EQ(import(file, "Network Scanner", sch::kDataFormatTiff), sch::kDocumentFailed);
  EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace

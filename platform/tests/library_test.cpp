// Binding libraries by name from a folder: name mapping, case-insensitive
// lookup, absolute-path-only loading, and the failures callers log.
#include "zep/library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "temp_root.h"

namespace {

namespace fs = std::filesystem;
using zep::library::Library;
using zep::library::Status;

// The build supplies this folder as a macro. It must hold BindProbe.so and BrokenProbe.so and be
// written without a trailing slash, because RelativeFolderIsMadeAbsolute splits it into parent and
// last part.
const fs::path kLibDir = ZEP_TEST_LIB_DIR;

TEST(ModuleFileName, MapsTheSystemNames) {
  // Only a final ".dll", in any case, gives way to ".so"; the rest keeps its spelling and its
  // other dots, so "QUORREL.DLL" becomes "QUORREL.so". A bare name gains ".so", and a name already
  // ending in it stays as it is.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Quorrel.dll", "Quorrel.so"},
      {"Quorrel.Dll", "Quorrel.so"},
      {"QUORREL.DLL", "QUORREL.so"},
      {"Quorrel", "Quorrel.so"},
      {"Quorrel.so", "Quorrel.so"},
      {"crallis.dll", "crallis.so"},
      {"name.with.dots.dll", "name.with.dots.so"},
  };
  for (const auto& [system_name, file] : cases)
    EXPECT_EQ(zep::library::module_file_name(system_name), file) << system_name;
}

TEST(LibraryBinding, LoadsAndFindsExports) {
  Library lib = Library::open_in_folder(kLibDir, "BindProbe.dll");
  ASSERT_TRUE(lib.loaded()) << lib.error();
  EXPECT_EQ(lib.status(), Status::Loaded);
  EXPECT_EQ(lib.file(), kLibDir / "BindProbe.so");
  EXPECT_TRUE(lib.error().empty());

  // The template argument must match the export's real signature, since a symbol looked up by name
  // carries no type to check it against.
  auto answer = lib.function<int (*)()>("BindProbeAnswer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(lib.first_missing({"BindProbeAnswer", "BindProbeName"}), std::nullopt);
}

TEST(LibraryBinding, MissingExportIsReportedByName) {
  Library lib = Library::open_in_folder(kLibDir, "BindProbe.dll");
  ASSERT_TRUE(lib.loaded()) << lib.error();
  EXPECT_EQ(lib.find("QuorrelDeviceControl"), nullptr);
  EXPECT_EQ(lib.find(""), nullptr);
  // The first name resolves and the other two do not, so the answer also pins the search to list
  // order.
  EXPECT_EQ(lib.first_missing({"BindProbeAnswer", "FaxCtrlStart", "FaxCtrlEnd"}),
            std::optional<std::string>("FaxCtrlStart"));
  // The text has to name the mapped file, BindProbe.so, not the BindProbe.dll that was asked for.
  const std::string text = lib.missing_export_text("FaxCtrlStart");
  EXPECT_NE(text.find("FaxCtrlStart"), std::string::npos);
  EXPECT_NE(text.find("BindProbe.so"), std::string::npos);
}

TEST(LibraryBinding, NameIsFoundIgnoringCase) {
  zep::testing::TempRoot root;
  const fs::path dir = root.path() / "bin";
  // Three of the four names below map to a spelling that differs from this file, such as
  // "bindprobe.so"; only "BINDPROBE" maps to it exactly. In each case file() must report the
  // spelling on disk.
  fs::copy_file(kLibDir / "BindProbe.so", dir / "BINDPROBE.so");
  for (const char* name : {"bindprobe.dll", "BindProbe.DLL", "BINDPROBE", "bindprobe.so"}) {
    SCOPED_TRACE(name);
    Library lib = Library::open_in_folder(dir, name);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    EXPECT_EQ(lib.file(), dir / "BINDPROBE.so");
    EXPECT_NE(lib.find("BindProbeName"), nullptr);
  }
}

TEST(LibraryBinding, NeverLoadsByBareName) {
  // BindProbe.so is loaded (so a bare-name dlopen would find it among the
  // loaded objects); asked for from a folder that does not hold it, binding
  // must still say it is not there.
  Library held = Library::open_in_folder(kLibDir, "BindProbe.dll");
  ASSERT_TRUE(held.loaded()) << held.error();
  zep::testing::TempRoot root;
  Library lib = Library::open_in_folder(root.path() / "bin", "BindProbe.dll");
  EXPECT_FALSE(lib.loaded());
  EXPECT_EQ(lib.status(), Status::NotFound);
  // A system library that the loader's search path holds is not found either.
  Library libc = Library::open_in_folder(root.path() / "bin", "libc.so.6");
  EXPECT_EQ(libc.status(), Status::NotFound);
}

TEST(LibraryBinding, Failures) {
  zep::testing::TempRoot root;
  const fs::path dir = root.path() / "bin";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before anything tries to load it.
  std::ofstream(dir / "Garbage.so") << "this is not a shared object";
  fs::copy_file(kLibDir / "BrokenProbe.so", dir / "Wyvel.so");

  struct Case {
    const char* what;
    fs::path folder;
    std::string name;
    Status status;
    const char* error_part;  // a piece of the error text
  };
  // NotFound rows expect the mapped file name in the error, BadName rows the name as requested.
  // "../bin/Garbage.dll" would lead back to the existing Garbage.so, so BadName there shows that
  // the name is judged before any file is tried.
  const std::vector<Case> cases = {
      {"missing library", dir, "Osprel.dll", Status::NotFound, "Osprel.so"},
      {"missing folder", dir / "nowhere", "Osprel.dll", Status::NotFound, "Osprel.so"},
      {"unresolved import", dir, "Wyvel.dll", Status::LoadFailed, "zep_probe_symbol_defined_nowhere"},
      {"not a library", dir, "Garbage.dll", Status::LoadFailed, "Garbage.so"},
      {"path in name", dir, "../bin/Garbage.dll", Status::BadName, "../bin/Garbage.dll"},
      {"backslash path", dir, "sub\\Garbage.dll", Status::BadName, "Garbage.dll"},
      {"parent", dir, "..", Status::BadName, ".."},
      {"wildcard", dir, "*.dll", Status::BadName, "*.dll"},
      {"empty name", dir, "", Status::BadName, ""},
      {"no folder", fs::path(), "Osprel.dll", Status::BadName, "Osprel.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Library lib = Library::open_in_folder(c.folder, c.name);
    EXPECT_FALSE(lib.loaded());
    EXPECT_EQ(lib.status(), c.status);
    EXPECT_FALSE(lib.error().empty());
    EXPECT_NE(lib.error().find(c.error_part), std::string::npos) << lib.error();
    // Looking up an export after a failed open must give null, whatever the reason for the
    // failure.
    EXPECT_EQ(lib.find("BindProbeAnswer"), nullptr);
  }
}

TEST(LibraryBinding, RelativeFolderIsMadeAbsolute) {
  const fs::path saved = fs::current_path();
  fs::current_path(kLibDir.parent_path());
  Library lib = Library::open_in_folder(kLibDir.filename(), "BindProbe.dll");
  // The working directory belongs to the whole process, and a failed ASSERT leaves the test at
  // once, so it is restored before the first check.
  fs::current_path(saved);
  ASSERT_TRUE(lib.loaded()) << lib.error();
  EXPECT_TRUE(lib.file().is_absolute());
}

TEST(LibraryBinding, OpenFileTakesOnlyAbsolutePaths) {
  // The last part of a full path gets the same mapping and case-insensitive search as a name in a
  // folder: bindprobe.dll ends up at BindProbe.so.
  Library lib = Library::open_file(kLibDir / "bindprobe.dll");
  ASSERT_TRUE(lib.loaded()) << lib.error();
  EXPECT_EQ(lib.file(), kLibDir / "BindProbe.so");

  // BadName rather than NotFound: the path is turned down for its form, not for a missing file.
  Library relative = Library::open_file("testlibs/BindProbe.dll");
  EXPECT_EQ(relative.status(), Status::BadName);
}

TEST(LibraryBinding, HandleMovesAndCloses) {
  Library a = Library::open_in_folder(kLibDir, "BindProbe.dll");
  ASSERT_TRUE(a.loaded());
  Library b = std::move(a);
  EXPECT_FALSE(a.loaded());  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
  EXPECT_EQ(a.status(), Status::Empty);
  ASSERT_TRUE(b.loaded());
  EXPECT_NE(b.find("BindProbeAnswer"), nullptr);

  Library c;
  c = std::move(b);
  EXPECT_NE(c.find("BindProbeAnswer"), nullptr);
  // Closing leaves the same state as being moved from: status Empty, and lookups that return null.
  c.close();
  EXPECT_FALSE(c.loaded());
  EXPECT_EQ(c.status(), Status::Empty);
  EXPECT_EQ(c.find("BindProbeAnswer"), nullptr);
}

}  // namespace

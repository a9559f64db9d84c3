// File copy, move and delete rules, read-only marks, wildcard search, and
// copy or move by pattern.
#include "zep/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_root.h"

namespace {

namespace fs = std::filesystem;
using zep::files::Entries;
using zep::files::IfTargetExists;

// A file that can't be opened gives an empty string, not an error. The texts compared with this
// result are all non-empty, so a missing file still fails the check.
std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Makes the parent folders first, so a test can name a deep path in one call, and replaces the
// content of an existing file. The unnamed stream closes at the end of its statement, so the bytes
// are written before the caller's next step.
void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Names in a folder, to see that no temporary file is left behind.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  // The iterator gives entries in no fixed order, hence the sort below. That sort goes by bytes:
  // capitals come before small letters, and "SND00001.tif" comes before "Sub". Expected lists must
  // be written in that order, and they include folders.
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class FilesTest : public ::testing::Test {
 protected:
  zep::testing::TempRoot root;
  // Members are initialised in the order of declaration, so root has to stay above dir, whose
  // initialiser reads it. The folder itself is made in SetUp, before each test body.
  fs::path dir = root.path() / "work";
  void SetUp() override { fs::create_directories(dir); }
};

TEST_F(FilesTest, CopyFailIfExistsKeepsTheTarget) {
  write_file(dir / "a.tif", "new");
  write_file(dir / "b.tif", "old");
  const auto r = zep::files::copy_file(dir / "a.tif", dir / "b.tif", IfTargetExists::Fail);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error, EEXIST);
  EXPECT_FALSE(r.text().empty());
  EXPECT_EQ(read_all(dir / "b.tif"), "old");
  // A copy that had prepared its data under a temporary name and then given up would show here as
  // a third entry.
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.tif", "b.tif"}));
}

TEST_F(FilesTest, CopyMakesAnEqualFileWithModeAndTime) {
  std::string big(300000, '\0');
  // The factor 7 is odd, so each run of 256 bytes holds every byte value once, zero and line ends
  // included. A copy that treated the data as text or stopped at a zero byte would differ.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  write_file(dir / "src.mdb", big);
  // Owner read and write plus group read is 0640. Under the common umask 022 a new file gets 0644,
  // so a copy that left the default mode would fail the comparison below.
  fs::permissions(dir / "src.mdb", fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::group_read);
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(30);
  // Set after the content is written, because writing would bring the time back to now. Thirty
  // hours lie far enough back that a target stamped at copy time can't match by chance.
  fs::last_write_time(dir / "src.mdb", old_time);

  for (IfTargetExists rule : {IfTargetExists::Fail, IfTargetExists::Overwrite}) {
    // In the first pass there is nothing to remove, which is no error for this call. In the second
    // it clears the copy made under Fail, so that Overwrite starts from a target with other
    // content and its own mode and time.
    fs::remove(dir / "dst.mdb");
    if (rule == IfTargetExists::Overwrite) write_file(dir / "dst.mdb", "previous content");
    ASSERT_TRUE(zep::files::copy_file(dir / "src.mdb", dir / "dst.mdb", rule).ok());
    EXPECT_EQ(read_all(dir / "dst.mdb"), big);
    EXPECT_EQ(fs::status(dir / "dst.mdb").permissions(), fs::status(dir / "src.mdb").permissions());
    EXPECT_EQ(fs::last_write_time(dir / "dst.mdb"), old_time);
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"dst.mdb", "src.mdb"}));
  }
}

TEST_F(FilesTest, CopyFailures) {
  write_file(dir / "a.txt", "a");
  write_file(dir / "locked.txt", "keep");
  ASSERT_TRUE(zep::files::set_read_only(dir / "locked.txt", true).ok());
  fs::create_directories(dir / "sub");
  struct Case {
    const char* what;
    fs::path from;
    fs::path to;
    IfTargetExists rule;
    int error;
  };
  const std::vector<Case> cases = {
      {"missing source", dir / "none.txt", dir / "x.txt", IfTargetExists::Overwrite, ENOENT},
      {"missing target folder", dir / "a.txt", dir / "nofolder" / "x.txt",
       IfTargetExists::Overwrite, ENOENT},
      {"read-only target", dir / "a.txt", dir / "locked.txt", IfTargetExists::Overwrite, EACCES},
      {"folder as source", dir / "sub", dir / "x.txt", IfTargetExists::Overwrite, EISDIR},
      {"folder as target", dir / "a.txt", dir / "sub", IfTargetExists::Overwrite, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = zep::files::copy_file(c.from, c.to, c.rule);
    EXPECT_EQ(r.error, c.error) << r.text();
  }
  EXPECT_EQ(read_all(dir / "locked.txt"), "keep");
  // Checked once after all the cases: no refused copy may leave "x.txt", a temporary file or the
  // missing "nofolder" behind.
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.txt", "locked.txt", "sub"}));
}

TEST_F(FilesTest, ConcurrentCopiesOntoOneNameHaveOneWinner) {
  constexpr int kWriters = 8;
  // Each source holds its own index as text, so the content of the target tells which thread wrote
  // it.
  for (int i = 0; i < kWriters; ++i) write_file(dir / ("src" + std::to_string(i)), std::to_string(i));
  for (int round = 0; round < 20; ++round) {
    // Every round needs a free name. With the target of the round before still there, all eight
    // copies would fail and there would be no winner.
    fs::remove(dir / "target");
    std::atomic<int> winners{0};
    std::atomic<int> winner{-1};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i) {
      // The index is captured by value because the loop changes it while threads run. The counters
      // and paths are captured by reference, which holds because the threads are joined before
      // these go out of scope.
      threads.emplace_back([&, i] {
        if (zep::files::copy_file(dir / ("src" + std::to_string(i)), dir / "target",
                                  IfTargetExists::Fail)) {
          ++winners;
          winner = i;
        }
      });
    }
    // Join before any check: the counts are final only then, and an ASSERT that returned with
    // unjoined threads would end the whole program.
    for (auto& t : threads) t.join();
    // With zero winners the index would still be -1, and with two it would name whichever stored
    // last, so the content check makes sense only after this one.
    ASSERT_EQ(winners, 1);
    EXPECT_EQ(read_all(dir / "target"), std::to_string(winner.load()));
  }
}

TEST_F(FilesTest, MoveWithAndWithoutReplace) {
  write_file(dir / "a", "A");
  write_file(dir / "b", "B");
  auto r = zep::files::move_file(dir / "a", dir / "b", IfTargetExists::Fail);
  EXPECT_EQ(r.error, EEXIST);
  EXPECT_EQ(read_all(dir / "a"), "A");
  EXPECT_EQ(read_all(dir / "b"), "B");

  ASSERT_TRUE(zep::files::move_file(dir / "a", dir / "b", IfTargetExists::Overwrite).ok());
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_EQ(read_all(dir / "b"), "A");

  // The steps build on each other: the text "A" has gone from a to b and now to c, where the
  // refusals below use it as their source.
  ASSERT_TRUE(zep::files::move_file(dir / "b", dir / "c", IfTargetExists::Fail).ok());
  EXPECT_EQ(read_all(dir / "c"), "A");

  // Folders move within one file system.
  write_file(dir / "f" / "inner.txt", "i");
  ASSERT_TRUE(zep::files::move_file(dir / "f", dir / "g", IfTargetExists::Fail).ok());
  EXPECT_EQ(read_all(dir / "g" / "inner.txt"), "i");

  // Refusals.
  write_file(dir / "locked", "L");
  ASSERT_TRUE(zep::files::set_read_only(dir / "locked", true).ok());
  // A rename on POSIX asks for write permission on the folder, not on the file it replaces. The
  // refusal therefore has to come from a check of the target's read-only mark.
  EXPECT_EQ(zep::files::move_file(dir / "c", dir / "locked", IfTargetExists::Overwrite).error,
            EACCES);
  EXPECT_EQ(read_all(dir / "locked"), "L");
  EXPECT_EQ(zep::files::move_file(dir / "missing", dir / "x", IfTargetExists::Overwrite).error,
            ENOENT);
  EXPECT_EQ(zep::files::move_file(dir / "c", dir / "g", IfTargetExists::Overwrite).error, EISDIR);
  // Both refused moves from "c", onto the locked file and onto the folder "g", must leave the
  // source in place.
  EXPECT_EQ(read_all(dir / "c"), "A");
}

TEST_F(FilesTest, MoveAcrossFileSystems) {
  // /dev/shm is a tmpfs; the test root lies on the disk. Without a second file
  // system there is nothing to test here.
  struct stat a {}, b {};
  // Files on one file system share the same st_dev. Equal numbers would mean a plain rename could
  // do the work, and the path under test would not be reached.
  if (::stat("/dev/shm", &b) != 0 || ::stat(dir.c_str(), &a) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system";
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/dev/shm/zepmove.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path other = pattern;
  // The folder lies outside the test root, so it needs its own removal. A destructor does this
  // even when a failed ASSERT leaves the test early.
  struct Cleanup {
    fs::path p;
    ~Cleanup() { fs::remove_all(p); }
  } cleanup{other};

  write_file(dir / "job.tif", "pages");
  write_file(other / "job.tif", "older");
  EXPECT_EQ(zep::files::move_file(dir / "job.tif", other / "job.tif", IfTargetExists::Fail).error,
            EEXIST);
  EXPECT_EQ(read_all(dir / "job.tif"), "pages");

  // A rename can't cross file systems, so the content has to be carried over and the source
  // removed afterwards. The next two checks look at both halves.
  ASSERT_TRUE(zep::files::move_file(dir / "job.tif", other / "job.tif", IfTargetExists::Overwrite));
  EXPECT_FALSE(fs::exists(dir / "job.tif"));
  EXPECT_EQ(read_all(other / "job.tif"), "pages");

  ASSERT_TRUE(zep::files::move_file(other / "job.tif", dir / "back.tif", IfTargetExists::Fail));
  EXPECT_EQ(read_all(dir / "back.tif"), "pages");
  EXPECT_EQ(listing(other), std::vector<std::string>{});

  // A folder does not move across file systems by move_file, but does by
  // move_matching, which rebuilds it there.
  write_file(dir / "tree" / "x" / "y.txt", "deep");
  EXPECT_EQ(zep::files::move_file(dir / "tree", other / "tree", IfTargetExists::Fail).error, EXDEV);
  const auto batch = zep::files::move_matching(dir, "tree", other);
  EXPECT_TRUE(batch.ok()) << batch.first_failure.text();
  // The count is of matched entries, not of files: "tree" with its subfolder and file is one.
  EXPECT_EQ(batch.done, 1u);
  EXPECT_EQ(read_all(other / "tree" / "x" / "y.txt"), "deep");
  EXPECT_FALSE(fs::exists(dir / "tree"));
}

TEST_F(FilesTest, DeleteRules) {
  write_file(dir / "a.tif", "x");
  EXPECT_TRUE(zep::files::delete_file(dir / "a.tif").ok());
  EXPECT_FALSE(fs::exists(dir / "a.tif"));
  EXPECT_EQ(zep::files::delete_file(dir / "a.tif").error, ENOENT);

  fs::create_directories(dir / "folder");
  EXPECT_EQ(zep::files::delete_file(dir / "folder").error, EISDIR);
  EXPECT_TRUE(fs::exists(dir / "folder"));

  write_file(dir / "ro.tif", "x");
  ASSERT_TRUE(zep::files::set_read_only(dir / "ro.tif", true).ok());
  EXPECT_TRUE(zep::files::is_read_only(dir / "ro.tif"));
  // On POSIX, removing a file depends on the permissions of its folder, so the mark on the file
  // alone would not stop it. delete_file has to look at the mark itself, and clearing it below
  // makes the same call succeed.
  EXPECT_EQ(zep::files::delete_file(dir / "ro.tif").error, EACCES);
  EXPECT_TRUE(fs::exists(dir / "ro.tif"));
  ASSERT_TRUE(zep::files::set_read_only(dir / "ro.tif", false).ok());
  EXPECT_FALSE(zep::files::is_read_only(dir / "ro.tif"));
  EXPECT_TRUE(zep::files::delete_file(dir / "ro.tif").ok());

  // For a missing file the query answers plain false, while the attempt to set the mark reports
  // ENOENT.
  EXPECT_FALSE(zep::files::is_read_only(dir / "missing"));
  EXPECT_EQ(zep::files::set_read_only(dir / "missing", true).error, ENOENT);
}

TEST(Wildcard, MatchesLikeTheSystemFileSearch) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const std::vector<Case> cases = {
      {"*.tif", "SND00001.tif", true},
      {"*.tif", "snd00001.TIF", true},  // case ignored
      {"*.tif", "a.b.tif", true},
      {"*.tif", "x.tiff", false},
      {"*.tif", "tif", false},
      {"*.tif", ".tif", true},
      {"SND?????.tif", "SND00001.tif", true},
      {"SND?????.tif", "SND1.tif", true},  // "?" takes nothing before a "."
      {"SND?????.tif", "SND123456.tif", false},
      {"SND?????.tif", "RCV00001.tif", false},
      {"SND*.tif", "snd.tif", true},
      {"???", "ab", true},  // and at the end
      {"???", "abcd", false},
      {"a?c", "ac", false},  // but not between other characters
      {"a?c", "abc", true},
      {"*", "anything.at.all", true},
      {"*.*", "noextension", true},
      {"*.*", "a.b", true},
      {"*.", "noextension", true},
      {"*.", "a.b", false},
      {"abc.*", "abc", true},
      {"abc.*", "abc.tif", true},
      {"abc.*", "abcd", false},
      {"l*10n.*", "L0410N.dll", true},
      {"l*10n.*", "l10n", true},
      {"l*10n.*", "l10nx.dll", false},
      {"*.req", "00001.req", true},
      {"*.req", "00001.req.tmp", false},
      {"report", "REPORT", true},
      {"report", "report1", false},
      {"", "", true},
      {"", "a", false},
      {"?", "\xE6\x97\xA5", true},   // one character of three bytes
      {"??", "\xE6\x97\xA5", true},  // the second "?" takes the end
      {"\xE6\x97\xA5*", "\xE6\x97\xA5\xE6\x9C\xAC.txt", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zep::files::wildcard_match(c.pattern, c.name), c.match)
        << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
  }
}

TEST_F(FilesTest, FindNamesAndPaths) {
  for (const char* name : {"SND00002.tif", "snd00001.TIF", "SND1.tif", "RCV00001.tif", "notes.txt"})
    write_file(dir / name, "x");
  // A folder and a link to nothing, both with names that fit "*.tif". Neither may appear in the
  // default search below, which lists files.
  fs::create_directories(dir / "SNDfolder.tif");
  fs::create_symlink("missing-target.tif", dir / "dangling.tif");

  using V = std::vector<std::string>;
  // The result is ordered without regard to case: "snd00001.TIF" comes before "SND00002.tif",
  // though by bytes small letters would come last. Names keep the spelling they have on disk.
  EXPECT_EQ(zep::files::find_names(dir, "SND?????.tif"), (V{"snd00001.TIF", "SND00002.tif", "SND1.tif"}));
  EXPECT_EQ(zep::files::find_names(dir, "*.tif"),
            (V{"RCV00001.tif", "snd00001.TIF", "SND00002.tif", "SND1.tif"}));
  EXPECT_EQ(zep::files::find_names(dir, "snd*", Entries::Folders), (V{"SNDfolder.tif"}));
  EXPECT_EQ(zep::files::find_names(dir, "snd*.tif", Entries::All),
            (V{"snd00001.TIF", "SND00002.tif", "SND1.tif", "SNDfolder.tif"}));
  EXPECT_EQ(zep::files::find_names(dir, "*.pdf"), V{});
  EXPECT_EQ(zep::files::find_names(dir / "missing", "*.*"), V{});

  const auto paths = zep::files::find_paths(dir, "rcv*.tif");
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], dir / "RCV00001.tif");
}

TEST_F(FilesTest, CopyAndMoveByPattern) {
  const fs::path source = dir / "FaxData";
  write_file(source / "SND00001.tif", "s1");
  write_file(source / "RCV00001.tif", "r1");
  write_file(source / "Sub" / "deep.txt", "d");
  const fs::path target = dir / "new" / "data";  // made on demand
  write_file(target / "SND00001.tif", "stale");

  // No rule is given, so this also fixes the default: an existing target is overwritten.
  auto copied = zep::files::copy_matching(source, "SND*.tif", target);
  EXPECT_TRUE(copied.ok());
  EXPECT_EQ(copied.done, 1u);
  EXPECT_EQ(read_all(target / "SND00001.tif"), "s1");  // replaced without asking
  EXPECT_TRUE(fs::exists(source / "SND00001.tif"));

  // A pattern that matches nothing is a success with a count of zero, not an ENOENT.
  auto none = zep::files::copy_matching(source, "*.kqt", target);
  EXPECT_TRUE(none.ok());
  EXPECT_EQ(none.done, 0u);

  auto moved = zep::files::move_matching(source, "*.*", target);
  EXPECT_TRUE(moved.ok()) << moved.first_failure.text();
  // The three are SND00001.tif, still in the source because it was copied before, RCV00001.tif and
  // the folder Sub, which "*.*" matches although its name has no dot.
  EXPECT_EQ(moved.done, 3u);
  EXPECT_EQ(listing(source), std::vector<std::string>{});
  EXPECT_EQ(read_all(target / "RCV00001.tif"), "r1");
  EXPECT_EQ(read_all(target / "Sub" / "deep.txt"), "d");
}

TEST_F(FilesTest, MoveByPatternCanKeepWhatIsThere) {
  // With Fail, a file already at the target stays, and so does its source;
  // a folder already there takes the entries it does not have yet.
  const fs::path source = dir / "FaxData";
  write_file(source / "SND00001.tif", "new");
  write_file(source / "SND00002.tif", "two");
  write_file(source / "Sub" / "kept.txt", "source");
  write_file(source / "Sub" / "added.txt", "added");
  const fs::path target = dir / "target";
  write_file(target / "SND00001.tif", "old");
  write_file(target / "Sub" / "kept.txt", "target");

  auto moved = zep::files::move_matching(source, "*.*", target, zep::files::IfTargetExists::Fail);
  EXPECT_FALSE(moved.ok());
  // SND00001.tif and Sub/kept.txt both clash with EEXIST, so this check holds whichever of them is
  // met first.
  EXPECT_EQ(moved.first_failure.error, EEXIST);
  EXPECT_EQ(read_all(target / "SND00001.tif"), "old");
  EXPECT_EQ(read_all(source / "SND00001.tif"), "new");
  EXPECT_EQ(read_all(target / "SND00002.tif"), "two");
  EXPECT_FALSE(fs::exists(source / "SND00002.tif"));
  EXPECT_EQ(read_all(target / "Sub" / "kept.txt"), "target");
  EXPECT_EQ(read_all(source / "Sub" / "kept.txt"), "source");
  EXPECT_EQ(read_all(target / "Sub" / "added.txt"), "added");
  // Sub stays in the source because it still holds kept.txt; SND00002.tif and Sub/added.txt have
  // left.
  EXPECT_EQ(listing(source), (std::vector<std::string>{"SND00001.tif", "Sub"}));
}

TEST_F(FilesTest, MoveByPatternNeverMovesTheTargetIntoItself) {
  // The target folder lies inside the folder whose entries move ("*.*").
  write_file(dir / "a.txt", "a");
  const fs::path target = dir / "inner";
  // The target does not exist yet and is made by this call. "*.*" matches its name too, and it is
  // passed over without being counted as done or as a failure.
  auto moved = zep::files::move_matching(dir, "*.*", target);
  EXPECT_TRUE(moved.ok());
  EXPECT_EQ(moved.done, 1u);
  EXPECT_EQ(read_all(target / "a.txt"), "a");
  EXPECT_EQ(listing(dir), std::vector<std::string>{"inner"});
}

TEST_F(FilesTest, BatchReportsTheFirstFailureAndGoesOn) {
  write_file(dir / "src" / "a.tif", "a");
  write_file(dir / "src" / "b.tif", "b");
  write_file(dir / "dst" / "a.tif", "locked");
  ASSERT_TRUE(zep::files::set_read_only(dir / "dst" / "a.tif", true).ok());
  auto r = zep::files::copy_matching(dir / "src", "*.tif", dir / "dst");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.first_failure.error, EACCES);
  // The entry reported is the source path, although the read-only file that caused the refusal is
  // the one in the target folder.
  EXPECT_EQ(r.failed_entry, dir / "src" / "a.tif");
  EXPECT_EQ(r.done, 1u);
  EXPECT_EQ(read_all(dir / "dst" / "b.tif"), "b");
}

}  // namespace

// The cover-template exports through the built Quorrel.so over a real
// Quorrel.mdb and image folder: pictures taken from an outside path, from a
// bare name below the image folder, a missing one stored empty, a listed
// value handed back without a copy; a change that empties a column keeps the
// file until the delete; a column edited to point outside the template's
// folder deletes nothing there; the list's sort codes and the refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "zep/db.h"
#include "zep/quorrel.h"
#include "zep/text.h"

namespace {

namespace db = zep::db;
namespace fs = std::filesystem;
constexpr const char* kSubkey = "SOFTWARE\\Test\\CoverExports";

// The id stays 0, so an entry from here can be added as it is, but the set export refuses it until
// an id is filled in.
QUORREL_COVERENTRY sheet(const char* subject, const std::string& tiff = "", const std::string& pdf = "",
                         const std::string& jpeg = "") {
  QUORREL_COVERENTRY entry{};
  zep::text::copy_to_field(entry.subject, subject);
  zep::text::copy_to_field(entry.text, "To: %TO_NAME%");
  zep::text::copy_to_field(entry.font_face, "IPAGothic");
  entry.font_size = 12;
  zep::text::copy_to_field(entry.date_format, "yyyy/MM/dd");
  zep::text::copy_to_field(entry.image_tiff, tiff);
  zep::text::copy_to_field(entry.image_pdf, pdf);
  zep::text::copy_to_field(entry.image_jpeg, jpeg);
  return entry;
}

// The id is padded with zeros to ten digits: 7 gives cover0000000007. This has to match the folder
// name the library itself makes, since the tests look for files there.
std::string folder_of(int32_t id) {
  char name[32];
  std::snprintf(name, sizeof name, "cover%010d", id);
  return name;
}

class CoverExports : public zep::testing::QuorrelLibraryTest<CoverExports> {
 protected:
  static void SetUpTestSuite() {
    open_suite(kSubkey, zep::testing::quorrel_ini(kSubkey, "OEM Object Prefix=CoverExports\nDB Semaphore Timer=3000\n"));
  }
  // Every test starts from a fresh database and an emptied image folder. The list test depends on
  // it, as it expects exactly three sheets and finds the second one under id 2.
  void SetUp() override {
    ASSERT_NE(library_, nullptr);
    fresh_database();
    QUORREL_CFGINFO cfg{};
    ASSERT_EQ(entry<decltype(&QuorrelUtyGetCfg)>("QuorrelUtyGetCfg")(&cfg), 0);
    // The folder comes from the library's own configuration, so the tests look where the exports
    // really write. It must be known before it is emptied and bare.jpg is put into it.
    images_ = cfg.ImagePath;
    fs::remove_all(images_);
    fs::create_directories(images_);
    outside_ = work().parent_path() / "outside";
    fs::create_directories(outside_);
    write(outside_ / "page.tif", "tiff bytes");
    write(images_ / "bare.jpg", "jpeg bytes");
  }
  static void write(const fs::path& file, const std::string& bytes) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  // The database is opened anew for each read, so the value comes from what the export stored. The
  // column name is joined into the SQL because a placeholder can only stand for a value.
  static std::string column(int32_t id, const char* name) {
    db::Database database = db::Database::open(db_file());
    return database.open_recordset(std::string("SELECT ") + name + " FROM Cover WHERE id = ?", {id}).get_text(0);
  }

  fs::path images_;
  fs::path outside_;
  // These initialisers run as each test object is built, after SetUpTestSuite has opened the
  // library and before SetUp.
  decltype(&QuorrelCoverGetList) get_list_ = entry<decltype(&QuorrelCoverGetList)>("QuorrelCoverGetList");
  decltype(&QuorrelCoverAddSheet) add_ = entry<decltype(&QuorrelCoverAddSheet)>("QuorrelCoverAddSheet");
  decltype(&QuorrelCoverDeleteSheet) delete_ = entry<decltype(&QuorrelCoverDeleteSheet)>("QuorrelCoverDeleteSheet");
  decltype(&QuorrelCoverSetSheet) set_ = entry<decltype(&QuorrelCoverSetSheet)>("QuorrelCoverSetSheet");
};

TEST_F(CoverExports, PicturesAreCopiedIntoTheTemplatesFolder) {
  // One picture of each kind: a full path, a name that exists nowhere, and a bare name found in
  // the image folder.
  QUORREL_COVERENTRY given = sheet("Plain", (outside_ / "page.tif").string(), "nowhere.pdf", "bare.jpg");
  const int32_t id = add_(&given);
  ASSERT_GT(id, 0);
  const std::string folder = folder_of(id);
  // The column holds a path relative to the image folder, with a fixed file name: page.tif becomes
  // image.tif and bare.jpg becomes image.jpg.
  EXPECT_EQ(column(id, "image_tiff"), folder + "/image.tif");
  EXPECT_EQ(column(id, "image_pdf"), "");
  EXPECT_EQ(column(id, "image_jpeg"), folder + "/image.jpg");
  EXPECT_EQ(zep::testing::read_whole_file(images_ / folder / "image.tif"), "tiff bytes");
  EXPECT_EQ(zep::testing::read_whole_file(images_ / folder / "image.jpg"), "jpeg bytes");
  EXPECT_FALSE(fs::exists(images_ / folder / "image.pdf"));

  // The listed record handed back, and the target named by its full path
  // (with "\" separators): nothing is copied, nothing changes.
  std::vector<unsigned char> bytes(sizeof(QUORREL_COVERLIST) + sizeof(QUORREL_COVERENTRY));
  auto* list = reinterpret_cast<QUORREL_COVERLIST*>(bytes.data());
  ASSERT_EQ(get_list_(list, nullptr), 0);
  ASSERT_EQ(list->num, 1);
  QUORREL_COVERENTRY listed = list->entry[0];
  EXPECT_STREQ(listed.text, "To: %TO_NAME%");
  EXPECT_EQ(listed.font_size, 12);
  // This names the very file the picture would be copied to. Copying a file onto itself could
  // empty it, which the content check on image.jpg below would reveal.
  const std::string full = (images_ / folder).string() + "\\image.jpg";
  zep::text::copy_to_field(listed.image_jpeg, full);
  // A rewrite with equal bytes would not show in the contents, so the file time is compared too.
  const auto before = fs::last_write_time(images_ / folder / "image.tif");
  ASSERT_EQ(set_(&listed), 0);
  EXPECT_EQ(fs::last_write_time(images_ / folder / "image.tif"), before);
  EXPECT_EQ(zep::testing::read_whole_file(images_ / folder / "image.tif"), "tiff bytes");
  EXPECT_EQ(zep::testing::read_whole_file(images_ / folder / "image.jpg"), "jpeg bytes");
  EXPECT_EQ(column(id, "image_tiff"), folder + "/image.tif");
  EXPECT_EQ(column(id, "image_jpeg"), folder + "/image.jpg");
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(images_ / folder), fs::directory_iterator()), 2);

  // An emptied column keeps its file until the delete takes the folder.
  listed.image_tiff[0] = '\0';
  ASSERT_EQ(set_(&listed), 0);
  EXPECT_EQ(column(id, "image_tiff"), "");
  EXPECT_TRUE(fs::exists(images_ / folder / "image.tif"));
  // image.tif is no longer named by any column, yet it must go as well, so the delete has to take
  // the whole folder and not just the listed files.
  EXPECT_EQ(delete_(id), 0);
  EXPECT_FALSE(fs::exists(images_ / folder));
  // With a null list the export returns the number of sheets, here 0 after the delete.
  EXPECT_EQ(get_list_(nullptr, nullptr), 0);
}

TEST_F(CoverExports, AColumnPointingOutsideTheFolderDeletesNothingThere) {
  QUORREL_COVERENTRY given = sheet("Edited", (outside_ / "page.tif").string());
  const int32_t id = add_(&given);
  ASSERT_GT(id, 0);
  // This file lies in the image folder but outside the template's own subfolder, so it must
  // survive just like the one outside.
  write(images_ / "keep.pdf", "keep");
  {
    // The columns are changed directly in SQL, because the set export would treat the paths as
    // pictures to take in. The block closes the database before the delete export runs.
    db::Database database = db::Database::open(db_file());
    database.execute("UPDATE Cover SET image_pdf = '../outside/page.tif', image_jpeg = 'keep.pdf' WHERE id = ?",
                     {id});
  }
  // The stray paths do not make the delete fail: it answers 0 and still removes the template's own
  // folder.
  EXPECT_EQ(delete_(id), 0);
  EXPECT_TRUE(fs::exists(outside_ / "page.tif"));
  EXPECT_TRUE(fs::exists(images_ / "keep.pdf"));
  EXPECT_FALSE(fs::exists(images_ / folder_of(id)));
}

TEST_F(CoverExports, ListOrderAndRefusals) {
  // Added in the order b, a, c, so that stored, ascending and descending order all give different
  // results.
  for (const char* subject : {"b", "a", "c"}) {
    QUORREL_COVERENTRY given = sheet(subject);
    ASSERT_GT(add_(&given), 0);
  }
  struct Case {
    std::vector<uint8_t> keys;
    int32_t entry_id;
    int32_t result;
    std::string subjects;
  };
  // No key keeps the stored order, 4 sorts by subject upwards and 5 downwards. Key 1 picks the
  // sheet with the given id, and 2 is "a", the second one added. Keys 2 and 44 are refused.
  const Case cases[] = {
      {{}, 0, 0, "bac"}, {{4}, 0, 0, "abc"}, {{5}, 0, 0, "cba"}, {{1}, 2, 0, "a"}, {{2}, 0, -8, ""}, {{44}, 0, -8, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    std::vector<unsigned char> bytes(sizeof(QUORREL_COVERLIST) + 3 * sizeof(QUORREL_COVERENTRY));
    auto* list = reinterpret_cast<QUORREL_COVERLIST*>(bytes.data());
    const QUORREL_QUERY query = zep::testing::query_of(c.keys, c.entry_id, 0, 3);
    ASSERT_EQ(get_list_(list, &query), c.result);
    std::string subjects;
    // The list is read only after a success; for a refused query the string stays empty and
    // matches the empty expectation.
    for (int i = 0; c.result == 0 && i < list->num; ++i) subjects += list->entry[i].subject;
    EXPECT_EQ(subjects, c.subjects);
  }
  EXPECT_EQ(get_list_(nullptr, nullptr), 3);
  QUORREL_COVERENTRY missing = sheet("x");
  EXPECT_EQ(set_(nullptr), -8);
  EXPECT_EQ(set_(&missing), -8);  // id 0
  // Only three sheets were added, so 99 is a well-formed id without a row, while the call before
  // was refused for id 0.
  missing.id = 99;
  EXPECT_EQ(set_(&missing), -8);
  EXPECT_EQ(delete_(0), -8);
  EXPECT_EQ(delete_(99), -8);
  EXPECT_EQ(add_(nullptr), -8);
}

}  // namespace

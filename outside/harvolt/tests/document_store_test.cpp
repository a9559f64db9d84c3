// harvolt.so, bound from a suite root's Directory Path as the scan side binds
// it, with the store's Directory Path in the registry stand-in: the key check,
// folder search and creation (names checked as path components), imports
// that copy under a unique name, and an import killed in its copy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_root.h"
#include "zep/db.h"
#include "zep/harvolt.h"
#include "zep/library.h"

namespace {

namespace fs = std::filesystem;

// Calls the library the way a host program does, through function pointers looked up by name, and
// then checks the result from outside it. Each test gets a fixture with its own temporary root,
// where SetUp puts a copy of the library, an empty store and the registry file that points at it,
// before anything is called. The small helpers fill the records and pass them on; the tests
// compare their answers with what stands on disk and in the index database. Folder ids flow from
// create() into find() and import().
constexpr const char* kCreator = "Hestor Scan";
// With kCreator, the default of find() and the fixed value of create() and import(), so a plain
// find() matches what create() made.
constexpr const char* kCompany = "Zep";

// A file that cannot be opened reads as an empty string, so a comparison with the expected text
// fails instead of throwing.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Keeps the permission, setuid, setgid and sticky bits and drops the file type: a regular file's
// 0100600 gives 0600. status starts zeroed, so a path that stat cannot read gives 0.
mode_t mode_of(const fs::path& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

class DocumentStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(ZEP_TEST_BIN_DIR) / "harvolt.so", root_ / "bin/harvolt.so");
    fs::create_directories(store());
    root_.write("registry/machine.reg",
                "[SOFTWARE\\TULK\\Varnel-DMS\\Docuvane]\n\"Directory Path\"=\"" + store().string() + "\"\n");
    // The copy under bin/ is loaded, not the built file, so a test can put its own files beside
    // the library, as the registry test does with BravCtrl.cfg.
    library_ = zep::library::Library::open_file(root_ / "bin/harvolt.so");
    ASSERT_TRUE(library_.loaded()) << library_.error();
    check_ = library_.function<Orvapi_CheckFn>("Orvapi_Check");
    search_ = library_.function<Orvapi_SearchFolderFn>("Orvapi_SearchFolder");
    create_ = library_.function<Orvapi_CreateFolderFn>("Orvapi_CreateFolder");
    import_ = library_.function<Orvapi_ImportDocumentFn>("Orvapi_ImportDocument");
    set_info_ = library_.function<Orvapi_SetFolderInformationFn>("Orvapi_SetFolderInformation");
    exit_ = library_.function<Orvapi_ExitFn>("Orvapi_Exit");
    // A fatal failure in SetUp keeps gtest from running the test body, so the tests call these
    // pointers without a null check.
    ASSERT_TRUE(check_ && search_ && create_ && import_ && set_info_ && exit_);
  }

  fs::path store() const { return root_ / "dms"; }
  fs::path tree() const { return store() / HARVOLT_TREE_FOLDER; }

  // The folder's id, 0 when not found.
  int32_t find(int32_t parent, const char* name, const char* creator = kCreator,
               const char* company = kCompany) {
    // Fields not set below stay zero. Null for both creator and company finds the folder whoever
    // made it.
    HarvoltSearchRecord record{};
    record.kind = HARVOLT_SEARCH_BY_NAME;
    record.name = name;
    record.flags = 2 + 65536;
    record.parent_id = parent;
    record.creator = creator;
    record.company = company;
    // A failed search becomes 0, so a test compares with one number whether it expects a folder's
    // id or none.
    return search_(&record) != HARVOLT_FAILED ? record.folder_id : 0;
  }
  int32_t top() {
    HarvoltSearchRecord record{};
    record.kind = HARVOLT_SEARCH_TOP;
    record.flags = 1;
    return search_(&record) != HARVOLT_FAILED ? record.folder_id : 0;
  }
  // Gives back the library's own answer, the new id or HARVOLT_FAILED, unlike find() and top(),
  // which turn a failure into 0.
  int32_t create(int32_t parent, const char* name) {
    HarvoltCreateRecord record{};
    record.name = name;
    record.flags = 2 + 65536;
    record.parent_id = parent;
    record.folder_kind = 4;
    record.creator = kCreator;
    record.company = kCompany;
    return create_(&record);
  }
  int32_t import(int32_t folder, const fs::path& file, const char* name = "Scan 1") {
    HarvoltImportRecord record{};
    record.folder_id = folder;
    record.document_name = name;
    record.creator = kCreator;
    record.company = kCompany;
    // The record holds only a pointer, so the string must live until import_ returns;
    // file.string().c_str() would point into a temporary already gone.
    const std::string path = file.string();
    record.file_path = path.c_str();
    return import_(&record);
  }

  // The index's documents as "folder|name|file" lines.
  std::vector<std::string> indexed_documents() {
    // Reads the database directly, not through harvolt.so. Ordering by DocumentId gives the rows a
    // fixed order, so a test can compare them with a list.
    zep::db::Database index = zep::db::Database::open(store() / HARVOLT_INDEX_FILE);
    std::vector<std::string> rows;
    for (auto row = index.open_recordset("SELECT FolderId, Name, FileName FROM Documents ORDER BY DocumentId");
         !row.eof(); row.move_next())
      rows.push_back(row.value(0).as_text() + "|" + row.value(1).as_text() + "|" + row.value(2).as_text());
    return rows;
  }

  zep::testing::TempRoot root_;
  // Declared after root_, so it is destroyed before it. The pointers below come from it and must
  // not be called once it is gone.
  zep::library::Library library_;
  Orvapi_CheckFn check_ = nullptr;
  Orvapi_SearchFolderFn search_ = nullptr;
  Orvapi_CreateFolderFn create_ = nullptr;
  Orvapi_ImportDocumentFn import_ = nullptr;
  Orvapi_SetFolderInformationFn set_info_ = nullptr;
  Orvapi_ExitFn exit_ = nullptr;
};

TEST_F(DocumentStoreTest, CheckOpensTheKeyItsTextNames) {
  struct Case {
    const char* text;
    int32_t result;
  };
  // A key is a root and at least one component, split by semicolons, with the last semicolon
  // optional and case ignored. HARVOLT_BAD_KEY is for text that breaks this form: a missing or
  // other root, a root alone, an empty component or a backslash inside one. HARVOLT_NOT_INSTALLED
  // is for a well-formed key that the registry does not hold.
  const Case cases[] = {
      {"HKEY_LOCAL_MACHINE;SOFTWARE;TULK;Varnel-DMS;Docuvane;", HARVOLT_CHECK_OK},
      {"HKEY_LOCAL_MACHINE;SOFTWARE;TULK;Varnel-DMS;Docuvane", HARVOLT_CHECK_OK},
      {"hkey_local_machine;software;tulk;varnel-dms;docuvane;", HARVOLT_CHECK_OK},
      {"HKEY_LOCAL_MACHINE;SOFTWARE;TULK;", HARVOLT_CHECK_OK},  // a parent opens too
      {"HKEY_LOCAL_MACHINE;SOFTWARE;TULK;Varnel-DMS;Other;", HARVOLT_NOT_INSTALLED},
      {"HKEY_CURRENT_USER;SOFTWARE;TULK;Varnel-DMS;Docuvane;", HARVOLT_NOT_INSTALLED},
      {"", HARVOLT_BAD_KEY},
      {";", HARVOLT_BAD_KEY},
      {"HKEY_LOCAL_MACHINE;", HARVOLT_BAD_KEY},
      {"HKEY_LOCAL_MACHINE", HARVOLT_BAD_KEY},
      {"HKEY_CLASSES_ROOT;SOFTWARE;", HARVOLT_BAD_KEY},
      {"SOFTWARE;TULK;Varnel-DMS;Docuvane;", HARVOLT_BAD_KEY},
      {"HKEY_LOCAL_MACHINE;SOFTWARE;;Docuvane;", HARVOLT_BAD_KEY},
      {"HKEY_LOCAL_MACHINE;SOFTWARE\\TULK;", HARVOLT_BAD_KEY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(check_(c.text), c.result);
  }
  EXPECT_EQ(check_(nullptr), HARVOLT_BAD_KEY);
  EXPECT_EQ(exit_(), HARVOLT_CHECK_OK);
}

TEST_F(DocumentStoreTest, FoldersAreFoundByNameUnderTheirParentAndCreator) {
  ASSERT_EQ(top(), HARVOLT_TOP_FOLDER_ID);
  EXPECT_EQ(find(HARVOLT_TOP_FOLDER_ID, "Network Scanner"), 0);

  const int32_t scans = create(HARVOLT_TOP_FOLDER_ID, "Network Scanner");
  // Ids rise from the top folder's, so a new folder cannot be mistaken for it; the nested folder's
  // id is higher again.
  ASSERT_GT(scans, HARVOLT_TOP_FOLDER_ID);
  const int32_t child = create(scans, "2026");
  ASSERT_GT(child, scans);
  EXPECT_TRUE(fs::is_directory(tree() / "Network Scanner" / "2026"));
  // Neither group nor others may have any access to a folder the library makes.
  EXPECT_EQ(mode_of(tree() / "Network Scanner") & 0077, 0);

  struct Case {
    int32_t parent;
    const char* name;
    const char* creator;
    const char* company;
    int32_t found;
  };
  // Parent, name and creator must agree at once. The last row searches below the child itself,
  // which shows that a folder is not found as its own child.
  const Case cases[] = {
      {HARVOLT_TOP_FOLDER_ID, "Network Scanner", kCreator, kCompany, scans},
      {HARVOLT_TOP_FOLDER_ID, "network scanner", kCreator, kCompany, scans},  // names ignore case
      {HARVOLT_TOP_FOLDER_ID, "Network Scanner", nullptr, nullptr, scans},    // any creator
      {HARVOLT_TOP_FOLDER_ID, "Network Scanner", "Network Scanner Creator", "Older", 0},
      {HARVOLT_TOP_FOLDER_ID, "Network Scanner", kCreator, "Older", 0},
      {HARVOLT_TOP_FOLDER_ID, "2026", kCreator, kCompany, 0},  // only under its own parent
      {scans, "2026", kCreator, kCompany, child},
      {child, "2026", kCreator, kCompany, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " under " + std::to_string(c.parent));
    EXPECT_EQ(find(c.parent, c.name, c.creator, c.company), c.found);
  }

  // A name is used once under one parent; an unknown parent has no children.
  EXPECT_EQ(create(HARVOLT_TOP_FOLDER_ID, "NETWORK SCANNER"), HARVOLT_FAILED);
  // child is the newest and highest id, so child + 100 belongs to no folder.
  EXPECT_EQ(create(child + 100, "Orphan"), HARVOLT_FAILED);
  EXPECT_EQ(set_info_(nullptr), HARVOLT_DONE);

  // Other search kinds find nothing.
  HarvoltSearchRecord other{};
  other.kind = 7;
  // This name and parent belong to an existing folder, so a search by name would have something to
  // match.
  other.name = "Network Scanner";
  other.parent_id = HARVOLT_TOP_FOLDER_ID;
  EXPECT_EQ(search_(&other), HARVOLT_FAILED);
}

TEST_F(DocumentStoreTest, AFolderNameMustBeOnePathComponent) {
  // Both slash and backslash count as separators, and the two dot names are refused although they
  // contain neither.
  const char* refused[] = {"", ".", "..", "a/b", "../outside", "..\\outside", "a\\b", "/abs"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(create(HARVOLT_TOP_FOLDER_ID, name), HARVOLT_FAILED);
  }
  // The places where these names would have landed if joined to the tree unchecked: one level up,
  // two levels up, and a new directory for the first part of a/b.
  EXPECT_FALSE(fs::exists(store() / "outside"));
  EXPECT_FALSE(fs::exists(root_ / "outside"));
  EXPECT_FALSE(fs::exists(tree() / "a"));
  // create() passes a name each time, so the record with a null name is built by hand.
  HarvoltCreateRecord unnamed{};
  unnamed.parent_id = HARVOLT_TOP_FOLDER_ID;
  EXPECT_EQ(create_(&unnamed), HARVOLT_FAILED);
}

TEST_F(DocumentStoreTest, ImportCopiesTheFileUnderAUniqueNameAndRecordsIt) {
  const int32_t folder = create(HARVOLT_TOP_FOLDER_ID, "Network Scanner");
  const fs::path scan = root_.write("scans/scan.tif", "first scan");
  ASSERT_EQ(import(folder, scan, "Job A"), HARVOLT_DONE);
  // The same path with other content: the two texts show which import each copy came from, and
  // that the second did not overwrite the first.
  root_.write("scans/scan.tif", "second scan");
  ASSERT_EQ(import(folder, scan, "Job B"), HARVOLT_DONE);

  // The caller's file stays where it was; the store holds copies.
  EXPECT_TRUE(fs::exists(scan));
  EXPECT_EQ(read_text(tree() / "Network Scanner/scan.tif"), "first scan");
  EXPECT_EQ(read_text(tree() / "Network Scanner/scan-2.tif"), "second scan");
  EXPECT_EQ(mode_of(tree() / "Network Scanner/scan.tif"), 0600u);
  EXPECT_EQ(mode_of(store() / HARVOLT_INDEX_FILE) & 0077, 0u);
  const std::string id = std::to_string(folder);
  // The index keeps the caller's document name apart from the file name in the store, and only the
  // latter gets the -2.
  EXPECT_EQ(indexed_documents(), (std::vector<std::string>{id + "|Job A|scan.tif", id + "|Job B|scan-2.tif"}));
  // Only the two copies: no temporary file is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(tree() / "Network Scanner"), fs::directory_iterator()), 2);

  // Into the top folder too.
  ASSERT_EQ(import(HARVOLT_TOP_FOLDER_ID, scan), HARVOLT_DONE);
  // Names are unique within one folder only: Network Scanner already holds a scan.tif, yet the
  // copy here gets the plain name.
  EXPECT_TRUE(fs::exists(tree() / "scan.tif"));
}

TEST_F(DocumentStoreTest, ImportRefusesWhatItCannotCopy) {
  const int32_t folder = create(HARVOLT_TOP_FOLDER_ID, "Network Scanner");
  const fs::path scan = root_.write("scans/scan.tif", "scan");
  EXPECT_EQ(import(folder + 50, scan), HARVOLT_FAILED);                    // no such folder
  EXPECT_EQ(import(folder, root_ / "scans/missing.tif"), HARVOLT_FAILED);  // no such file
  EXPECT_EQ(import(folder, root_ / "scans"), HARVOLT_FAILED);              // a folder
  EXPECT_EQ(import(folder, "scans/scan.tif"), HARVOLT_FAILED);             // not absolute
  // Here file_path stays null, which import() cannot express because it takes a path.
  HarvoltImportRecord no_file{};
  no_file.folder_id = folder;
  EXPECT_EQ(import_(&no_file), HARVOLT_FAILED);
  EXPECT_EQ(import_(nullptr), HARVOLT_FAILED);
  // A refused import must leave no row, or the index would list a document that has no file.
  EXPECT_TRUE(indexed_documents().empty());
}

TEST_F(DocumentStoreTest, WithoutItsRegistryKeyThereIsNoStore) {
  // Replaces the file written by SetUp: the store's path is still there, but under a key the
  // library does not look at by default.
  root_.write("registry/machine.reg", "[SOFTWARE\\TULK\\Other]\n\"Directory Path\"=\"" + store().string() + "\"\n");
  EXPECT_EQ(check_("HKEY_LOCAL_MACHINE;SOFTWARE;TULK;Varnel-DMS;Docuvane;"), HARVOLT_NOT_INSTALLED);
  EXPECT_EQ(top(), 0);
  EXPECT_EQ(create(HARVOLT_TOP_FOLDER_ID, "Network Scanner"), HARVOLT_FAILED);
  // The failed create must not leave an index behind in a store that the library was not told
  // about.
  EXPECT_FALSE(fs::exists(store() / HARVOLT_INDEX_FILE));

  // BravCtrl.cfg beside the library names the key in use.
  root_.write("bin/BravCtrl.cfg", "[initialization]\nbrindon_subkey=SOFTWARE\\TULK\\Other\n");
  // The same loaded library answered 0 a moment ago, so the configuration is read again after a
  // failure and not held from the first call.
  EXPECT_EQ(top(), HARVOLT_TOP_FOLDER_ID);
  EXPECT_GT(create(HARVOLT_TOP_FOLDER_ID, "Network Scanner"), HARVOLT_TOP_FOLDER_ID);
}

TEST_F(DocumentStoreTest, AFolderLeftOnDiskByADeadCreateIsTakenOver) {
  ASSERT_EQ(top(), HARVOLT_TOP_FOLDER_ID);
  // Made without the library, so the directory has no row in the index, the state a create leaves
  // when it dies between the two.
  fs::create_directories(tree() / "Network Scanner");
  const int32_t folder = create(HARVOLT_TOP_FOLDER_ID, "Network Scanner");
  EXPECT_GT(folder, HARVOLT_TOP_FOLDER_ID);
  EXPECT_EQ(find(HARVOLT_TOP_FOLDER_ID, "Network Scanner"), folder);
  // A link in the folder's place is not taken for it.
  fs::create_directory_symlink(root_.path(), tree() / "Linked");
  // The link leads out of the tree to the root, so accepting it would put the folder's documents
  // there.
  EXPECT_EQ(create(HARVOLT_TOP_FOLDER_ID, "Linked"), HARVOLT_FAILED);
}

TEST_F(DocumentStoreTest, AnImportKilledBeforeItsCopyIsNamedLeavesNoDocumentBehind) {
  const int32_t folder = create(HARVOLT_TOP_FOLDER_ID, "Network Scanner");
  const fs::path scan = root_.write("scans/scan.tif", "scan of the killed import");
  ::setenv("HARVOLT_IMPORT_DIE_AT_FSYNC", "1", 1);
  // A process of its own is needed because SIGKILL would end the test program too. The variable is
  // set just before the start, so that the child inherits it, and removed right after.
  zep::testing::ChildProcess importer({std::string(ZEP_TEST_BIN_DIR) + "/harvolt_import",
                                       (root_ / "bin/harvolt.so").string(), std::to_string(folder), scan.string()});
  ::unsetenv("HARVOLT_IMPORT_DIE_AT_FSYNC");
  EXPECT_EQ(importer.finish().exit_code, -1);  // killed in the gap

  // The whole copy stands under its temporary name only; no document has
  // its name and the index has no row.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tree() / "Network Scanner"))
    names.push_back(entry.path().filename().string());
  // Fatal, since names[0] is read next. The directory iterator lists dot files as well, so the
  // temporary copy is counted.
  ASSERT_EQ(names.size(), 1u);
  // rfind with position 0 looks only at the start of the name, so 0 means that it begins with the
  // prefix.
  EXPECT_EQ(names[0].rfind(".harvolt-", 0), 0u) << names[0];
  EXPECT_TRUE(indexed_documents().empty());
  // The next import of that file takes the name.
  ASSERT_EQ(import(folder, scan), HARVOLT_DONE);
  // The plain name and not scan-2.tif: a leftover temporary copy does not use up a document's
  // name.
  EXPECT_EQ(read_text(tree() / "Network Scanner/scan.tif"), "scan of the killed import");
  EXPECT_EQ(indexed_documents().size(), 1u);
}

}  // namespace

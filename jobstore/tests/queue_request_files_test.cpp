// Tests of the request files themselves: their names, their creation (also
// over an existing file, never through a link), the search before a take
// (with the folder joined to the pattern as the store joins paths) and the
// logged deletion.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "data_folder_files.h"
#include "queue_request_files.h"
#include "store_fixture.h"
#include "zep/smarel.h"

namespace {

namespace sm = zep::smarel;
namespace fs = std::filesystem;
using zep::testing::StoreRoot;

TEST(RequestFileName, HasAtLeastThreeDigits) {
  struct Case {
    int32_t rec_id;
    const char* name;
  };
  const Case cases[] = {{7, "007.req"}, {12, "012.req"}, {999, "999.req"}, {1234, "1234.req"},
                        {12345, "12345.req"}, {-1, "-01.req"}};
  for (const Case& c : cases) EXPECT_EQ(sm::request_file_name(c.rec_id), std::optional<std::string>(c.name));
  EXPECT_EQ(sm::request_file_name(0), std::nullopt);
}

TEST(RequestFile, IsCreatedEmptyAndEmptiedWhenItExists) {
  StoreRoot store;
  const fs::path file = fs::path(store.data_folder()) / "007.req";
  std::ofstream(file) << "left over";
  EXPECT_EQ(sm::create_request_file(store.data_folder(), "007.req"), sm::kQueueDone);
  EXPECT_EQ(fs::file_size(file), 0u);
  EXPECT_EQ(sm::create_request_file(store.data_folder() + "missing/", "007.req"), sm::kRequestNotCreated);
}

TEST(RequestFile, IsNeverMadeThroughALink) {
  StoreRoot store;
  const fs::path target = store.root() / "outside.txt";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, fs::path(store.data_folder()) / "008.req");
  EXPECT_EQ(sm::create_request_file(store.data_folder(), "008.req"), sm::kRequestNotCreated);
  EXPECT_EQ(zep::testing::read_file(target), "keep");
}

TEST(RequestFile, SearchFindsAnyMatchingFileAndLogsThePath) {
  StoreRoot store;
  const std::string folder = store.data_folder();
  EXPECT_EQ(sm::search_request_file(folder, "*.req"), sm::kNoRequestFile);
  fs::create_directory(fs::path(folder) / "dir.req");  // a folder is no request file
  EXPECT_EQ(sm::search_request_file(folder, "*.req"), sm::kNoRequestFile);
  std::ofstream(fs::path(folder) / "042.REQ");
  EXPECT_EQ(sm::search_request_file(folder, "*.req"), sm::kQueueDone);
  // A folder without its separator runs into the pattern: its parent is
  // searched for names that start with the folder's name.
  std::string bare = folder;
  bare.pop_back();
  EXPECT_EQ(sm::search_request_file(bare, "*.req"), sm::kNoRequestFile);
  const auto texts = store.log_texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "[Log_SearchFile] [FilePath]=" + folder + "*.req");
  EXPECT_EQ(texts[1], "[Log_SearchFile] [ERROR]=2");
}

TEST(RequestFile, DeletionIsLoggedWithItsFailure) {
  StoreRoot store;
  const std::string folder = store.data_folder();
  std::ofstream(fs::path(folder) / "003.req");
  EXPECT_EQ(sm::delete_request_file(folder, "003.req"), sm::kQueueDone);
  EXPECT_FALSE(fs::exists(fs::path(folder) / "003.req"));
  EXPECT_EQ(sm::delete_request_file(folder, "003.req"), sm::kNoRequestFile);
  const auto texts = store.log_texts();
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(texts[0], "[Log_DeleteFile] [FileFolder]=" + folder);
  EXPECT_EQ(texts[1], "[Log_DeleteFile] [FileName]=003.req");
  EXPECT_EQ(texts[2], "[Log_DeleteFile] [FilePath]=" + folder + "003.req");
  EXPECT_EQ(texts[6], "[Log_DeleteFile] [GetLastError]=2");
}

TEST(DataFolderPath, JoinsLikeTheDatabasePath) {
  EXPECT_EQ(sm::data_folder_path("/data/", "001.req"), "/data/001.req");
  EXPECT_EQ(sm::data_folder_path("/data\\", "001.req"), "/data/001.req");
  EXPECT_EQ(sm::data_folder_path("/data", "001.req"), "/data001.req");
}

}  // namespace

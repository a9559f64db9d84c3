// The fax core's file and text helpers: folder trees removed with read-only
// parts and links in them, image files classified by real files written here
// (TIFF in both byte orders with their directory chains, BMP size fields),
// the full-width test and the half-width katakana mapping of kana readings,
// the mail-address count, and the plain file-name check.
#include "file_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_root.h"
#include "zep/files.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;

// ---------------------------------------------------------------------------
// RemoveFolder

class RemoveFolderTest : public ::testing::Test {
 protected:
  fs::path make_tree() {
    const fs::path top = root_ / "faxdata" / "0000000042";
    root_.write("faxdata/0000000042/page1.tif", "one");
    root_.write("faxdata/0000000042/tmb/0001.jpg", "thumb");
    root_.write("faxdata/0000000042/tmb/deep/er/file", "x");
    EXPECT_TRUE(zep::files::set_read_only(top / "page1.tif", true));
    EXPECT_TRUE(zep::files::set_read_only(top / "tmb" / "0001.jpg", true));
    // A folder its owner may not write into is emptied all the same.
    fs::permissions(top / "tmb" / "deep", fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::replace);
    return top;
  }

  zep::testing::TempRoot root_;
};

TEST_F(RemoveFolderTest, RemovesTheWholeTree) {
  const fs::path top = make_tree();
  EXPECT_EQ(q::RemoveFolder(top.c_str()), q::kFolderRemoved);
  EXPECT_FALSE(fs::exists(top));
  EXPECT_TRUE(fs::exists(root_ / "faxdata"));
}

TEST_F(RemoveFolderTest, ReadOnlyPartsGoForAnOrdinaryUser) {
  // Folder permissions bind only an ordinary user: under root the removal
  // runs as "nobody", owning the tree.
  const fs::path top = make_tree();
  std::optional<uid_t> as_user;
  if (::geteuid() == 0) {
    constexpr uid_t kNobody = 65534;
    as_user = kNobody;
    fs::permissions(root_.path(), fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
    for (const fs::path& owned : {root_ / "faxdata", top})
      ASSERT_EQ(::chown(owned.c_str(), kNobody, kNobody), 0);
    for (const auto& entry : fs::recursive_directory_iterator(top))
      ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
  }
  zep::testing::ChildProcess runner({zep::testing::helper_path("remove_folder_runner"), top.string()},
                                    zep::testing::ChildOptions{.pipe_stdout = true, .as_user = as_user});
  const auto result = runner.finish();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "0\n");
  EXPECT_FALSE(fs::exists(top));
}

TEST_F(RemoveFolderTest, TrailingSeparatorNamesTheSameFolder) {
  const fs::path top = make_tree();
  EXPECT_EQ(q::RemoveFolder((top.string() + "/").c_str()), q::kFolderRemoved);
  EXPECT_FALSE(fs::exists(top));
}

TEST_F(RemoveFolderTest, LinksAreRemovedNotFollowed) {
  const fs::path top = make_tree();
  const fs::path outside = root_.write("keep/precious.txt", "keep me").parent_path();
  fs::create_directory_symlink(outside, top / "link-to-folder");
  fs::create_symlink(outside / "precious.txt", top / "link-to-file");
  EXPECT_EQ(q::RemoveFolder(top.c_str()), q::kFolderRemoved);
  EXPECT_FALSE(fs::exists(top));
  EXPECT_TRUE(fs::exists(outside / "precious.txt"));

  // A link given as the folder itself is not followed either.
  fs::create_directory_symlink(outside, root_ / "top-link");
  EXPECT_EQ(q::RemoveFolder((root_ / "top-link").c_str()), q::kFolderNotRemoved);
  EXPECT_TRUE(fs::exists(outside / "precious.txt"));
}

TEST_F(RemoveFolderTest, NothingToDoOrNothingThere) {
  EXPECT_EQ(q::RemoveFolder(nullptr), q::kFolderRemoved);
  EXPECT_EQ(q::RemoveFolder(""), q::kFolderRemoved);
  EXPECT_EQ(q::RemoveFolder((root_ / "missing").c_str()), q::kFolderNotRemoved);
  const fs::path file = root_.write("plain.txt", "text");
  EXPECT_EQ(q::RemoveFolder(file.c_str()), q::kFolderNotRemoved);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(q::RemoveFolder("/"), q::kFolderNotRemoved);
}

TEST_F(RemoveFolderTest, LongPathsAreRemovedToo) {
  // Deeper than the 256-byte paths of the system this follows.
  std::string relative = "faxdata";
  while (relative.size() < 600) relative += "/" + std::string(40, 'd');
  root_.write(relative + "/leaf.tif", "x");
  const fs::path top = root_ / "faxdata" / std::string(40, 'd');
  EXPECT_EQ(q::RemoveFolder(top.c_str()), q::kFolderRemoved);
  EXPECT_FALSE(fs::exists(top));
}

// ---------------------------------------------------------------------------
// GetImageFileType

// A TIFF built byte by byte: a header and a chain of directories, each with
// one compression entry (or none when 0).
class TiffWriter {
 public:
  explicit TiffWriter(bool big_endian) : big_(big_endian) {
    bytes_ = big_ ? std::vector<uint8_t>{'M', 'M', 0x00, 0x2A} : std::vector<uint8_t>{'I', 'I', 0x2A, 0x00};
    u32(8);
  }
  // Appends a directory; the previous one (or the header) points to it.
  TiffWriter& directory(uint16_t compression) {
    const std::size_t here = bytes_.size();
    if (!links_.empty()) patch32(links_.back(), static_cast<uint32_t>(here));
    const uint16_t count = compression == 0 ? 1 : 2;
    u16(count);
    entry(256, 3, 1, 1728);  // ImageWidth
    if (compression != 0) entry(259, 3, 1, compression);
    links_.push_back(bytes_.size());
    u32(0);
    return *this;
  }
  // Points the last directory back at the first one.
  TiffWriter& loop_to_first() {
    patch32(links_.back(), 8);
    return *this;
  }
  TiffWriter& first_offset(uint32_t offset) {
    patch32(4, offset);
    return *this;
  }
  TiffWriter& cut(std::size_t size) {
    bytes_.resize(size);
    return *this;
  }
  std::string bytes() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  void u16(uint16_t v) {
    if (big_) {
      bytes_.push_back(static_cast<uint8_t>(v >> 8));
      bytes_.push_back(static_cast<uint8_t>(v));
    } else {
      bytes_.push_back(static_cast<uint8_t>(v));
      bytes_.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  void u32(uint32_t v) {
    for (int n = 0; n < 4; ++n) bytes_.push_back(0);
    patch32(bytes_.size() - 4, v);
  }
  void patch32(std::size_t at, uint32_t v) {
    for (int n = 0; n < 4; ++n)
      bytes_[at + static_cast<std::size_t>(n)] = static_cast<uint8_t>(v >> (big_ ? 24 - 8 * n : 8 * n));
  }
  // A short value sits at the start of the 4-byte value field.
  void entry(uint16_t tag, uint16_t type, uint32_t count, uint16_t value) {
    u16(tag);
    u16(type);
    u32(count);
    u16(value);
    u16(0);
  }

  bool big_;
  std::vector<uint8_t> bytes_;
  std::vector<std::size_t> links_;
};

std::string bmp(uint32_t declared_size, std::size_t real_size) {
  std::string bytes(real_size, '\0');
  bytes[0] = 'B';
  bytes[1] = 'M';
  for (int n = 0; n < 4; ++n) bytes[2 + static_cast<std::size_t>(n)] = static_cast<char>(declared_size >> (8 * n));
  return bytes;
}

TEST(ImageFileType, ByFirstBytesAndFurtherTests) {
  const zep::testing::TempRoot root;
  const struct {
    const char* name;
    std::string bytes;
    int32_t expected;
  } cases[] = {
      {"le-g4", TiffWriter(false).directory(4).bytes(), q::kImageTiff},
      {"be-g4", TiffWriter(true).directory(4).bytes(), q::kImageTiff},
      {"be-three-pages", TiffWriter(true).directory(3).directory(32773).directory(1).bytes(), q::kImageTiff},
      {"no-compression-tag", TiffWriter(false).directory(0).bytes(), q::kImageTiff},
      {"jpeg-in-tiff", TiffWriter(false).directory(7).bytes(), q::kImageTiff},
      {"lzw-second-page", TiffWriter(false).directory(4).directory(5).bytes(), q::kImageOther},
      {"be-lzw-second-page", TiffWriter(true).directory(4).directory(5).bytes(), q::kImageOther},
      {"deflate", TiffWriter(true).directory(8).bytes(), q::kImageOther},
      {"first-offset-zero", TiffWriter(false).directory(5).first_offset(0).bytes(), q::kImageTiff},
      {"directory-past-end", TiffWriter(false).directory(4).first_offset(4000).bytes(), q::kImageOther},
      {"directory-cut-short", TiffWriter(false).directory(4).cut(20).bytes(), q::kImageOther},
      {"next-offset-missing", TiffWriter(false).directory(4).cut(8 + 2 + 24).bytes(), q::kImageOther},
      {"loop", TiffWriter(false).directory(4).directory(4).loop_to_first().bytes(), q::kImageOther},
      {"pdf", "%PDF-1.4\n%%EOF\n", q::kImagePdf},
      {"bmp", bmp(64, 64), q::kImageBmp},
      {"bmp-wrong-size", bmp(65, 64), q::kImageOther},
      {"jpeg", std::string("\xFF\xD8\xFF\xE0rest", 8), q::kImageJpeg},
      {"png", std::string("\x89PNG\r\n\x1A\n....", 12), q::kImagePng},
      {"png-cut", std::string("\x89PNG\r\n", 6), q::kImageOther},
      {"text", "hello world", q::kImageOther},
      {"empty", "", q::kImageOther},
  };
  for (const auto& c : cases) {
    const fs::path file = root.write(std::string("images/") + c.name, c.bytes);
    EXPECT_EQ(q::GetImageFileType(file.c_str()), c.expected) << c.name;
  }
  EXPECT_EQ(q::GetImageFileType((root / "images" / "missing.tif").c_str()), q::kImageUnreadable);
  EXPECT_EQ(q::GetImageFileType((root / "images").c_str()), q::kImageUnreadable);
  EXPECT_EQ(q::GetImageFileType(nullptr), q::kImageUnreadable);
}

// ---------------------------------------------------------------------------
// Full-width test and half-width katakana

TEST(FullWidth, CharacterClasses) {
  const struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"ABC", 0},          {"abc 123 !~", 0}, {"ｱｲｳﾞｰ", 0},  // half-width katakana are narrow
      {"漢", 1},           {"ABC漢", 1},      {"あ", 1},      {"カ", 1},
      {"ＡＢＣ", 1},       {"　", 1},         {"—", 1},       {"é", 1},
      {"\xFF", 1},  // a byte that starts no character
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(q::HasFullWidthChars(c.text), c.expected) << c.text;
  EXPECT_EQ(q::HasFullWidthChars(nullptr), 0);
}

TEST(HalfWidthKatakana, Mapping) {
  const struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"ＡＢＣ―", "ABC-"},  // full-width capitals and the horizontal bar
      {"ａｚ０９！～＠", "az09!~@"},
      {"やまだ　たろう", "ﾔﾏﾀﾞ ﾀﾛｳ"},
      {"ガッコウ", "ｶﾞｯｺｳ"},
      {"パピプペポ", "ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ"},
      {"ヴァイオリン", "ｳﾞｧｲｵﾘﾝ"},
      {"ゔ", "ｳﾞ"},
      {"「ア」、。・ー゛゜", "｢ｱ｣､｡･ｰﾞﾟ"},
      {"カ\u3099", "ｶﾞ"},  // a combining voiced mark
      {"ア‐イ—ウ─エ━オ−カ－", "ｱ-ｲ-ｳ-ｴ-ｵ-ｶ-"},  // the dash characters
      {"ヮヵヶ漢字", "ヮヵヶ漢字"},             // no half-width form: unchanged
      {"plain ascii", "plain ascii"},
      {"ｱｲｳ", "ｱｲｳ"},
      {"a\xFF" "b", "a\xFF" "b"},  // a stray byte passes through
  };
  for (const auto& c : cases) {
    EXPECT_EQ(q::to_half_width_katakana(c.source), c.expected) << c.source;
    std::vector<char> buffer(64, 'x');
    EXPECT_EQ(q::ToHalfWidthKatakana(c.source, buffer.data(), buffer.size()),
              static_cast<int32_t>(std::string(c.expected).size()))
        << c.source;
    EXPECT_STREQ(buffer.data(), c.expected);
  }
}

TEST(HalfWidthKatakana, ReadingBecomesNarrow) {
  // What the device address import does with a reading: after the mapping a
  // kana reading holds no full-width character, a kanji name still does.
  EXPECT_EQ(q::HasFullWidthChars(q::to_half_width_katakana("さとう　はなこ（ＡＢＣ）").c_str()), 0);
  EXPECT_EQ(q::HasFullWidthChars(q::to_half_width_katakana("佐藤花子").c_str()), 1);
}

TEST(HalfWidthKatakana, RefusedArgumentsAndShortBuffers) {
  char buffer[16] = "untouched";
  EXPECT_EQ(q::ToHalfWidthKatakana(nullptr, buffer, sizeof buffer), 0);
  EXPECT_EQ(q::ToHalfWidthKatakana("", buffer, sizeof buffer), 0);
  EXPECT_EQ(q::ToHalfWidthKatakana("ア", nullptr, 16), 0);
  EXPECT_STREQ(buffer, "untouched");
  // "ガ" is 3 bytes and "ｶﾞ" 6: a buffer of the source's length + 1 is too
  // small, and nothing cut is handed back.
  EXPECT_EQ(q::ToHalfWidthKatakana("ガ", buffer, 4), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(q::ToHalfWidthKatakana("ガ", buffer, 6), 0);
  EXPECT_EQ(q::ToHalfWidthKatakana("ガ", buffer, 7), 6);
  EXPECT_STREQ(buffer, "ｶﾞ");
}

// ---------------------------------------------------------------------------
// Mail addresses

TEST(MailAddresses, Count) {
  const struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"taro@example.com", 1},
      {" taro@example.com , hanako@example.jp", 2},
      {"a@b,c@d,e@f", 3},
      {"taro.yamada#1@mail-1.example_x.com\r\n", 1},
      {"taro@example.com hanako@example.jp", 1},  // a blank alone separates nothing
      {"taro@example.com;hanako@example.jp", 0},  // the domain must end at a blank or ","
      {"0312345678", 0},
      {"@", 1},
      {"@,@", 2},
      {"taro@example.com,", 1},
      {"taro@example.com, 0312345678", 1},
      {"tarо@example.com", 0},  // a Cyrillic "о" ends the local part
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(q::CountMailAddresses(c.text), c.expected) << c.text;
  EXPECT_EQ(q::CountMailAddresses(nullptr), 0);
}

// ---------------------------------------------------------------------------
// File names from columns and devices

TEST(PlainFileName, SeparatorsAndParentsAreRefused) {
  const struct {
    const char* name;
    bool plain;
  } cases[] = {
      {"0000000042", true}, {"send0000000001.tif", true}, {"dev_Model X-100.ini", true},
      {".hidden", true},    {"ファクス.pdf", true},
      {"", false},          {".", false},  // the folder itself
      {"..", false},        {"a..b", false}, {"../etc/passwd", false},
      {"sub/file", false},  {"sub\\file", false}, {"/abs", false},
  };
  for (const auto& c : cases) EXPECT_EQ(q::is_plain_file_name(c.name), c.plain) << c.name;
  EXPECT_FALSE(q::is_plain_file_name(std::string_view("a\0b", 3)));
}

}  // namespace

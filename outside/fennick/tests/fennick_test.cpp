// Tests of Fennick.so, bound by name as its callers bind it: known MD5 digests
// in lower-case hex (the empty text, ASCII and UTF-8 bytes), exactly 32 bytes
// written, and null arguments refused.
#include "zep/fennick.h"

#include <gtest/gtest.h>

#include <string>

#include "zep/library.h"

namespace {

using DigestCall = int32_t (*)(const char*, char*);

TEST(Fennick, DigestsAreLowerCaseHexOfTheTextBytes) {
  zep::library::Library library =
      zep::library::Library::open_in_folder(ZEP_TEST_BIN_DIR, "Fennick.dll");
  ASSERT_TRUE(library.loaded()) << library.error();
  auto digest_of = library.function<DigestCall>("Fennick");
  ASSERT_NE(digest_of, nullptr);

  struct Case {
    const char* text;
    const char* md5;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {"\xC3\xA9", "66ddcd97cfdeabb2f6fb8a999b4bc76f"},  // the UTF-8 bytes of an e-acute
  };
  for (const Case& c : cases) {
    std::string buffer(40, '#');
    ASSERT_EQ(digest_of(c.text, buffer.data()), FENNICK_OK);
    EXPECT_EQ(buffer.substr(0, 32), c.md5) << c.text;
    EXPECT_EQ(buffer.substr(32), std::string(8, '#'));  // nothing past the 32 digits
  }
  char digest[32];
  EXPECT_EQ(digest_of(nullptr, digest), FENNICK_BAD_ARGUMENT);
  EXPECT_EQ(digest_of("abc", nullptr), FENNICK_BAD_ARGUMENT);
}

}  // namespace

// ZepStrArray through its C API and its whole-line calls: ownership, any bytes, bounds.
#include "zep/strarray.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

std::string element(const ZepStrArray* a, int32_t index) {
  const char* bytes = nullptr;
  int32_t length = -1;
  EXPECT_EQ(zep_strarray_get(a, index, &bytes, &length), 0);
  EXPECT_NE(bytes, nullptr);
  return std::string(bytes, static_cast<std::size_t>(length));
}

TEST(StrArray, NewElementsAreEmptyTexts) {
  zep::StrArrayPtr a(zep_strarray_create(3));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(zep_strarray_count(a.get()), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const char* bytes = nullptr;
    int32_t length = -1;
    ASSERT_EQ(zep_strarray_get(a.get(), i, &bytes, &length), 0);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(bytes[0], '\0');
  }
  zep::StrArrayPtr empty(zep_strarray_create(0));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(zep_strarray_count(empty.get()), 0);
}

TEST(StrArray, PutCopiesAnyBytesAndReplaces) {
  zep::StrArrayPtr a(zep_strarray_create(2));
  std::string bytes("a\0b\xE6\x97\xA5", 6);
  ASSERT_EQ(zep_strarray_put(a.get(), 0, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
  bytes[0] = 'Z';  // the array holds its own copy
  EXPECT_EQ(element(a.get(), 0), std::string("a\0b\xE6\x97\xA5", 6));

  ASSERT_EQ(zep_strarray_put(a.get(), 0, "xy", 2), 0);
  EXPECT_EQ(element(a.get(), 0), "xy");
  const char* p = nullptr;
  int32_t n = 0;
  zep_strarray_get(a.get(), 0, &p, &n);
  EXPECT_EQ(p[n], '\0');  // a zero follows the bytes

  ASSERT_EQ(zep_strarray_put(a.get(), 1, nullptr, 0), 0);
  EXPECT_EQ(element(a.get(), 1), "");
  ASSERT_EQ(zep_strarray_put(a.get(), 0, "", 0), 0);
  EXPECT_EQ(element(a.get(), 0), "");
}

TEST(StrArray, PutFromTheElementItReplaces) {
  // The new bytes may point into the old element: they are copied before the
  // old element is freed.
  zep::StrArrayPtr a(zep_strarray_create(1));
  const std::string long_text(200, 'q');
  ASSERT_EQ(zep_strarray_put(a.get(), 0, (long_text + "tail").c_str(), 204), 0);
  const char* p = nullptr;
  int32_t n = 0;
  ASSERT_EQ(zep_strarray_get(a.get(), 0, &p, &n), 0);
  ASSERT_EQ(zep_strarray_put(a.get(), 0, p + 200, 4), 0);
  EXPECT_EQ(element(a.get(), 0), "tail");
}

TEST(StrArray, RefusesBadCalls) {
  zep::StrArrayPtr a(zep_strarray_create(2));
  const char* p = nullptr;
  int32_t n = 0;
  struct Case {
    const char* what;
    int32_t result;
  };
  const Case cases[] = {
      {"get past the end", zep_strarray_get(a.get(), 2, &p, &n)},
      {"get negative index", zep_strarray_get(a.get(), -1, &p, &n)},
      {"get null array", zep_strarray_get(nullptr, 0, &p, &n)},
      {"get null bytes out", zep_strarray_get(a.get(), 0, nullptr, &n)},
      {"get null length out", zep_strarray_get(a.get(), 0, &p, nullptr)},
      {"put past the end", zep_strarray_put(a.get(), 2, "x", 1)},
      {"put negative index", zep_strarray_put(a.get(), -5, "x", 1)},
      {"put null array", zep_strarray_put(nullptr, 0, "x", 1)},
      {"put negative length", zep_strarray_put(a.get(), 0, "x", -1)},
      {"put null bytes with a length", zep_strarray_put(a.get(), 0, nullptr, 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, -1) << c.what;
  EXPECT_EQ(element(a.get(), 0), "");  // refused puts changed nothing

  EXPECT_EQ(zep_strarray_create(-1), nullptr);
  EXPECT_EQ(zep_strarray_count(nullptr), 0);
  zep_strarray_destroy(nullptr);
}

// A reader fills one array line after line and a writer takes a line at
// once: the whole-line calls must give what element-by-element calls give,
// shorter and longer texts alike, and refuse an array too short for the line
// without changing it.
TEST(StrArray, WholeLineCallsMatchTheElementCalls) {
  zep::StrArrayPtr array(zep_strarray_create(3));
  const std::string long_text(300, 'x');
  const std::vector<std::vector<std::string_view>> lines = {
      {"ab", "", std::string_view("c\0d", 3)},
      {long_text, "e", "fgh"},
      {"", "i", ""},
  };
  for (const auto& line : lines) {
    ASSERT_EQ(zep::strarray_put_all(array.get(), line.data(), line.size()), 0);
    std::vector<std::string_view> views(3);
    ASSERT_EQ(zep::strarray_get_all(array.get(), views.data(), views.size()), 0);
    for (size_t j = 0; j < line.size(); ++j) {
      EXPECT_EQ(views[j], line[j]) << j;
      const char* bytes = nullptr;
      int32_t length = -1;
      ASSERT_EQ(zep_strarray_get(array.get(), static_cast<int32_t>(j), &bytes, &length), 0);
      EXPECT_EQ(std::string_view(bytes, static_cast<size_t>(length)), line[j]);
      EXPECT_EQ(bytes[length], '\0');
    }
  }
  // Four items for three elements: refused, and the array is as it was.
  const std::vector<std::string_view> four = {"1", "2", "3", "4"};
  EXPECT_EQ(zep::strarray_put_all(array.get(), four.data(), four.size()), -1);
  std::vector<std::string_view> views(4);
  EXPECT_EQ(zep::strarray_get_all(array.get(), views.data(), 4), -1);
  ASSERT_EQ(zep::strarray_get_all(array.get(), views.data(), 3), 0);
  EXPECT_EQ(views[1], "i");
  EXPECT_EQ(zep::strarray_put_all(nullptr, four.data(), 0), -1);
  EXPECT_EQ(zep::strarray_get_all(nullptr, views.data(), 0), -1);
}

}  // namespace

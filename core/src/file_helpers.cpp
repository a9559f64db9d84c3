// Small file and text helpers of the fax core. See file_helpers.h.
//
// RemoveFolder works on directory descriptors (openat, unlinkat) so that a
// symbolic link met inside the tree is removed as a link: a link to another
// folder never makes the removal reach outside the tree.
#include "file_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "zep/text.h"

namespace zep::quorrel {

namespace {

// ---------------------------------------------------------------------------
// Folder removal

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor to an owner that closes it (fdopendir).
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

int open_folder_at(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

struct Entry {
  std::string name;
  bool is_folder;  // a real folder, not a link to one
};

// The entries of an open folder (the descriptor stays the caller's), or
// nullopt when it cannot be listed. Listed before anything is removed, so
// that the removal does not disturb the listing.
std::optional<std::vector<Entry>> list_entries(int folder) {
  Descriptor copy(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) return std::nullopt;
  DirHandle dir(::fdopendir(copy.get()));
  if (!dir) return std::nullopt;
  copy.release();
  std::vector<Entry> entries;
  while (const dirent* found = ::readdir(dir.get())) {
    const std::string_view name(found->d_name);
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(folder, found->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back({std::string(name), S_ISDIR(info.st_mode)});
  }
  return entries;
}

// Makes the folder open at `folder` one whose entries its owner may remove;
// a folder marked read-only is emptied all the same.
void allow_removal_in(int folder) {
  struct stat info {};
  if (::fstat(folder, &info) == 0 && (info.st_mode & S_IRWXU) != S_IRWXU)
    ::fchmod(folder, (info.st_mode & 07777) | S_IRWXU);
}

// Removes everything inside the folder open at `folder`. False when it cannot
// be listed; failures further down are not reported here (the removal of the
// folder itself then fails and says so).
bool remove_contents(int folder) {
  const auto entries = list_entries(folder);
  if (!entries) return false;
  allow_removal_in(folder);
  for (const Entry& entry : *entries) {
    if (entry.is_folder) {
      const Descriptor sub(open_folder_at(folder, entry.name.c_str()));
      if (sub.valid()) remove_contents(sub.get());
      ::unlinkat(folder, entry.name.c_str(), AT_REMOVEDIR);
    } else {
      // A file's own read-only mark does not keep it: removal is decided by
      // the folder, which allow_removal_in opened up.
      ::unlinkat(folder, entry.name.c_str(), 0);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Image files

class ImageFile {
 public:
  explicit ImageFile(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)) {}
  bool open() const { return fd_.valid(); }

  // Reads up to size bytes at offset; the count read, or -1 on failure.
  ssize_t read_at(uint64_t offset, void* buffer, std::size_t size) const {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return -1;
    return ::pread(fd_.get(), buffer, size, static_cast<off_t>(offset));
  }
  // Exactly size bytes at offset, or false.
  bool read_exact(uint64_t offset, void* buffer, std::size_t size) const {
    return read_at(offset, buffer, size) == static_cast<ssize_t>(size);
  }
  std::optional<uint64_t> size() const {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) return std::nullopt;
    return static_cast<uint64_t>(info.st_size);
  }

 private:
  Descriptor fd_;
};

constexpr uint16_t kTagCompression = 259;
constexpr std::size_t kTiffEntrySize = 12;

bool is_fax_compression(uint16_t value) {
  switch (value) {
    case 1:      // none
    case 2:      // CCITT modified Huffman
    case 3:      // CCITT group 3
    case 4:      // CCITT group 4
    case 7:      // JPEG
    case 32773:  // PackBits
      return true;
    default:
      return false;
  }
}

struct ByteOrder {
  bool big_endian;
  uint16_t u16(const uint8_t* p) const {
    return big_endian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t u32(const uint8_t* p) const {
    return big_endian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                      : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
  }
};

// Walks the directory chain: every directory's compression must be one the
// fax path handles. A read that fails, or a chain that returns to a directory
// already walked, ends the walk as "not a TIFF we take".
int32_t classify_tiff(const ImageFile& file, const ByteOrder order, uint32_t first_offset) {
  std::set<uint32_t> visited;
  uint32_t offset = first_offset;
  while (offset != 0) {
    if (!visited.insert(offset).second) return kImageOther;
    uint8_t count_bytes[2];
    if (!file.read_exact(offset, count_bytes, sizeof count_bytes)) return kImageOther;
    const uint16_t count = order.u16(count_bytes);
    std::vector<uint8_t> entries(std::size_t{count} * kTiffEntrySize);
    if (!entries.empty() && !file.read_exact(uint64_t{offset} + 2, entries.data(), entries.size()))
      return kImageOther;
    for (std::size_t n = 0; n < count; ++n) {
      const uint8_t* entry = entries.data() + n * kTiffEntrySize;
      if (order.u16(entry) == kTagCompression && !is_fax_compression(order.u16(entry + 8)))
        return kImageOther;
    }
    uint8_t next[4];
    if (!file.read_exact(uint64_t{offset} + 2 + entries.size(), next, sizeof next)) return kImageOther;
    offset = order.u32(next);
  }
  return kImageTiff;
}

// ---------------------------------------------------------------------------
// Characters

// The code point of the well-formed character of `length` bytes at text[pos].
char32_t decode(std::string_view text, std::size_t pos, std::size_t length) {
  const auto byte = [&](std::size_t n) { return static_cast<unsigned char>(text[pos + n]); };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return char32_t(byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
      return char32_t(byte(0) & 0x0F) << 12 | char32_t(byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
      return char32_t(byte(0) & 0x07) << 18 | char32_t(byte(1) & 0x3F) << 12 |
             char32_t(byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
  }
}

// Calls f(code point or nullopt for a malformed byte, bytes) for each
// character of the text.
template <typename F>
void for_each_char(std::string_view text, F&& f) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t length = text::utf8_char_length(text, pos);
    const std::string_view bytes = text.substr(pos, length);
    const bool well_formed = length > 1 || static_cast<unsigned char>(text[pos]) < 0x80;
    f(well_formed ? std::optional<char32_t>(decode(text, pos, length)) : std::nullopt, bytes);
    pos += length;
  }
}

// Narrow characters: ASCII, half-width katakana and half-width Hangul
// (U+FF61 to U+FFDC), and the half-width signs U+FFE8 to U+FFEE.
bool is_narrow(char32_t c) {
  return c < 0x80 || (c >= 0xFF61 && c <= 0xFFDC) || (c >= 0xFFE8 && c <= 0xFFEE);
}

// The half-width form of the katakana U+30A1 (ァ) to U+30FC (ー), in code
// order; an empty entry has none (ヮ, ヰ, ヱ, ヵ, ヶ, ヸ, ヹ).
constexpr std::string_view kHalfWidthKatakana[] = {
    "ｧ",  "ｱ",  "ｨ",  "ｲ",  "ｩ",  "ｳ",  "ｪ",  "ｴ",  "ｫ",  "ｵ",         // ァ..オ
    "ｶ",  "ｶﾞ", "ｷ",  "ｷﾞ", "ｸ",  "ｸﾞ", "ｹ",  "ｹﾞ", "ｺ",  "ｺﾞ",       // カ..ゴ
    "ｻ",  "ｻﾞ", "ｼ",  "ｼﾞ", "ｽ",  "ｽﾞ", "ｾ",  "ｾﾞ", "ｿ",  "ｿﾞ",       // サ..ゾ
    "ﾀ",  "ﾀﾞ", "ﾁ",  "ﾁﾞ", "ｯ",  "ﾂ",  "ﾂﾞ", "ﾃ",  "ﾃﾞ", "ﾄ",  "ﾄﾞ", // タ..ド
    "ﾅ",  "ﾆ",  "ﾇ",  "ﾈ",  "ﾉ",                                      // ナ..ノ
    "ﾊ",  "ﾊﾞ", "ﾊﾟ", "ﾋ",  "ﾋﾞ", "ﾋﾟ", "ﾌ",  "ﾌﾞ", "ﾌﾟ",             // ハ..プ
    "ﾍ",  "ﾍﾞ", "ﾍﾟ", "ﾎ",  "ﾎﾞ", "ﾎﾟ",                              // ヘ..ポ
    "ﾏ",  "ﾐ",  "ﾑ",  "ﾒ",  "ﾓ",                                      // マ..モ
    "ｬ",  "ﾔ",  "ｭ",  "ﾕ",  "ｮ",  "ﾖ",                                // ャ..ヨ
    "ﾗ",  "ﾘ",  "ﾙ",  "ﾚ",  "ﾛ",                                      // ラ..ロ
    "",   "ﾜ",  "",   "",   "ｦ",  "ﾝ",  "ｳﾞ", "",   "",                 // ヮ..ヶ
    "ﾜﾞ", "",   "",   "ｦﾞ", "･",  "ｰ",                                // ヷ..ー
};
static_assert(std::size(kHalfWidthKatakana) == 0x30FC - 0x30A1 + 1);

// The dash characters that a kana reading may carry for the long-vowel line
// or a hyphen; each becomes the ASCII hyphen-minus.
bool is_dash(char32_t c) {
  switch (c) {
    case 0x2010:  // hyphen
    case 0x2014:  // em dash (the same code as the horizontal bar in JIS tables)
    case 0x2015:  // horizontal bar
    case 0x2212:  // minus sign (the same code as the full-width minus in JIS tables)
    case 0x2500:  // box drawings light horizontal
    case 0x2501:  // box drawings heavy horizontal
    case 0xFF0D:  // full-width hyphen-minus
      return true;
    default:
      return false;
  }
}

// The half-width form of one character, or nullopt when it keeps its form.
std::optional<std::string> half_width_of(char32_t c) {
  if (is_dash(c)) return std::string("-");
  if (c >= 0xFF01 && c <= 0xFF5E) return std::string(1, static_cast<char>(c - 0xFEE0));
  if (c == 0x3000) return std::string(" ");
  // Hiragana are mapped through their katakana (U+3041 + 0x60 = U+30A1).
  if (c >= 0x3041 && c <= 0x3094) c += 0x60;
  if (c >= 0x30A1 && c <= 0x30FC) {
    const std::string_view half = kHalfWidthKatakana[c - 0x30A1];
    if (half.empty()) return std::nullopt;
    return std::string(half);
  }
  switch (c) {
    case 0x3001: return std::string("､");
    case 0x3002: return std::string("｡");
    case 0x300C: return std::string("｢");
    case 0x300D: return std::string("｣");
    case 0x3099:  // combining voiced sound mark
    case 0x309B: return std::string("ﾞ");
    case 0x309A:  // combining semi-voiced sound mark
    case 0x309C: return std::string("ﾟ");
    default: return std::nullopt;
  }
}

// Letters and digits of a mail address: the ASCII ones. A byte of a
// multi-byte character is neither, and ends the run.
bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

int32_t RemoveFolder(const char* folder) {
  if (folder == nullptr || *folder == '\0') return kFolderRemoved;
  std::string path(folder);
  // "a/b/" names the folder "a/b"; the root itself is never removed.
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") return kFolderNotRemoved;
  {
    const Descriptor top(open_folder_at(AT_FDCWD, path.c_str()));
    if (!top.valid() || !remove_contents(top.get())) return kFolderNotRemoved;
  }
  return ::unlinkat(AT_FDCWD, path.c_str(), AT_REMOVEDIR) == 0 ? kFolderRemoved : kFolderNotRemoved;
}

int32_t GetImageFileType(const char* file) {
  if (file == nullptr) return kImageUnreadable;
  const ImageFile image(file);
  if (!image.open()) return kImageUnreadable;
  std::array<uint8_t, 8> head{};
  if (image.read_at(0, head.data(), head.size()) < 0) return kImageUnreadable;

  const auto starts_with = [&](std::initializer_list<uint8_t> bytes) {
    return std::equal(bytes.begin(), bytes.end(), head.begin());
  };
  if (starts_with({'I', 'I', 0x2A, 0x00}) || starts_with({'M', 'M', 0x00, 0x2A})) {
    const ByteOrder order{head[0] == 'M'};
    return classify_tiff(image, order, order.u32(head.data() + 4));
  }
  if (starts_with({'%', 'P', 'D', 'F'})) return kImagePdf;
  if (starts_with({'B', 'M'})) {
    const uint32_t declared = ByteOrder{false}.u32(head.data() + 2);
    const auto size = image.size();
    return size && *size == declared ? kImageBmp : kImageOther;
  }
  if (starts_with({0xFF, 0xD8, 0xFF})) return kImageJpeg;
  if (starts_with({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return kImagePng;
  return kImageOther;
}

bool has_full_width_chars(std::string_view text) {
  bool found = false;
  for_each_char(text, [&](std::optional<char32_t> c, std::string_view) {
    if (!c || !is_narrow(*c)) found = true;
  });
  return found;
}

int32_t HasFullWidthChars(const char* text) {
  if (text == nullptr) return 0;
  return has_full_width_chars(text) ? 1 : 0;
}

std::string to_half_width_katakana(std::string_view source) {
  std::string out;
  out.reserve(source.size());
  for_each_char(source, [&](std::optional<char32_t> c, std::string_view bytes) {
    const std::optional<std::string> half = c ? half_width_of(*c) : std::nullopt;
    if (half)
      out += *half;
    else
      out += bytes;
  });
  return out;
}

int32_t ToHalfWidthKatakana(const char* source, char* destination, std::size_t destination_size) {
  if (source == nullptr || *source == '\0' || destination == nullptr) return 0;
  const std::string mapped = to_half_width_katakana(source);
  if (mapped.size() + 1 > destination_size) {
    if (destination_size > 0) destination[0] = '\0';
    return 0;
  }
  std::memcpy(destination, mapped.data(), mapped.size());
  destination[mapped.size()] = '\0';
  return static_cast<int32_t>(mapped.size());
}

int32_t CountMailAddresses(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  const auto skip_blanks = [&] {
    while (is_blank(*p)) ++p;
  };
  int32_t count = 0;
  for (;;) {
    // 1-2. Blanks, then the local part.
    skip_blanks();
    while (is_ascii_alnum(*p) || *p == '_' || *p == '-' || *p == '#' || *p == '.') ++p;
    // 3-4. The at sign and the domain.
    if (*p != '@') break;
    ++p;
    while (is_ascii_alnum(*p) || *p == '_' || *p == '-' || *p == '.') ++p;
    // 5. The address must end here.
    if (*p != '\0' && !is_blank(*p) && *p != ',') break;
    // 6-7. Count it; a comma leads to the next one.
    ++count;
    skip_blanks();
    if (*p != ',') break;
    ++p;
  }
  return count;
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

}  // namespace zep::quorrel

// Text helpers and person entry field rules (see text_rules.h).
#include "zep/addressbook/text_rules.h"

#include <array>
#include <vector>

#include "zep/form/settings_paths.h"

namespace zep::addressbook {

namespace {

constexpr int32_t kCountryJapan = 81;
constexpr int32_t kCountryChina = 86;
constexpr int32_t kCountryUnitedStates = 1;
constexpr const char* kDefaultFaxCharacters = "0123456789-*#T /,";

// ---- Code points ---------------------------------------------------------

std::u32string decode(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1 || i + length > text.size()) {
      out += static_cast<char32_t>(lead);  // a malformed byte stands for itself
      ++i;
      continue;
    }
    char32_t cp = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out += cp;
    i += static_cast<std::size_t>(length);
  }
  return out;
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string encode(std::u32string_view text) {
  std::string out;
  for (char32_t cp : text) append(out, cp);
  return out;
}

// ---- The kana and width table ----------------------------------------------

constexpr char32_t kFirstKatakana = 0x30A1;  // ァ
constexpr char32_t kLastKatakana = 0x30F6;   // ヶ
constexpr char32_t kVoicedMark = 0xFF9E;     // ﾞ
constexpr char32_t kSemiVoicedMark = 0xFF9F; // ﾟ

// Half-width forms of U+30A1 to U+30F6, in code order: the letter and, for
// a voiced or semi-voiced one, its sound mark.
struct HalfWidth {
  char32_t letter;
  char32_t mark;
};
constexpr HalfWidth kHalfWidthKatakana[] = {
    {0xFF67, 0}, {0xFF71, 0}, {0xFF68, 0}, {0xFF72, 0}, {0xFF69, 0}, {0xFF73, 0},  // ァアィイゥウ
    {0xFF6A, 0}, {0xFF74, 0}, {0xFF6B, 0}, {0xFF75, 0},                            // ェエォオ
    {0xFF76, 0}, {0xFF76, kVoicedMark}, {0xFF77, 0}, {0xFF77, kVoicedMark},        // カガキギ
    {0xFF78, 0}, {0xFF78, kVoicedMark}, {0xFF79, 0}, {0xFF79, kVoicedMark},        // クグケゲ
    {0xFF7A, 0}, {0xFF7A, kVoicedMark}, {0xFF7B, 0}, {0xFF7B, kVoicedMark},        // コゴサザ
    {0xFF7C, 0}, {0xFF7C, kVoicedMark}, {0xFF7D, 0}, {0xFF7D, kVoicedMark},        // シジスズ
    {0xFF7E, 0}, {0xFF7E, kVoicedMark}, {0xFF7F, 0}, {0xFF7F, kVoicedMark},        // セゼソゾ
    {0xFF80, 0}, {0xFF80, kVoicedMark}, {0xFF81, 0}, {0xFF81, kVoicedMark},        // タダチヂ
    {0xFF6F, 0}, {0xFF82, 0}, {0xFF82, kVoicedMark}, {0xFF83, 0},                  // ッツヅテ
    {0xFF83, kVoicedMark}, {0xFF84, 0}, {0xFF84, kVoicedMark},                     // デトド
    {0xFF85, 0}, {0xFF86, 0}, {0xFF87, 0}, {0xFF88, 0}, {0xFF89, 0},               // ナニヌネノ
    {0xFF8A, 0}, {0xFF8A, kVoicedMark}, {0xFF8A, kSemiVoicedMark},                 // ハバパ
    {0xFF8B, 0}, {0xFF8B, kVoicedMark}, {0xFF8B, kSemiVoicedMark},                 // ヒビピ
    {0xFF8C, 0}, {0xFF8C, kVoicedMark}, {0xFF8C, kSemiVoicedMark},                 // フブプ
    {0xFF8D, 0}, {0xFF8D, kVoicedMark}, {0xFF8D, kSemiVoicedMark},                 // ヘベペ
    {0xFF8E, 0}, {0xFF8E, kVoicedMark}, {0xFF8E, kSemiVoicedMark},                 // ホボポ
    {0xFF8F, 0}, {0xFF90, 0}, {0xFF91, 0}, {0xFF92, 0}, {0xFF93, 0},               // マミムメモ
    {0xFF6C, 0}, {0xFF94, 0}, {0xFF6D, 0}, {0xFF95, 0}, {0xFF6E, 0}, {0xFF96, 0},  // ャヤュユョヨ
    {0xFF97, 0}, {0xFF98, 0}, {0xFF99, 0}, {0xFF9A, 0}, {0xFF9B, 0},               // ラリルレロ
    {0xFF9C, 0}, {0xFF9C, 0}, {0xFF72, 0}, {0xFF74, 0}, {0xFF66, 0}, {0xFF9D, 0},  // ヮワヰヱヲン
    {0xFF73, kVoicedMark}, {0xFF76, 0}, {0xFF79, 0},                               // ヴヵヶ
};
static_assert(std::size(kHalfWidthKatakana) == kLastKatakana - kFirstKatakana + 1);

// Signs of the Japanese text block with a half-width form.
struct SignPair {
  char32_t wide;
  char32_t narrow;
};
constexpr SignPair kHalfWidthSigns[] = {
    {0x3000, 0x0020}, {0x3001, 0xFF64}, {0x3002, 0xFF61}, {0x300C, 0xFF62}, {0x300D, 0xFF63},
    {0x30FB, 0xFF65}, {0x30FC, 0xFF70}, {0x309B, kVoicedMark}, {0x309C, kSemiVoicedMark},
};

constexpr bool is_half_width_katakana(char32_t cp) { return cp >= 0xFF61 && cp <= 0xFF9F; }
constexpr bool is_single_byte(char32_t cp) { return cp < 0x100 || is_half_width_katakana(cp); }
// ｱ to ﾜ: the letters a reading may start with.
constexpr bool is_reading_start(char32_t cp) { return cp >= 0xFF71 && cp <= 0xFF9C; }
// ｦ to ﾟ: small letters, ｰ, ﾝ and the sound marks follow a first letter.
constexpr bool is_reading_letter(char32_t cp) { return cp >= 0xFF66 && cp <= 0xFF9F; }
constexpr bool is_latin_letter(char32_t cp) {
  return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
}

// The long-vowel mark and the dashes as the heads read them.
std::u32string normalise_dashes(std::u32string text) {
  for (char32_t& cp : text) {
    if (cp == 0x30FC)
      cp = 0xFF70;
    else if (cp == 0x2015 || cp == 0x2500 || cp == 0x2501 || cp == 0x2010 || cp == 0xFF0D)
      cp = '-';
  }
  return text;
}

std::u32string trim_blanks(std::u32string_view text) {
  const std::size_t first = text.find_first_not_of(U' ');
  if (first == std::u32string_view::npos) return {};
  return std::u32string(text.substr(first, text.find_last_not_of(U' ') - first + 1));
}

std::u32string katakana_of(std::u32string text) {
  for (char32_t& cp : text)
    if (cp >= 0x3041 && cp <= 0x3096) cp += 0x60;  // ぁ..ゖ -> ァ..ヶ
  return text;
}

std::u32string narrow_of(std::u32string_view text) {
  std::u32string out;
  for (char32_t cp : text) {
    if (cp >= kFirstKatakana && cp <= kLastKatakana) {
      const HalfWidth& half = kHalfWidthKatakana[cp - kFirstKatakana];
      out += half.letter;
      if (half.mark != 0) out += half.mark;
      continue;
    }
    if (cp >= 0xFF01 && cp <= 0xFF5E) {  // full-width ASCII
      out += cp - 0xFF01 + 0x21;
      continue;
    }
    char32_t narrow = cp;
    for (const SignPair& sign : kHalfWidthSigns)
      if (sign.wide == cp) narrow = sign.narrow;
    out += narrow;
  }
  return out;
}

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace

std::string EscapeQuote(std::string_view text) {
  if (text.find_first_not_of(' ') == std::string_view::npos) return "";
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

bool CheckFaxNumber(std::string_view text, std::string& result, int16_t mode,
                    std::string_view extra) {
  const std::u32string allowed =
      decode(form::GetIniString("AddressBook", "FaxNumberEffectiveCharacter",
                                form::GetSettingFilePath(), kDefaultFaxCharacters) +
             std::string(extra));
  std::u32string kept;
  result.clear();
  for (char32_t cp : decode(text)) {
    if (allowed.find(cp) != std::u32string::npos) {
      if (mode == kFaxNumberFilter) kept += cp;
    } else if (mode != kFaxNumberFilter) {
      return false;
    }
  }
  if (mode == kFaxNumberFilter) result = encode(kept);
  return true;
}

std::string to_katakana(std::string_view text) { return encode(katakana_of(decode(text))); }
std::string to_narrow(std::string_view text) { return encode(narrow_of(decode(text))); }

bool GetKanaHead(std::string_view text, std::string& head) {
  const std::u32string t =
      trim_blanks(narrow_of(katakana_of(normalise_dashes(decode(text)))));
  if (t.empty() || !(is_reading_start(t[0]) || t[0] == '-')) return false;
  std::size_t end = 1;
  while (end < t.size() && (is_reading_letter(t[end]) || t[end] == '-')) ++end;
  head = encode(t.substr(0, end));
  return true;
}

bool GetAlphaHead(std::string_view text, std::string& head) {
  const std::u32string t = trim_blanks(narrow_of(normalise_dashes(decode(text))));
  if (t.empty() || !is_latin_letter(t[0])) return false;
  std::size_t end = 1;
  while (end < t.size() && is_single_byte(t[end])) ++end;
  head = encode(t.substr(0, end));
  return true;
}

// ---- Person entry field rules ---------------------------------------------

std::span<const EntryBox> entry_boxes() {
  using enum ImeMode;
  static constexpr EntryBox kBoxes[kEntryBoxCount] = {
      {"Text1(0)", "name", 1, 32, false, FullWidthNative, FullWidthNative},
      {"Text1(1)", "kananame", 1, 32, false, HalfWidthKatakana, Off},
      {"Text1(2)", "gaisenfax", 1, 36, true, Off, Off},
      {"Text1(3)", "naisenfax", 1, 36, true, Off, Off},
      {"Text2(0)", "companyname", 2, 64, false, FullWidthNative, NotSet},
      {"Text2(1)", "syozoku", 2, 32, false, FullWidthNative, NotSet},
      {"Text2(2)", "yakusyoku", 2, 32, false, FullWidthNative, NotSet},
      {"Text2(3)", "address", 2, 64, false, FullWidthNative, NotSet},
      {"Text2(4)", "gaisentel", 2, 36, true, Off, NotSet},
      {"Text2(5)", "naisentel", 2, 36, true, Off, NotSet},
  };
  return kBoxes;
}

ImeMode ime_mode_for(const EntryBox& box, int32_t country) {
  if (country == kCountryJapan) return box.ime_81;
  if (country == kCountryChina) return box.ime_86;
  return ImeMode::NotSet;
}

CountryLayout layout_for(int32_t country) {
  if (country == kCountryUnitedStates) return {false, false};
  if (country == kCountryChina) return {true, false};
  return {true, true};
}

RequiredEntry check_required(std::string_view name, std::string_view fax_number) {
  if (trimmed(name).empty()) return RequiredEntry::NameMissing;
  if (trimmed(fax_number).empty()) return RequiredEntry::FaxNumberMissing;
  return RequiredEntry::Complete;
}

ReadingVerdict check_reading(int32_t country, std::string_view reading) {
  if (country != kCountryJapan && country != kCountryChina) return ReadingVerdict::Accepted;
  if (trimmed(reading).empty()) return ReadingVerdict::EmptyAsk;
  std::u32string text = decode(reading);
  text.erase(0, text.find_first_not_of(U' '));
  if (country == kCountryJapan) {
    if (!is_reading_start(text[0])) return ReadingVerdict::BadFirst;
    for (std::size_t i = 1; i < text.size(); ++i)
      if (!is_reading_letter(text[i]) && text[i] != '-') return ReadingVerdict::BadCharacter;
    return ReadingVerdict::Accepted;
  }
  for (char32_t cp : text)
    if (cp >= 0x100) return ReadingVerdict::BadCharacter;
  return ReadingVerdict::Accepted;
}

int16_t GetIndexFolder(int32_t country, std::string_view name, std::string_view reading) {
  const bool by_reading = country == kCountryJapan || country == kCountryChina;
  const std::u32string text = decode(by_reading ? reading : name);
  if (country == kCountryJapan) {
    if (text.empty() || !is_reading_start(text[0])) return 112;
    // Kana rows: ｱ-ｵ ｶ-ｺ ｻ-ｿ ﾀ-ﾄ ﾅ-ﾉ ﾊ-ﾎ ﾏ-ﾓ ﾔ-ﾖ ﾗ-ﾛ ﾜ.
    constexpr std::array<char32_t, 10> kRowEnds = {0xFF75, 0xFF7A, 0xFF7F, 0xFF84, 0xFF89,
                                                   0xFF8E, 0xFF93, 0xFF96, 0xFF9B, 0xFF9C};
    int16_t folder = 102;
    for (char32_t end : kRowEnds) {
      if (text[0] <= end) return folder;
      ++folder;
    }
    return 112;
  }
  if (text.empty() || !is_latin_letter(text[0])) return 110;
  // Keypad groups: ABC DEF GHI JKL MNO PQRS TUV WXYZ.
  const char32_t letter = text[0] >= 'a' ? text[0] - 'a' + 'A' : text[0];
  constexpr std::array<char32_t, 8> kGroupEnds = {'C', 'F', 'I', 'L', 'O', 'S', 'V', 'Z'};
  int16_t folder = 102;
  for (char32_t end : kGroupEnds) {
    if (letter <= end) return folder;
    ++folder;
  }
  return 110;
}

}  // namespace zep::addressbook

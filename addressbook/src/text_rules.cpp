// Text helpers and person entry field rules (see text_rules.h).
#include "zep/addressbook/text_rules.h"

#include <array>
#include <optional>

#include "zep/form/settings_paths.h"
#include "zep/text_width.h"

namespace zep::addressbook {

namespace {

// Normalises text by code point, checks person entry fields and chooses the index folder for a
// name. Input is decoded from UTF-8 to code points, and the small helpers narrow it, convert
// hiragana and classify characters for the head, reading and folder rules. Country codes 81, 86
// and 1 select the variants, with a general rule for the rest. The functions keep no state between
// calls; CheckFaxNumber also reads its permitted characters from the settings.
constexpr int32_t kCountryJapan = 81;
constexpr int32_t kCountryChina = 86;
constexpr int32_t kCountryUnitedStates = 1;
constexpr const char* kDefaultFaxCharacters = "0123456789-*#T /,";

// ---- Code points ---------------------------------------------------------

using text_width::is_half_width_katakana;
using text_width::utf8_decode;
using text_width::utf8_encode;

// Below U+0100, or a malformed byte: one byte of the code page either way.
constexpr bool is_one_byte_code(char32_t cp) { return cp < 0x100 || text_width::is_malformed_byte(cp); }
// Wider than is_one_byte_code by the half-width katakana; GetAlphaHead accepts these, while the
// reading check for 86 does not.
constexpr bool is_single_byte(char32_t cp) { return is_one_byte_code(cp) || is_half_width_katakana(cp); }
// ｱ to ﾜ: the letters a reading may start with.
constexpr bool is_reading_start(char32_t cp) { return cp >= 0xFF71 && cp <= 0xFF9C; }
// ｦ to ﾟ: small letters, ｰ, ﾝ and the sound marks follow a first letter.
constexpr bool is_reading_letter(char32_t cp) { return cp >= 0xFF66 && cp <= 0xFF9F; }
constexpr bool is_latin_letter(char32_t cp) {
  return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
}

// The long-vowel mark and the dashes as the heads read them.
std::u32string normalise_dashes(std::u32string text) {
  // The long-vowel mark must become U+FF70 and not '-', because it belongs to a reading, while the
  // other dashes are plain separators.
  for (char32_t& cp : text) {
    if (cp == 0x30FC)
      cp = 0xFF70;
    else if (cp == 0x2015 || cp == 0x2500 || cp == 0x2501 || cp == 0x2010 || cp == 0xFF0D)
      cp = '-';
  }
  return text;
}

// Only U+0020 counts as a blank. For "  ab " first is 2 and the last non-blank is 3, so two
// characters are kept.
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
    // A letter with a sound mark has no single half-width form, so ガ becomes ｶ followed by ﾞ and
    // the result can be longer than the input.
    const std::optional<text_width::HalfWidth> half = text_width::half_width_form(cp);
    if (!half) {
      out += cp;
      continue;
    }
    out += half->letter;
    if (half->mark != 0) out += half->mark;
  }
  return out;
}

// Works on raw bytes, which is valid for UTF-8 because the byte of a blank does not occur inside a
// longer character.
std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace

std::string EscapeQuote(std::string_view text) {
  // Text of blanks alone becomes empty, but other text keeps its blanks: " O'Neil" gives "
  // O''Neil".
  if (text.find_first_not_of(' ') == std::string_view::npos) return "";
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

// kFaxNumberFilter drops characters that are not allowed and returns true. The other modes refuse
// the text at the first such character; kFaxNumberDigits also leaves out hyphens, so "03-1111"
// gives "031111". A mode that is neither only checks, and leaves result empty.
bool CheckFaxNumber(std::string_view text, std::string& result, int16_t mode,
                    std::string_view extra) {
  const std::u32string allowed =
      utf8_decode(form::GetIniString("AddressBook", "FaxNumberEffectiveCharacter",
                                form::GetSettingFilePath(), kDefaultFaxCharacters) +
             std::string(extra));
  std::u32string kept;
  // Cleared before text is decoded, so a refusal leaves no old value behind; text must therefore
  // not be a view into result.
  result.clear();
  for (char32_t cp : utf8_decode(text)) {
    if (allowed.find(cp) != std::u32string::npos) {
      if (mode == kFaxNumberFilter || (mode == kFaxNumberDigits && cp != U'-')) kept += cp;
    } else if (mode != kFaxNumberFilter) {
      return false;
    }
  }
  result = utf8_encode(kept);
  return true;
}

std::string to_katakana(std::string_view text) { return utf8_encode(katakana_of(utf8_decode(text))); }
std::string to_narrow(std::string_view text) { return utf8_encode(narrow_of(utf8_decode(text))); }

bool GetKanaHead(std::string_view text, std::string& head) {
  // Hiragana has to become katakana before narrowing, since the half-width forms belong to
  // katakana. "あき山" turns into "ｱｷ山" and yields the head "ｱｷ". head is left as it was when false
  // is returned.
  const std::u32string t =
      trim_blanks(narrow_of(katakana_of(normalise_dashes(utf8_decode(text)))));
  if (t.empty() || !(is_reading_start(t[0]) || t[0] == '-')) return false;
  std::size_t end = 1;
  while (end < t.size() && (is_reading_letter(t[end]) || t[end] == '-')) ++end;
  head = utf8_encode(t.substr(0, end));
  return true;
}

bool GetAlphaHead(std::string_view text, std::string& head) {
  // Hiragana is not converted here, so it ends the head, whereas katakana is narrowed and can
  // continue it: "Abeア" gives "Abeｱ".
  const std::u32string t = trim_blanks(narrow_of(normalise_dashes(utf8_decode(text))));
  if (t.empty() || !is_latin_letter(t[0])) return false;
  std::size_t end = 1;
  while (end < t.size() && is_single_byte(t[end])) ++end;
  head = utf8_encode(t.substr(0, end));
  return true;
}

// ---- Person entry field rules ---------------------------------------------

std::span<const EntryBox> entry_boxes() {
  using enum ImeMode;
  // Static storage keeps the returned span valid after the function ends.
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

// Only 1 and 86 have layouts of their own; any other code, 81 included, gets the last one.
CountryLayout layout_for(int32_t country) {
  if (country == kCountryUnitedStates) return {false, false};
  if (country == kCountryChina) return {true, false};
  return {true, true};
}

// The name is tested first, so it is the one reported when both are missing. Blanks alone count as
// missing; whether the number's characters are allowed is CheckFaxNumber's matter.
RequiredEntry check_required(std::string_view name, std::string_view fax_number) {
  if (trimmed(name).empty()) return RequiredEntry::NameMissing;
  if (trimmed(fax_number).empty()) return RequiredEntry::FaxNumberMissing;
  return RequiredEntry::Complete;
}

ReadingVerdict check_reading(int32_t country, std::string_view reading) {
  if (country != kCountryJapan && country != kCountryChina) return ReadingVerdict::Accepted;
  // Guarantees a character that is not blank, so after the erase below text[0] exists.
  if (trimmed(reading).empty()) return ReadingVerdict::EmptyAsk;
  std::u32string text = utf8_decode(reading);
  text.erase(0, text.find_first_not_of(U' '));
  if (country == kCountryJapan) {
    // The reading is not converted here: full-width "アキ" fails as BadFirst, while "ｱｷ" passes.
    // Leading blanks are forgiven, but one inside or at the end is a BadCharacter for 81.
    if (!is_reading_start(text[0])) return ReadingVerdict::BadFirst;
    for (std::size_t i = 1; i < text.size(); ++i)
      if (!is_reading_letter(text[i]) && text[i] != '-') return ReadingVerdict::BadCharacter;
    return ReadingVerdict::Accepted;
  }
  for (char32_t cp : text)
    if (!is_one_byte_code(cp)) return ReadingVerdict::BadCharacter;
  return ReadingVerdict::Accepted;
}

// Returns 102 to 111 for the kana rows or 112 for the rest with country 81, and 102 to 109 for the
// letter groups or 110 for the rest elsewhere. Country 86 uses the reading, but with the letter
// groups. Nothing is trimmed, so a leading blank leads to the last folder.
int16_t GetIndexFolder(int32_t country, std::string_view name, std::string_view reading) {
  const bool by_reading = country == kCountryJapan || country == kCountryChina;
  const std::u32string text = utf8_decode(by_reading ? reading : name);
  if (country == kCountryJapan) {
    if (text.empty() || !is_reading_start(text[0])) return 112;
    // Kana rows: ｱ-ｵ ｶ-ｺ ｻ-ｿ ﾀ-ﾄ ﾅ-ﾉ ﾊ-ﾎ ﾏ-ﾓ ﾔ-ﾖ ﾗ-ﾛ ﾜ.
    constexpr std::array<char32_t, 10> kRowEnds = {0xFF75, 0xFF7A, 0xFF7F, 0xFF84, 0xFF89,
                                                   0xFF8E, 0xFF93, 0xFF96, 0xFF9B, 0xFF9C};
    int16_t folder = 102;
    // The first end not below the letter decides: ｷ (U+FF77) is past U+FF75 but within U+FF7A, so
    // it gets 103. The last end equals the upper limit of is_reading_start, so a letter that
    // passed that test finds its row; both must change together.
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
  // Small letters were raised to capitals above, so 's' is compared as 'S' and stops at the sixth
  // group, folder 107.
  for (char32_t end : kGroupEnds) {
    if (letter <= end) return folder;
    ++folder;
  }
  return 110;
}

}  // namespace zep::addressbook

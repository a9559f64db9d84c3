// The address book's text helpers that need no widget: quotes doubled for
// SQL texts written by hand, the characters of a fax number, and the leading
// reading run of a name (a half-width katakana run, or a Latin run) by which
// a person is filed; and the person entry's field rules: byte limits and
// input-method modes of its boxes, which boxes a country shows, the required
// entries, the reading rule and the index folder.
//
// Callers: the main window's phone-book merge and import, the entry dialog;
// plain functions, UI thread. CheckFaxNumber reads Norbel.cfg at each call.
//
// Characters. Texts are UTF-8; "half-width katakana" are U+FF61-U+FF9F (the
// codes 0xA1-0xDF of the Japanese code page), and a "single-byte" character
// is one below U+0100, a half-width katakana or a malformed byte. The kana
// and width mappings (hiragana to katakana here, full width to half width by
// the shared table of zep/text_width.h) are ours, so the result does not
// depend on the system's locale; a malformed byte passes through them as it is.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zep::addressbook {

// Every single quote doubled; "" for a text of blanks only.
std::string EscapeQuote(std::string_view text);

// The allowed characters are Norbel.cfg [AddressBook]
// FaxNumberEffectiveCharacter (default "0123456789-*#T /,") followed by
// `extra`, compared exactly. Mode 1 keeps the allowed characters in `result`
// and answers true; any other mode answers false at the first character not
// allowed, and leaves `result` empty. Mode 0 only validates (`result` stays
// empty); mode 2 validates and keeps the allowed characters but "-" (the
// send program's normalised number). An empty text is allowed.
inline constexpr int16_t kFaxNumberValidate = 0;
inline constexpr int16_t kFaxNumberFilter = 1;
inline constexpr int16_t kFaxNumberDigits = 2;
bool CheckFaxNumber(std::string_view text, std::string& result, int16_t mode,
                    std::string_view extra);

// The mappings the heads use, exposed for their tests: hiragana become
// katakana; full-width katakana become half-width ones (a voiced letter a
// letter and its sound mark), full-width ASCII and the ideographic space
// their ASCII forms.
std::string to_katakana(std::string_view text);
std::string to_narrow(std::string_view text);

// The leading half-width katakana run of the normalised text (ｱ to ﾜ or "-"
// first, then ｦ to ﾟ or "-"); false and `head` untouched when there is none.
bool GetKanaHead(std::string_view text, std::string& head);
// The leading run of single-byte characters that starts with a Latin letter;
// false and `head` untouched when the text does not start with one.
bool GetAlphaHead(std::string_view text, std::string& head);

// ---- Person entry field rules ---------------------------------------------

enum class ImeMode : int16_t { NotSet = -1, Off = 2, FullWidthNative = 4, HalfWidthKatakana = 6 };

struct EntryBox {
  const char* control;  // "Text1(0)"
  const char* column;   // of datBrennow
  int page;             // 1 or 2
  int byte_limit;
  bool number_box;
  ImeMode ime_81;
  ImeMode ime_86;
};
inline constexpr int kEntryBoxCount = 10;
// The ten boxes in control order: Text1(0) to Text1(3), Text2(0) to Text2(5).
std::span<const EntryBox> entry_boxes();
// The mode a box gets when it takes the focus under `country` (NotSet
// outside 81 and 86).
ImeMode ime_mode_for(const EntryBox& box, int32_t country);

struct CountryLayout {
  bool reading_shown;
  bool honorific_shown;
};
CountryLayout layout_for(int32_t country);

// Required entries at OK: a name and a fax number (both trimmed).
enum class RequiredEntry { Complete, NameMissing, FaxNumberMissing };
RequiredEntry check_required(std::string_view name, std::string_view fax_number);

// The reading rule at OK (countries 81 and 86; any other country passes).
enum class ReadingVerdict {
  Accepted,
  EmptyAsk,        // labels 120 and 121: OK saves without a reading
  BadFirst,        // label 122 (81: the first character is no ｱ to ﾜ)
  BadCharacter,    // label 123
};
ReadingVerdict check_reading(int32_t country, std::string_view reading);

// The index folder of a person from its trimmed texts: 81 by the reading's
// kana row (102 to 111, else 112), 86 by the reading's first letter, every
// other country by the name's (102 to 109 in keypad groups, else 110).
int16_t GetIndexFolder(int32_t country, std::string_view name, std::string_view reading);

}  // namespace zep::addressbook

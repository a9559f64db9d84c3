// Small file and text helpers of the fax core: removing a folder tree,
// classifying an image file by its first bytes, the full-width test and the
// half-width katakana mapping of kana readings, counting the mail addresses at
// the start of a destination, and the check that a file name read from a
// database column or a device stays a plain name.
//
// (Finding a configured folder relative to the Setting Path, LocateFolder,
// lives with the settings reader in settings_reader.h.)
//
// Callers: the fax-log entries (RemoveFolder, is_plain_file_name) and the
// device table's model files (is_plain_file_name). GetImageFileType, the
// full-width test, the half-width katakana mapping and CountMailAddresses
// have no caller yet: they are for the share-information, cover-template and
// fax-log entry exports, the device engine's stop, status callback and
// address books, and the send scheduler still to come. None of these helpers
// logs, raises, or touches the database or the shared block.
//
// Texts are UTF-8. The character classes (full-width, half-width katakana)
// are those of the Unicode characters the bytes stand for, as the suite's
// Japanese users see them: ASCII and the half-width forms (half-width
// katakana among them) are the narrow characters, and every other character
// is full-width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zep::quorrel {

// RemoveFolder results.
inline constexpr int32_t kFolderRemoved = 0;
inline constexpr int32_t kFolderNotRemoved = -1;

// Removes `folder` with everything in it: read-only files go too, symbolic
// links are removed as links and never followed. kFolderRemoved also for a
// null or empty path (nothing is done); kFolderNotRemoved when the folder
// cannot be listed (it does not exist) or cannot be removed at the end.
int32_t RemoveFolder(const char* folder);

// GetImageFileType results.
inline constexpr int32_t kImageUnreadable = -1;  // cannot be opened or read
inline constexpr int32_t kImageTiff = 0;         // every directory in a fax compression
inline constexpr int32_t kImagePdf = 1;
inline constexpr int32_t kImageBmp = 2;          // size field matches the file
inline constexpr int32_t kImageJpeg = 3;
inline constexpr int32_t kImagePng = 4;
inline constexpr int32_t kImageOther = 99;       // anything else, or a failed further test

// The kind of image in `file` by its first 8 bytes (zero where the file is
// shorter) and, for TIFF and BMP, a further test. A TIFF counts as one only
// when each of its directories has no compression or one of 2, 3, 4, 7 and
// 32773 (1 included); a directory chain that comes back to a directory
// already visited makes it kImageOther.
int32_t GetImageFileType(const char* file);

// 1 when the text holds a character that is not narrow (see above), 0 when it
// does not or the text is null or empty. A byte that starts no well-formed
// character is not narrow either.
int32_t HasFullWidthChars(const char* text);
bool has_full_width_chars(std::string_view text);

// The kana-reading mapping: full-width letters, digits and signs become ASCII,
// the ideographic space a blank, hiragana and katakana half-width katakana
// (voiced and semi-voiced ones as two characters, ガ as ｶﾞ), and the dash
// characters (horizontal bar, em dash, box-drawing light and heavy
// horizontal, hyphen, minus sign) become "-". Characters without a half-width
// form stay as they are.
std::string to_half_width_katakana(std::string_view source);

// The same into a buffer of destination_size bytes: the length of the text
// written (terminated), or 0 for a null or empty source, a null destination, or
// a result that does not fit with its terminator (the buffer then holds "").
// A voiced kana grows from 3 bytes to 6, so the buffer may need more than the
// source's length.
int32_t ToHalfWidthKatakana(const char* source, char* destination, std::size_t destination_size);

// The number of mail addresses in the comma-separated list at the start of
// the text: local part (letters, digits, "_", "-", "#", "."), "@", domain
// (letters, digits, "_", "-", "."), then the end, a blank or ","; blanks
// (space, tab, line feed, carriage return) around them. Either part may be
// empty. Counting stops at the first text that does not fit; 0 for null.
int32_t CountMailAddresses(const char* text);

// True when `name` may be used as one file or folder name inside a folder of
// ours: not empty, not ".", no "/" or "\", no "..", no zero byte. Names read from a
// database column or reported by a device pass this before they become paths.
bool is_plain_file_name(std::string_view name);

}  // namespace zep::quorrel

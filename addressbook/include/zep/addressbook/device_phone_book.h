// The device phone books merged into the address book, as the address book
// Brennow and the send program Tollan both do it: the phone-book files of the
// registered devices, the lines of a file, the text of one part of a split
// line, the work copy a file is read from, the merge of every line whose
// number the book does not know yet, and the new person of such a line.
//
// What differs between the two programs stays with them: their trace lines,
// their boxes, their progress and the name of their work file. The line step
// reaches them through PhoneBookHooks.
//
// Rules of the merge (one table, one rule for both programs):
// - A line that Trebon's ZepGetAddressSplit3 refuses is skipped, and so is a
//   number that is empty, holds a character outside FaxNumberEffectiveCharacter
//   or is longer than 36 characters (the column's width).
// - A number that some person already has is skipped; a number added earlier
//   in the same run is such a number.
// - Before a person is added the book's limit is asked (AddressMax): a full
//   book ends the run.
// - The new person is filed by its head: the reading's kana run (81) or Latin
//   run (86), else the name's, else none; the name itself elsewhere. The head
//   chooses the index folder (102-111 by kana row, 112 the rest; 102-109 by
//   keypad letter group, 110 the rest).
// - The smallest free id and the row stored under it are one change (one
//   write transaction), so two programs importing at once cannot take one id;
//   values are bound, so a name with a quote is stored as read.
//
// Callers: Brennow's phone-book dialog and Tollan's send panel, on the UI
// thread; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zep::addressbook {

inline constexpr const char* kDevicePhoneFile = "DevPhone.csv";
inline constexpr const char* kNetworkPhoneFile = "DevPhoneNet.csv";
inline constexpr int kMaxFaxNumberCharacters = 36;

// The phone-book files of the registered devices (dev.ini Device01 ..
// RegisteredDevices), in section order: a directly connected device's
// DevPhone.csv (Types 0 and 2), the first network-direct device's
// DevPhoneNet.csv (Type 1), a server's DevPhoneNet.csv once per path (Type
// 3); whether a directly connected or a network-direct device is among them.
// A device whose folder names none is passed over. Traced with the
// "[GetDevicePhoneStart]" lines of both programs.
struct PhoneBookFiles {
  std::vector<std::string> paths;
  bool connected_device = false;
  bool network_device = false;
};
PhoneBookFiles ListPhoneBookFiles();

// The lines of a file's bytes: CR LF, LF and CR end a line; a last line
// without an end counts.
std::vector<std::string> split_phone_book_lines(const std::string& bytes);

// The text of one part buffer of ZepGetAddressSplit3 (blank-filled, ended by
// a NUL): what comes before the NUL, without leading and trailing blanks.
std::string phone_book_part_text(const char* buffer, std::size_t size);

// Copies a phone-book file onto the program's work file, replacing an older
// copy; false when the file is missing or cannot be copied (the work file is
// then not there).
bool CopyToWorkFile(const std::string& path, const std::string& work_file);
// The whole file's bytes ("" when it cannot be read).
std::string read_work_file(const std::string& work_file);

// What the line step tells the program that runs it.
struct PhoneBookHooks {
  // The shared services show no boxes of their own (the program's hooks
  // tell of every failure).
  bool quiet = false;
  // After ZepGetAddressSplit3 answered `code` for a line (0: split).
  std::function<void(int32_t code)> after_split;
  // After each line, whatever became of it.
  std::function<void()> after_line;
  // The lookup of a number could not be made (`code` of OpenRecordsetRetry:
  // 1 failed, 2 no database file); the run of this file ends.
  std::function<void(int16_t code)> lookup_failed;
  // The book is full; the run of every file ends.
  std::function<void()> book_full;
  // The new person could not be stored (the book is left as it was; the
  // run goes on).
  std::function<void()> not_stored;
};

enum class PhoneBookRead { Read, BookFull, LookupFailed };

// Every line of `lines` through the merge rules above.
PhoneBookRead MergePhoneBookLines(const std::vector<std::string>& lines, const PhoneBookHooks& hooks);

// The new person of one line (UpdatePersonalData): the head and its folder,
// the smallest free id and the row, in one change. The result of
// UpdateDatabase (kUpdateDone, kUpdateFailed, kNoDatabaseFile); a failure
// shows label 139 unless `quiet`.
int16_t UpdatePersonalData(const std::string& name, const std::string& number,
                           const std::string& reading, bool quiet);

}  // namespace zep::addressbook

// The device phone books merged into the address book (see
// device_phone_book.h).
#include "zep/addressbook/device_phone_book.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "zep/addressbook/devices.h"
#include "zep/addressbook/services.h"
#include "zep/addressbook/text_rules.h"
#include "zep/form/bound_libraries.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/trebon.h"

namespace zep::addressbook {

namespace {

namespace fs = std::filesystem;
using form::WriteTraceLog;

// Registered device types as dev.ini writes them.
constexpr int32_t kTypeConnected = 0;
constexpr int32_t kTypeNetwork = 1;
constexpr int32_t kTypeServerConnected = 2;
constexpr int32_t kTypeServerNetwork = 3;
// A section with this type is passed over when the phone books are listed.
constexpr int32_t kTypeFree = 99;

constexpr int32_t kCountryJapan = 81;
constexpr int32_t kCountryChina = 86;
// These two must match the folders GetIndexFolder falls back to; UpdatePersonalData compares its
// result with them to see that a head fitted no index group.
constexpr int16_t kRestFolderJapan = 112;
constexpr int16_t kRestFolderOther = 110;

using SplitFn = int32_t (*)(const char*, char*, char*, char*);

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter counts
// once.
std::size_t character_count(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

bool usable_number(const std::string& number) {
  std::string unused;
  // The empty test is needed because CheckFaxNumber accepts an empty text. The limit is in
  // characters, not bytes.
  return !number.empty() && CheckFaxNumber(number, unused, kFaxNumberValidate, "") &&
         character_count(number) <= static_cast<std::size_t>(kMaxFaxNumberCharacters);
}

// The head the index folder is chosen by: the reading's kana (81) or Latin
// (86) run, else the name's, else empty; the name itself elsewhere.
std::string head_of(int32_t country, const std::string& name, const std::string& reading) {
  std::string head;
  if (country == kCountryJapan) {
    // A failed GetKanaHead leaves `head` untouched, so the name is tried only when the reading has
    // no run. The head is in normalised, half-width form.
    if (!GetKanaHead(reading, head) && !GetKanaHead(name, head)) head.clear();
    return head;
  }
  if (country == kCountryChina) {
    if (!GetAlphaHead(reading, head) && !GetAlphaHead(name, head)) head.clear();
    return head;
  }
  return name;
}

// The folder a head is distributed to under `country`: the kana rows (81) or
// the keypad letter groups (every other country), as the index folders are.
int16_t GetDistributionFolderId(int32_t country, const std::string& head) {
  // GetIndexFolder looks at the reading for 81 and 86 and at the name elsewhere; passing the head
  // as both makes it decide by the head in each case.
  return GetIndexFolder(country, head, head);
}

template <typename Hook, typename... Args>
void call(const Hook& hook, Args... args) {
  // An unset hook is skipped, so callers fill in only those they want.
  if (hook) hook(args...);
}

}  // namespace

PhoneBookFiles ListPhoneBookFiles() {
  PhoneBookFiles files;
  const std::string dev_ini = GetDeviceRegistryPath();
  // Without a registry path the count is 0, and the result is an empty list with both flags unset.
  const int32_t registered =
      dev_ini.empty() ? 0 : form::GetIniInt("Configuration", "RegisteredDevices", dev_ini, 0);
  WriteTraceLog("[GetDevicePhoneStart] [lngRegisteredDeviceCount]=" + std::to_string(registered));
  for (int32_t n = 1; n <= registered; ++n) {
    const std::string section = device_section_name(n);
    // A section without a Type counts as a connected device.
    const int32_t type = form::GetIniInt(section, "Type", dev_ini, kTypeConnected);
    WriteTraceLog("[GetDevicePhoneStart] " + section);
    WriteTraceLog("[GetDevicePhoneStart] [intStatus]=" + std::to_string(type));
    if (type == kTypeFree) continue;
    const std::string folder = GetDevicePath(static_cast<int16_t>(type), section);
    WriteTraceLog("[GetDevicePhoneStart] [strFaxDataPath]=" + folder);
    // A device whose folder names none has no phone book to read.
    if (folder.empty()) continue;
    switch (type) {
      case kTypeConnected:
        files.paths.push_back(folder + kDevicePhoneFile);
        // The two flags stand for local devices only; the server types below add paths without
        // setting them.
        files.connected_device = true;
        break;
      case kTypeNetwork:
        // One network phone book is enough: the first network device that has a folder supplies
        // it, and later ones are passed over even if their folder differs.
        if (!files.network_device) {
          files.paths.push_back(folder + kNetworkPhoneFile);
          files.network_device = true;
        }
        break;
      case kTypeServerConnected:
        files.paths.push_back(folder + kDevicePhoneFile);
        break;
      case kTypeServerNetwork: {
        const std::string path = folder + kNetworkPhoneFile;
        // Several server devices may name the same folder. Its file is listed once, compared by
        // the exact path text.
        if (std::find(files.paths.begin(), files.paths.end(), path) == files.paths.end())
          files.paths.push_back(path);
        break;
      }
      default:
        break;
    }
  }
  return files;
}

// CR LF, a lone CR and a lone LF each end a line. Empty lines are kept: "a", CR LF, CR LF, "b"
// gives "a", "" and "b".
std::vector<std::string> split_phone_book_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.push_back(bytes.substr(start, i - start));
    // Steps over the LF of a CR LF pair, which would otherwise add an empty line.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Takes a last line without an ending; a file that closes with one gets no extra empty line.
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

std::string phone_book_part_text(const char* buffer, std::size_t size) {
  // The search is bounded by `size`, so a part that fills its buffer without a NUL is not read
  // past its end.
  const char* end = static_cast<const char*>(std::memchr(buffer, '\0', size));
  std::string text(buffer, end != nullptr ? end : buffer + size);
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool CopyToWorkFile(const std::string& path, const std::string& work_file) {
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable path from throwing; such a path just
  // answers false.
  if (path.empty() || !fs::is_regular_file(path, ec)) return false;
  // The copy of an earlier phone book is overwritten, so one work file serves for all of them.
  return fs::copy_file(path, work_file, fs::copy_options::overwrite_existing, ec) && !ec;
}

std::string read_work_file(const std::string& work_file) {
  std::ifstream in(work_file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each line is split, checked, looked up by number and stored before the next one is touched. A
// number that occurs twice in the file is therefore found the second time and not added again. A
// line that does not split or has no usable number is passed over.
PhoneBookRead MergePhoneBookLines(const std::vector<std::string>& lines, const PhoneBookHooks& hooks) {
  for (const std::string& line : lines) {
    std::array<char, TREBON_ADDRESS_PART_SIZE> name{}, number{}, reading{};
    // Blanks, so a part the split does not write comes out as "" once trimmed. The arrays belong
    // to the one line, and nothing carries over from the line before.
    name.fill(' ');
    number.fill(' ');
    reading.fill(' ');
    const int32_t code = form::trebon_library().call<SplitFn, int32_t>(
        "ZepGetAddressSplit3", TREBON_NO_SPLIT, line.c_str(), name.data(), number.data(),
        reading.data());
    call(hooks.after_split, code);
    const std::string number_text = phone_book_part_text(number.data(), number.size());
    if (code == 0 && usable_number(number_text)) {
      int16_t lookup = kQueryNotOpened;
      bool known = false;
      {
        // The block ends the query's lifetime before UpdatePersonalData opens its own connection
        // to write.
        form::OpenedRecordset found;
        // Numbers are compared as stored text: 03-1234 and 031234 are two different numbers.
        lookup = OpenRecordsetRetry(found, "SELECT tourokuid FROM datBrennow WHERE gaisenfax = ?",
                                    {number_text});
        known = lookup == kQueryOpened && !found.recordset->eof();
      }
      if (lookup != kQueryOpened) {
        call(hooks.lookup_failed, lookup);
        // Stops the merge: without the lookup a known person could be added twice. after_line is
        // not called for this line, nor for the one that finds the book full.
        return PhoneBookRead::LookupFailed;
      }
      if (!known) {
        // Tested anew for each new number, because the persons just added count too. Known numbers
        // never get here, so a full book does not stop a file that holds nothing new.
        if (InsertDataMaxOverCheck(hooks.quiet)) {
          call(hooks.book_full);
          return PhoneBookRead::BookFull;
        }
        // A person that could not be stored is only reported; the merge goes on with the next
        // line.
        if (UpdatePersonalData(phone_book_part_text(name.data(), name.size()), number_text,
                               phone_book_part_text(reading.data(), reading.size()),
                               hooks.quiet) != kUpdateDone)
          call(hooks.not_stored);
      }
    }
    call(hooks.after_line);
  }
  return PhoneBookRead::Read;
}

int16_t UpdatePersonalData(const std::string& name, const std::string& number,
                           const std::string& reading, bool quiet) {
  const int32_t country = GetCountryCode();
  // The order matters: the head decides the folder, and the folder decides whether the head is
  // kept as the reading.
  const std::string head = head_of(country, name, reading);
  const int16_t folder = GetDistributionFolderId(country, head);
  const bool with_reading = country == kCountryJapan || country == kCountryChina;
  const int16_t rest_folder = country == kCountryJapan ? kRestFolderJapan : kRestFolderOther;
  // A person in the rest folder gets an empty reading. For 81, a name and reading without kana
  // give an empty head, folder 112 and kananame "". Outside 81 and 86 this value is not stored.
  const std::string kananame = folder == rest_folder ? std::string() : head;
  return UpdateDatabase(
      [&](db::Database& database) {
        // The id is looked up inside the transaction, and anew on each retry, since another
        // program may have taken the earlier one.
        const int32_t id = FreePersonId(database);
        if (with_reading) {
          const char* sql =
              "INSERT INTO datBrennow (foldaid, tourokuid, companyname, syozoku, name, kananame, "
              "keisyou, yakusyoku, address, gaisentel, naisentel, gaisenfax, faxcheck, countryno, "
              "DeviceId) VALUES (?, ?, '', '', ?, ?, '', '', '', '', '', ?, 0, ?, 'Default')";
          // The values follow the order of the question marks: foldaid, tourokuid, name, kananame,
          // gaisenfax, countryno. A column added to the statement must be added here at the same
          // place.
          const db::Param values[] = {folder, id, name, kananame, number, country};
          const db::Params params(values);
          WriteTraceLog("[UpdatePersonalData] " + statement_trace_text(sql, params));
          database.execute(sql, params);
        } else {
          // Leaves out kananame and keisyou, so these columns get the table's defaults and five
          // values are bound instead of six.
          const char* sql =
              "INSERT INTO datBrennow (foldaid, tourokuid, companyname, syozoku, name, yakusyoku, "
              "address, gaisentel, naisentel, gaisenfax, faxcheck, countryno, DeviceId) "
              "VALUES (?, ?, '', '', ?, '', '', '', '', ?, 0, ?, 'Default')";
          const db::Param values[] = {folder, id, name, number, country};
          const db::Params params(values);
          WriteTraceLog("[UpdatePersonalData] " + statement_trace_text(sql, params));
          database.execute(sql, params);
        }
      },
      quiet);
}

}  // namespace zep::addressbook

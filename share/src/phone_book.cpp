// DevPhoneNet.csv (see phone_book.h).
#include "phone_book.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "core_binding.h"
#include "corrin_log.h"
#include "share_pass.h"
#include "share_settings.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/text.h"
#include "zep/unique_fd.h"

namespace zep::corrin {

namespace {

// Turns the shared account's address book into a text file with one line per entry that has a
// number. A request first passes the mode and flag checks in fetch, which then asks the core for a
// count and for the entries. The outcome is a rewrite, a removal or no change to the file. Each
// entry passes through this struct, which holds the cleaned texts until they are joined and
// written.
struct Line {
  std::string name;
  std::string number;
  std::string reading;
};

// The line of one entry; an empty number means no line.
Line line_of(const QUORREL_ADDRENTRY& entry) {
  Line line;
  line.number = std::string(zep::text::read_field(entry.to_fax));
  // Drops one leading "F": "F0312" becomes "0312", and a lone "F" becomes empty, so that entry
  // gets no line.
  if (!line.number.empty() && line.number.front() == 'F') line.number.erase(0, 1);
  line.name = std::string(zep::text::read_field(entry.to_name));
  // Has to follow the strip above, so that a nameless entry shows its number without the "F".
  if (line.name.empty()) line.name = line.number;
  line.reading = std::string(zep::text::read_field(entry.to_kana));
  return line;
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  // A write may take only part of the bytes, so the next one starts at done. An interrupted call
  // is repeated; zero progress counts as failure, which keeps the loop from spinning.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// UpdateAddressInfo with a book: the temporary file written and flushed,
// then renamed over DevPhoneNet.csv. -1 leaves the temporary file and the old
// phone book as they are.
int32_t write_phone_book(const std::string& folder, const AddressBook& book, std::size_t entries) {
  const std::string temporary = paths::join(folder, kPhoneBookTemporaryName);
  log_line(0, "$$$ %s(EntryNum=%d) Update Start", temporary.c_str(), static_cast<int>(entries));
  zep::UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!file) return kStepFailed;
  for (std::size_t i = 0; i < entries; ++i) {
    const Line line = line_of(book.at(i));
    // When no entry has a number, the rename still happens and leaves a file without lines.
    if (line.number.empty()) continue;
    log_line(0, "$$$ AddressData[%d] %s,%s,%s", static_cast<int>(i), line.name.c_str(), line.number.c_str(),
             line.reading.c_str());
    if (!write_all(file.get(), line.name + "\t\t" + line.number + "\t\t" + line.reading + "\r\n")) return kStepFailed;
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on
  // incomplete contents.
  if (::fsync(file.get()) != 0) return kStepFailed;
  file.reset();
  if (std::rename(temporary.c_str(), paths::join(folder, kPhoneBookName).c_str()) != 0) return kStepFailed;
  return 0;
}

int32_t update_address_info(const std::string& folder, const AddressBook* book, std::size_t entries) {
  write_log(0, ">>> UpdateAddressInfo Start");
  int32_t result = 0;
  if (book != nullptr) {
    result = write_phone_book(folder, *book, entries);
  } else {
    // A failed removal does not change the answer, which stays 0.
    std::error_code ignored;
    std::filesystem::remove(paths::join(folder, kPhoneBookName), ignored);
  }
  write_log(result, "<<< UpdateAddressInfo End");
  return result;
}

int32_t fetch(const AccountList& accounts, const FolderList& folders, bool address_flag, int32_t mode) {
  // Checked before the mode and the flag, so a missing shared account is a failure even in a pass
  // that would fetch nothing.
  const auto shared = find_shared_account(accounts, folders);
  if (!shared) return kStepFailed;
  if (mode == kModeStartUp && get_dev_phone() == 0) {
    write_log(0, "$$$ GetDevicePhone OFFによりAddress情報の取得はしない");
    return 0;
  }
  // The default is 1, so without this key a timer pass skips the fetch.
  if (mode == kModeTimer &&
      profile::get_int(paths::join(shared->folder, kDevIniName), kConfigurationSection, "ServerService", 1) == 1) {
    write_log(0, "$$$ ServerServive OFFによりAddress情報の取得はしない");
    return 0;
  }
  if (!address_flag) {
    write_log(0, "$$$ Address情報取得ﾀｲﾏｰが発生していないため取得しない");
    return 0;
  }
  const int32_t book_id = shared->account->id;
  // Without a buffer the call only yields the count, which sizes the book for the second call.
  const int32_t count = core_address_get_list(book_id, nullptr, nullptr);
  // Only a book the core says is empty removes the phone book; a failing or
  // busy core leaves the last one in place.
  if (count == 0) return update_address_info(shared->folder, nullptr, 0);
  if (count < 0) return count;
  AddressBook book(static_cast<std::size_t>(count));
  const QUORREL_QUERY query = first_entries(count);
  const int32_t listed = core_address_get_list(book_id, book.header(), &query);
  if (listed < 0) return listed;
  const std::size_t entries = filled(book, book.header()->entry_num);
  // The book may have emptied between the two calls; this is treated like a count of 0.
  if (entries == 0) return update_address_info(shared->folder, nullptr, 0);
  return update_address_info(shared->folder, &book, entries);
}

}  // namespace

int32_t get_address_info(const AccountList& accounts, const FolderList& folders, bool address_flag, int32_t mode) {
  log_line(0, ">>> GetAddressInfo Start(Mode=%d AddrGetFlag=%d)", mode, address_flag ? 1 : 0);
  const int32_t result = fetch(accounts, folders, address_flag, mode);
  write_log(result, "<<< GetAddressInfo End");
  return result;
}

}  // namespace zep::corrin

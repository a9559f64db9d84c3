// The services every window of the address book Brennow stands on: its label
// texts, the country code and the column persons are ordered by, access to
// the address database NorbelNet.mdb with retries and messages, the size
// limit of the book, the byte-limited cut, the parent folder of a path, the
// documents folder, the hand-back of a removed device's persons and the
// hand-over to a copy that already runs.
//
// Callers: the address book's windows and start-up, on the one UI thread.
// Nothing is kept between calls: paths, settings and labels are read afresh,
// and every query or statement opens a connection of its own.
//
// Invariants:
// - Each step (open the database, open the query or run the statement) is
//   tried up to 10 times 200 ms apart, so a short lock of another program
//   is outlasted; a missing database file is reported at once.
// - Values are bound parameters, never SQL text; trace lines show them
//   inline (statement_trace_text).
// - A change runs inside one write transaction: it is all done or, after
//   its tries, not at all. A free id found and the row inserted under it are
//   one change, so two programs cannot take the same id.
// - Byte limits count UTF-8 bytes and a cut never splits a character.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "zep/db.h"
#include "zep/form/record_access.h"

namespace zep::addressbook {

// Results of the database services, as the windows test them.
inline constexpr int16_t kQueryOpened = 0;
inline constexpr int16_t kQueryNotOpened = 1;
inline constexpr int16_t kUpdateFailed = 0;
inline constexpr int16_t kUpdateDone = 1;
inline constexpr int16_t kNoDatabaseFile = 2;  // both: NorbelNet.mdb is missing

// Labels of these services' messages.
inline constexpr int kLabelCaption = 0;          // main window; title of database messages
inline constexpr int kLabelBookFullTitle = 37;
inline constexpr int kLabelDefaultDevice = 46;
inline constexpr int kLabelNoDatabase = 110;     // and 111: its second line
inline constexpr int kLabelNoDatabaseMore = 111;
inline constexpr int kLabelDatabaseUnusable = 139;
inline constexpr int kLabelBookFull = 350;

inline constexpr int32_t kDefaultCountryCode = 1;
inline constexpr int32_t kDefaultAddressMax = 1000;

// Label n: key "name" + (1000 + n) of [PhoneLabelName] in VessikLabel.ini of
// the Directory Path (the address book's form program, which main() sets),
// without surrounding blanks; "" when missing.
std::string GetLabelName(int label);

// Norbel.cfg [Configuration] CountryCode (default 1).
int32_t GetCountryCode();
// "kananame" for countries 81 and 86, else "name".
std::string GetSortFieldName();

// Opens a read-only query: kQueryOpened, kQueryNotOpened after the tries,
// kNoDatabaseFile without a try. On failure `out` holds nothing.
int16_t OpenRecordsetRetry(form::OpenedRecordset& out, std::string_view sql,
                           db::Params params = {});
// OpenRecordsetRetry with its messages: label 139 unless `quiet`; labels 110
// and 111 for a missing file even when quiet (title label 0). True: opened.
bool OpenRecordsetWithMessage(form::OpenedRecordset& out, std::string_view sql,
                              db::Params params, bool quiet);
// The messages of a query that could not be opened (`code` of
// OpenRecordsetRetry), as OpenRecordsetWithMessage shows them.
void ShowRecordsetFailure(int16_t code, bool quiet);

// Runs `change` on its own read-write connection inside one transaction,
// retried as a whole (a failed try is rolled back, so the next try starts
// from the stored rows). kUpdateDone, kUpdateFailed (label 139 unless
// `quiet`) or kNoDatabaseFile (no message).
int16_t UpdateDatabase(const std::function<void(db::Database&)>& change, bool quiet);
// One statement through UpdateDatabase.
int16_t GetDataBaseUpdate(std::string_view sql, db::Params params, bool quiet);

// The statement with its values written in place of the "?" (texts quoted),
// for trace lines only.
std::string statement_trace_text(std::string_view sql, db::Params params);

// The smallest tourokuid from 1 that no person has (0 is the user's own
// sender row), in one row, found through the primary key: ids 1..max all
// taken gives max + 1 without a walk; otherwise the first id after which a
// gap opens. FreePersonId runs it on the caller's connection, inside its
// write transaction, so the id found and the row stored under it are one
// change.
inline constexpr const char* kFreePersonIdQuery =
    "SELECT CASE"
    " WHEN (SELECT count(*) FROM datBrennow WHERE tourokuid >= 1) ="
    "  ifnull((SELECT max(tourokuid) FROM datBrennow WHERE tourokuid >= 1), 0)"
    " THEN ifnull((SELECT max(tourokuid) FROM datBrennow WHERE tourokuid >= 1), 0) + 1"
    " WHEN NOT EXISTS (SELECT 1 FROM datBrennow WHERE tourokuid = 1) THEN 1"
    " ELSE (SELECT t.tourokuid + 1 FROM datBrennow AS t WHERE t.tourokuid >= 1 AND NOT EXISTS"
    "  (SELECT 1 FROM datBrennow AS u WHERE u.tourokuid = t.tourokuid + 1)"
    "  ORDER BY t.tourokuid LIMIT 1) END";
int32_t FreePersonId(db::Database& database);

// True when no further person may be added: the persons (tourokuid above 0)
// number at least Norbel.cfg [AddressBook] AddressMax (default 1000), or they
// cannot be counted (the query's message has been shown unless `quiet`).
bool InsertDataMaxOverCheck(bool quiet = false);

// The longest run of characters from character `start` (from 1) whose UTF-8
// bytes stay within `limit`.
std::string MidByteCount(std::string_view text, int limit, int start);

// The text before the last "/" or "\"; "" when there is none.
std::string GetParentFolder(std::string_view path);

// A file (no folder, no hidden name) of that path exists.
bool FileExists(const std::string& path);
// Deletes the file when the path is not empty and FileExists says so; a file
// that cannot be deleted stays, unreported.
void DeleteFileIfExists(const std::string& path);

// The user's documents folder, or "".
std::string GetMyDocumentsFolder();

// Hands every person of the device `section` back to the default device
// (DeviceId 'Default'); a failure shows label 139. The section is a bound
// value, only ever compared.
int16_t ResetDeviceId(const std::string& section);

// The second start's hand-over: names this application "unwanted instance"
// and posts the restore-and-raise to the form window captioned label 0.
// True when one was found: the caller then ends.
bool SignalPrevInstance();

}  // namespace zep::addressbook

// Tests of the entry of received jobs: ZepCreateRecvRecord of Smarel.so and
// the limit form that the queue interface uses. New rows and the database
// made on the first entry, the image name from the extension, free rows taken
// over lowest first with blank counters cleared, refused values that store
// nothing, texts with quotes and the masked password, the record as the
// sharing library fills it (274 bytes), the row limit in one process and
// across processes, missing arguments and a lock held elsewhere, and the log
// lines of an entry byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "receive_entry.h"
#include "receive_fixture.h"

namespace {

namespace db = zep::db;
namespace sm = zep::smarel;
namespace fs = std::filesystem;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::helper_path;
using zep::testing::receive_record;
using zep::testing::SmarelReceive;
using zep::testing::StoreRoot;

// Each test gets its own StoreRoot and its own binding of the exports. Entries go in through the
// exported function and the results are read back with plain SQL, so a wrong return value and a
// wrong row show up separately.
class ReceiveEntry : public ::testing::Test {
 protected:
  fs::path database_file() const { return store_.receive_database(); }
  // A null rec_id is itself refused with kArgumentMissing, so tests that do not care about the
  // number pass a local instead.
  int32_t enter(RecvJobEntryRecord& record, int32_t* rec_id = nullptr) {
    int32_t ignored = 0;
    return receive_.create(store_.data_folder().c_str(), &record, rec_id != nullptr ? rec_id : &ignored);
  }
  int32_t enter(const std::map<std::string, std::string>& fields = {}) {
    RecvJobEntryRecord record = receive_record(fields);
    return enter(record);
  }
  db::Database database() const { return db::Database::open(database_file()); }
  // The Database is a temporary that is gone once the return statement ends, so the recordset has
  // to stay readable without it. It shows the row as of this call; fetch it again after another
  // entry.
  db::Recordset row(int32_t rec_id) const {
    return database().open_recordset("SELECT * FROM T_InLog WHERE RecId = ?", {rec_id}, db::Cursor::Snapshot);
  }
  // The condition is pasted into the statement as it stands, so pass only SQL written in the test.
  // The default also counts rows freed with DelFlag = 1.
  int64_t rows(const char* condition = "1 = 1") const {
    return database().open_recordset(std::string("SELECT COUNT(*) FROM T_InLog WHERE ") + condition).get_int(0);
  }
  // Besides marking the row free, this leaves 9600 in CSBps. An entry with a blank CSBps that
  // takes the row over must clear it, which could not be seen if the column were already null.
  void free_row(int32_t rec_id) const {
    database().execute("UPDATE T_InLog SET DelFlag = 1, Status = 16, CSBps = 9600 WHERE RecId = ?", {rec_id});
  }
  // Takes the whole field rather than stopping at a zero byte, so comparisons also cover the
  // padding behind the name.
  static std::string job_file(const RecvJobEntryRecord& record) {
    return std::string(record.JobFile, sizeof record.JobFile);
  }

  // Declared before receive_, so the store root exists before the library is bound and is
  // destroyed after it.
  StoreRoot store_;
  SmarelReceive receive_;
};

TEST_F(ReceiveEntry, FirstEntryMakesTheDatabaseAndGivesRecIdOne) {
  ASSERT_FALSE(fs::exists(database_file()));
  RecvJobEntryRecord record = receive_record();
  // 777 here and -5 below are numbers that the entry cannot give, so finding 1 in both proves that
  // both are written and that the caller's RecId is not used.
  record.RecId = 777;
  int32_t rec_id = -5;
  ASSERT_EQ(enter(record, &rec_id), 1);
  EXPECT_EQ(rec_id, 1);
  EXPECT_EQ(static_cast<int>(record.RecId), 1);
  EXPECT_EQ(static_cast<int>(record.Status), 2);
  EXPECT_EQ(static_cast<int>(record.ErrCode), 0);
  // The name is written over the extension; the rest keeps the caller's blanks.
  EXPECT_EQ(job_file(record), "RCV00001.tif" + std::string(12, ' '));

  db::Recordset job = row(1);
  ASSERT_FALSE(job.eof());
  EXPECT_EQ(job.get_int("Status"), 2);
  EXPECT_EQ(job.get_int("ErrCode"), 0);
  EXPECT_EQ(job.get_int("DelFlag"), 0);
  EXPECT_EQ(job.get_int("JobId"), 1);
  EXPECT_EQ(job.get_text("JobFile"), "RCV00001.tif");
  // The record carries "  3" with leading blanks; they count as padding and the row holds the
  // number 3.
  EXPECT_EQ(job.get_int("ScanPages"), 3);
  EXPECT_EQ(job.get_int("CSPages"), 3);
  EXPECT_EQ(job.get_int("CSDuration"), 0);
  EXPECT_TRUE(job.is_null("CSBps"));  // blank: left out of the new row
  EXPECT_EQ(job.get_text("CSRemote"), "0312345678");
  // A blank text field is stored as an empty string, unlike the blank number CSBps above, which
  // stays null.
  EXPECT_EQ(job.get_text("EndTime"), "");
  EXPECT_EQ(job.get_text("DeviceId"), "Device01");
  EXPECT_EQ(job.get_int("DeviceType"), 1);
  // The time comes from the clock, so only its length can be checked.
  EXPECT_EQ(job.get_text("EntryTime").size(), 17u);

  EXPECT_EQ(enter(), 1);
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(row(2).get_text("JobFile"), "RCV00002.tif");
}

TEST_F(ReceiveEntry, LogShowsTheEntryTheStatementAndTheOutcome) {
  RecvJobEntryRecord record = receive_record({{"CSPass", "hush"}, {"JobFile", "pdf"}});
  int32_t rec_id = 0;
  ASSERT_EQ(enter(record, &rec_id), 1);
  // Read back from the row because it differs on each run; the expected statement below is built
  // around it. CSBps is blank and so is missing from the column list, and the four letters of the
  // password appear as eight asterisks, which hides their number too.
  const std::string entry_time = row(1).get_text("EntryTime");
  const std::vector<std::string> expected = {
      "[ZepCreateRecvRecord] FAX Entry [RECORD ID]=0",
      "[SQL]=INSERT INTO T_InLog ( RecId, JobId, Status, ErrCode, DRVType, PortId, JobFile, ScanPages, "
      "EntryTime, EndTime, CSRemote, CSSubAdr, CSPass, CSPages, CSDuration, DelFlag, DeviceId, DeviceType ) "
      "VALUES ( 1, 1, 2, 0, 0, 0, 'RCV00001.pdf', 3, '" + entry_time +
          "', '', '0312345678', '', '********', 3, 0, 0, 'Device01', 1)",
      "SUCCESS [ZepCreateRecvRecord] FAX Entry [RECORD ID]=1",
  };
  EXPECT_EQ(store_.log_texts(), expected);
  // One whole record: stamp, code 0 in five places, text from byte 28.
  const std::string first = store_.log_records().front();
  // Byte 21 is a blank, bytes 22 to 26 hold the code right-aligned, and byte 27 is the blank
  // before the text.
  EXPECT_EQ(first.substr(21, 7), "     0 ");
  // The substring runs to the end of the record, so this also fixes the length at 1022 + 2 = 1024
  // bytes.
  EXPECT_EQ(first.substr(1022), "\r\n");
  EXPECT_EQ(zep::testing::read_file(store_.log_file()).find("hush"), std::string::npos);
}

// The two field values are std::string because they may hold zero bytes, at which a plain C string
// would end.
struct ImageCase {
  const char* name;
  std::string field;  // the JobFile field's 24 bytes as the caller passes them
  std::string expected_field;
  const char* stored;
};

void PrintTo(const ImageCase& c, std::ostream* out) { *out << c.name; }

class ReceiveImageName : public ReceiveEntry, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ReceiveImageName, FollowsTheRecIdAndTheExtension) {
  const ImageCase& c = GetParam();
  RecvJobEntryRecord record = receive_record();
  // Must stop the test on a mismatch: the copy below takes its length from the case and would
  // otherwise run past JobFile.
  ASSERT_EQ(c.field.size(), sizeof record.JobFile);
  std::memcpy(record.JobFile, c.field.data(), c.field.size());
  ASSERT_EQ(enter(record), 1);
  EXPECT_EQ(job_file(record), c.expected_field);
  EXPECT_EQ(row(1).get_text("JobFile"), c.stored);
}

// An extension ends at a blank or at a zero byte, and an empty one becomes tif. The 12 characters
// of "RCV00001.pdf" replace the first 12 of the 24 bytes; the last 12 keep whichever padding the
// caller used.
INSTANTIATE_TEST_SUITE_P(
    Extensions, ReceiveImageName,
    ::testing::Values(
        ImageCase{"pdfBlankPadded", "pdf" + std::string(21, ' '), "RCV00001.pdf" + std::string(12, ' '),
                  "RCV00001.pdf"},
        ImageCase{"pdfZeroFilled", "pdf" + std::string(21, '\0'), "RCV00001.pdf" + std::string(12, '\0'),
                  "RCV00001.pdf"},
        ImageCase{"emptyIsTif", std::string(24, ' '), "RCV00001.tif" + std::string(12, ' '), "RCV00001.tif"},
        ImageCase{"emptyZeroFilledIsTif", std::string(24, '\0'), "RCV00001.tif" + std::string(12, '\0'),
                  "RCV00001.tif"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReceiveEntry, FreeRowsAreTakenOverLowestFirstWithBlankCountersCleared) {
  for (int i = 0; i < 5; ++i) ASSERT_EQ(enter(), 1);
  // Row 4 is freed before row 2, so an entry that took the row freed first would get 4 and fail
  // the test.
  free_row(4);
  free_row(2);
  RecvJobEntryRecord record = receive_record({{"JobFile", "pdf"}});
  int32_t rec_id = 0;
  ASSERT_EQ(enter(record, &rec_id), 1);
  EXPECT_EQ(rec_id, 2);
  EXPECT_EQ(static_cast<int>(record.RecId), 2);
  db::Recordset job = row(2);
  EXPECT_EQ(job.get_text("JobFile"), "RCV00002.pdf");
  EXPECT_EQ(job.get_int("Status"), 2);
  EXPECT_EQ(job.get_int("DelFlag"), 0);
  // The old job's speed does not stay behind in the new job's row.
  EXPECT_TRUE(job.is_null("CSBps"));
  // The last log text is the outcome, so the statement is the one before it.
  const std::string statement = store_.log_texts()[store_.log_texts().size() - 2];
  EXPECT_EQ(statement.rfind("[SQL]=UPDATE T_InLog SET  T_InLog.RecId = 2, T_InLog.JobId = 1, T_InLog.Status = 2,", 0),
            0u)
      << statement;
  // A new row can simply leave the blank column out, but a row taken over still holds the old 9600
  // and needs an explicit Null.
  EXPECT_NE(statement.find(" T_InLog.CSBps = Null,"), std::string::npos) << statement;
  EXPECT_NE(statement.find("T_InLog.DeviceType = 1 WHERE T_InLog.RecId = 2"), std::string::npos) << statement;

  // This entry takes the remaining free row, 4. With rows 1 to 5 then all in use, the next one has
  // to add row 6.
  EXPECT_EQ(enter(), 1);
  EXPECT_EQ(row(4).get_int("DelFlag"), 0);
  int32_t next = 0;
  RecvJobEntryRecord another = receive_record();
  ASSERT_EQ(enter(another, &next), 1);
  EXPECT_EQ(next, 6);
}

struct RefusedCase {
  const char* name;
  const char* field;
  const char* value;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class ReceiveRefused : public ReceiveEntry, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ReceiveRefused, ValueFailsTheEntryAndStoresNothing) {
  // A good entry first makes the database and one row, so a count of 1 after the refusal shows
  // that nothing was added. The entry at the end shows that a refusal does not block later ones.
  ASSERT_EQ(enter(), 1);
  RecvJobEntryRecord record = receive_record({{GetParam().field, GetParam().value}});
  EXPECT_EQ(enter(record), sm::kStatementFailed);
  EXPECT_EQ(rows(), 1);
  // Status and ErrCode are written before the database work, and stay.
  EXPECT_EQ(static_cast<int>(record.Status), 2);
  EXPECT_EQ(static_cast<int>(record.ErrCode), 0);
  EXPECT_EQ(store_.log_texts().back(), "Error [ERROR CODE]=-704");
  EXPECT_EQ(enter(), 1);
  EXPECT_EQ(rows(), 2);
}

// Numbers with trailing letters are refused, not cut at the first letter. The last extension fills
// all 24 bytes of the field; with the 9 characters of "RCV00001." the name would need 33.
INSTANTIATE_TEST_SUITE_P(
    Values, ReceiveRefused,
    ::testing::Values(RefusedCase{"emptyJobId", "JobId", ""}, RefusedCase{"letterJobId", "JobId", "x"},
                      RefusedCase{"emptyPortId", "PortId", ""},
                      RefusedCase{"scanPagesNoNumber", "ScanPages", "1a"},
                      RefusedCase{"bpsNoNumber", "CSBps", "14400bps"},
                      RefusedCase{"scanPagesTooLarge", "ScanPages", "999"},
                      RefusedCase{"extensionClimbsUp", "JobFile", "../../etc/x"},
                      RefusedCase{"extensionWithSlash", "JobFile", "a/b"},
                      RefusedCase{"extensionWithBackslash", "JobFile", "a\\b"},
                      RefusedCase{"nameTooLongForJobFile", "JobFile", "abcdefghijklmnopqrstuvwx"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReceiveEntry, QuotesAreStoredAsReceivedAndThePasswordStaysOutOfTheLog) {
  ASSERT_EQ(enter({{"CSRemote", "O'Neil"}, {"CSSubAdr", "a'b"}, {"CSPass", "se'cret"}}), 1);
  db::Recordset job = row(1);
  EXPECT_EQ(job.get_text("CSRemote"), "O'Neil");
  EXPECT_EQ(job.get_text("CSSubAdr"), "a'b");
  EXPECT_EQ(job.get_text("CSPass"), "se'cret");
  const std::string log = zep::testing::read_file(store_.log_file());
  // In the logged statement each quote is doubled, while the row above holds the text with single
  // ones.
  EXPECT_NE(log.find("'O''Neil', 'a''b', '********'"), std::string::npos);
  // Looks only for the part behind the quote, since a leaked password would appear as se''cret and
  // a search for the original spelling would miss it.
  EXPECT_EQ(log.find("cret"), std::string::npos);
}

TEST_F(ReceiveEntry, RecordOfTheSharingLibraryWithItsShortDeviceTypeWorks) {
  // The sharing library's record ends after a 16-bit DeviceType at byte 272:
  // a buffer of exactly 274 bytes, which the store must not read beyond.
  const RecvJobEntryRecord full = receive_record({{"JobFile", "tif"}});
  // Allocated at the exact size so that a memory checker can notice an access past byte 273.
  auto bytes = std::make_unique<char[]>(274);
  // Stops short of DeviceType, which is then written separately as 16 bits.
  std::memcpy(bytes.get(), &full, 272);
  const int16_t device_type = 1;
  std::memcpy(bytes.get() + 272, &device_type, sizeof device_type);
  auto* record = reinterpret_cast<RecvJobEntryRecord*>(bytes.get());
  int32_t rec_id = 0;
  ASSERT_EQ(receive_.create(store_.data_folder().c_str(), record, &rec_id), 1);
  EXPECT_EQ(rec_id, 1);
  // JobFile begins at byte 27 of the record. The name is read from the buffer itself, as only 274
  // bytes lie behind the record pointer.
  EXPECT_EQ(std::string(bytes.get() + 27, 12), "RCV00001.tif");
  EXPECT_EQ(row(1).get_int("DeviceType"), 1);
}

TEST_F(ReceiveEntry, MissingArgumentsFailWithoutTouchingTheDatabase) {
  RecvJobEntryRecord record = receive_record();
  int32_t rec_id = 0;
  const std::string folder = store_.data_folder();
  EXPECT_EQ(receive_.create(nullptr, &record, &rec_id), sm::kArgumentMissing);
  EXPECT_EQ(receive_.create(folder.c_str(), nullptr, &rec_id), sm::kArgumentMissing);
  // Calls create directly, because enter() would replace the null rec_id with a local.
  EXPECT_EQ(receive_.create(folder.c_str(), &record, nullptr), sm::kArgumentMissing);
  EXPECT_FALSE(fs::exists(database_file()));
  EXPECT_EQ(store_.log_texts().back(), "Error [ERROR CODE]=-100");
}

TEST_F(ReceiveEntry, LockHeldByAnotherProcessGives700AndMakesNoFile) {
  ChildProcess holder({helper_path("jobstore_holder"), "mutex", store_.mutex_name()},
                      ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
  // Wait for this line before entering; otherwise the entry could run before the other process has
  // the lock and would succeed.
  ASSERT_EQ(holder.read_line(), std::optional<std::string>("ready"));
  EXPECT_EQ(enter(), sm::kLockNotTaken);
  // The missing file shows that the lock is taken before the database is made.
  EXPECT_FALSE(fs::exists(database_file()));
  EXPECT_EQ(store_.log_texts().back(), "Error [ERROR CODE]=-700");
  holder.finish();
  EXPECT_EQ(enter(), 1);
}

TEST_F(ReceiveEntry, DataFolderThatCannotHoldTheDatabaseGives702) {
  RecvJobEntryRecord record = receive_record();
  int32_t rec_id = 0;
  const std::string missing = (store_.root() / "no-such-folder").string() + "/";
  EXPECT_EQ(receive_.create(missing.c_str(), &record, &rec_id), sm::kDatabaseBusy);
  EXPECT_EQ(rec_id, 0);
  // Status is set before the database is opened, so it stays at 2 although the entry failed and
  // rec_id was left alone.
  EXPECT_EQ(static_cast<int>(record.Status), 2);
}

// The limit form, as the queue interface's receive entry calls it.
class ReceiveLimit : public ReceiveEntry {
 protected:
  // Calls the library function directly instead of the bound export, which has no parameter for
  // the limit.
  int32_t enter_within(uint32_t limit, RecvJobEntryRecord& record, int32_t& rec_id) {
    return sm::create_receive_record(store_.data_folder().c_str(), &record, &rec_id, limit);
  }
  int32_t enter_within(uint32_t limit) {
    RecvJobEntryRecord record = receive_record();
    int32_t rec_id = 0;
    return enter_within(limit, record, rec_id);
  }
};

TEST_F(ReceiveLimit, FullTableRefusesTheEntryAndTouchesNothing) {
  EXPECT_EQ(enter_within(2), 1);
  EXPECT_EQ(enter_within(2), 1);
  RecvJobEntryRecord record = receive_record();
  int32_t rec_id = 0;
  // Two rows are in use and the limit is 2, so there is no room for a third.
  EXPECT_EQ(enter_within(2, record, rec_id), sm::kUpdateNotOpened);
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(rec_id, 0);
  // A refused entry leaves the caller's record as it was.
  EXPECT_EQ(std::memcmp(&record.Status, "  ", 2), 0);
  EXPECT_EQ(job_file(record), "tif" + std::string(21, ' '));
  EXPECT_EQ(store_.log_texts().back(), "Error [ERROR CODE]=-103");
  // Free rows do not count; the entry then takes one over.
  free_row(1);
  // With row 1 free only one row counts against the limit of 2. The same record can be used again
  // because the refusal left its extension in place.
  EXPECT_EQ(enter_within(2, record, rec_id), 1);
  EXPECT_EQ(rec_id, 1);
  EXPECT_EQ(static_cast<int>(record.Status), 2);
}

// With limit 0 the first entry still succeeds, and the second is refused because one row is in
// use. The largest limit guards against a signed comparison, where 0xFFFFFFFF would become -1 and
// refuse the entry.
TEST_F(ReceiveLimit, EmptyTableTakesTheEntryWhateverTheLimit) {
  EXPECT_EQ(enter_within(0), 1);
  EXPECT_EQ(enter_within(0), sm::kUpdateNotOpened);
  EXPECT_EQ(enter_within(0xFFFFFFFFu), 1);
  EXPECT_EQ(rows(), 2);
}

TEST_F(ReceiveLimit, ProcessesEnteringAtOnceNeverOverfillTheTable) {
  // A long lock wait, so that no entry gives up while the others hold it.
  store_.set_quorrel_ini(store_.mutex_name(), "60000");
  const std::vector<std::string> command = {helper_path("jobstore_receive"), store_.data_folder(), "10", "25"};
  const std::vector<int> codes = zep::testing::run_concurrently({command, command, command, command});
  for (int code : codes) EXPECT_EQ(code, 0);
  // Exactly 25 means that the processes together filled the table to the limit and that no two of
  // them took the last place at once.
  EXPECT_EQ(rows(), 25);
  std::set<int64_t> rec_ids;
  for (db::Recordset all = database().open_recordset("SELECT RecId FROM T_InLog"); !all.eof(); all.move_next())
    rec_ids.insert(all.get_int(0));
  EXPECT_EQ(rec_ids.size(), 25u);
  // The set is sorted, so this is the highest number. With 25 different numbers counted from 1, a
  // highest of 25 leaves no gap and no duplicate.
  EXPECT_EQ(*rec_ids.rbegin(), 25);
}

}  // namespace

// Reliability of the job record store under several processes at once, each
// binding the built Smarel.so as the store's callers do:
// - four writers enter send jobs (single jobs and broadcast groups), name and
//   make them waiting, and free some single jobs again, while a fifth process
//   takes and finishes, sends again and cancels; one writer is killed with
//   SIGKILL part-way. Afterwards every job that a writer had reported as
//   committed is intact and live, no two reported jobs share a RecId, no job
//   is stored twice, every reported free is there, the file passes SQLite's
//   integrity check, the store still takes entries, and Smarel.log is still
//   made of whole records;
// - a process that shares the store's lock and dies in the middle of an
//   uncommitted write leaves an abandoned lock and a hot journal: the next
//   entry takes the lock, the write is undone, and nothing else is lost.
// Busy answers (-700, -702) are contention and the helpers repeat the call;
// every other answer must be one that the operation may give.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "store_fixture.h"

namespace {

namespace db = zep::db;
namespace fs = std::filesystem;
namespace sm = zep::smarel;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;
using zep::testing::helper_path;
using zep::testing::send_record;
using zep::testing::SendStoreTest;

constexpr int kWriters = 4;
// Jobs per writer: every third is a group of three, so a writer enters ten
// rows and frees two of its single jobs (see reliability_writer.cpp).
constexpr int kJobsPerWriter = 6;
constexpr int kRowsPerWriter = 10;
constexpr int kGroupMembers = 3;
constexpr int kKilledWriter = 0;
// The killed writer dies while it enters the second member of its first
// group: after its third reported entry.
constexpr int kEntriesBeforeKill = 3;
// Long enough that a writer seldom gives up its wait while the four others
// hold the lock in turn; the helpers repeat the call when it does.
constexpr const char* kLockWaitMs = "500";
constexpr std::chrono::milliseconds kReportLimit{30000};
constexpr std::chrono::milliseconds kFinishLimit{50000};

constexpr int kStatusEntered = 3;
constexpr std::size_t kLogRecordSize = 1024;
constexpr std::size_t kLogWrapSize = 1024 * 1024;

// One job as its writer reported it.
struct ReportedJob {
  int writer = 0;
  int job = 0;
  int member = 0;
  int bc_id = 0;
  bool group = false;
  bool named = false;
  bool waiting = false;
};

std::string identity(int writer, int job, int member) {
  return "W" + std::to_string(writer) + " J" + std::to_string(job) + " M" + std::to_string(member);
}

// What one writer printed: the jobs that it holds live by RecId, the RecIds
// whose free it saw confirmed, and those whose free was under way when it
// died (they may be free or live).
struct WriterReport {
  std::map<int, ReportedJob> live;
  std::set<int> freed;
  std::set<int> freeing;
  int entered = 0;
  bool done = false;
};

WriterReport parse_report(int writer, const std::string& output) {
  WriterReport report;
  std::istringstream lines(output);
  std::map<int, int> group_of;  // a named/waiting group is reported by its BcId
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    int rec_id = 0;
    if (word == "entered") {
      ReportedJob job{.writer = writer};
      words >> rec_id >> job.job >> job.member >> job.bc_id;
      job.group = job.job % 3 == 2;
      report.live[rec_id] = job;
      ++report.entered;
    } else if (word == "named" || word == "waiting") {
      words >> rec_id;
      for (auto& [id, job] : report.live) {
        const bool same = job.group ? job.bc_id == rec_id : id == rec_id;
        if (!same) continue;
        (word == "named" ? job.named : job.waiting) = true;
      }
    } else if (word == "freeing") {
      words >> rec_id;
      report.freeing.insert(rec_id);
    } else if (word == "freed") {
      words >> rec_id;
      report.freeing.erase(rec_id);
      report.freed.insert(rec_id);
      report.live.erase(rec_id);
    } else if (word == "done") {
      report.done = true;
    }
  }
  return report;
}

// One row of T_OutLog as the checks read it.
struct StoredRow {
  int64_t del_flag = 0;
  int64_t status = 0;
  int64_t bc_id = 0;
  int64_t pages = 0;
  std::optional<int64_t> rest_rec_cnt;
  bool counters_null = true;
  std::string cs_name, of_name, cs_number, com_name, device_id, job_file;
};

std::map<int, StoredRow> read_rows(db::Database& database) {
  std::map<int, StoredRow> rows;
  for (db::Recordset rs = database.open_recordset("SELECT * FROM T_OutLog ORDER BY RecId"); !rs.eof();
       rs.move_next()) {
    StoredRow row;
    row.del_flag = rs.get_int("DelFlag");
    row.status = rs.get_int("Status");
    row.bc_id = rs.get_int("BcId");
    row.pages = rs.get_int("Pages");
    if (!rs.is_null("RestRecCnt")) row.rest_rec_cnt = rs.get_int("RestRecCnt");
    for (const char* counter : {"CSPages", "CSBps", "CSRetry", "CSDuration"})
      row.counters_null = row.counters_null && rs.is_null(counter);
    row.cs_name = rs.get_text("CSName");
    row.of_name = rs.get_text("OFName");
    row.cs_number = rs.get_text("CSNumber");
    row.com_name = rs.get_text("ComName");
    row.device_id = rs.get_text("DeviceId");
    row.job_file = rs.get_text("JobFile");
    rows[static_cast<int>(rs.get_int("RecId"))] = row;
  }
  return rows;
}

std::string integrity(db::Database& database) {
  return database.open_recordset("PRAGMA integrity_check").get_text(0);
}

std::string image_name(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "SND%05d.tif", number);
  return name;
}

// Checks a reported live job against its row: the fields its writer entered
// are unchanged, it is live, and it is in a state the operations can give it.
void expect_intact(int rec_id, const ReportedJob& job, const StoredRow& row) {
  SCOPED_TRACE("RecId " + std::to_string(rec_id) + ", " + identity(job.writer, job.job, job.member));
  const std::string w = std::to_string(job.writer);
  char number[48];
  std::snprintf(number, sizeof number, "0%d%03d%d", job.writer, job.job, job.member);
  EXPECT_EQ(row.del_flag, 0);
  EXPECT_EQ(row.cs_name, identity(job.writer, job.job, job.member));
  EXPECT_EQ(row.of_name, "w" + w + "j" + std::to_string(job.job) + "m" + std::to_string(job.member) + ".doc");
  EXPECT_EQ(row.cs_number, number);
  EXPECT_EQ(row.com_name, "PC0" + w);
  EXPECT_EQ(row.device_id, "Device0" + w);
  EXPECT_EQ(row.pages, job.member + 1);
  // The counters were blank at entry, also in a row taken over from a freed
  // job, and neither the finish nor the send-again here writes them.
  EXPECT_TRUE(row.counters_null);
  if (job.group) {
    EXPECT_EQ(row.bc_id, job.bc_id);
    // Send-again sets RestRecCnt to 0.
    EXPECT_TRUE(row.rest_rec_cnt == std::optional<int64_t>(kGroupMembers - 1 - job.member) ||
                row.rest_rec_cnt == std::optional<int64_t>(0));
    if (job.member > 0 || job.named) {
      EXPECT_EQ(row.job_file, image_name(job.bc_id));
    }
  } else {
    EXPECT_EQ(row.bc_id, 0);
    EXPECT_TRUE(!row.rest_rec_cnt || *row.rest_rec_cnt == 0);
    if (job.named) {
      EXPECT_EQ(row.job_file, image_name(rec_id));
    }
  }
  EXPECT_TRUE(std::set<int64_t>({1, 2, 3, 11, 16}).count(row.status)) << "Status " << row.status;
  // Nothing takes a job back to entered once it was made waiting.
  if (job.waiting) {
    EXPECT_NE(row.status, kStatusEntered);
  }
}

// Reads a child's report lines until the `count`-th line starting with
// `word`, collecting every line read into `seen`. False when it did not come.
bool read_until(ChildProcess& child, const std::string& word, int count, std::string& seen) {
  int found = 0;
  while (found < count) {
    const std::optional<std::string> line = child.read_line(kReportLimit);
    if (!line) return false;
    seen += *line + "\n";
    if (line->rfind(word + " ", 0) == 0) ++found;
  }
  return true;
}

// The rest of a killed child's output: what it wrote before it died.
void drain(ChildProcess& child, std::string& seen) {
  while (const std::optional<std::string> line = child.read_line(std::chrono::milliseconds(2000)))
    seen += *line + "\n";
}

class Reliability : public SendStoreTest {
 protected:
  Reliability() { store_.set_quorrel_ini(store_.mutex_name(), kLockWaitMs); }
};

TEST_F(Reliability, WritersAClerkAndAKilledWriterLoseNoCommittedJob) {
  const std::string folder = store_.data_folder();
  std::vector<ChildProcess> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back(std::vector<std::string>{helper_path("reliability_writer"), folder, std::to_string(w),
                                                  std::to_string(kJobsPerWriter)},
                         ChildOptions{.pipe_stdout = true});
  // The clerk starts once the first entry has made the database: before, its
  // operations rightly fail with -703.
  std::string killed_output;
  ASSERT_TRUE(read_until(writers[kKilledWriter], "entered", 1, killed_output)) << killed_output;
  ChildProcess clerk({helper_path("reliability_clerk"), folder, std::to_string(kWriters * kRowsPerWriter), "7"},
                     ChildOptions{.pipe_stdin = true, .pipe_stdout = true});

  // The writer to kill: once it has three jobs entered, it dies a moment
  // after it asks for the next entry, while it waits for the lock or works
  // under it.
  ASSERT_TRUE(read_until(writers[kKilledWriter], "entered", kEntriesBeforeKill - 1, killed_output))
      << killed_output;
  ASSERT_TRUE(read_until(writers[kKilledWriter], "entering", 1, killed_output)) << killed_output;
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  writers[kKilledWriter].kill();
  drain(writers[kKilledWriter], killed_output);

  std::vector<WriterReport> reports(kWriters);
  reports[kKilledWriter] = parse_report(kKilledWriter, killed_output);
  for (int w = 0; w < kWriters; ++w) {
    if (w == kKilledWriter) continue;
    const zep::testing::ChildResult result = writers[w].finish(kFinishLimit);
    EXPECT_EQ(result.exit_code, 0) << "writer " << w << ":\n" << result.output;
    reports[w] = parse_report(w, result.output);
    EXPECT_TRUE(reports[w].done) << "writer " << w;
    EXPECT_EQ(reports[w].entered, kRowsPerWriter) << "writer " << w;
  }
  const zep::testing::ChildResult clerk_result = clerk.finish(kFinishLimit);
  EXPECT_EQ(clerk_result.exit_code, 0) << clerk_result.output;
  EXPECT_EQ(clerk_result.output.find("unexpected"), std::string::npos) << clerk_result.output;
  std::printf("%s", clerk_result.output.c_str());
  EXPECT_FALSE(reports[kKilledWriter].done);
  EXPECT_GE(reports[kKilledWriter].entered, kEntriesBeforeKill);

  std::map<int, StoredRow> rows;
  {
    db::Database database = db::Database::open(store_.send_database());
    EXPECT_EQ(integrity(database), "ok");
    EXPECT_EQ(database.open_recordset("SELECT COUNT(*) - COUNT(DISTINCT RecId) FROM T_OutLog").get_int(0), 0);
    rows = read_rows(database);
  }

  // Every job reported live is intact, and no two writers hold one RecId.
  std::map<int, const ReportedJob*> owner;
  for (const WriterReport& report : reports) {
    for (const auto& [rec_id, job] : report.live) {
      if (report.freeing.count(rec_id)) continue;  // killed while freeing it
      EXPECT_TRUE(owner.emplace(rec_id, &job).second)
          << "RecId " << rec_id << " reported live by writers " << owner[rec_id]->writer << " and "
          << job.writer;
      const auto row = rows.find(rec_id);
      if (row == rows.end()) {
        ADD_FAILURE() << "RecId " << rec_id << " reported entered but missing";
        continue;
      }
      expect_intact(rec_id, job, row->second);
    }
  }

  // Every live row belongs to a reported job, except the killed writer's own
  // step under way: a free it had not seen confirmed (the row may be live or
  // free) and at most one entry it had not reported. No job is stored twice.
  const std::string killed_prefix = "W" + std::to_string(kKilledWriter) + " ";
  std::optional<int> entry_under_way;
  std::set<std::string> identities;
  for (const auto& [rec_id, row] : rows) {
    if (row.del_flag != 0) continue;
    EXPECT_TRUE(identities.insert(row.cs_name).second) << row.cs_name << " stored twice";
    if (owner.count(rec_id)) continue;
    const bool killed_writers_own = row.cs_name.rfind(killed_prefix, 0) == 0;
    if (killed_writers_own && reports[kKilledWriter].freeing.count(rec_id)) continue;
    if (killed_writers_own && !entry_under_way) {
      entry_under_way = rec_id;
      continue;
    }
    ADD_FAILURE() << "RecId " << rec_id << " (" << row.cs_name << ") is live but was not reported";
  }

  // Every confirmed free is there, unless the row was taken over since.
  for (const WriterReport& report : reports)
    for (int rec_id : report.freed)
      if (!owner.count(rec_id) && entry_under_way != rec_id) {
        ASSERT_TRUE(rows.count(rec_id)) << "RecId " << rec_id;
        EXPECT_EQ(rows[rec_id].del_flag, 1) << "RecId " << rec_id << " was reported freed";
      }

  // The store still takes entries after the kill: into the lowest free row
  // that is not being sent, else a new RecId.
  int expected = rows.empty() ? 1 : rows.rbegin()->first + 1;
  for (const auto& [rec_id, row] : rows)
    if (row.del_flag == 1 && row.status != 2 && row.bc_id == 0) {
      expected = rec_id;
      break;
    }
  const SendJobEntryRecord record = send_record({{"CSName", "after the kill"}, {"DeviceType", "0"}});
  EXPECT_EQ(enter(record), expected);
  db::Database database = db::Database::open(store_.send_database());
  EXPECT_EQ(read_rows(database)[expected].cs_name, "after the kill");
  EXPECT_EQ(integrity(database), "ok");

  // Smarel.log, written by all of them and by one that died, is still made
  // of whole records, and its header points at one of them. (A line that met
  // the file locked after its tries is lost: that is allowed.)
  const std::string log = zep::testing::read_file(store_.log_file());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.size() % kLogRecordSize, 0u);
  EXPECT_LE(log.size(), kLogWrapSize);
  for (std::size_t at = 0; at + kLogRecordSize <= log.size(); at += kLogRecordSize)
    EXPECT_EQ(log.substr(at + kLogRecordSize - 2, 2), "\r\n") << "record at " << at;
  const long next = std::strtol(log.c_str(), nullptr, 10);
  EXPECT_EQ(next % static_cast<long>(kLogRecordSize), 0);
  EXPECT_GE(next, static_cast<long>(kLogRecordSize));
  EXPECT_LE(next, static_cast<long>(log.size()));
}

TEST_F(Reliability, HolderKilledInAnUncommittedWriteLeavesTheLockAndTheFileUsable) {
  for (int i = 1; i <= 3; ++i)
    ASSERT_EQ(enter(send_record({{"CSName", "job " + std::to_string(i)}})), i);
  const fs::path file = store_.send_database();
  const auto size_before = fs::file_size(file);

  ChildProcess holder({helper_path("reliability_crash"), store_.mutex_name(), file.string()},
                      ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
  ASSERT_EQ(holder.read_line(), std::optional<std::string>("ready"));
  holder.kill();
  // The scene the store meets: uncommitted pages in the file, the journal
  // that undoes them, and the lock of a process that is gone.
  ASSERT_TRUE(fs::exists(file.string() + "-journal"));
  ASSERT_GT(fs::file_size(file), size_before);

  EXPECT_EQ(enter(send_record({{"CSName", "job 4"}})), 4);
  int32_t rec_id = 4;
  EXPECT_EQ(smarel_.wait_ready[0](store_.data_folder().c_str(), &rec_id), 1);

  db::Database database = db::Database::open(store_.send_database());
  EXPECT_EQ(integrity(database), "ok");
  EXPECT_FALSE(database.table_exists("Ballast"));
  const std::map<int, StoredRow> rows = read_rows(database);
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& [id, row] : rows) {
    EXPECT_EQ(row.cs_name, "job " + std::to_string(id));
    EXPECT_EQ(row.del_flag, 0);
  }
  EXPECT_EQ(rows.at(4).status, 1);
}

}  // namespace

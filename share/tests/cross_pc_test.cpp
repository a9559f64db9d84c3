// Several PCs on one machine around the server's shared fax-data folder (see
// cross_pc.h): client PCs enter send jobs through the job store, by the
// folder's local path, while the server's passes (the real fax core and its
// engine over the scripted driver, Corrin.so in a host standing in for the
// scheduler) hand them to the core, complete them and turn the faxes its
// device receives into receive rows. Between PCs only SQLite's file locks
// exclude writers, so the store's lock and busy answers are ordinary; nothing
// may be lost or doubled, RecIds stay unique, and the databases stay sound
// and in rollback-journal mode. CorrinSendLogDelete of one client removes
// only that client's core entries.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "cross_pc.h"
#include "zep/journal_schema.h"

namespace {

namespace fs = std::filesystem;
using zep::testing::ChildProcess;
using zep::testing::ChildResult;
using zep::testing::ClientPc;
using zep::testing::query_rows;
using zep::testing::read_file_bytes;
using zep::testing::ServerPc;
using zep::testing::wait_until;
namespace schema = zep::journal_schema;

constexpr int kJobsPerClient = 12;
constexpr int kFaxes = 16;

// A journal database of the shared folder is sound and keeps its rollback
// journal (a write-ahead log needs shared memory that a file share cannot give).
void expect_sound(const fs::path& database) {
  SCOPED_TRACE(database.string());
  ASSERT_TRUE(fs::exists(database));
  EXPECT_EQ(query_rows(database, "PRAGMA integrity_check"), (std::vector<std::vector<std::string>>{{"ok"}}));
  // The file header's read and write versions: 1 for a rollback journal, 2
  // for a write-ahead log.
  const std::string header = read_file_bytes(database).substr(0, 20);
  ASSERT_EQ(header.size(), 20u);
  EXPECT_EQ(header.substr(18, 2), std::string("\x01\x01"));
}

// The send rows of the shared folder, RecId -> ComName.
std::map<int, std::string> send_rows(const ServerPc& server) {
  std::map<int, std::string> rows;
  for (const auto& row : query_rows(server.shared() / schema::kSendDatabaseFile,
                                    std::string("SELECT RecId, ComName FROM ") + schema::kOutLogTable))
    rows.emplace(std::stoi(row[0]), row[1]);
  return rows;
}

// The jobs the clients say they entered, RecId -> ComName; a RecId handed to
// two jobs fails the test.
std::map<int, std::string> entered_jobs(const std::vector<std::pair<const ClientPc*, ChildResult>>& results,
                                        int per_client = kJobsPerClient) {
  std::map<int, std::string> jobs;
  for (const auto& [client, result] : results) {
    EXPECT_EQ(result.exit_code, 0) << client->name() << ": " << result.output;
    const std::vector<int> ids = ClientPc::job_ids(result.output);
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(per_client)) << client->name();
    for (int id : ids) EXPECT_TRUE(jobs.emplace(id, client->name()).second) << "RecId " << id << " given twice";
  }
  return jobs;
}

// The trap job ids of the driver's send calls.
std::multiset<std::string> driver_sends(const ServerPc& server) {
  std::multiset<std::string> ids;
  std::istringstream lines(server.journal());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\tFaxCtrlSendData\t") == std::string::npos) continue;
    const std::size_t at = line.find("\ttrap_jobid=") + 12;
    ids.insert(line.substr(at, line.find('\t', at) - at));
  }
  return ids;
}

// How many notices of `type` the host recorded, by their ComName.
std::map<std::string, int> notices_by_computer(const ServerPc& server, int type) {
  std::map<std::string, int> counts;
  const std::string mark = "type=" + std::to_string(type) + " ";
  for (const std::string& line : server.notices()) {
    if (line.rfind(mark, 0) != 0) continue;
    const std::size_t com = line.find(" com=") + 5;
    ++counts[line.substr(com, line.find(" pop=") - com)];
  }
  return counts;
}

std::size_t received_notices(const ServerPc& server) {
  std::size_t n = 0;
  for (const auto& [computer, count] : notices_by_computer(server, 1)) n += static_cast<std::size_t>(count);
  return n;
}

// The jobs the core's entries of the fax log `faxlog` name in their cover
// titles (RecId in the first ten characters, ComName in the next sixteen),
// RecId -> ComName.
std::multimap<int, std::string> core_jobs(const ServerPc& server, int faxlog) {
  std::multimap<int, std::string> jobs;
  for (const auto& row :
       query_rows(server.core_database(), "SELECT cover_title FROM FaxLogEntry WHERE faxlog = ?", {faxlog})) {
    const std::string& title = row[0];
    std::string computer = title.size() > 10 ? title.substr(10, 16) : "";
    computer.erase(computer.find_last_not_of(' ') + 1);
    jobs.emplace(std::stoi(title.substr(0, 10)), computer);
  }
  return jobs;
}

// Every fax became one receive row with its own image, and left the core.
void expect_faxes_filed(const ServerPc& server, const std::multiset<std::string>& faxes) {
  std::multiset<std::string> filed;
  std::set<std::string> names;
  for (const auto& row : query_rows(server.shared() / schema::kReceiveDatabaseFile,
                                    std::string("SELECT JobFile FROM ") + schema::kInLogTable)) {
    EXPECT_TRUE(names.insert(row[0]).second) << row[0];
    filed.insert(read_file_bytes(server.shared() / row[0]));
  }
  EXPECT_EQ(filed, faxes);
  EXPECT_EQ(received_notices(server), faxes.size());
  EXPECT_EQ(query_rows(server.core_database(), "SELECT COUNT(*) FROM FaxLogEntry WHERE faxlog = ?",
                       {zep::quorrel_schema::kReceiveLogId}),
            (std::vector<std::vector<std::string>>{{"0"}}));
}

// Faxes the server's device receives, `count` of them `pause` apart; their
// images' bytes.
std::multiset<std::string> receive_faxes(const ServerPc& server, int count, std::chrono::milliseconds pause) {
  std::multiset<std::string> faxes;
  for (int i = 1; i <= count; ++i) {
    const std::string bytes = "%PDF-1.4\n% received fax " + std::to_string(i) + "\n%%EOF\n";
    server.receive(100 + i, bytes);
    faxes.insert(bytes);
    std::this_thread::sleep_for(pause);
  }
  return faxes;
}

// Each client's job reaches the core, is sent by the device and comes back
// done, its send-result notice carrying the ComName the core's entry kept;
// meanwhile faxes arrive. No job is lost, handed over or sent twice.
TEST(SharedFaxData, ClientJobsComeBackDoneUnderTheirNamesWhileFaxesArrive) {
  ServerPc server;
  const ClientPc a("PC-A");
  const ClientPc b("PC-B");
  ASSERT_EQ(server.start(200), "");

  ChildProcess entering_a = a.enter_jobs(server.store_folder(), ServerPc::kDeviceSection, kJobsPerClient);
  ChildProcess entering_b = b.enter_jobs(server.store_folder(), ServerPc::kDeviceSection, kJobsPerClient);
  const std::multiset<std::string> faxes = receive_faxes(server, kFaxes, std::chrono::milliseconds(150));
  const std::map<int, std::string> jobs = entered_jobs({{&a, entering_a.finish()}, {&b, entering_b.finish()}});
  const std::map<std::string, int> all_done{{a.name(), kJobsPerClient}, {b.name(), kJobsPerClient}};
  EXPECT_TRUE(wait_until(
      [&] { return notices_by_computer(server, 0) == all_done && received_notices(server) >= kFaxes; },
      std::chrono::seconds(120)))
      << received_notices(server) << " received-fax notices, send results of " << notices_by_computer(server, 0).size()
      << " computers";
  EXPECT_EQ(server.stop(), "");

  EXPECT_EQ(send_rows(server), jobs);
  for (const auto& row : query_rows(server.shared() / schema::kSendDatabaseFile,
                                    std::string("SELECT RecId, Status, ErrCode FROM ") + schema::kOutLogTable))
    EXPECT_EQ(row, (std::vector<std::string>{row[0], "16", "0"})) << "RecId " << row[0];
  // The device sent each job once (the trap job id its row was handed over
  // with), and the core keeps no entry of them.
  std::multiset<std::string> handed_over;
  for (const auto& row : query_rows(server.shared() / schema::kSendDatabaseFile,
                                    std::string("SELECT OFName FROM ") + schema::kOutLogTable))
    handed_over.insert(row[0]);
  EXPECT_EQ(driver_sends(server), handed_over);
  EXPECT_TRUE(core_jobs(server, zep::quorrel_schema::kSendLogId).empty());
  for (const std::string& line : server.notices()) {
    if (line.rfind("type=0 ", 0) == 0) {
      EXPECT_EQ(line.substr(0, 39), "type=0 status=0 connect=1 sections=1 co") << line;
    }
  }
  expect_faxes_filed(server, faxes);
  expect_sound(server.shared() / schema::kSendDatabaseFile);
  expect_sound(server.shared() / schema::kReceiveDatabaseFile);
}

// CorrinSendLogDelete of one client removes the core entries of that
// client's jobs and no other: the device never finishes a job here, so every
// handed-over job stays in the core's send log.
TEST(SharedFaxData, SendLogDeleteOfOneClientRemovesOnlyItsEntries) {
  ServerPc server("1/110/0/0");
  const ClientPc a("PC-A");
  const ClientPc b("PC-B");
  ASSERT_EQ(server.start(200), "");
  constexpr int kJobs = 2;
  const std::map<int, std::string> jobs = entered_jobs(
      {{&a, a.enter_jobs(server.store_folder(), ServerPc::kDeviceSection, kJobs).finish()},
       {&b, b.enter_jobs(server.store_folder(), ServerPc::kDeviceSection, kJobs).finish()}},
      kJobs);
  const auto handed_over = [&] {
    std::size_t n = 0;
    for (const std::string& line : zep::testing::ring_lines(server.root().log()))
      n += line.rfind("0|$$$ FaxLog Entry Handle", 0) == 0 ? 1 : 0;
    return n;
  };
  EXPECT_TRUE(wait_until([&] { return handed_over() == 2 * kJobs; }, std::chrono::seconds(60))) << handed_over();
  EXPECT_EQ(server.host().ask("delete PC-A"), "result 0");
  EXPECT_EQ(server.stop(/*forced=*/true), "");

  std::multimap<int, std::string> left;
  for (const auto& [rec_id, computer] : jobs)
    if (computer == b.name()) left.emplace(rec_id, computer);
  EXPECT_EQ(core_jobs(server, zep::quorrel_schema::kSendLogId), left);
}

}  // namespace

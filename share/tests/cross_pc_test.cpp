// Several PCs on one machine around the server's shared fax-data folder (see
// cross_pc.h): client PCs enter send jobs through the job store, by the
// folder's local path, while the server's passes (the real fax core and its
// engine over the scripted driver, Corrin.so in a host standing in for the
// scheduler) turn the faxes its device receives into receive rows. Between
// PCs only SQLite's file locks exclude writers, so the store's lock and busy
// answers are ordinary; nothing may be lost or doubled, RecIds stay unique,
// and the databases stay sound and in rollback-journal mode.
#include <gtest/gtest.h>

#include <map>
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
std::map<int, std::string> entered_jobs(const std::vector<std::pair<const ClientPc*, ChildResult>>& results) {
  std::map<int, std::string> jobs;
  for (const auto& [client, result] : results) {
    EXPECT_EQ(result.exit_code, 0) << client->name() << ": " << result.output;
    const std::vector<int> ids = ClientPc::job_ids(result.output);
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kJobsPerClient)) << client->name();
    for (int id : ids) EXPECT_TRUE(jobs.emplace(id, client->name()).second) << "RecId " << id << " given twice";
  }
  return jobs;
}

std::size_t received_notices(const ServerPc& server) {
  std::size_t n = 0;
  for (const std::string& line : server.notices()) n += line.rfind("type=1 ", 0) == 0 ? 1 : 0;
  return n;
}

TEST(SharedFaxData, ClientsEnterJobsWhileTheServerReceivesFaxes) {
  ServerPc server;
  const ClientPc a("PC-A");
  const ClientPc b("PC-B");
  ASSERT_EQ(server.start(200), "");

  ChildProcess entering_a = a.enter_jobs(server.store_folder(), ServerPc::kDeviceSection, kJobsPerClient);
  ChildProcess entering_b = b.enter_jobs(server.store_folder(), ServerPc::kDeviceSection, kJobsPerClient);
  std::multiset<std::string> faxes;
  for (int i = 1; i <= kFaxes; ++i) {
    const std::string bytes = "%PDF-1.4\n% received fax " + std::to_string(i) + "\n%%EOF\n";
    server.receive(100 + i, bytes);
    faxes.insert(bytes);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  const std::map<int, std::string> jobs = entered_jobs({{&a, entering_a.finish()}, {&b, entering_b.finish()}});
  EXPECT_TRUE(wait_until([&] { return received_notices(server) >= kFaxes; }, std::chrono::seconds(60)))
      << received_notices(server) << " received-fax notices";
  EXPECT_EQ(server.stop(), "");

  // Every client job is there once, under its computer's name.
  EXPECT_EQ(send_rows(server), jobs);
  // Every fax became one receive row with its own image, and left the core.
  std::multiset<std::string> filed;
  std::set<std::string> names;
  for (const auto& row : query_rows(server.shared() / schema::kReceiveDatabaseFile,
                                    std::string("SELECT JobFile FROM ") + schema::kInLogTable)) {
    EXPECT_TRUE(names.insert(row[0]).second) << row[0];
    filed.insert(read_file_bytes(server.shared() / row[0]));
  }
  EXPECT_EQ(filed, faxes);
  EXPECT_EQ(received_notices(server), static_cast<std::size_t>(kFaxes));
  EXPECT_EQ(query_rows(server.core_database(), "SELECT COUNT(*) FROM FaxLogEntry WHERE faxlog = ?",
                       {zep::quorrel_schema::kReceiveLogId}),
            (std::vector<std::vector<std::string>>{{"0"}}));
  expect_sound(server.shared() / schema::kSendDatabaseFile);
  expect_sound(server.shared() / schema::kReceiveDatabaseFile);
}

}  // namespace

// The account exports through the built Quorrel.so, bound at run time, over a
// real Quorrel.mdb, met from a second process (account_peer): an account
// added there with its four logs and its book, listed here as administrator;
// the private fields only in the engine owner process; the listed record
// handed back keeps the password; the password check as a table; one name
// added by two processes at once; the delete with its logs and book; an add
// whose template book is missing leaves nothing; an add killed between its
// row and the row's links leaves nothing to the next add and list, while an
// add still under way keeps its row; generated passwords come from the
// system's random source.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "core_fixture.h"
#include "zep/db.h"
#include "zep/kernel_objects.h"
#include "zep/quorrel.h"
#include "zep/quorrel_schema.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace db = zep::db;
using zep::testing::ChildOptions;
using zep::testing::ChildProcess;

constexpr const char* kSubkey = "SOFTWARE\\Test\\AccountExports";
constexpr const char* kPrefix = "AccountExports";

std::string quorrel_ini() {
  return zep::testing::quorrel_ini(kSubkey, std::string("OEM Object Prefix=") + kPrefix +
                                                "\nDB Semaphore Timer=5000\nDebug=0x404\n");
}

QUORREL_ACNTPARAM param_with(const char* pass, int32_t admin = 0) {
  QUORREL_ACNTPARAM param{};
  zep::text::copy_to_field(param.pass, pass);
  param.admin = admin;
  return param;
}

// A list with room for `room` accounts.
class AccountList {
 public:
  explicit AccountList(int room) : bytes_(sizeof(QUORREL_ACNTLIST) + room * sizeof(QUORREL_ACNTINFO), 0xEE) {}
  QUORREL_ACNTLIST* list() { return reinterpret_cast<QUORREL_ACNTLIST*>(bytes_.data()); }
  const QUORREL_ACNTINFO* find(const std::string& name) {
    for (int i = 0; i < list()->num; ++i)
      if (name == list()->info[i].name) return &list()->info[i];
    return nullptr;
  }

 private:
  std::vector<unsigned char> bytes_;
};

int32_t private_sum(const QUORREL_ACNTINFO& info) {
  return info.faxlog_send + info.faxlog_recv + info.faxlog_stock + info.faxlog_recycle + info.address;
}

class AccountExports : public zep::testing::QuorrelLibraryTest<AccountExports> {
 protected:
  static void SetUpTestSuite() { open_suite(kSubkey, quorrel_ini()); }

  void SetUp() override {
    ASSERT_NE(library_, nullptr);
    fresh_database();
    get_list_ = entry<decltype(&QuorrelAccountGetList)>("QuorrelAccountGetList");
    add_ = entry<decltype(&QuorrelAccountAdd)>("QuorrelAccountAdd");
    delete_ = entry<decltype(&QuorrelAccountDelete)>("QuorrelAccountDelete");
    set_info_ = entry<decltype(&QuorrelAccountSetInfo)>("QuorrelAccountSetInfo");
    gen_pass_ = entry<decltype(&QuorrelAccountGenPass)>("QuorrelAccountGenPass");
    check_ = entry<decltype(&QuorrelAccountCheckPass)>("QuorrelAccountCheckPass");
  }
  void TearDown() override { set_engine_owner(0); }

  // A second process of the fax core.
  static ChildProcess start_peer() {
    ChildProcess peer({zep::testing::helper_path("account_peer"), work().string()},
                      ChildOptions{.pipe_stdin = true, .pipe_stdout = true});
    EXPECT_EQ(peer.read_line().value_or("").rfind("ready ", 0), 0u);
    return peer;
  }
  static std::string ask(ChildProcess& peer, const std::string& command) {
    peer.write_line(command);
    return peer.read_line().value_or("");
  }

  // Records `pid` as the process that started the device engine.
  static void set_engine_owner(int32_t pid) {
    zep::SharedMemory block = zep::SharedMemory::open(std::string(kPrefix) + " QUORREL Share Memory");
    ASSERT_TRUE(block.valid());
    static_cast<QUORREL_SHAREMEM*>(block.data())->engine.owner_pid = pid;
  }

  static int64_t count(const std::string& sql, db::Params params = {}) {
    db::Database database = db::Database::open(db_file());
    return database.open_recordset(sql, params).get_int(0);
  }

  decltype(&QuorrelAccountGetList) get_list_ = nullptr;
  decltype(&QuorrelAccountAdd) add_ = nullptr;
  decltype(&QuorrelAccountDelete) delete_ = nullptr;
  decltype(&QuorrelAccountSetInfo) set_info_ = nullptr;
  decltype(&QuorrelAccountGenPass) gen_pass_ = nullptr;
  decltype(&QuorrelAccountCheckPass) check_ = nullptr;
};

TEST_F(AccountExports, AnAccountAddedElsewhereHasItsLogsAndBookAndListsForItsAdministrator) {
  ChildProcess peer = start_peer();
  const std::string added = ask(peer, "add boss secret 1");
  ASSERT_EQ(added.rfind("add ", 0), 0u);
  const int32_t id = std::stoi(added.substr(4));
  ASSERT_GT(id, 1);
  ASSERT_EQ(ask(peer, "add clerk pw 0").rfind("add ", 0), 0u);

  // The row names four new logs, each of its type, the first three on the
  // recycle log, and a new book of the account with book 1's settings.
  db::Database database = db::Database::open(db_file());
  db::Recordset row = database.open_recordset("SELECT * FROM Account WHERE id = ?", {id});
  const int32_t logs[] = {static_cast<int32_t>(row.get_int("faxlog_send")),
                          static_cast<int32_t>(row.get_int("faxlog_recv")),
                          static_cast<int32_t>(row.get_int("faxlog_stock")),
                          static_cast<int32_t>(row.get_int("faxlog_recycle"))};
  const int32_t recycle = logs[3];
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_GT(logs[i], 4);
    db::Recordset log = database.open_recordset("SELECT * FROM FaxLog WHERE id = ?", {logs[i]});
    ASSERT_FALSE(log.eof());
    EXPECT_EQ(log.get_int("type"), i + 1);
    EXPECT_EQ(log.get_int("account"), id);
    EXPECT_EQ(log.get_int("faxlog_recycle"), i == 3 ? 0 : recycle);
  }
  db::Recordset book = database.open_recordset("SELECT * FROM AddressBook WHERE id = ?", {row.get_int("address")});
  ASSERT_FALSE(book.eof());
  EXPECT_GT(book.get_int("id"), 1);
  EXPECT_EQ(book.get_int("account"), id);

  AccountList list(8);
  // Wrong password, no administrator, unknown name: nothing copied.
  list.list()->num = 0x5A5A;
  EXPECT_EQ(get_list_("boss", "wrong", list.list(), nullptr), -2);
  EXPECT_EQ(list.list()->num, 0x5A5A);
  EXPECT_EQ(get_list_("clerk", "pw", list.list(), nullptr), -11);
  EXPECT_EQ(get_list_("nobody", "pw", list.list(), nullptr), -2);

  // The administrator counts, then lists with the private fields.
  EXPECT_EQ(get_list_("BOSS", "secret", nullptr, nullptr), 3);
  QUORREL_QUERY query = zep::testing::query_of({}, 0, 0, 3);
  ASSERT_EQ(get_list_("boss", "secret", list.list(), &query), 0);
  ASSERT_EQ(list.list()->num, 3);
  const QUORREL_ACNTINFO* boss = list.find("boss");
  ASSERT_NE(boss, nullptr);
  EXPECT_EQ(boss->id, id);
  EXPECT_EQ(boss->faxlog_recycle, recycle);
  EXPECT_EQ(boss->address, book.get_int("id"));
  EXPECT_EQ(boss->param.admin, 1);
  EXPECT_STREQ(boss->param.pass, "****");

  // Without a name, or a password, no private field.
  ASSERT_EQ(get_list_(nullptr, "secret", list.list(), nullptr), 0);
  ASSERT_NE(list.find("boss"), nullptr);
  EXPECT_EQ(private_sum(*list.find("boss")), 0);

  // A sort code that accounts do not sort by is refused before the file is
  // looked at.
  fs::rename(db_file(), db_file().string() + ".away");
  const QUORREL_QUERY by_subject = zep::testing::query_of({4});
  EXPECT_EQ(get_list_(nullptr, nullptr, list.list(), &by_subject), -8);
  EXPECT_EQ(get_list_(nullptr, nullptr, list.list(), nullptr), -12);
  fs::rename(db_file().string() + ".away", db_file());
}

TEST_F(AccountExports, PrivateFieldsOnlyInTheEngineOwnerProcess) {
  QUORREL_ACNTPARAM param = param_with("pw");
  const int32_t id = add_(0, "owned", &param);
  ASSERT_GT(id, 0);
  ChildProcess peer = start_peer();
  set_engine_owner(static_cast<int32_t>(::getpid()));

  AccountList list(4);
  ASSERT_EQ(get_list_(nullptr, nullptr, list.list(), nullptr), 0);
  ASSERT_NE(list.find("owned"), nullptr);
  EXPECT_GT(private_sum(*list.find("owned")), 0);
  QUORREL_ACNTINFO info{};
  ASSERT_EQ(check_("owned", nullptr, &info), 0);
  EXPECT_GT(private_sum(info), 0);

  // The peer is another process: the first listed account is _all_user,
  // and its check without a password shows no private field either.
  EXPECT_EQ(ask(peer, "list - - 0"), "list 0 2 0");
  EXPECT_EQ(ask(peer, "check owned -"), "check 0 0");
  EXPECT_NE(ask(peer, "check owned pw"), "check 0 0");
}

TEST_F(AccountExports, TheListedRecordHandedBackKeepsThePassword) {
  QUORREL_ACNTPARAM param = param_with("keep-me");
  param.routing[15] = 9;
  const int32_t id = add_(0, "user", &param);
  ASSERT_GT(id, 0);

  AccountList list(4);
  ASSERT_EQ(get_list_(nullptr, nullptr, list.list(), nullptr), 0);
  QUORREL_ACNTPARAM listed = list.find("user")->param;
  EXPECT_EQ(listed.routing[15], 9);
  zep::text::copy_to_field(listed.mail, "user@example.test");
  listed.routing[0] = 3;
  ASSERT_EQ(set_info_(id, &listed), 0);

  QUORREL_ACNTINFO info{};
  ASSERT_EQ(check_("user", "keep-me", &info), 0);
  EXPECT_STREQ(info.param.mail, "user@example.test");
  EXPECT_EQ(info.param.routing[0], 3);
  // id 0 selects every account and changes none; an id without a row is no error.
  zep::text::copy_to_field(listed.mail, "other");
  EXPECT_EQ(set_info_(0, &listed), 0);
  EXPECT_EQ(set_info_(999, &listed), 0);
  ASSERT_EQ(check_("user", "keep-me", &info), 0);
  EXPECT_STREQ(info.param.mail, "user@example.test");
}

TEST_F(AccountExports, PasswordCheck) {
  QUORREL_ACNTPARAM right = param_with("right");
  QUORREL_ACNTPARAM empty = param_with("");
  ASSERT_GT(add_(0, "holder", &right), 0);
  ASSERT_GT(add_(0, "blank", &empty), 0);
  {
    // A stored pass shorter than a digest never matches.
    db::Database database = db::Database::open(db_file());
    database.execute("INSERT INTO Account (name, pass) VALUES ('short', 'd41d8cd98f00b204')");
  }
  struct Case {
    const char* name;
    const char* pass;
    int32_t result;
  };
  const Case cases[] = {
      {"holder", "right", 0},  {"HOLDER", "right", 0}, {"holder", "wrong", -2},  {"holder", "", -2},
      {"holder", nullptr, 0},  {"blank", "", 0},        {"blank", "x", -2},       {"_all_user", "", -2},
      {"short", "", -2},       {"nobody", nullptr, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + (c.pass != nullptr ? c.pass : "NULL"));
    QUORREL_ACNTINFO info{};
    EXPECT_EQ(check_(c.name, c.pass, &info), c.result);
    if (c.result == 0) { EXPECT_STREQ(info.param.pass, "****"); }
  }
  QUORREL_ACNTINFO info{};
  EXPECT_EQ(check_(nullptr, "x", &info), -8);
  EXPECT_EQ(check_("holder", "x", nullptr), -8);
  // The plain password never reaches the log.
  EXPECT_EQ(log().find("wrong"), std::string::npos);
  EXPECT_NE(log().find("Password not match"), std::string::npos);
}

TEST_F(AccountExports, OneNameAddedByTwoProcessesAtOnceGetsOneAccount) {
  ChildProcess first = start_peer();
  ChildProcess second = start_peer();
  first.write_line("add twin pw 0");
  second.write_line("add twin pw 0");
  const std::string a = first.read_line().value_or("");
  const std::string b = second.read_line().value_or("");
  std::vector<std::string> results = {a, b};
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results[0], "add -5");
  EXPECT_NE(results[1], "add -5");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Account WHERE name = 'twin'"), 1);
  // Only the winner made logs and a book.
  EXPECT_EQ(count("SELECT COUNT(*) FROM FaxLog"), 8);
  EXPECT_EQ(count("SELECT COUNT(*) FROM AddressBook"), 2);
}

TEST_F(AccountExports, RefusedAdds) {
  QUORREL_ACNTPARAM param = param_with("pw");
  ASSERT_GT(add_(0, "taken", &param), 0);
  QUORREL_ACNTPARAM no_password = param_with("*pw");
  const std::string long_name(32, 'n');
  EXPECT_EQ(add_(0, "Taken", &param), -5);
  EXPECT_EQ(add_(0, "new", &no_password), -8);
  EXPECT_EQ(add_(0, long_name.c_str(), &param), -8);
  EXPECT_GT(add_(0, long_name.substr(1).c_str(), &param), 0);
  EXPECT_EQ(add_(0, nullptr, &param), -8);
  EXPECT_EQ(add_(0, "new", nullptr), -8);
  EXPECT_EQ(delete_(0), -8);
  EXPECT_EQ(set_info_(1, nullptr), -8);
}

TEST_F(AccountExports, DeleteRemovesTheLogsAndTheBook) {
  QUORREL_ACNTPARAM param = param_with("pw");
  const int32_t id = add_(0, "leaving", &param);
  ASSERT_GT(id, 0);
  ASSERT_EQ(count("SELECT COUNT(*) FROM FaxLog WHERE account = ?", {id}), 4);
  EXPECT_EQ(delete_(id), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Account WHERE id = ?", {id}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM FaxLog WHERE account = ?", {id}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM AddressBook WHERE account = ?", {id}), 0);
  // The templates stay; a second delete finds no row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM FaxLog"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM AddressBook"), 1);
  EXPECT_EQ(delete_(id), -8);
}

TEST_F(AccountExports, AnAddWhoseTemplateBookIsMissingLeavesNothing) {
  {
    db::Database database = db::Database::open(db_file());
    database.execute("DELETE FROM AddressBook WHERE id = 1");
  }
  QUORREL_ACNTPARAM param = param_with("pw");
  EXPECT_EQ(add_(0, "halfway", &param), -8);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Account WHERE name = 'halfway'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM FaxLog"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM AddressBook"), 0);
}

// An add killed after its row was stored (before and after its logs and
// book were made) leaves a row without ids, and logs and a book carrying its
// id. The next list shows no such account and the next add of the name
// makes a whole one; the dead add's logs and book are gone.
TEST_F(AccountExports, AnAddKilledBeforeItsRowIsLinkedLeavesNothingBehind) {
  struct Case {
    const char* point;
    int64_t logs_left;  // the dead add's logs before the next call
  };
  for (const Case& c : {Case{"account-row-stored", 0}, Case{"account-copies-made", 4}}) {
    SCOPED_TRACE(c.point);
    fresh_database();
    {
      ChildProcess peer = start_peer();
      ASSERT_EQ(ask(peer, std::string("arm ") + c.point), "arm");
      peer.write_line("add ghost pw 0");
      EXPECT_EQ(peer.read_line(), std::nullopt);
      ASSERT_EQ(peer.wait_exit(), ChildProcess::kNotExited);
    }
    const int64_t dead_id = count("SELECT IFNULL(MAX(id), 0) FROM Account WHERE name = 'ghost'");
    ASSERT_GT(dead_id, 1) << "the add was killed before its row";
    ASSERT_EQ(count("SELECT COUNT(*) FROM FaxLog WHERE account = ?", {dead_id}), c.logs_left);

    AccountList list(8);
    ASSERT_EQ(get_list_(nullptr, nullptr, list.list(), nullptr), 0);
    EXPECT_EQ(list.find("ghost"), nullptr);
    EXPECT_EQ(list.list()->num, 1);

    QUORREL_ACNTPARAM param = param_with("pw");
    const int32_t id = add_(0, "ghost", &param);
    ASSERT_GT(id, dead_id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Account WHERE id = ? AND faxlog_send > 0 AND faxlog_recv > 0"
                    " AND faxlog_stock > 0 AND faxlog_recycle > 0 AND address > 0",
                    {id}),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Account"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM FaxLog WHERE account = ?", {dead_id}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM AddressBook WHERE account = ?", {dead_id}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM FaxLog"), 8);
    EXPECT_EQ(count("SELECT COUNT(*) FROM AddressBook"), 2);
  }
}

// A row without ids whose add still holds its owner record (here a thread
// of this process) is an add under way: the list leaves it.
TEST_F(AccountExports, AnAddUnderWayKeepsItsRow) {
  {
    db::Database database = db::Database::open(db_file());
    database.execute("INSERT INTO Account (id, type, name, pass, admin) VALUES (7, 0, 'busy', '', 0)");
  }
  std::promise<bool> held;
  std::promise<void> done;
  std::thread adder([&] {
    zep::NamedLock owner = zep::NamedLock::try_acquire(std::string(kPrefix) + " QuorrelAccountAdd 7");
    held.set_value(owner.held());
    done.get_future().wait();
  });
  const bool owner_held = held.get_future().get();
  AccountList list(8);
  const int32_t listed = get_list_(nullptr, nullptr, list.list(), nullptr);
  const bool kept = list.find("busy") != nullptr;
  done.set_value();
  adder.join();
  ASSERT_TRUE(owner_held) << "the owner record could not be taken";
  EXPECT_EQ(listed, 0);
  EXPECT_TRUE(kept);
  // Its maker gone, the same row is an unfinished add.
  EXPECT_EQ(get_list_(nullptr, nullptr, list.list(), nullptr), 0);
  EXPECT_EQ(list.find("busy"), nullptr);
}

TEST_F(AccountExports, GeneratedPasswordsComeFromTheSystemsRandomSource) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(gen_pass_(buffer), 0);
    ASSERT_EQ(buffer[8], '\0');
    const std::string password(buffer);
    ASSERT_EQ(password.size(), 8u);
    EXPECT_EQ(password.find_first_not_of(alphabet), std::string::npos) << password;
    seen.push_back(password);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());

  // The process's own generator goes on as if nothing had drawn from it.
  std::srand(77);
  const int expected = std::rand();
  std::srand(77);
  char buffer[9];
  ASSERT_EQ(gen_pass_(buffer), 0);
  EXPECT_EQ(std::rand(), expected);
}

}  // namespace

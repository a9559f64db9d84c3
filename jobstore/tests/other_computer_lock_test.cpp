// The store on a data folder that other computers use too: their processes
// do not share this computer's store lock, so only the database file's own
// locks keep them apart. A brief hold by another computer (a write in
// progress, or the entry check's exclusive open) is waited out, as the
// store's callers expect of the file locks a shared folder gives; a hold that
// outlasts the wait fails as before.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "job_database.h"
#include "queue_fixture.h"
#include "zep/smarel.h"

namespace {

namespace sm = zep::smarel;
using std::chrono::milliseconds;

// How the other computer holds SndRavelle.mdb.
enum class Hold { Writing, OpenExclusively };

// Holds the database file as another computer would, for `how_long`, in a
// thread of its own (a connection belongs to one thread); the constructor
// returns once the hold is taken.
class OtherComputer {
 public:
  OtherComputer(const std::filesystem::path& database, Hold hold, milliseconds how_long) {
    std::promise<void> taken;
    std::future<void> ready = taken.get_future();
    thread_ = std::thread([=, &taken] {
      if (hold == Hold::Writing) {
        // The other computer's store, which waits for this one as well.
        zep::db::Database db = sm::open_journal_database(database.string());
        zep::db::Transaction writing(db);
        db.execute("UPDATE T_OutLog SET CSRemote = 'other' WHERE RecId = 0");
        taken.set_value();
        std::this_thread::sleep_for(how_long);
        writing.commit();
      } else {
        zep::db::Database db = zep::db::Database::open(database, {.sharing = zep::db::Sharing::Exclusive});
        taken.set_value();
        std::this_thread::sleep_for(how_long);
      }
    });
    ready.wait();
  }
  ~OtherComputer() { thread_.join(); }
  OtherComputer(const OtherComputer&) = delete;
  OtherComputer& operator=(const OtherComputer&) = delete;

 private:
  std::thread thread_;
};

class OtherComputerLock : public zep::testing::QueueTest {
 protected:
  int64_t status(int32_t rec_id) { return number("SELECT Status FROM T_OutLog WHERE RecId = ?", {rec_id}); }
};

TEST_F(OtherComputerLock, ABriefHoldIsWaitedOutAndALongOneStillFails) {
  struct Case {
    const char* name;
    Hold hold;
    milliseconds how_long;
    int32_t result;
    int64_t status_after;
  };
  const Case cases[] = {
      {"a write in progress", Hold::Writing, milliseconds(400), 0, 16},
      {"the entry check's exclusive open", Hold::OpenExclusively, milliseconds(400), 0, 16},
      {"a write that outlasts the wait", Hold::Writing, sm::kOtherComputerWait + milliseconds(1500),
       sm::kStatementFailed, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t rec_id = enter();
    ASSERT_GT(rec_id, 0);
    sql("UPDATE T_OutLog SET Status = 2 WHERE RecId = ?", {rec_id});
    SendJobParamRecord record{};
    int32_t count = -1;
    int32_t result = 0;
    {
      const OtherComputer other(database(false), c.hold, c.how_long);
      result = api_.FaxTransmission_ToDoneStatus(folder(), &record, rec_id, &count);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(status(rec_id), c.status_after);
  }
}

}  // namespace

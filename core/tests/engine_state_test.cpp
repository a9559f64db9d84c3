// The engine owner record: a living owner is kept, a dead one (or a pid now
// used by another process) counts as none.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "engine_state.h"

namespace {

namespace q = zep::quorrel;

std::unique_ptr<QUORREL_SHAREMEM> zeroed_block() { return std::make_unique<QUORREL_SHAREMEM>(); }

TEST(EngineOwner, ALivingOwnerIsKeptAndADeadOneCountsAsNone) {
  auto block = zeroed_block();
  EXPECT_EQ(q::live_engine_owner(*block), 0);

  q::record_engine_owner(*block);
  EXPECT_EQ(q::live_engine_owner(*block), static_cast<int32_t>(::getpid()));
  EXPECT_TRUE(q::is_engine_owner(*block));
  EXPECT_NE(block->engine.owner_start_time, 0u);

  // A child records itself and ends: its pid stays in the block, but no
  // engine runs any more.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    q::record_engine_owner(*block);
    ::_exit(block->engine.owner_pid == static_cast<int32_t>(::getpid()) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The fork copied the block: record the child in ours as it would have.
  block->engine.owner_pid = child;
  EXPECT_EQ(q::live_engine_owner(*block), 0);
}

TEST(EngineOwner, APidUsedAgainByAnotherProcessIsNotTheOwner) {
  auto block = zeroed_block();
  q::record_engine_owner(*block);
  // Our own pid with a start time that is not ours: an owner that died and
  // whose pid was handed to this process.
  block->engine.owner_start_time += 1;
  EXPECT_EQ(q::live_engine_owner(*block), 0);

  q::clear_engine_owner(*block);
  EXPECT_EQ(block->engine.owner_pid, 0);
  EXPECT_EQ(block->engine.owner_start_time, 0u);
  EXPECT_FALSE(q::is_engine_owner(*block));
}

}  // namespace

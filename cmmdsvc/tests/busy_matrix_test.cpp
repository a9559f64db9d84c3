// Tests of the busy matrix test: the class each command asks for, the
// answer when a held class forbids it (conflicting class + 1), the drops
// that some commands make first, release, and a dead owner's classes
// counting as free.
#include "busy_matrix.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <string>

namespace {

namespace tamsel = zep::tamsel;
using Owners = std::array<int32_t, tamsel::kMatrixClasses>;

constexpr int32_t kA = 101;
constexpr int32_t kB = 202;

// A matrix where every class blocks every other one but lets itself run
// beside it, unless a test opens more cells.
zep::system_table::BusyMatrix diagonal() {
  zep::system_table::BusyMatrix matrix{};
  for (int i = 0; i < tamsel::kMatrixClasses; ++i) matrix[i][i] = 1;
  return matrix;
}

int32_t check(const zep::system_table::BusyMatrix& matrix, Owners& owners, uint16_t command, int32_t owner,
              uint32_t selector = 0, uint16_t sub_kind = 0, const tamsel::OwnerAlive& alive = {}) {
  tamsel::MatrixRequest request;
  request.command = command;
  request.owner = owner;
  request.selector = selector;
  request.sub_kind = sub_kind;
  return tamsel::matrix_check(matrix, tamsel::ClassOwners(owners), request, alive);
}

TEST(TamselBusyMatrix, EachCommandTakesItsClass) {
  struct Case {
    uint16_t command;
    uint32_t selector;
    uint16_t sub_kind;
    int expected_class;  // -1: no class taken
  };
  const Case cases[] = {
      {38, 1, 0, 0},          {38, 16384, 0, 0},     {38, 0x80000000u, 1, 1}, {38, 0x80000000u, 2, 2},
      {38, 0x80000000u, 3, 3}, {38, 0x80000000u, 4, -1}, {38, 16, 0, 4},        {38, 3, 0, -1},
      {14, 0, 0, 5},          {13, 0, 0, 6},         {34, 0, 0, 7},           {7, 0, 0, 8},
      {27, 0, 0, -1},         {9, 0, 0, 9},          {11, 0, 0, 10},          {8, 0, 0, 11},
      {20, 0, 0, 12},         {19, 0, 0, -1},        {18, 0, 0, -1},          {99, 0, 0, -1},
  };
  const auto matrix = diagonal();
  for (const Case& c : cases) {
    Owners owners{};
    EXPECT_EQ(check(matrix, owners, c.command, kA, c.selector, c.sub_kind), 0) << c.command;
    for (int cls = 0; cls < tamsel::kMatrixClasses; ++cls)
      EXPECT_EQ(owners[cls], cls == c.expected_class ? kA : 0)
          << "command " << c.command << " selector " << c.selector << " class " << cls;
  }
}

TEST(TamselBusyMatrix, AHeldClassRefusesOthersWithItsNumberPlusOne) {
  auto matrix = diagonal();
  for (int held = 0; held < tamsel::kMatrixClasses; ++held) {
    Owners owners{};
    owners[held] = kB;
    // Status enquiry (class 12) from another owner.
    const int32_t expected = held == 12 ? 0 : held + 1;
    EXPECT_EQ(check(matrix, owners, 20, kA), expected) << "held class " << held;
  }
  // An allowed cell lets it through and hands the class over.
  Owners owners{};
  owners[9] = kB;
  matrix[9][12] = 1;
  EXPECT_EQ(check(matrix, owners, 20, kA), 0);
  EXPECT_EQ(owners[12], kA);
}

TEST(TamselBusyMatrix, AnOwnerThatHoldsTheClassGoesThroughAConflict) {
  zep::system_table::BusyMatrix matrix{};  // every row empty: everything blocks
  Owners owners{};
  owners[9] = kA;
  EXPECT_EQ(check(matrix, owners, 9, kB), 10) << "another owner meets the held class";
  EXPECT_EQ(check(matrix, owners, 9, kA), 0) << "the holder itself goes through";
  // A class the requester holds blocks its own other class.
  EXPECT_EQ(check(matrix, owners, 14, kA), 10);
}

TEST(TamselBusyMatrix, DropsBeforeTheTest) {
  zep::system_table::BusyMatrix matrix{};
  {
    // 9 drops the owner's hold on 8 (download), so the send is not blocked by it.
    Owners owners{};
    owners[8] = kA;
    EXPECT_EQ(check(matrix, owners, 9, kA), 0);
    EXPECT_EQ(owners[8], 0);
    EXPECT_EQ(owners[9], kA);
  }
  {
    // 11 drops the owner's hold on 10 and takes it again.
    Owners owners{};
    owners[10] = kA;
    EXPECT_EQ(check(matrix, owners, 11, kA), 0);
    EXPECT_EQ(owners[10], kA);
  }
  {
    // 18 from the scan's owner: dropped, tested anew, taken again.
    Owners owners{};
    owners[5] = kA;
    EXPECT_EQ(check(matrix, owners, 18, kA), 0);
    EXPECT_EQ(owners[5], kA);
    // 18 from someone else: no class, no change.
    EXPECT_EQ(check(matrix, owners, 18, kB), 0);
    EXPECT_EQ(owners[5], kA);
  }
  {
    // 19 drops classes 0 to 5 of its owner only.
    Owners owners{};
    for (int cls = 0; cls <= 6; ++cls) owners[cls] = kA;
    owners[2] = kB;
    EXPECT_EQ(check(matrix, owners, 19, kA), 0);
    const Owners expected{0, 0, kB, 0, 0, 0, kA, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(owners, expected);
  }
  {
    // 27 tests class 8 without taking it.
    Owners owners{};
    EXPECT_EQ(check(matrix, owners, 27, kA), 0);
    EXPECT_EQ(owners[8], 0);
    owners[9] = kB;
    EXPECT_EQ(check(matrix, owners, 27, kA), 10);
  }
}

TEST(TamselBusyMatrix, ReleaseFreesEveryClassOfTheOwner) {
  Owners owners{kA, kB, kA, 0, kA, 0, 0, 0, 0, 0, 0, 0, kB};
  tamsel::matrix_release(tamsel::ClassOwners(owners), kA);
  const Owners expected{0, kB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kB};
  EXPECT_EQ(owners, expected);
}

TEST(TamselBusyMatrix, ClassesOfADeadOwnerCountAsFree) {
  zep::system_table::BusyMatrix matrix{};
  Owners owners{};
  owners[9] = kB;
  const auto alive = [](int32_t owner) { return owner != kB; };
  EXPECT_EQ(check(matrix, owners, 9, kA, 0, 0, alive), 0);
  EXPECT_EQ(owners[9], kA);
  // The real liveness test: this process lives; a process id that cannot be
  // one does not; ids that are no process ids count as living.
  EXPECT_TRUE(tamsel::owner_process_alive(static_cast<int32_t>(::getpid())));
  EXPECT_FALSE(tamsel::owner_process_alive(0x3FFFFFFF));
  EXPECT_TRUE(tamsel::owner_process_alive(0));
}

}  // namespace

// Call tracing of the exports (call_trace.h) with the fax core started in
// this process: the texts of the call, argument, field, error and return
// lines, the values they carry (passwords as "********"), and which lines
// the Debug mask lets through.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "call_trace.h"
#include "core_fixture.h"
#include "debug_log.h"
#include "record_dump.h"
#include "startup.h"
#include "zep/quorrel_records.h"

namespace {

namespace fs = std::filesystem;
namespace q = zep::quorrel;
using q::TraceValue;

// Given to write_settings and also written into Quorrel.ini; both have to name the same key.
constexpr const char* kSubkey = "SOFTWARE\\Test\\TraceFax";

// Formats an address through pointer_word as the trace does, so expected lines can contain
// addresses that change with every run.
std::string hex(const void* pointer) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", q::pointer_word(pointer));
  return text;
}

// One record of the log: the result of its header and what follows it.
struct Line {
  int32_t result;
  std::string text;
  // Lets whole vectors of lines be compared in one expectation, which covers order, missing lines
  // and extra ones.
  bool operator==(const Line&) const = default;
};

// Used by googletest to print the lines when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Line& line) {
  return out << '{' << line.result << ", \"" << line.text << "\"}";
}

// The fax core started from a Quorrel.ini that writes nothing at start-up;
// each test sets the Debug mask in the shared block itself.
class CallTracing : public zep::testing::QuorrelCoreTest {
 protected:
  void SetUp() override {
    // The settings must be in place before start_core. The macro is needed because a fatal failure
    // inside a helper leaves only that helper, not SetUp.
    ASSERT_NO_FATAL_FAILURE(
        write_settings(kSubkey, zep::testing::quorrel_ini(kSubkey, "OEM Object Prefix=Trace Test\nDebug=0\n")));
    ASSERT_NO_FATAL_FAILURE(start_core());
  }
  void TearDown() override {
    // Tracing is switched off first, so that the teardown of the core adds no records.
    set_mask(0);
    QuorrelCoreTest::TearDown();
  }

  void set_mask(int32_t mask) {
    // TearDown also runs after a failed SetUp, when there may be no shared block.
    if (QUORREL_SHAREMEM* block = q::shared_block()) block->settings.debug_mask = mask;
  }

  // The records written since the last call.
  std::vector<Line> take_lines() {
    std::ifstream in(log_file(), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    in.close();
    std::error_code ec;
    // Removing the log makes the next call see only newer records. The error code overload does
    // not throw when no file was written, as with mask 0.
    fs::remove(log_file(), ec);
    std::vector<Line> lines;
    const std::string text = all.str();
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      at = end + 2;
      // "Wed Dec 16 23:31:00.007    -8 [00123.00045] text"
      const auto header_end = line.find("] ");
      // The result occupies columns 24 to 28, so a shorter line would make substr throw or cut the
      // number. Such a line is reported as a failure and the rest are still read.
      if (line.size() < 29 || header_end == std::string::npos) {
        ADD_FAILURE() << "not a record: " << line;
        continue;
      }
      // stoi skips the padding, so "   -8" becomes -8.
      lines.push_back({std::stoi(line.substr(24, 5)), line.substr(header_end + 2)});
    }
    return lines;
  }
};

TEST_F(CallTracing, LineTextsAndValues) {
  set_mask(0xffffff);
  QUORREL_QUERY query{};
  query.num = 10;
  const unsigned char keys[4] = {0x12, 0x03, 0x00, 0xFF};
  const QUORREL_SYSTEMTIME sendtime{2024, 2, 4, 29, 13, 5, 9, 999};
  int32_t list = 0;
  {
    const q::CallTrace trace("QuorrelX");
    ASSERT_TRUE(trace.on());
    trace.call("pname     =", TraceValue::text("yamada"));
    trace.argument("ppass     =", TraceValue::password("plain-secret"));
    // A null password shows as NULL; only a password that is present is masked.
    trace.argument("ppass     =", TraceValue::password(nullptr));
    trace.argument("pList     =", TraceValue::pointer(&list));
    trace.argument("", TraceValue::record(q::kKindQuery, &query));
    // The last argument goes into the record's header as its result, apart from the value -5 in
    // the text.
    trace.detail("pEntry->id     = ", TraceValue::number(-5), 3);
    trace.detail("pEntry->attr   = ", TraceValue::hex(0x40004));
    // The view ends after "subject" without a terminator, so the trace has to respect its length.
    trace.detail("pEntry->sub    = ", TraceValue::text(std::string_view("subject-and-more", 7)));
    // Rendered like a hex dump row: the 12 absent bytes take 36 blanks, and none of the four bytes
    // is printable, so each becomes a dot.
    trace.detail("pParam->keys   = ", TraceValue::bytes(keys, 4));
    trace.detail("sendtime_start = ", TraceValue::date_time(sendtime));
    trace.detail("update         = ", TraceValue::date(36526.5));
    trace.note("パラメータエラー", -8);
    // An empty note text leaves the value alone after the function name, whereas the note before
    // it has no value and ends in NULL.
    trace.note("", -6, TraceValue::text("ビジー"));
    trace.ret(-8, TraceValue::number(-8));
    trace.ret(0);
    // The third argument is put before the value, which accounts for the second blank in front of
    // pQuery in the expected line.
    trace.ret(0, TraceValue::record(q::kKindQuery, &query), " ");
    trace.call();
  }
  // The query is zero-initialized, so num is the one field that differs from 0.
  const std::string q_fields = ", pQuery->key = {0,0,0,0,0,0,0,0}, pQuery->ofs = 0, pQuery->num = 10, pQuery->entry_id = 0";
  const std::vector<Line> expected = {
      {0, "QuorrelX *** CALL ***  pname     = yamada"},
      {0, "QuorrelX               ppass     = ********"},
      {0, "QuorrelX               ppass     = NULL"},
      {0, "QuorrelX               pList     = " + hex(&list)},
      {0, "QuorrelX               pQuery = " + hex(&query) + q_fields},
      {3, "QuorrelX pEntry->id     =  -5"},
      {0, "QuorrelX pEntry->attr   =  00040004"},
      {0, "QuorrelX pEntry->sub    =  subject"},
      {0, "QuorrelX pParam->keys   =   12 03 00 FF" + std::string(36, ' ') + "  ...."},
      {0, "QuorrelX sendtime_start =  2024/02/29 13:05:09"},
      {0, "QuorrelX update         =  2000/01/01 12:00:00"},
      {-8, "QuorrelX パラメータエラー NULL"},
      {-6, "QuorrelX ビジー"},
      {-8, "QuorrelX *** RET  *** -8"},
      {0, "QuorrelX *** RET  *** NULL"},
      {0, "QuorrelX *** RET  ***  pQuery = " + hex(&query) + q_fields},
      {0, "QuorrelX *** CALL *** "},
  };
  EXPECT_EQ(take_lines(), expected);
}

TEST_F(CallTracing, TheMaskDecidesTheLines) {
  QUORREL_QUERY query{};
  const std::string q_head = "pQuery = " + hex(&query);
  const std::string q_fields = ", pQuery->key = {0,0,0,0,0,0,0,0}, pQuery->ofs = 0, pQuery->num = 0, pQuery->entry_id = 0";
  const Line call{0, "QuorrelY *** CALL ***  a = 1"};
  const Line argument{0, "QuorrelY               b = 2"};
  const Line detail{0, "QuorrelY c =  3"};
  const Line note{-8, "QuorrelY パラメータエラー NULL"};
  // The same ret call gives this line or the next one, depending on whether the mask includes
  // 0x400.
  const Line ret_fields{0, "QuorrelY *** RET  *** " + q_head + q_fields};
  const Line ret_pointer{0, "QuorrelY *** RET  *** " + q_head};
  struct Case {
    int32_t mask;
    bool on;
    std::vector<Line> lines;
  };
  // Two mask bits matter here: 0x4 turns tracing on, and 0x400 adds argument and detail lines and
  // the fields of a dump. 0x404 has both, so all five lines appear.
  const Case cases[] = {
      {0x404, true, {call, argument, detail, note, ret_fields}},
      {0xffffff, true, {call, argument, detail, note, ret_fields}},
      // Call tracing alone: no argument lines, and a dump shows only its pointer.
      {0x4, true, {call, note, ret_pointer}},
      // The fields bit alone writes nothing: argument lines need call tracing.
      {0x400, false, {}},
      {0x1, false, {}},
      {0, false, {}},
  };
  for (const Case& c : cases) {
    // The mask appears in decimal in a failure message: 0x404 as 1028.
    SCOPED_TRACE(c.mask);
    set_mask(c.mask);
    {
      const q::CallTrace trace("QuorrelY");
      EXPECT_EQ(trace.on(), c.on);
      trace.call("a =", TraceValue::number(1));
      trace.argument("b =", TraceValue::number(2));
      trace.detail("c = ", TraceValue::number(3));
      trace.note("パラメータエラー", -8);
      trace.ret(0, TraceValue::record(q::kKindQuery, &query));
    }
    // Reading the lines also removes the log, so each case starts with none.
    EXPECT_EQ(take_lines(), c.lines);
  }
}

// Uses no fixture, so no core is started for this test.
TEST(CallTracingWithoutBlock, IsOffAndWritesNothing) {
  // A precondition: if a shared block were still attached from an earlier test, the checks below
  // would prove nothing.
  ASSERT_EQ(q::shared_block(), nullptr);
  const q::CallTrace trace("QuorrelZ");
  EXPECT_FALSE(trace.on());
  trace.call("a =", TraceValue::number(1));
  trace.note("error", -8);
  // Without a block, a direct log call still answers kLogWritten, so callers do not see an
  // unwanted record as an error.
  EXPECT_EQ(q::debug_log(0x400, "direct", 0, "x", 0), q::kLogWritten);
}

}  // namespace

// The print exports of Quorrel.so and the queue client under them, against
// a fake print service: a thread of the test that creates "QUORRELPRINT",
// takes each message, records what arrived (code, parameter, block id and
// size, the request's fields) and answers as told. Covers: no service (-1 at
// once, the error line with 0x20000003); the block sizes of each request and
// the answers copied back; a negative print answer marking the block
// abandoned; client block ids with the top bit, rising; a full ring of 8
// slots; the sequence number after 0x7FFFFFFF.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "zep/print_queue.h"
#include "zep/quorrel_print.h"

namespace {

namespace pq = zep::print_queue;

using GetPrinterListFn = decltype(&QuorrelUtyGetPrinterList);
using PrintImageFn = decltype(&QuorrelUtyPrintImage);
using CheckPrintJobFn = decltype(&QuorrelUtyCheckPrintJob);

constexpr const char* kSubkey = "Software\\Zep\\PrintExportsTest";

// What one request looked like when the fake service took it.
struct Arrival {
  pq::QueueSlot slot{};
  std::size_t block_size = 0;
  std::string request;  // the block's bytes as they arrived
  std::optional<pq::MemoryBlock> block;  // kept open, to look at afterwards
};

// A print service in a thread of the test.
class FakeService {
 public:
  using Answer = std::function<void(const pq::QueueSlot&, void* block)>;

  FakeService(int32_t slots, Answer answer, bool serving = true) : answer_(std::move(answer)) {
    queue_ = pq::Queue::open(pq::kQueueName, slots);
    if (!queue_ || !queue_->creator()) return;
    if (serving) thread_ = std::thread([this] { serve(); });
  }
  ~FakeService() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool made() const { return queue_.has_value() && queue_->creator(); }
  pq::Queue& queue() { return *queue_; }
  std::vector<Arrival>& arrivals() {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }

 private:
  void serve() {
    while (!stop_) {
      queue_->wait_for_post(50);
      int32_t index = 0;
      while (std::optional<pq::QueueSlot> slot = queue_->take(index)) {
        Arrival arrival;
        arrival.slot = *slot;
        arrival.block = pq::MemoryBlock::open(slot->block_id);
        if (arrival.block) {
          arrival.block_size = arrival.block->size();
          arrival.request.assign(static_cast<const char*>(arrival.block->data()), arrival.block->size());
          answer_(*slot, arrival.block->data());
        }
        {
          std::lock_guard lock(mutex_);
          arrivals_.push_back(std::move(arrival));
        }
        if (slot->reply_wanted) queue_->reply(index);
      }
    }
  }

  Answer answer_;
  std::optional<pq::Queue> queue_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Arrival> arrivals_;
};

class PrintExportsTest : public zep::testing::QuorrelLibraryTest<PrintExportsTest> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(open_suite(kSubkey, zep::testing::quorrel_ini(kSubkey, "Debug=0xffffff\n")));
    get_list_ = entry<GetPrinterListFn>("QuorrelUtyGetPrinterList");
    print_ = entry<PrintImageFn>("QuorrelUtyPrintImage");
    check_ = entry<CheckPrintJobFn>("QuorrelUtyCheckPrintJob");
  }

  static inline GetPrinterListFn get_list_ = nullptr;
  static inline PrintImageFn print_ = nullptr;
  static inline CheckPrintJobFn check_ = nullptr;
};

void fill_printer(QUORREL_PRINTERINFO& printer, const std::string& name) {
  std::memset(&printer, 0, sizeof printer);
  std::strcpy(printer.printer_name, name.c_str());
  std::strcpy(printer.port, ("socket://" + name).c_str());
  std::strcpy(printer.driver_name, "Raw");
}

TEST_F(PrintExportsTest, WithoutServiceEachExportFailsAtOnceWithItsLine) {
  struct Case {
    const char* name;
    std::function<int32_t()> call;
  };
  const Case cases[] = {
      {"QuorrelUtyGetPrinterList", [] { return get_list_(0, nullptr, 0, nullptr); }},
      {"QuorrelUtyPrintImage", [] { return print_("", nullptr, 0, 1, 0); }},
      {"QuorrelUtyCheckPrintJob", [] { return check_(5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.call(), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    const std::string line = std::string(c.name) + " MSGQ_Open(QUORRELPRINT)..NG";
    const std::string text = log();
    const std::size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find("20000003", at), std::string::npos);
  }
}

TEST_F(PrintExportsTest, RequestsCarryTheirBlocksAndAnswersComeBack) {
  FakeService service(16, [](const pq::QueueSlot& slot, void* data) {
    switch (slot.code) {
      case pq::kGetPrinterList: {
        auto* block = static_cast<pq::PrinterListBlock*>(data);
        fill_printer(block->default_printer, "Second");
        for (int32_t i = 0; i < std::min(block->capacity, 3); ++i)
          fill_printer(block->printers[i], "Printer" + std::to_string(i));
        block->result = 3;
        break;
      }
      case pq::kPrintImage: {
        auto* block = static_cast<pq::PrintBlock*>(data);
        // A print on "Refuse" is refused, others get job id 41.
        block->result = std::strcmp(block->printer_name, "Refuse") == 0 ? -5 : 41;
        break;
      }
      case pq::kCheckPrintJob:
        *static_cast<int32_t*>(data) = slot.parameter == 41 ? 9 : -3;
        break;
    }
  });
  ASSERT_TRUE(service.made());

  // A NULL list: a 780-byte block with capacity 0; the count and the default
  // still come back.
  QUORREL_PRINTERINFO default_printer{};
  EXPECT_EQ(get_list_(7, nullptr, 5, &default_printer), 3);
  EXPECT_STREQ(default_printer.printer_name, "Second");
  // A list of two: room for two, two copied, the third not written.
  QUORREL_PRINTERINFO list[3] = {};
  std::strcpy(list[2].printer_name, "untouched");
  EXPECT_EQ(get_list_(0, list, 2, nullptr), 3);
  EXPECT_STREQ(list[0].printer_name, "Printer0");
  EXPECT_STREQ(list[1].port, "socket://Printer1");
  EXPECT_STREQ(list[2].printer_name, "untouched");

  // Three paths: a 1,044-byte block with the name, copies, option and paths.
  char paths[3][256] = {};
  std::strcpy(paths[0], "/data/a.tif");
  std::strcpy(paths[1], "/data/b.tif");
  std::memset(paths[2], 'x', 256);  // no terminator: read to the field's end, stored cut
  EXPECT_EQ(print_("Office", paths, 3, 2, 0x10), 41);
  EXPECT_EQ(print_("Refuse", paths, 1, 1, 0), -5);
  EXPECT_EQ(check_(41), 9);
  EXPECT_EQ(check_(40), -3);

  std::vector<Arrival>& arrivals = service.arrivals();
  ASSERT_EQ(arrivals.size(), 6u);
  struct Expected {
    int32_t code;
    std::size_t size;
    int32_t parameter;
  };
  const Expected expected[] = {
      {pq::kGetPrinterList, 780, 780}, {pq::kGetPrinterList, 780 + 2 * 768, 780 + 2 * 768},
      {pq::kPrintImage, 1044, 1044},   {pq::kPrintImage, 532, 532},
      {pq::kCheckPrintJob, 4, 41},     {pq::kCheckPrintJob, 4, 40},
  };
  uint32_t previous_id = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const Arrival& a = arrivals[i];
    EXPECT_EQ(a.slot.code, expected[i].code);
    EXPECT_EQ(a.block_size, expected[i].size);
    EXPECT_EQ(a.slot.parameter, expected[i].parameter);
    EXPECT_EQ(a.slot.reply_wanted, 1);
    EXPECT_NE(a.slot.block_id & pq::kClientBlockBit, 0u);
    EXPECT_GT(a.slot.block_id, previous_id);
    previous_id = a.slot.block_id;
    // Every request went out with -1 as its result.
    int32_t posted_result = 0;
    std::memcpy(&posted_result, a.request.data(), 4);
    EXPECT_EQ(posted_result, -1);
  }
  const auto* first = reinterpret_cast<const pq::PrinterListBlock*>(arrivals[0].request.data());
  EXPECT_EQ(first->filter, 7);
  EXPECT_EQ(first->capacity, 0);
  EXPECT_EQ(reinterpret_cast<const pq::PrinterListBlock*>(arrivals[1].request.data())->capacity, 2);

  const auto* print = reinterpret_cast<const pq::PrintBlock*>(arrivals[2].request.data());
  EXPECT_STREQ(print->printer_name, "Office");
  EXPECT_EQ(print->abandon, 0);
  EXPECT_EQ(print->copies, 2);
  EXPECT_EQ(print->option, 0x10);
  EXPECT_EQ(print->path_count, 3);
  EXPECT_STREQ(print->paths[1], "/data/b.tif");
  EXPECT_EQ(std::string(print->paths[2]), std::string(255, 'x'));
  // The refused print: the client marked the block abandoned after its wait.
  EXPECT_EQ(static_cast<const pq::PrintBlock*>(arrivals[3].block->data())->abandon, 1);
  EXPECT_EQ(static_cast<const pq::PrintBlock*>(arrivals[2].block->data())->abandon, 0);
}

TEST_F(PrintExportsTest, AFullRingRefusesThePostAndTheExportFails) {
  // A service that never takes a message but says it waits, so posts do not
  // spend their second looking for it.
  FakeService service(8, [](const pq::QueueSlot&, void*) {}, /*serving=*/false);
  ASSERT_TRUE(service.made());
  pq::Queue& queue = service.queue();
  queue.header()->service_waiting = 1;
  for (int i = 0; i < 7; ++i) EXPECT_EQ(queue.post(pq::kCheckPrintJob, 0x80000000u + i, i, 0), pq::kPostOk) << i;
  EXPECT_EQ(queue.post(pq::kCheckPrintJob, 0x80000010u, 8, 0), pq::kPostFull);
  EXPECT_EQ(queue.header()->write_index, 7);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(check_(3), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(PrintExportsTest, SequenceWrapsFromTheLastValueToOne) {
  FakeService service(4, [](const pq::QueueSlot&, void*) {}, /*serving=*/false);
  ASSERT_TRUE(service.made());
  pq::Queue& queue = service.queue();
  queue.header()->service_waiting = 1;
  queue.header()->sequence = 0x7FFFFFFE;
  ASSERT_EQ(queue.post(pq::kCheckPrintJob, 0x80000001u, 1, 0), pq::kPostOk);
  EXPECT_EQ(queue.ring_slots()[0].sequence, 0x7FFFFFFF);
  ASSERT_EQ(queue.post(pq::kCheckPrintJob, 0x80000002u, 2, 0), pq::kPostOk);
  EXPECT_EQ(queue.ring_slots()[1].sequence, 1);
  EXPECT_EQ(queue.header()->sequence, 1);
}

TEST_F(PrintExportsTest, BlockIdsRiseUnderTheMutexAndWrapBelowTheTopBit) {
  FakeService service(4, [](const pq::QueueSlot&, void*) {}, /*serving=*/false);
  ASSERT_TRUE(service.made());
  pq::Queue& queue = service.queue();
  std::vector<uint32_t> ids(400);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) ids[t * 100 + i] = queue.next_block_id();
    });
  for (std::thread& thread : threads) thread.join();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  EXPECT_EQ(ids.front(), 0x80000001u);
  EXPECT_EQ(ids.back(), 0x80000190u);
  queue.header()->block_counter = 0x7FFFFFFF;
  EXPECT_EQ(queue.next_block_id(), 0x80000000u);
}

TEST_F(PrintExportsTest, TextsWithoutTerminatorAreReadOnlyToTheirFieldEnd) {
  FakeService service(4, [](const pq::QueueSlot&, void* data) { static_cast<pq::PrintBlock*>(data)->result = 7; });
  ASSERT_TRUE(service.made());
  // The name and the path end exactly where readable memory ends: a read
  // past either would fault.
  const long page = ::sysconf(_SC_PAGESIZE);
  void* memory = ::mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  char* base = static_cast<char*>(memory);
  ASSERT_EQ(::mprotect(base + page, page, PROT_NONE), 0);
  ASSERT_EQ(::mprotect(base + 3 * page, page, PROT_NONE), 0);
  char* name = base + page - 255;
  std::memset(name, 'n', 255);
  auto* path = reinterpret_cast<char(*)[256]>(base + 3 * page - 512);
  std::memset(path, 'p', 512);
  EXPECT_EQ(print_(name, path, 2, 1, 0), 7);
  ASSERT_EQ(service.arrivals().size(), 1u);
  const auto* request = reinterpret_cast<const pq::PrintBlock*>(service.arrivals()[0].request.data());
  EXPECT_EQ(std::string(request->printer_name), std::string(255, 'n'));
  EXPECT_EQ(std::string(request->paths[1]), std::string(255, 'p'));
  ::munmap(memory, 4 * page);
}

}  // namespace

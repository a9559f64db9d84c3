// A process of its own that takes and gives back the fax core's database
// session, so tests can meet it from another process: hold bits, be killed
// while holding them or at a kill point between two steps, hold the DAO mutex
// the way the job record store does, run several threads that take turns on
// the database, or add a fax-log entry.
//
//   session_peer <work folder>
//
// Starts the fax core in this process from the Quorrel.ini of the work folder
// (it becomes the current folder) and prints "ready <pid>" ("failed" when the
// shared block cannot be had). Then reads one command per line and answers
// one line each:
//   open <bits>     -> "open <SemOpen result>"
//   close <bits>    -> "close <SemClose result>"
//   dao <name>      -> "dao 1" when the named mutex is now held by this
//                      process, "dao 0" otherwise
//   undao           -> "undao"
//   arm <point>     -> "arm": the process ends itself (SIGKILL) when it next
//                      reaches that kill point (kill_point.h)
//   add <log> <tif> -> "add <QuorrelLogAddEntry result>" for a stored entry of
//                      fax log <log> with the image <tif>
//   stress <threads> <rounds> <bits> <marker>
//                   -> "stress <granted> <overlaps> <failures>": each thread
//                      takes the session <rounds> times, and inside it also
//                      the routing bits, adds 1 to Tally.counter of row 1 and
//                      marks the shared word <marker> as in use; a session
//                      that found the word in use by another counts as an
//                      overlap.
// Bits are given in any C notation (0x10, 16). At the end of its input it
// unloads the fax core and exits 0.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db_session.h"
#include "log_entry.h"
#include "core_peer.h"
#include "startup.h"
#include "zep/kernel_objects.h"
#include "zep/text.h"

namespace {

namespace q = zep::quorrel;


int32_t parse_bits(const std::string& text) {
  return static_cast<int32_t>(std::strtoll(text.c_str(), nullptr, 0));
}

struct StressCounts {
  std::atomic<int> granted{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> failures{0};
};

void stress_thread(int rounds, int32_t bits, std::atomic_ref<int32_t> marker, StressCounts& counts) {
  const auto me = static_cast<int32_t>(::syscall(SYS_gettid));
  for (int round = 0; round < rounds; ++round) {
    q::Session session(bits);
    if (!session.granted()) {
      ++counts.failures;
      continue;
    }
    int32_t expected = 0;
    if (!marker.compare_exchange_strong(expected, me)) ++counts.overlaps;
    {
      // A second set of bits on the same thread, as an operation that
      // reaches into another group does.
      std::optional<q::Session> nested;
      if ((bits & q::kSessionRouting) == 0) {
        nested.emplace(q::kSessionRouting);
        if (!nested->granted()) ++counts.failures;
      }
      q::Table table("SELECT id, counter FROM Tally WHERE id = ?", q::kOpenDynaset, {1});
      if (!table) {
        ++counts.failures;
      } else {
        try {
          table->edit();
          table->set("counter", table->get_int("counter") + 1);
          table->update();
        } catch (const std::exception&) {
          ++counts.failures;
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    expected = me;
    marker.compare_exchange_strong(expected, 0);
    ++counts.granted;
  }
}

std::string stress(std::istringstream& args) {
  int threads = 0;
  int rounds = 0;
  std::string bits_text;
  std::string marker_name;
  args >> threads >> rounds >> bits_text >> marker_name;
  zep::SharedMemory marker_memory = zep::SharedMemory::create_or_open(marker_name, sizeof(int32_t));
  if (!marker_memory.valid()) return "stress 0 0 -1";
  std::atomic_ref<int32_t> marker(*static_cast<int32_t*>(marker_memory.data()));
  StressCounts counts;
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i)
    workers.emplace_back(stress_thread, rounds, parse_bits(bits_text), marker, std::ref(counts));
  for (std::thread& worker : workers) worker.join();
  return "stress " + std::to_string(counts.granted.load()) + " " + std::to_string(counts.overlaps.load()) +
         " " + std::to_string(counts.failures.load());
}

}  // namespace

int main(int argc, char** argv) {
  if (const int failed = zep::testing::start_core_peer(argc, argv); failed != 0) return failed;

  std::optional<zep::Mutex> dao;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream args(line);
    std::string command;
    args >> command;
    std::string argument;
    if (command == "open") {
      args >> argument;
      std::cout << "open " << q::SemOpen(parse_bits(argument)) << std::endl;
    } else if (command == "close") {
      args >> argument;
      std::cout << "close " << q::SemClose(parse_bits(argument)) << std::endl;
    } else if (command == "dao") {
      std::getline(args >> std::ws, argument);
      dao.emplace(zep::Mutex::create(argument));
      const bool held = dao->valid() && dao->wait(5000).granted();
      if (!held) dao.reset();
      std::cout << "dao " << (held ? 1 : 0) << std::endl;
    } else if (command == "undao") {
      if (dao) dao->release();
      dao.reset();
      std::cout << "undao" << std::endl;
    } else if (command == "arm") {
      args >> argument;
      ::setenv("ZEP_KILL_POINT", argument.c_str(), 1);
      std::cout << "arm" << std::endl;
    } else if (command == "add") {
      int32_t log = 0;
      std::string tiff;
      args >> log >> tiff;
      QUORREL_LOGENTRYPARAM param{};
      zep::text::copy_to_field(param.image_tiff, tiff);
      std::cout << "add " << q::LogAddEntry(log, 0, &param) << std::endl;
    } else if (command == "stress") {
      std::cout << stress(args) << std::endl;
    } else {
      std::cout << "unknown " << command << std::endl;
    }
  }
  q::process_detach();
  return 0;
}

// Test helper of the store's reliability test: one of several writers that
// enter send jobs into the same data folder at once, as the scheduler's
// delivery thread does: enter (a single job, or a broadcast group of three),
// name the image, make it waiting; and now and then free a single job again,
// so that later entries take its row over.
//
//   reliability_writer <folder> <writer> <jobs>
//
// Every step that the store has confirmed is reported on stdout, flushed at
// once, so that what a writer printed before it was killed is exactly what it
// knew to be committed:
//   entering <job> <member>             just before an entry is asked for
//   entered <recid> <job> <member> <bcid>
//   named <recid>                       the image name is set
//   waiting <recid>                     the job (a group: all its members) waits
//   freeing <recid> / freed <recid>     around the free of a single job
//   done <busy>                         the end, with the busy results met
// The stored fields say who entered the job: CSName "W<writer> J<job> M<member>",
// OFName "w<writer>j<job>m<member>.doc", CSNumber "0<writer><job, 3 digits><member>",
// ComName "PC0<writer>", DeviceId "Device0<writer>", Pages <member + 1>;
// a group member's RestRecCnt counts the members entered after it, a single
// job's is blank, and the counters are blank.
//
// Busy results (-700 lock not had, -702 database busy) are contention, not
// failure: the call is repeated until a deadline. Any other failure ends the
// writer with a line on stderr.
// Exit codes: 0 every job entered, 1 a call failed, 2 bad arguments or the
// library did not bind, 3 still busy at the deadline.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "zep/paths.h"
#include "zep/smarel.h"

namespace {

namespace sm = zep::smarel;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStillBusy = 3;

// Members of a broadcast group, and which jobs are groups or get freed.
constexpr int kGroupMembers = 3;
bool is_group(int job) { return job % 3 == 2; }
bool is_freed(int job) { return job % 3 == 1; }

// Long enough for a loaded machine under the sanitizers, short enough that a
// writer that can never get through ends by itself.
constexpr std::chrono::seconds kBusyDeadline{45};
constexpr std::chrono::milliseconds kBusyPause{5};

struct Exports {
  decltype(&ZepCreateRecord) create = nullptr;
  decltype(&ZepTiffFileRename) rename = nullptr;
  decltype(&ZepWaitReady) wait_ready = nullptr;
  decltype(&ZepDelSendRecord) free_job = nullptr;
};

class Writer {
 public:
  Writer(Exports exports, std::string folder, int writer)
      : exports_(exports), folder_(std::move(folder)), writer_(writer) {}

  // Runs the jobs; the exit code.
  int run(int jobs) {
    for (int job = 0; job < jobs; ++job) {
      const int code = is_group(job) ? group_job(job) : single_job(job);
      if (code != 0) return code;
    }
    report("done %d", busy_);
    return 0;
  }

 private:
  int single_job(int job) {
    int32_t rec_id = 0;
    if (const int code = enter(job, 0, 0, &rec_id); code != 0) return code;
    if (const int code = name_and_make_waiting(rec_id); code != 0) return code;
    if (!is_freed(job)) return 0;
    report("freeing %d", rec_id);
    const DeleteRequest request{rec_id, nullptr};
    if (const int code = call("free", [&] { return exports_.free_job(folder_.c_str(), &request); }, 1);
        code != 0)
      return code;
    report("freed %d", rec_id);
    return 0;
  }

  int group_job(int job) {
    int32_t bc_id = 0;
    for (int member = 0; member < kGroupMembers; ++member) {
      int32_t rec_id = 0;
      if (const int code = enter(job, member, member == 0 ? sm::kNewGroup : bc_id, &rec_id); code != 0)
        return code;
      if (member == 0) bc_id = rec_id;
    }
    return name_and_make_waiting(bc_id);
  }

  int enter(int job, int member, int32_t bc_argument, int32_t* rec_id) {
    const SendJobEntryRecord record = entry_record(job, member);
    report("entering %d %d", job, member);
    int32_t result = 0;
    const int code = call(
        "entry",
        [&] {
          result = exports_.create(folder_.c_str(), &record, &bc_argument);
          return result > 0 ? 1 : result;
        },
        1);
    if (code != 0) return code;
    *rec_id = result;
    report("entered %d %d %d %d", result, job, member, bc_argument == sm::kNewGroup ? result : bc_argument);
    return 0;
  }

  int name_and_make_waiting(int32_t rec_id) {
    if (const int code = call("rename", [&] { return exports_.rename(folder_.c_str(), &rec_id); }, 1);
        code != 0)
      return code;
    report("named %d", rec_id);
    int32_t argument = rec_id;
    if (const int code = call("wait", [&] { return exports_.wait_ready(folder_.c_str(), &argument); }, 1);
        code != 0)
      return code;
    report("waiting %d", rec_id);
    return 0;
  }

  // Calls until the answer is no busy result; 0 when it is `expected`.
  int call(const char* what, const std::function<int32_t()>& operation, int32_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + kBusyDeadline;
    for (;;) {
      const int32_t result = operation();
      if (result == expected) return 0;
      if (result != sm::kLockNotTaken && result != sm::kDatabaseBusy) {
        std::fprintf(stderr, "writer %d: %s answered %d\n", writer_, what, result);
        return kExitFailed;
      }
      ++busy_;
      if (std::chrono::steady_clock::now() >= deadline) {
        std::fprintf(stderr, "writer %d: %s still busy at the deadline\n", writer_, what);
        return kExitStillBusy;
      }
      std::this_thread::sleep_for(kBusyPause);
    }
  }

  SendJobEntryRecord entry_record(int job, int member) const {
    SendJobEntryRecord record;
    std::memset(&record, ' ', sizeof record);
    auto put = [](char* field, std::size_t width, const std::string& text) {
      std::memcpy(field, text.data(), std::min(width, text.size()));
    };
#define ZEP_PUT(member_name, text) put(record.member_name, sizeof record.member_name, text)
    char number[48];
    std::snprintf(number, sizeof number, "0%d%03d%d", writer_, job, member);
    ZEP_PUT(JobId, "1");
    ZEP_PUT(DRVName, "FaxDrv");
    ZEP_PUT(DRVType, "1");
    ZEP_PUT(PortId, "0");
    ZEP_PUT(JobFile, "SND00000.tif");
    ZEP_PUT(Pages, std::to_string(member + 1));
    ZEP_PUT(APName, "Reliability");
    ZEP_PUT(OFName, "w" + std::to_string(writer_) + "j" + std::to_string(job) + "m" +
                        std::to_string(member) + ".doc");
    ZEP_PUT(ComName, "PC0" + std::to_string(writer_));
    ZEP_PUT(CSName, "W" + std::to_string(writer_) + " J" + std::to_string(job) + " M" +
                        std::to_string(member));
    ZEP_PUT(CSNumber, number);
    ZEP_PUT(CSPass, "secret");
    ZEP_PUT(DelFlag, "0");
    if (is_group(job)) ZEP_PUT(RestRecCnt, std::to_string(kGroupMembers - 1 - member));
    ZEP_PUT(DeviceId, "Device0" + std::to_string(writer_));
    ZEP_PUT(DeviceType, "0");
#undef ZEP_PUT
    return record;
  }

  template <typename... Args>
  static void report(const char* format, Args... args) {
    std::printf(format, args...);
    std::printf("\n");
    std::fflush(stdout);
  }

  Exports exports_;
  std::string folder_;
  int writer_;
  int busy_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return kExitUsage;
  const int writer = std::atoi(argv[2]);
  const int jobs = std::atoi(argv[3]);
  if (writer < 0 || writer > 9 || jobs < 1 || jobs > 999) return kExitUsage;
  const std::string library = (zep::paths::program_path().parent_path() / "Smarel.so").string();
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return kExitUsage;
  Exports exports;
  exports.create = reinterpret_cast<decltype(&ZepCreateRecord)>(::dlsym(handle, "ZepCreateRecord"));
  exports.rename = reinterpret_cast<decltype(&ZepTiffFileRename)>(::dlsym(handle, "ZepTiffFileRename"));
  exports.wait_ready = reinterpret_cast<decltype(&ZepWaitReady)>(::dlsym(handle, "ZepWaitReady"));
  exports.free_job = reinterpret_cast<decltype(&ZepDelSendRecord)>(::dlsym(handle, "ZepDelSendRecord"));
  if (exports.create == nullptr || exports.rename == nullptr || exports.wait_ready == nullptr ||
      exports.free_job == nullptr)
    return kExitUsage;
  const int code = Writer(exports, argv[1], writer).run(jobs);
  ::dlclose(handle);
  return code;
}

// Test library: the job record store as the send program binds it (copied
// into a test's Directory Path as "Smarel.so"), forwarding every call to the
// real store beside it ("SmarelReal.so") and able to fail on a script, so
// the send command's retries and recoveries meet a store that fails at a
// chosen call. Each record FaxTransmission_Entry_T receives is appended, all
// 456 bytes, to the file named by TOLLAN_STORE_RECORDS.
//
// TOLLAN_STORE_SCRIPT names a file of lines, each "<call> <n> <answer>": the
// n-th call (from 1) of that export answers `answer` (for the entry, after
// the real call made its row, as a store whose counting fails does; for the
// others without calling the store). Calls: entry, rename, ready, free. A
// line "<call> <n> mkdir <path>" puts a folder in place of that file after
// that call instead; "<call> <n> <answer> mkdir <path>" does both. A line
// "<call> <n> kill" ends the process (SIGKILL) at that call, as a send killed
// there: the entry after the store made its row, the others before the store
// is called; "<call> <n> killafter" once the store has answered. "ready"
// counts ZepTempWaitReadyJobs (the send's one) and ZepTempWaitReady.
// ZepTempFreeEntered is forwarded as it is.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "zep/job_queue.h"
#include "zep/smarel.h"

namespace {

struct Action {
  bool kill = false;
  bool kill_after = false;
  bool mkdir = false;
  bool answers = false;
  int32_t answer = 0;
  std::string path;
};

void* real() {
  static void* library = [] {
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&real), &info);
    std::string folder = info.dli_fname;
    folder.erase(folder.rfind('/') + 1);
    return dlopen((folder + "SmarelReal.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  }();
  return library;
}

template <typename Fn>
Fn forward(const char* name) {
  return reinterpret_cast<Fn>(dlsym(real(), name));
}

// The scripted action of the n-th call of `call`, if any. The script is read
// at every call; a changed script starts the counts anew.
const Action* scripted(const std::string& call) {
  static std::string text;
  static std::map<std::string, int> counts;
  static std::map<std::pair<std::string, int>, Action> actions;
  const char* file = std::getenv("TOLLAN_STORE_SCRIPT");
  std::ifstream in(file == nullptr ? "" : file);
  const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (now != text) {
    text = now;
    counts.clear();
    actions.clear();
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string name, what;
      int n = 0;
      words >> name >> n >> what;
      Action action;
      if (what == "kill") {
        action.kill = true;
      } else if (what == "killafter") {
        action.kill_after = true;
      } else if (!what.empty() && what != "mkdir") {
        action.answers = true;
        action.answer = std::stoi(what);
        words >> what;
      }
      if (what == "mkdir") {
        action.mkdir = true;
        words >> action.path;
      }
      actions[{name, n}] = action;
    }
  }
  const int n = ++counts[call];
  const auto found = actions.find({call, n});
  if (found == actions.end()) return nullptr;
  if (found->second.kill && call != "entry") ::raise(SIGKILL);
  return &found->second;
}

// A folder in place of whatever file has the name.
void make_folder(const std::string& path) {
  ::unlink(path.c_str());
  ::mkdir(path.c_str(), 0700);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t FaxTransmission_Entry_T(
    const char* folder, const TempSendJobEntryRecord* record, int32_t bc_id, int32_t* rec_id,
    int32_t* queued_count) {
  if (const char* file = std::getenv("TOLLAN_STORE_RECORDS"); file != nullptr && record != nullptr)
    std::ofstream(file, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(record), sizeof *record);
  const int32_t result = forward<decltype(&FaxTransmission_Entry_T)>("FaxTransmission_Entry_T")(
      folder, record, bc_id, rec_id, queued_count);
  const Action* action = scripted("entry");
  if (action == nullptr) return result;
  if (action->kill) ::raise(SIGKILL);
  if (action->mkdir) make_folder(action->path);
  return action->answers ? action->answer : result;
}

extern "C" __attribute__((visibility("default"))) int32_t ZepTempTiffFileRename(const char* folder,
                                                                                const int32_t* rec_id) {
  const Action* action = scripted("rename");
  if (action != nullptr && action->answers) {
    if (action->mkdir) make_folder(action->path);
    return action->answer;
  }
  const int32_t result = forward<decltype(&ZepTempTiffFileRename)>("ZepTempTiffFileRename")(folder, rec_id);
  if (action != nullptr && action->mkdir) make_folder(action->path);
  return result;
}

extern "C" __attribute__((visibility("default"))) int32_t ZepTempWaitReady(const char* folder, int32_t* rec_id) {
  const Action* action = scripted("ready");
  if (action != nullptr && action->answers) {
    if (action->mkdir) make_folder(action->path);
    return action->answer;
  }
  const int32_t result = forward<decltype(&ZepTempWaitReady)>("ZepTempWaitReady")(folder, rec_id);
  if (action != nullptr) make_folder(action->path);
  return result;
}

extern "C" __attribute__((visibility("default"))) int32_t ZepTempRemakeRecord(const char* folder,
                                                                              const int32_t* bc_id) {
  return forward<decltype(&ZepTempRemakeRecord)>("ZepTempRemakeRecord")(folder, bc_id);
}

extern "C" __attribute__((visibility("default"))) int32_t ZepTempDelSendRecord(const char* folder,
                                                                               const int32_t* rec_id) {
  if (const Action* action = scripted("free"); action != nullptr && action->answers) {
    if (action->mkdir) make_folder(action->path);
    return action->answer;
  }
  return forward<decltype(&ZepTempDelSendRecord)>("ZepTempDelSendRecord")(folder, rec_id);
}

extern "C" __attribute__((visibility("default"))) int32_t ZepTempWaitReadyJobs(const char* folder,
                                                                               const int32_t* rec_ids,
                                                                               int32_t count) {
  const Action* action = scripted("ready");
  if (action != nullptr && action->answers) {
    if (action->mkdir) make_folder(action->path);
    return action->answer;
  }
  const int32_t result =
      forward<decltype(&ZepTempWaitReadyJobs)>("ZepTempWaitReadyJobs")(folder, rec_ids, count);
  if (action != nullptr && action->kill_after) ::raise(SIGKILL);
  if (action != nullptr && action->mkdir) make_folder(action->path);
  return result;
}

extern "C" __attribute__((visibility("default"))) int32_t ZepTempFreeEntered(const char* folder,
                                                                             const char* com_name) {
  return forward<decltype(&ZepTempFreeEntered)>("ZepTempFreeEntered")(folder, com_name);
}

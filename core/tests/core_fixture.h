// Shared set-up of the fax core's tests: a throw-away suite root whose
// registry key names its settings and log folders, a Quorrel.ini in a work
// folder that is the current directory while the core runs, Quorrel.mdb made
// from the shared schema, the core started in this process (QuorrelCoreTest)
// or the built Quorrel.so loaded once per suite and its exports looked up
// (QuorrelLibraryTest), a second process that holds a session (SessionPeer),
// a child process that finds no shared block (run_without_shared_block), and
// list queries with the values their statements bind (query_of, integers).
// Invariants: every fixture gives the current directory back when it ends;
// the loaded library stays loaded to the end of the process, as in its
// callers, because the session layer keeps per-process state in it.
#pragma once

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "list_query.h"
#include "startup.h"
#include "temp_root.h"
#include "zep/db.h"
#include "zep/quorrel_records.h"
#include "zep/quorrel_schema.h"
#include "zep/registry.h"

namespace zep::testing {

inline std::string read_whole_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The built Quorrel.so, as its callers load it.
inline std::string built_quorrel_library() { return std::string(ZEP_TEST_BIN_DIR) + "/Quorrel.so"; }

// A Quorrel.ini naming `subkey`, with `setting_lines` in [Setting] and any
// further sections after it.
inline std::string quorrel_ini(const std::string& subkey, const std::string& setting_lines,
                               const std::string& more_sections = {}) {
  return "[initialization]\nsubkey=" + subkey + "\n[Setting]\n" + setting_lines + more_sections;
}

// Points the registry key `subkey` at the root's settings and log folders.
inline void point_registry_at(const TempRoot& root, const std::string& subkey) {
  using zep::registry::Root;
  ASSERT_TRUE(zep::registry::set_text(Root::LocalMachine, subkey, "Setting Path", (root / "settings").string()));
  ASSERT_TRUE(zep::registry::set_text(Root::LocalMachine, subkey, "Debug Log Path", (root / "log").string()));
}

inline std::filesystem::path quorrel_database_file(const TempRoot& root) {
  return root / "settings" / zep::quorrel_schema::kDatabaseFile;
}

// A list query with these sort keys (at most eight) and window.
inline QUORREL_QUERY query_of(std::vector<uint8_t> keys, int32_t entry_id = 0, int32_t ofs = 0, int32_t num = 0) {
  QUORREL_QUERY query{};
  for (std::size_t i = 0; i < keys.size() && i < 8; ++i) query.key[i] = keys[i];
  query.entry_id = entry_id;
  query.ofs = ofs;
  query.num = num;
  return query;
}

// The bound values of a list statement, as integers.
inline std::vector<int64_t> integers(const zep::quorrel::ListStatement& statement) {
  std::vector<int64_t> values;
  for (const zep::db::Param& p : statement.params) values.push_back(p.integer());
  return values;
}

// An address inside this test program, as the library passes its own.
inline void core_anchor() {}

// The core started in this process over a throw-away root. A fixture calls
// the steps in its SetUp in the order it needs (settings, then the database
// with any rows, then start_core) and may add to TearDown before calling
// this one's.
class QuorrelCoreTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (started_) zep::quorrel::process_detach();
    started_ = false;
    if (!previous_folder_.empty()) std::filesystem::current_path(previous_folder_);
    previous_folder_.clear();
  }

  // The registry key and work/Quorrel.ini.
  void write_settings(const std::string& subkey, const std::string& ini) {
    ASSERT_NO_FATAL_FAILURE(point_registry_at(root_, subkey));
    root_.write("work/Quorrel.ini", ini);
  }
  zep::db::Database create_database() const { return zep::quorrel_schema::create_database(db_file()); }
  // Enters the work folder and starts the core as the library's load does.
  void start_core() {
    previous_folder_ = std::filesystem::current_path();
    std::filesystem::current_path(work());
    zep::quorrel::process_attach(reinterpret_cast<const void*>(&core_anchor));
    started_ = true;
    ASSERT_NE(zep::quorrel::shared_block(), nullptr);
  }

  std::filesystem::path work() const { return root_ / "work"; }
  std::filesystem::path db_file() const { return quorrel_database_file(root_); }
  std::filesystem::path log_file() const { return root_ / "log" / "Quorrel.log"; }
  std::string log() const { return read_whole_file(log_file()); }

  TempRoot root_;

 private:
  std::filesystem::path previous_folder_;
  bool started_ = false;
};

// The built Quorrel.so loaded once for a suite from a work folder with its
// own Quorrel.ini. `Suite` is the fixture itself, so that each fixture keeps
// its own suite state; its SetUpTestSuite calls open_suite.
template <typename Suite>
class QuorrelLibraryTest : public ::testing::Test {
 protected:
  static void open_suite(const std::string& subkey, const std::string& ini, const std::string& work_folder = "work") {
    root_ = std::make_unique<TempRoot>();
    ASSERT_NO_FATAL_FAILURE(point_registry_at(*root_, subkey));
    work_ = *root_ / work_folder;
    root_->write(work_folder + "/Quorrel.ini", ini);
    saved_folder_ = std::filesystem::current_path();
    std::filesystem::current_path(work_);
    library_ = ::dlopen(built_quorrel_library().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << ::dlerror();
  }
  // The library stays loaded to the end of the process, as in its callers:
  // the session layer keeps its per-process state (the DAO mutex name among
  // it) for the life of the process, and an unloaded library would leave it
  // unreachable.
  static void TearDownTestSuite() {
    library_ = nullptr;
    if (!saved_folder_.empty()) std::filesystem::current_path(saved_folder_);
    root_.reset();
  }

  // A new Quorrel.mdb for the test.
  static void fresh_database() {
    std::error_code ignored;
    std::filesystem::remove(db_file(), ignored);
    zep::quorrel_schema::create_database(db_file());
  }

  template <typename F>
  static F entry(const char* name) {
    void* address = library_ != nullptr ? ::dlsym(library_, name) : nullptr;
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<F>(address);
  }

  static std::filesystem::path work() { return work_; }
  static std::filesystem::path db_file() { return quorrel_database_file(*root_); }
  static std::filesystem::path log_file() { return *root_ / "log" / "Quorrel.log"; }
  static std::string log() { return read_whole_file(log_file()); }

  static inline std::unique_ptr<TempRoot> root_;
  static inline std::filesystem::path work_;
  static inline std::filesystem::path saved_folder_;
  static inline void* library_ = nullptr;
};

// A second process running session_peer in a work folder: it answers "ready
// ..." once started, then one reply line per command ("open 0x08" ->
// "open 1").
class SessionPeer {
 public:
  explicit SessionPeer(const std::filesystem::path& work)
      : child_({helper_path("session_peer"), work.string()}, ChildOptions{.pipe_stdin = true, .pipe_stdout = true}) {
    first_line_ = child_.read_line().value_or("no line");
    ready_ = first_line_.rfind("ready ", 0) == 0;
  }
  bool ready() const { return ready_; }
  const std::string& first_line() const { return first_line_; }
  // Sends one command and answers its reply line ("" when none came).
  std::string ask(const std::string& command, std::chrono::milliseconds limit = ChildProcess::kLineLimit) {
    if (!child_.write_line(command)) return {};
    return child_.read_line(limit).value_or("");
  }
  ChildProcess& child() { return child_; }

 private:
  ChildProcess child_;
  std::string first_line_;
  bool ready_ = false;
};

// Runs `calls` in a forked child that loads the built Quorrel.so over a
// throw-away root of its own (the registry key `subkey`, `ini` as the
// Quorrel.ini of its current folder, a new Quorrel.mdb) with a namespace
// folder that is refused (world-writable), so the shared block cannot be
// made. The child's exit code: `calls`' answer, 10 when the folder could not
// be entered, 11 when the library did not load; -1 when the child did not
// exit or the root could not be prepared.
inline int run_without_shared_block(const std::string& subkey, const std::string& ini,
                                    const std::function<int(void* library)>& calls) {
  const TempRoot root;
  point_registry_at(root, subkey);
  if (::testing::Test::HasFatalFailure()) return -1;
  root.write("cwd/Quorrel.ini", ini);
  zep::quorrel_schema::create_database(quorrel_database_file(root));
  const std::filesystem::path open_folder = root / "open-ipc";
  std::filesystem::create_directories(open_folder);
  std::filesystem::permissions(open_folder, std::filesystem::perms::all, std::filesystem::perm_options::replace);
  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return -1;
  }
  if (child == 0) {
    ::setenv("ZEP_IPC_NAMESPACE", open_folder.c_str(), 1);
    if (::chdir((root / "cwd").c_str()) != 0) ::_exit(10);
    void* library = ::dlopen(built_quorrel_library().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) ::_exit(11);
    ::_exit(calls(library));
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "waitpid failed";
    return -1;
  }
  if (!WIFEXITED(status)) {
    ADD_FAILURE() << "the child did not exit";
    return -1;
  }
  return WEXITSTATUS(status);
}

}  // namespace zep::testing

// The address book and journal programs as stand-ins in a test's Directory
// Path: links named Brennow and Ravelle to removal_recorder (links, not
// copies, so that it still finds the build's libraries beside itself),
// writing their runs to a log the test reads.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zep::testing {

class RemovalPrograms {
 public:
  // Puts the stand-ins named in `programs` into `folder`.
  RemovalPrograms(const std::filesystem::path& folder, std::initializer_list<const char*> programs = {"Brennow", "Ravelle"})
      : log_(folder / "removal.log") {
    for (const char* program : programs) {
      std::filesystem::remove(folder / program);
      std::filesystem::create_symlink(std::filesystem::path(ZEP_TEST_BIN_DIR) / "removal_recorder", folder / program);
    }
    std::error_code none;
    std::filesystem::remove(log_, none);  // a fresh log for each test
    ::setenv("ZEP_REMOVAL_LOG", log_.c_str(), 1);
  }
  ~RemovalPrograms() { ::unsetenv("ZEP_REMOVAL_LOG"); }

  std::string runs() const {
    std::ifstream in(log_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  std::filesystem::path log_;
};

}  // namespace zep::testing

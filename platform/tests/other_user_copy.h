// Test support: helper programs run as another user (as root, through
// setpriv), from a copy that user can reach even when the build folder lies in
// a private folder such as root's home.
//
// Owns a temporary folder (0755) holding copies of the helper programs and of
// libzepplatform.so; the commands it makes load that copy of the library
// through LD_LIBRARY_PATH. The folder goes with the object. Argument vectors
// only: setpriv and env are started without a shell.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "zep/paths.h"

namespace zep::testing {

// Who a helper runs as: uid, primary gid, supplementary groups.
struct Identity {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};

class OtherUserCopy {
 public:
  explicit OtherUserCopy(const std::vector<std::string>& helpers) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "zepusers.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    std::error_code ec;
    fs::permissions(folder_, fs::perms(0755), fs::perm_options::replace, ec);
    const fs::path library = paths::module_path_of(reinterpret_cast<const void*>(&paths::suite_root));
    ok_ = !ec && !library.empty();
    for (const std::string& helper : helpers)
      ok_ = ok_ && fs::copy_file(helper_path(helper), folder_ / helper, ec) && !ec;
    ok_ = ok_ && fs::copy_file(library, folder_ / library.filename(), ec) && !ec;
  }
  ~OtherUserCopy() {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  OtherUserCopy(const OtherUserCopy&) = delete;
  OtherUserCopy& operator=(const OtherUserCopy&) = delete;

  bool ready() const { return ok_; }

  // The argument vector that runs the copied `helper` with `args` as `who`.
  std::vector<std::string> command(const Identity& who, const std::string& helper,
                                   const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(who.uid),
                                     "--regid=" + std::to_string(who.gid)};
    if (who.groups.empty()) {
      argv.push_back("--clear-groups");
    } else {
      std::string list;
      for (gid_t group : who.groups) list += (list.empty() ? "" : ",") + std::to_string(group);
      argv.push_back("--groups=" + list);
    }
    argv.insert(argv.end(), {"/usr/bin/env", "LD_LIBRARY_PATH=" + folder_.string(), (folder_ / helper).string()});
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

 private:
  std::filesystem::path folder_;
  bool ok_ = false;
};

}  // namespace zep::testing

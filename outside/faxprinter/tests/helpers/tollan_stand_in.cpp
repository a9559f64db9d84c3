// A stand-in for the send program in a test's Directory Path (copied there
// as "Tollan"): it records how it was started, its arguments, user, folder,
// session and environment, into "Tollan.record" beside itself, written under
// a temporary name and renamed into place so that a test waiting for the
// file reads it whole, and ends.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
  char self[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  std::string folder(self, static_cast<std::size_t>(n));
  folder.erase(folder.rfind('/'));
  const std::string record = folder + "/Tollan.record";
  const std::string temporary = record + ".part";
  {
    std::ofstream out(temporary);
    out << "argc=" << argc << "\n";
    for (int i = 1; i < argc; ++i) out << "arg=" << argv[i] << "\n";
    char cwd[PATH_MAX] = {};
    out << "pid=" << getpid() << "\n";
    out << "uid=" << getuid() << "\n";
    out << "cwd=" << (getcwd(cwd, sizeof cwd) != nullptr ? cwd : "") << "\n";
    out << "session_leader=" << (getsid(0) == getpid() ? 1 : 0) << "\n";
    // Standard streams: what each descriptor is.
    for (int fd = 0; fd < 3; ++fd) {
      char target[PATH_MAX] = {};
      const std::string link = "/proc/self/fd/" + std::to_string(fd);
      const ssize_t t = readlink(link.c_str(), target, sizeof target - 1);
      out << "fd" << fd << "=" << (t > 0 ? std::string(target, static_cast<std::size_t>(t)) : "closed") << "\n";
    }
    for (char** entry = environ; *entry != nullptr; ++entry) out << "env=" << *entry << "\n";
  }
  return std::rename(temporary.c_str(), record.c_str()) == 0 ? 0 : 2;
}

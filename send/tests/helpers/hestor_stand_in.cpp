// Test helper: the scheduler as the send program starts it (copied into the
// scheduler's program folder as "Hestor"). It appends one line per start to
// "Hestor.record" beside itself: its folder, its arguments and where its
// standard output goes; then it ends.
#include <unistd.h>

#include <climits>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  char self[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  std::string folder(self, static_cast<std::size_t>(n));
  folder.erase(folder.rfind('/'));
  char cwd[PATH_MAX] = {};
  char out[PATH_MAX] = {};
  const ssize_t o = readlink("/proc/self/fd/1", out, sizeof out - 1);
  std::ofstream record(folder + "/Hestor.record", std::ios::app);
  record << "cwd=" << (getcwd(cwd, sizeof cwd) != nullptr ? cwd : "") << " stdout="
         << (o > 0 ? std::string(out, static_cast<std::size_t>(o)) : "closed");
  for (int i = 0; i < argc; ++i) record << " arg=" << argv[i];
  record << "\n";
  return 0;
}

// Benchmark of the fax printer: a 20-page A4 PDF printed through the backend
// zepfax (run as CUPS runs it: device URI, job arguments, the document's file)
// onto a fax document that already holds 20 pages, against plain Ghostscript
// making the G4 TIFF of the same PDF (gs -sDEVICE=tiffg4 -r200). The backend's
// round includes everything it does: its checks, the job program's start, the
// copy of the document, the same Ghostscript run, the image library's lock
// and the merge onto the fax document (40 pages written and synced). The two
// sides run in alternating rounds, each round's fax document reset to the 20
// pages, for about a minute a side; the median rounds are compared.
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_support.h"
#include "temp_root.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using zep::bench::Clock;
using zep::bench::fail;
using zep::bench::median;
using zep::bench::seconds_since;

constexpr int kPages = 20;
constexpr int kMinRounds = 3;
constexpr int kMaxRounds = 15;
constexpr double kSideSeconds = 60.0;
constexpr double kTarget = 1.25;

fs::path build_bin() { return fs::path(zep::bench::library_path("zepfax")).parent_path(); }

// Runs argv to its end, its messages (the backend's lines for CUPS) dropped;
// its exit code (-1 when it did not exit).
int run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string text_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A page of text and some rules, so Ghostscript has a page's work on each.
std::string postscript_document() {
  std::string ps = "%!PS\n/Helvetica findfont 11 scalefont setfont\n";
  for (int page = 1; page <= kPages; ++page) {
    ps += "0.5 setlinewidth\n";
    for (int line = 0; line < 55; ++line) {
      const int y = 780 - line * 13;
      ps += "60 " + std::to_string(y) + " moveto (Page " + std::to_string(page) + ", line " +
            std::to_string(line + 1) + ": the quick brown fox jumps over the lazy dog 0123456789) show\n";
      if (line % 5 == 0) ps += "60 " + std::to_string(y - 3) + " moveto 535 " + std::to_string(y - 3) + " lineto stroke\n";
    }
    ps += "showpage\n";
  }
  return ps;
}

}  // namespace

int main() {
  zep::bench::program_name = "faxprinter_print_bench";
  zep::testing::TempRoot root;

  // The suite root as setup-root lays it out for the fax printer.
  std::string registry = text_of(fs::path(ZEP_SOURCE_DIR) / "dist" / "registry" / "machine.reg.in");
  for (std::size_t at; (at = registry.find("@ZEP_ROOT@")) != std::string::npos;)
    registry.replace(at, 10, root.path().string());
  root.write("registry/machine.reg", registry);
  root.write("settings/Norbel.cfg", "[Configuration]\nTIFFFILE NAME=FaxTemp.tif\nOBJECT NAME=Pellmark TIFF Object\n");
  for (const char* file : {"zepfax-job", "libzepplatform.so", "Pixmont.so"})
    fs::copy_file(build_bin() / file, root / "bin" / file);
  fs::copy_file(fs::path(ZEP_SOURCE_DIR) / "dist" / "bin" / "BravCtrl.cfg", root / "bin" / "BravCtrl.cfg");

  // The document and a fax document of as many pages.
  const fs::path ps = root.write("docs/twenty.ps", postscript_document());
  const fs::path pdf = root / "docs" / "twenty.pdf";
  const fs::path base = root / "docs" / "base.tif";
  const fs::path plain = root / "docs" / "plain.tif";
  const std::vector<std::string> gs_tiff = {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                            "-sDEVICE=tiffg4", "-r200", "-sOutputFile=" + plain.string(),
                                            pdf.string()};
  if (run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sPAPERSIZE=a4",
           "-sOutputFile=" + pdf.string(), ps.string()}) != 0)
    fail("the PDF cannot be made");
  if (run(gs_tiff) != 0) fail("Ghostscript cannot render the PDF");
  fs::copy_file(plain, base);

  const fs::path fax_document = root / "settings" / "FaxTemp.tif";
  const std::string uri = "zepfax:" + root.path().string();
  ::setenv("DEVICE_URI", uri.c_str(), 1);
  const passwd* me = ::getpwuid(::geteuid());
  if (me == nullptr) fail("no user name");
  const std::vector<std::string> backend = {(build_bin() / "zepfax").string(), "1", me->pw_name, "bench", "1", "",
                                            pdf.string()};

  std::vector<double> ours, theirs;
  double ours_total = 0, theirs_total = 0;
  for (int round = 0; round < kMaxRounds; ++round) {
    if (round >= kMinRounds && (ours_total > kSideSeconds || theirs_total > kSideSeconds)) break;
    fs::copy_file(base, fax_document, fs::copy_options::overwrite_existing);
    Clock::time_point start = Clock::now();
    if (run(backend) != 0) fail("the backend failed");
    ours.push_back(seconds_since(start));
    ours_total += ours.back();

    start = Clock::now();
    if (run(gs_tiff) != 0) fail("Ghostscript failed");
    theirs.push_back(seconds_since(start));
    theirs_total += theirs.back();
  }
  if (fs::file_size(fax_document) <= fs::file_size(base)) fail("the fax document did not grow");

  for (std::size_t i = 0; i < ours.size(); ++i)
    std::printf("round %zu: backend %.3f s, gs %.3f s\n", i + 1, ours[i], theirs[i]);
  const double backend_median = median(ours), gs_median = median(theirs);
  std::printf("median: backend %.3f s, gs %.3f s (%d pages onto %d)\n", backend_median, gs_median, kPages, kPages);
  std::printf("BENCH faxprinter_print ratio=%.3f target=%.2f\n", backend_median / gs_median, kTarget);
  return 0;
}

// Lorvic: the image viewer that the scan hand-off starts on a received scan.
// It shows nothing itself: each file named on its command line is handed to
// the desktop's handler (xdg-open, through the platform's document opener),
// so a scan opens in whatever the user's desktop shows images with.
//
// Called as: Lorvic <file>...   (the scheduler starts it with one scan path;
// a page series comes as one start per page). Its product version is the
// first line of Lorvic.version beside it, which the scheduler checks against
// Hestor.cfg [Lorvic] "Lorvic Version".
//
// Exit codes: 0 every file was handed on; 1 an opener could not be started
// for some file; 2 no file was named.
#include <cstdio>
#include <filesystem>

#include "zep/process.h"

namespace {

constexpr int kAllOpened = 0;
constexpr int kOpenFailed = 1;
constexpr int kNoFile = 2;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: Lorvic <file>...\n");
    return kNoFile;
  }
  int result = kAllOpened;
  for (int i = 1; i < argc; ++i) {
    // The opener gets the absolute path, so a name like "-x" stays a file.
    if (!zep::process::open_document(argv[i])) {
      std::fprintf(stderr, "Lorvic: cannot open %s\n", argv[i]);
      result = kOpenFailed;
    }
  }
  return result;
}

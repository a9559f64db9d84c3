// zep-profile: the install scripts' access to settings files, through the
// same profile layer the programs read them with (sections and keys found
// without regard to case, quotes removed, every write atomic under the
// file's lock).
//
//   zep-profile get FILE SECTION KEY [DEFAULT]
//       prints the value (or DEFAULT, else nothing) and a newline.
//   zep-profile add-missing SHIPPED TARGET
//       adds to TARGET every key of SHIPPED that TARGET lacks, with the
//       shipped value; keys TARGET has keep their values. A missing TARGET is
//       made. Prints one line per key added.
//
// Exit code 0 when done, 1 when a file could not be written, 2 for a wrong
// command line.
#include <cstdio>
#include <string>

#include "zep/profile.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: zep-profile get FILE SECTION KEY [DEFAULT]\n"
               "       zep-profile add-missing SHIPPED TARGET\n");
  return 2;
}

int add_missing(const std::string& shipped, const std::string& target) {
  for (const std::string& section : zep::profile::section_names(shipped))
    for (const auto& [key, value] : zep::profile::get_section(shipped, section)) {
      if (zep::profile::find_string(target, section, key)) continue;
      if (!zep::profile::write_string(target, section, key, value)) {
        std::fprintf(stderr, "zep-profile: %s cannot be written\n", target.c_str());
        return 1;
      }
      std::printf("[%s] %s added\n", section.c_str(), key.c_str());
    }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "get" && (argc == 5 || argc == 6)) {
    std::printf("%s\n", zep::profile::get_string(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : "").c_str());
    return 0;
  }
  if (command == "add-missing" && argc == 4) return add_missing(argv[2], argv[3]);
  return usage();
}

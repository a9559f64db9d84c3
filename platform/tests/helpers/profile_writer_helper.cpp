// A separate process that writes many keys into one shared file, so that tests
// can run several at once and check that no write of another process is lost.
//
//   profile_writer_helper profile <file> <section> <prefix> <count>
//       writes <prefix><i>=<prefix>-value-<i> for i in [0, count)
//   profile_writer_helper registry <subkey> <prefix> <count>
//       sets the text value <prefix><i> under HKEY_LOCAL_MACHINE\<subkey>
//
// Exits 0 when every write reported success, 1 when one failed, 2 on bad usage.
#include <cstdlib>
#include <string>

#include "zep/profile.h"
#include "zep/registry.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "profile" && argc == 6) {
    const int count = std::atoi(argv[5]);
    for (int i = 0; i < count; ++i) {
      const std::string key = std::string(argv[4]) + std::to_string(i);
      if (!zep::profile::write_string(argv[2], argv[3], key, std::string(argv[4]) + "-value-" + std::to_string(i)))
        return 1;
    }
    return 0;
  }
  if (mode == "registry" && argc == 5) {
    const int count = std::atoi(argv[4]);
    for (int i = 0; i < count; ++i) {
      const std::string name = std::string(argv[3]) + std::to_string(i);
      if (!zep::registry::set_text(zep::registry::Root::LocalMachine, argv[2], name, name))
        return 1;
    }
    return 0;
  }
  return 2;
}

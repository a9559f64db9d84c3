// The single-instance lock of a program (see zep/single_instance.h). The lock's
// name carries a prefix of its own, so that it never meets a lock that the
// image library takes under a name of the system.
#include "zep/single_instance.h"

#include <string>

namespace zep::instance {

SingleInstance::SingleInstance(std::string_view program_name)
    : lock_(NamedLock::try_acquire("zep single instance " + std::string(program_name))) {}

}  // namespace zep::instance

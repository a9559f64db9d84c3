// A stand-in PDF writer with the five entries the fax core binds. Its
// TeskelSetDLLPath leaves the folder it was given in $ZEP_ROOT/teskel_path.txt
// so a test can see that the binding completed.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#define TESKEL_EXPORT extern "C" __attribute__((visibility("default")))

TESKEL_EXPORT int32_t TeskelOpenFile() { return 0; }
TESKEL_EXPORT int32_t TeskelWritePageMemToFile() { return 0; }
TESKEL_EXPORT int32_t TeskelWritePageFileToFile() { return 0; }
TESKEL_EXPORT int32_t TeskelCloseFile() { return 0; }
TESKEL_EXPORT int32_t TeskelSetDLLPath(const char* folder) {
  if (const char* root = std::getenv("ZEP_ROOT"))
    std::ofstream(std::string(root) + "/teskel_path.txt") << (folder != nullptr ? folder : "");
  return 0;
}

// Stands in for the address book and the journal program when a device is
// freed: appends "<program name> start <arguments>" to the file named by
// ZEP_REMOVAL_LOG, waits a moment (so that a caller that does not wait is
// seen starting the next program first), then appends "<program name> end".
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  const char* log = std::getenv("ZEP_REMOVAL_LOG");
  if (log == nullptr) return 2;
  std::string name = argv[0];
  name = name.substr(name.rfind('/') + 1);
  std::string line = name + " start";
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  std::ofstream(log, std::ios::app) << line << "\n";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::ofstream(log, std::ios::app) << name << " end\n";
  return 0;
}

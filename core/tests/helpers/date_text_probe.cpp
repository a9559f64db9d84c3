// A process that loads Quorrel.so (dlopen by absolute path) from a chosen
// current folder and calls each date and text export once, for the tests of
// what the exports answer when the library did not load.
//
//   date_text_probe <library path> <current folder>
//
// Prints one "name result" line per export, then "done". Exit 2 when the
// library or an export cannot be found.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "zep/quorrel_date_text.h"

namespace {

template <typename F>
F entry(void* library, const char* name) {
  void* address = ::dlsym(library, name);
  if (address == nullptr) {
    std::cout << "missing " << name << std::endl;
    std::exit(2);
  }
  return reinterpret_cast<F>(address);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || ::chdir(argv[2]) != 0) return 1;
  void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return 2;

  QUORREL_SYSTEMTIME record{2000, 1, 6, 1, 12, 0, 0, 0};
  QUORREL_COVERVALUES values{};
  std::string date = "$YYYY$";
  std::string time = "$HH$";
  std::string text = "$TITLE$";
  std::cout << "now " << entry<decltype(&QuorrelUtyGetCurrentDateTime)>(library, "QuorrelUtyGetCurrentDateTime")(&record) << '\n'
            << "weekday " << entry<decltype(&QuorrelUtyCalcWeekday)>(library, "QuorrelUtyCalcWeekday")(2000, 1, 1) << '\n'
            << "days " << entry<decltype(&QuorrelUtyCalcDays)>(library, "QuorrelUtyCalcDays")(2000, 1, 1) << '\n'
            << "seconds " << entry<decltype(&QuorrelUtyCalcSeconds)>(library, "QuorrelUtyCalcSeconds")(1, 1, 1) << '\n'
            << "to_date " << entry<decltype(&QuorrelUtyDateTimeToDate)>(library, "QuorrelUtyDateTimeToDate")(&record) << '\n'
            << "to_record " << entry<decltype(&QuorrelUtyDateToDateTime)>(library, "QuorrelUtyDateToDateTime")(36526.5, &record) << '\n'
            << "format " << entry<decltype(&QuorrelUtyFormatDateTime)>(library, "QuorrelUtyFormatDateTime")(&date, &time, &record) << '\n'
            << "convert " << entry<decltype(&QuorrelUtyConvertText)>(library, "QuorrelUtyConvertText")(&text, "", "", &values) << '\n'
            << "texts " << date << ' ' << time << ' ' << text << '\n'
            << "done" << std::endl;
  ::dlclose(library);
  return 0;
}

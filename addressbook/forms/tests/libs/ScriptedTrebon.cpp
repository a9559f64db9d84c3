// Trebon.so for the phone-book tests: the real library's sources, with the
// two calls that reach outside the address book scripted. The test names a
// control file in ZEP_SCRIPTED_TREBON:
//   note <code>   one answer of ZepGetAddressNote per line, in order (the
//                 last one repeats); on 0 the file "<control>.book", when
//                 present, is copied to <fax data folder>/DevPhone.csv
//   event <code>  one answer of ZepSetUpdateAdrEvent per line, in order (the
//                 last one repeats; 0 when none is given)
// Every call of the two is appended to "<control>.calls" with its arguments.
#define ZepGetAddressNote real_ZepGetAddressNote
#define ZepSetUpdateAdrEvent real_ZepSetUpdateAdrEvent
#include "../../../../outside/trebon/src/trebon.cpp"
#undef ZepGetAddressNote
#undef ZepSetUpdateAdrEvent

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::string control_file() {
  const char* path = std::getenv("ZEP_SCRIPTED_TREBON");
  return path != nullptr ? path : "";
}

// The answers of one kind from the control file, in order.
std::vector<int32_t> answers(const std::string& kind) {
  std::vector<int32_t> codes;
  std::ifstream in(control_file());
  std::string word;
  int32_t code = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    if (fields >> word >> code && word == kind) codes.push_back(code);
  }
  return codes;
}

// Appends the call to the call log; answers how many calls of `kind` came before.
std::size_t log_call(const std::string& kind, const std::string& arguments) {
  const std::string log = control_file() + ".calls";
  std::size_t earlier = 0;
  {
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(kind + " ", 0) == 0) ++earlier;
  }
  std::ofstream(log, std::ios::app) << kind << " " << arguments << "\n";
  return earlier;
}

}  // namespace

extern "C" ZEP_API int32_t ZepGetAddressNote(const char* program_folder, const char* fax_data_folder) {
  const std::size_t call =
      log_call("ZepGetAddressNote", std::string(program_folder) + "|" + fax_data_folder);
  const std::vector<int32_t> codes = answers("note");
  const int32_t code = codes.empty() ? TREBON_NO_DEVICE_SIDE : codes[std::min(call, codes.size() - 1)];
  if (code == 0) {
    std::error_code ec;
    std::filesystem::copy_file(control_file() + ".book",
                               std::filesystem::path(fax_data_folder) / "DevPhone.csv",
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
  return code;
}

extern "C" ZEP_API int32_t ZepSetUpdateAdrEvent(const char* setting_folder) {
  const std::size_t call = log_call("ZepSetUpdateAdrEvent", setting_folder);
  const std::vector<int32_t> codes = answers("event");
  return codes.empty() ? 0 : codes[std::min(call, codes.size() - 1)];
}

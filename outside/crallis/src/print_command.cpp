// The print command: Crallis.ini's text, split like a command line, with its
// placeholders filled in.
#include "print_command.h"

#include "zep/crallis.h"
#include "zep/process.h"
#include "zep/profile.h"

namespace zep::crallis {
namespace {

constexpr std::string_view kCopies = "<copies>";
constexpr std::string_view kFile = "<file>";

void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

}  // namespace

std::string configured_command(const std::filesystem::path& library_folder) {
  return zep::profile::get_string(library_folder / CRALLIS_INI_NAME, CRALLIS_INI_SECTION, CRALLIS_INI_COMMAND,
                                  CRALLIS_DEFAULT_COMMAND);
}

std::vector<std::string> print_arguments(const std::string& command, int copies, const std::string& file) {
  std::vector<std::string> arguments = zep::process::split_command_line(command);
  if (arguments.empty() || arguments.front().empty()) return {};
  bool names_file = false;
  for (std::string& argument : arguments) {
    names_file = names_file || argument.find(kFile) != std::string::npos;
    replace_all(argument, kCopies, std::to_string(copies));
    replace_all(argument, kFile, file);
  }
  // A command that forgot the file still prints it rather than nothing.
  if (!names_file) arguments.push_back(file);
  return arguments;
}

}  // namespace zep::crallis

// The print command of a remote copy: Crallis.ini beside the library names
// it as a command line; each file of a job becomes one argument vector. No
// shell sees the command, so a file name cannot turn into one.
//
// Callers: the job table (copy_jobs) when a job ends, CP_init to check the
// command once. Stateless: Crallis.ini is read at every use.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zep::crallis {

// The command text of Crallis.ini in `library_folder`, or the default.
std::string configured_command(const std::filesystem::path& library_folder);

// The argument vector (program first) that prints `file` `copies` times by
// `command`; empty when the command names no program.
std::vector<std::string> print_arguments(const std::string& command, int copies, const std::string& file);

}  // namespace zep::crallis

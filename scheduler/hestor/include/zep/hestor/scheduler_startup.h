// The start-up of the resident scheduler (SchedulerStartup): the command
// line ("-remove", "-install", anything else starts), the seeding of
// Hestor.cfg from Default.cfg, the single-instance hand-over, the binding of
// the device-control library and its table, the RING3 library, and the main
// window with its init sequence.
//
// Called once by main() on the thread that owns the ThreadQueue, with the
// program folder as the current folder. Every way the start ends without a
// window answers null (the program then exits with code 0).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "zep/hestor/scheduler_program.h"

namespace zep::hestor {

inline constexpr const char* kCommandRemove = "-remove";
inline constexpr const char* kCommandInstall = "-install";
inline constexpr const char* kCommandNoCleanup = "-n";

// The folders and texts the start-up computes once (step 1 and 2).
struct StartupPaths {
  std::filesystem::path bravctrl;     // Directory Path of zep_subkey + BravCtrl.cfg
  std::filesystem::path default_cfg;  // Default.cfg beside it
  std::filesystem::path hestor_cfg;   // Setting Path of zep_subkey + Hestor.cfg
  std::string caption;                // [DisplayItem] "SchedulerCaption", up to 127 bytes
  std::string left_click;             // [DisplayItem] "SchedulerLeftClickProc", up to 15 bytes
};
StartupPaths ReadStartupPaths();

// SeedCfgValue: a non-empty value in `cfg` stays; otherwise `value` (even
// an empty one) is written.
void SeedCfgValue(const std::filesystem::path& cfg, const std::string& section, const std::string& key,
                  const std::string& value);
// The three keys seeded from Default.cfg.
void SeedHestorCfg(const StartupPaths& paths);

// The text after the program name, as the system compares it.
std::string CommandLineText(int argc, char** argv);

// The program, running its window, or null when the start ended.
std::unique_ptr<SchedulerProgram> SchedulerStartup(const std::string& command_line);

}  // namespace zep::hestor

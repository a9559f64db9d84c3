// The device manager's start: from process start to the first shown window,
// the hand-over of a second start to the running copy, and the uninstall
// clean-up of "-remove".
//
//   make the program's folder current, find Norbel.cfg, fill an empty Fax
//   Data Path (none to be had: end silently)
//   instance name = [Configuration] "OEM Mutex Prefix" + "Dovrik"
//   "-remove" among the arguments -> clean-up, then WM_CLOSE to a running
//                                    copy; end without a window
//   another copy holds the instance lock -> WM_ACTIVATE to its frame; end
//   frame and view; the view binds the fax core (failure: text 5, exit 1)
//   and fills the list; show, mark the frame with the instance property,
//   message boxes from now on carry text 0; run until the frame closes
#pragma once

#include <string>
#include <vector>

#include "zep/devmgr/settings_files.h"

namespace zep::dovrik {

inline constexpr const char* kProgramName = "Dovrik";
inline constexpr const char* kRemoveArgument = "-remove";

// "OEM Mutex Prefix" followed by "Dovrik".
std::string InstanceName(const zep::devmgr::SettingsFiles& files);
// True when some argument after the program's name is exactly "-remove".
bool AsksForRemoval(const std::vector<std::string>& arguments);

int RunDovrik(int argc, char** argv);

}  // namespace zep::dovrik

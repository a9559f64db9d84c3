// The folder chooser of ZepSelectFolder: Qt's folder dialog, limited to
// folders, opened at a start folder, modal to the calling program's active
// window. The journal program (a Qt application) uses it to choose its save
// folder.
//
// The dialog needs a running QApplication and its GUI thread. Called from any
// other process or thread, the chooser shows nothing, logs why to Smarel.log
// and answers "not chosen", as a cancelled dialog would.
//
// Invariant: the process's current directory after the call is the one
// before it, whatever the dialog did.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zep::smarel {

inline constexpr int32_t kFolderChosen = 0;
inline constexpr int32_t kFolderNotChosen = -1;

// The dialog's object name, by which tests and the program's own code find it.
inline constexpr const char* kFolderDialogName = "ZepSelectFolder";

// Shows the dialog with `caption` as its title and `prompt` as the label
// of its folder field. The start folder is `start_folder` when it is a
// folder, else the current directory. kFolderChosen with the folder's full
// path in `chosen`, or kFolderNotChosen (cancelled, or no dialog could be
// shown; `chosen` untouched).
int32_t select_folder(std::string_view start_folder, std::string_view caption, std::string_view prompt,
                      std::string& chosen);

}  // namespace zep::smarel

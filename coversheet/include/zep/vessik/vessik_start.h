// The start-up of the cover-sheet editor Vessik, before any window exists:
// the settings folders and the country code, the address database's
// presence, the command-line sheet, one editor at a time, then the main
// window. The whole command line (the arguments joined by blanks) is the
// file name of a sheet in the cover-sheet folder.
#pragma once

#include <string>

namespace zep::vessik {

inline constexpr int kExitDone = 0;
inline constexpr int kExitNoDatabase = 1;

// The arguments after the program's name joined by single blanks.
std::string command_line_text(int argc, char** argv);

// SignalPrevInstance: raises the running editor's window, found by its
// caption (label 1, a blank and Norbel.cfg [CoverSheet] "OpenFileName");
// true when one was found.
bool SignalPrevInstance();

// The program: answers its exit code.
int StartEditor(int argc, char** argv);

}  // namespace zep::vessik

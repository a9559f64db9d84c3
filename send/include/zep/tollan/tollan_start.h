// The entry of the send program Tollan. In a fixed order: the settings it
// cannot run without, the command-line document taken into the fax
// document, the hand-over to a copy that already runs, the address
// database, the preview switches, the free space of the cover-sheet folder,
// and then the send panel, in whose event loop the program lives.
//
// Single instance: the first copy holds the program's instance lock. A later
// copy shows no window: it has already taken its document into the fax
// document (the intake runs before the check), restores the first copy's
// panel (found as the "ZepForm" window captioned "FormCaption") and posts it
// F9 when it brought a document, or F10 once the print-process lock is free
// (a document printed to the fax printer has arrived), and ends.
//
// Callers: main.cpp; the tests start the program as a process.
#pragma once

#include <memory>

namespace zep::form {
struct InstanceLock;
}

namespace zep::tollan {

inline constexpr int kExitDone = 0;
inline constexpr int kExitStopped = 1;  // a start-up check ended the program

// The program's exit code.
int run_tollan(int argc, char** argv);

// True when this is the first copy (the lock is then held in `lock`); false
// after the hand-over of a later copy, which then ends.
bool CheckPrevInstance(std::unique_ptr<form::InstanceLock>& lock);
void SignalPrevInstance();

}  // namespace zep::tollan

// The send program's one state object (see program_state.h).
#include "zep/tollan/program_state.h"

namespace zep::tollan {

namespace {

ProgramState g_state;

}  // namespace

ProgramState& program_state() { return g_state; }

void reset_program_state() { g_state = ProgramState{}; }

}  // namespace zep::tollan

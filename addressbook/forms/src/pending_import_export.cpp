// Stand-in until the import and export chains land: each does nothing.
#include "zep/brennow/form_launch.h"
#include "zep/brennow/program_state.h"

namespace zep::brennow {
void ImportEntries(QWidget*) { g_intCancelFlag = -1; }
void ExportEntries(QWidget*) {}
}  // namespace zep::brennow

// Stand-in until the entry dialog lands: behaves as a cancelled dialog.
#include "zep/brennow/form_launch.h"
#include "zep/brennow/program_state.h"

namespace zep::brennow {
void ShowPersonalData(QWidget*) { g_intCancelFlag = -1; }
}  // namespace zep::brennow

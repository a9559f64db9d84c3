// Stand-in until the group dialog lands: behaves as a cancelled dialog.
#include "zep/brennow/form_launch.h"
#include "zep/brennow/program_state.h"

namespace zep::brennow {
void ShowGroupDialog(QWidget*) { g_intCancelFlag = -1; }
}  // namespace zep::brennow

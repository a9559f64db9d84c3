// Stand-in until the range dialogs land: each answers Cancel.
#include "zep/dovrik/dialog_launch.h"
#include "zep/dovrik/range_dialog_calls.h"

namespace zep::dovrik {
int RunIpRangeDlg(QTreeWidget&, RangeEditRecord&) { return kSheetCancel; }
int RunServerRangeDlg(QTreeWidget&, int, RangeEditRecord&, int) { return kSheetCancel; }
}  // namespace zep::dovrik

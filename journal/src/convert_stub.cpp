// Stand-in for the old-data conversion run until it lands beside the
// journal: it converts nothing and reports the failure exit code.
#include "zep/journal/journal_start.h"

namespace zep::journal {

int ConvertOldData() { return 1; }

}  // namespace zep::journal

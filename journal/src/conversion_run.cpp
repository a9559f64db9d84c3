// Ravelle's "-convert" run: the old-data conversion of the earlier release's
// journals and address book (convert/old_data_conversion.h), its exit code
// the program's.
#include "convert/old_data_conversion.h"
#include "zep/journal/journal_start.h"

namespace zep::journal {

int ConvertOldData() { return convert::RunConversion(); }

}  // namespace zep::journal

// The row copy of the old-data conversion: every row of one table of an old
// database becomes one new row of the table of the same name in a new file.
//
// Per row, each listed column is included when its value is neither Null nor
// the empty text (so 0 and a text of blanks are included); a column left out
// is Null in the new row. Values are bound as read, with three exceptions:
// the "escaped" text columns take the empty text for a text of blanks only,
// a send row's JobFile ends in the lower-case "tif" its copied image carries,
// and the added columns (DeviceId "Device00" and DeviceType 0 for journal
// rows, DeviceId "Default" for persons) replace anything the old row had.
//
// A send row whose job is not deleted (DelFlag 0) marks its image in the fax
// data folder read-only when the image has no mark yet; only a bare JobFile
// name is taken as a file there.
//
// Each row is one statement run through ExecuteSqlRetry, which opens and
// closes the new file with its retries; the first row that fails ends the
// copy (rows before it stay). Callers: the conversion run.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "zep/form/record_access.h"

namespace zep::journal::convert {

// Copies every row of `table` from `old_file` (opened read-only) into the
// same-named table of `new_file`. True when every row was copied (also for
// an empty table); false when the old file or table cannot be read, the name
// chooses no table, or a row's statement fails.
bool CopyTableRows(const std::filesystem::path& old_file, const std::filesystem::path& new_file,
                   std::string_view table, form::RetryRule row_retry = {});

// A send row's image name: the last three characters become "tif"
// ("SND00012.TIF" -> "SND00012.tif", "abc" -> "tif"); a name shorter than
// three characters stays as it is.
std::string tif_name(std::string_view job_file);

}  // namespace zep::journal::convert

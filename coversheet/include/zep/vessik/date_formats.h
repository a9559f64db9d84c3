// The editor's use of the date format table mstDate: the text of a date in a
// format (new date frames, loaded sheets, the date template) and a format's
// row as the eight parts a saved date frame carries. The composition itself
// is the sheet-file module's (zep/cover_sheet_file.h), so that the editor and
// the renderers write the same text.
#pragma once

#include <string>

#include "zep/cover_sheet_file.h"

namespace zep::vessik {

// Today in the local time zone.
coversheet::CivilDate Today();

// MakeDateText: the date in format `format_number` of the first mstDate row of
// that number; "False" when the database is missing or cannot be read, when
// there is no row, or when the row is not valid on the date.
std::string MakeDateText(coversheet::CivilDate date, int format_number);

// ReadDateFormatRecord: the parts of the first row of the number (st1..st4
// and fmt1..fmt3 as stored, a Null part empty, sdate as "y/m/d"); all empty
// when there is no row. A database failure throws db::Error.
coversheet::DateParts ReadDateFormatRecord(int format_number);

}  // namespace zep::vessik

// The cover-text converter: fills the placeholders of a cover sheet's text
// ("$TEXT$", "$TITLE$", "$DATE$", "$TIME$", "$PAGES$" and the thirty
// "$TO_...$" and "$FROM_...$" names) from a cover values record.
//
// The message text and the title go in first, so placeholders written inside
// them are filled as well (apart from "$TEXT$" itself, and "$TITLE$" inside
// the title): a message that says "Dear $TO_NAME$" greets the addressee.
//
// Callers: QuorrelUtyConvertText (exports_date_text.cpp), and later the cover
// renderer and the send scheduler. Pure: no files, no log, no shared state.
#pragma once

#include <string>
#include <string_view>

#include "date_time.h"
#include "zep/quorrel_date_text.h"

namespace zep::quorrel {

// Replaces every placeholder in `text`; the date and time placeholders take
// date_format and time_format formatted (FormatDateTime) with values.date.
void ConvertText(std::string& text, std::string_view date_format, std::string_view time_format,
                 const QUORREL_COVERVALUES& values, const DateNames& names);

}  // namespace zep::quorrel

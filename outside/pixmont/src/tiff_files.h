// The image library's TIFF work: the usability check, the page count, the
// merge of one multi-page TIFF onto another and the resolution conversion.
// Targets are written under a temporary name and renamed into place, so a
// failure leaves them as they were. Results are PIXMONT_* codes.
//
// Who calls it: the exports; the fax printer driver through them.
#pragma once

#include <cstdint>

namespace zep::pixmont {

bool tiff_usable(const char* path);
int32_t tiff_page_count(const char* path, int32_t& pages);
int32_t merge_tiff(const char* source, const char* target);
int32_t fine_to_std(const char* source, const char* target, int32_t code);

// The fax resolution a conversion code names.
struct Conversion {
  int xdpi = 0;
  int ydpi = 0;
  bool smooth = false;
};
// false for a code that names none.
bool conversion_of_code(int32_t code, Conversion& conversion);

}  // namespace zep::pixmont

// libFuzzer target of the cover-sheet reader: any bytes are parsed, and a
// sheet that is found is written and read back. The reader must neither
// crash nor run long on hostile input (counts, lengths and numbers are
// bounded), and what the writer makes of a read sheet must read back with
// the same objects, since the editor saves what it loaded.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zep/cover_sheet_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace cs = zep::coversheet;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<cs::CoverSheet> sheet = cs::parse_cover_sheet(bytes);
  if (!sheet) return 0;
  const std::optional<cs::CoverSheet> again = cs::parse_cover_sheet(cs::format_cover_sheet(*sheet));
  if (!again || again->objects.size() != sheet->objects.size() ||
      again->paper_digit != sheet->paper_digit || again->page_length != sheet->page_length)
    std::abort();
  for (std::size_t i = 0; i < sheet->objects.size(); ++i)
    if (again->objects[i].index() != sheet->objects[i].index()) std::abort();
  return 0;
}

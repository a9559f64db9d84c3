// libFuzzer target for Lusker's conversions: every input is a file received
// from a scanner, converted as a TIFF and as a JPEG into a PDF in a folder of
// the target's own.
//
// Beyond the sanitizers (and libFuzzer's memory and time limits, which catch
// a page that costs far more than its bytes) it checks what the scan side
// relies on: a conversion is all or nothing, so a PDF is there exactly when
// pages were written, and nothing else is ever left in the folder.
//
// The input lives in a memory file reached through /proc/self/fd, so the
// conversions open it by path like any other file.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "jpeg_frame.h"
#include "pdf_conversion.h"

namespace {

namespace fs = std::filesystem;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The conversions' folder, made at the first input and removed at the exit.
struct OutputFolder {
  OutputFolder() {
    std::string pattern = (fs::temp_directory_path() / "lusker_fuzz.XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr);
    path = pattern;
  }
  ~OutputFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

const fs::path& output_folder() {
  static const OutputFolder folder;
  return folder.path;
}

bool folder_empty() { return fs::directory_iterator(output_folder()) == fs::directory_iterator(); }

// One conversion: `pages` written means the PDF and nothing else is there.
void check_outcome(int32_t pages, const fs::path& pdf) {
  check(pages >= 0);
  if (pages > 0) {
    check(fs::is_regular_file(pdf));
    fs::remove(pdf);
  }
  check(folder_empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path input = zep::testing::fuzz_input_file(data, size);
  const fs::path pdf = output_folder() / "scan.pdf";

  check_outcome(zep::lusker::tiff_to_pdf(input, pdf), pdf);
  const int32_t pages = zep::lusker::jpegs_to_pdf({input, input}, pdf);
  // Two copies of one JPEG make two pages, or nothing when the frame is refused.
  const bool frame = zep::lusker::read_jpeg_frame(std::string_view(reinterpret_cast<const char*>(data), size))
                         .has_value();
  check(pages == (frame ? 2 : 0));
  check_outcome(pages, pdf);
  return 0;
}

// The exports of Teskel.so: a table of open page files by handle, each
// export a thin boundary that checks its arguments, works under the table's
// lock and catches everything. Handles count up from 1 and are never 0 or
// negative; a closed handle is forgotten, so a second close answers -1.
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "dib_page.h"
#include "page_file.h"
#include "zep/teskel.h"

namespace {

using zep::teskel::PageFile;

// Open page files live in one process-wide table, and callers hold only a number. Opening makes
// the file first and then enters it under a fresh handle; writing looks the handle up, decodes the
// bitmap and passes the page on with the lock held; closing takes the file out under the lock and
// finishes it afterwards. An exception never crosses the C boundary: it becomes 0 from open and
// TESKEL_FAILED elsewhere.
struct Writers {
  std::mutex lock;
  std::map<int32_t, std::unique_ptr<PageFile>> open;
  int32_t last_handle = 0;
  std::string install_folder;
};

Writers& writers() {
  static Writers instance;
  return instance;
}

// The caller must hold the table's lock. After INT32_MAX the count starts again at 1, and numbers
// still open are passed over: with 1 and 2 open after a wrap, the next is 3.
int32_t next_handle(Writers& table) {
  do {
    table.last_handle = table.last_handle == INT32_MAX ? 1 : table.last_handle + 1;
  } while (table.open.count(table.last_handle) != 0);
  return table.last_handle;
}

}  // namespace

extern "C" TESKEL_API int32_t TeskelOpenFile(const char* path, int32_t mode, int32_t cap_mono, int32_t cap_gray,
                                             int32_t cap_color) {
  try {
    if (path == nullptr || *path == '\0') return 0;
    std::unique_ptr<PageFile> file;
    if (mode == TESKEL_MODE_PDF)
      file = zep::teskel::open_pdf_file(path);
    else if (mode >= TESKEL_MODE_TIFF_FIRST && mode <= TESKEL_MODE_TIFF_LAST)
      file = zep::teskel::open_tiff_file(path, {cap_mono, cap_gray, cap_color});
    // Covers both a mode outside the known ranges, which left the pointer null, and a file that
    // could not be made.
    if (file == nullptr) return 0;
    Writers& table = writers();
    std::lock_guard hold(table.lock);
    const int32_t handle = next_handle(table);
    table.open.emplace(handle, std::move(file));
    return handle;
  } catch (...) {
    return 0;
  }
}

extern "C" TESKEL_API int32_t TeskelWritePageMemToFile(int32_t handle, const void* bitmap_info, const void* pixels) {
  try {
    Writers& table = writers();
    // Held for the whole write, so a close on another thread cannot destroy the file while it is
    // in use.
    std::lock_guard hold(table.lock);
    const auto found = table.open.find(handle);
    if (found == table.open.end()) return TESKEL_FAILED;
    const auto page = zep::teskel::read_dib_page(bitmap_info, pixels);
    if (!page) return TESKEL_FAILED;
    return found->second->write(*page) ? TESKEL_OK : TESKEL_FAILED;
  } catch (...) {
    return TESKEL_FAILED;
  }
}

extern "C" TESKEL_API int32_t TeskelWritePageFileToFile(int32_t, const char*) { return TESKEL_FAILED; }

extern "C" TESKEL_API int32_t TeskelCloseFile(int32_t handle) {
  try {
    // Declared outside the locked block so that finishing does not hold up other handles. The
    // handle is already gone by then, even when finishing fails.
    std::unique_ptr<PageFile> file;
    {
      Writers& table = writers();
      std::lock_guard hold(table.lock);
      const auto found = table.open.find(handle);
      if (found == table.open.end()) return TESKEL_FAILED;
      file = std::move(found->second);
      table.open.erase(found);
    }
    return file->finish() ? TESKEL_OK : TESKEL_FAILED;
  } catch (...) {
    return TESKEL_FAILED;
  }
}

extern "C" TESKEL_API int32_t TeskelSetDLLPath(const char* folder) {
  try {
    Writers& table = writers();
    std::lock_guard hold(table.lock);
    table.install_folder = folder != nullptr ? folder : "";
    return TESKEL_OK;
  } catch (...) {
    return TESKEL_FAILED;
  }
}

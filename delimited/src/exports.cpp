// The thirteen exports of Delvor.so: thin boundaries that find the instance,
// check the arguments, call the reader or writer and map to a result code.
// No exception leaves an export; a failure that surfaces as one (memory) is
// answered with the call's own failure code.
//
// Calls that do not fit the handle (0, deleted, never issued, or an instance of
// the other kind) are refused with the code of the call's own failure:
//   ImFileOpen -10, ExCreateFile -50, ExSetLineData -60,
//   ImGetCsvInfo / ImResetFilePointer / ImGetLineData / ImFileClose /
//   ExSetItemCnt / ExFileClose -30;
//   ImSetDelimiter / ExSetDelimiter change nothing and return the value given;
//   DeleteIns ignores them.
// The same -30 answers reader calls on a reader that holds no open file.
#include <cstdint>
#include <memory>

#include "delvor.h"
#include "instances.h"

namespace {

using zep::delvor::find_instance;
using zep::delvor::Instance;
using zep::delvor::Reader;
using zep::delvor::Writer;

// The reader behind h when it holds an open file.
zep::delvor::Found<Reader> open_reader(int32_t h) {
  auto found = find_instance<Reader>(h);
  if (found.get() == nullptr || !found.get()->is_open()) return {};
  return found;
}

}  // namespace

extern "C" {

DELVOR_API int32_t CreateIns(int32_t kind) {
  try {
    auto instance = kind == kDelvorReader
                        ? std::make_shared<Instance>(std::in_place_type<Reader>)
                        : std::make_shared<Instance>(std::in_place_type<Writer>);
    return zep::delvor::instances().add(std::move(instance));
  } catch (...) {
    return 0;
  }
}

// Frees the instance. A file it still holds is closed with it: once the handle
// is gone nobody could close it any more.
DELVOR_API void DeleteIns(int32_t h, int32_t* /*unused*/) {
  try {
    zep::delvor::instances().remove(h);
  } catch (...) {
  }
}

DELVOR_API int32_t ImFileOpen(int32_t h, const char** path) {
  try {
    if (path == nullptr || *path == nullptr) return kDelvorNoPath;
    auto found = find_instance<Reader>(h);
    if (found.get() == nullptr) return kDelvorCannotOpen;
    return found.get()->open(*path);
  } catch (...) {
    return kDelvorCannotOpen;
  }
}

DELVOR_API int32_t ImSetDelimiter(int32_t h, int32_t d) {
  try {
    auto found = find_instance<Reader>(h);
    if (found.get() != nullptr) found.get()->set_delimiter(static_cast<unsigned char>(d & 0xFF));
  } catch (...) {
  }
  return d;
}

DELVOR_API int32_t ImGetCsvInfo(int32_t h, int32_t* items, int32_t* lines) {
  try {
    auto found = open_reader(h);
    if (found.get() == nullptr) {
      if (items != nullptr) *items = 0;
      if (lines != nullptr) *lines = 0;
      return kDelvorNoOpenFile;
    }
    return found.get()->count(items, lines);
  } catch (...) {
    return kDelvorNoData;
  }
}

DELVOR_API int32_t ImResetFilePointer(int32_t h) {
  try {
    auto found = open_reader(h);
    if (found.get() == nullptr) return kDelvorNoOpenFile;
    return found.get()->rewind();
  } catch (...) {
    return kDelvorCannotRewind;
  }
}

DELVOR_API int32_t ImGetLineData(int32_t h, ZepStrArray** items) {
  try {
    auto found = open_reader(h);
    if (found.get() == nullptr) return kDelvorNoOpenFile;
    Reader& reader = *found.get();
    // The array must hold the item count's elements before anything is read,
    // so that a short array can neither be overrun nor cost a line.
    ZepStrArray* array = items != nullptr ? *items : nullptr;
    const int32_t available = array != nullptr ? zep_strarray_count(array) : 0;
    if (available < reader.item_count()) return kDelvorLineTooLong;

    const int32_t result = reader.read_line();
    if (result != kDelvorOk) return result;
    const zep::delvor::LineItems& line = reader.items();
    if (zep::strarray_put_all(array, line.data(), line.size()) != 0) return kDelvorLineTooLong;
    return kDelvorOk;
  } catch (...) {
    return kDelvorLineTooLong;
  }
}

DELVOR_API int32_t ImFileClose(int32_t h) {
  try {
    auto found = find_instance<Reader>(h);
    if (found.get() == nullptr) return kDelvorNoOpenFile;
    return found.get()->close();
  } catch (...) {
    return kDelvorCannotRewind;
  }
}

DELVOR_API int32_t ExCreateFile(int32_t h, const char** path) {
  try {
    auto found = find_instance<Writer>(h);
    if (found.get() == nullptr) return kDelvorCannotCreate;
    return found.get()->create(path != nullptr ? *path : nullptr);
  } catch (...) {
    return kDelvorCannotCreate;
  }
}

DELVOR_API int32_t ExSetDelimiter(int32_t h, int32_t d) {
  try {
    auto found = find_instance<Writer>(h);
    if (found.get() != nullptr) found.get()->set_delimiter(static_cast<unsigned char>(d & 0xFF));
  } catch (...) {
  }
  return d;
}

DELVOR_API int32_t ExSetItemCnt(int32_t h, int32_t count) {
  try {
    auto found = find_instance<Writer>(h);
    if (found.get() == nullptr) return kDelvorNoOpenFile;
    found.get()->set_item_count(count);
    return kDelvorOk;
  } catch (...) {
    return kDelvorNoOpenFile;
  }
}

DELVOR_API int32_t ExSetLineData(int32_t h, ZepStrArray** items, const char** delimiter) {
  try {
    auto found = find_instance<Writer>(h);
    if (found.get() == nullptr) return kDelvorWriteFailed;
    return found.get()->write_line(items != nullptr ? *items : nullptr,
                                   delimiter != nullptr ? *delimiter : nullptr);
  } catch (...) {
    return kDelvorWriteFailed;
  }
}

DELVOR_API int32_t ExFileClose(int32_t h) {
  try {
    auto found = find_instance<Writer>(h);
    if (found.get() == nullptr) return kDelvorNoOpenFile;
    return found.get()->close();
  } catch (...) {
    return kDelvorNoOpenFile;
  }
}

}  // extern "C"

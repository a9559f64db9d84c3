// ZepStrArray: a counted array of byte strings that stands in for the OLE safe
// array of strings where one library hands string lists to another (the
// address book and the delimited-text library).
//
// The array owns its elements. Elements are indexed from 0 and hold any bytes,
// zero bytes included; a new element is empty. put copies the caller's bytes
// and frees the element it replaces; get hands out a pointer into the array
// that stays valid until that element is replaced or the array destroyed, and
// always points at a readable text followed by a zero byte (an empty element
// gives length 0 and a pointer to "").
//
// Results: get and put answer 0, or -1 for a null array, an index out of
// range or a bad argument (a negative length, or null bytes with a length).
// count answers 0 for a null array. Exports that take an array "by
// reference" take ZepStrArray**. No exception leaves these functions. The
// header serves C callers as well as C++ ones.
#pragma once

#include <stdint.h>

#include "zep/api.h"

#ifdef __cplusplus
#include <memory>
extern "C" {
#endif

typedef struct ZepStrArray ZepStrArray;

// A new array of `count` empty elements; null when count is negative or there
// is no memory.
ZEP_API ZepStrArray* zep_strarray_create(int32_t count);
ZEP_API int32_t zep_strarray_count(const ZepStrArray* array);
ZEP_API int32_t zep_strarray_get(const ZepStrArray* array, int32_t index, const char** bytes,
                                 int32_t* length);
ZEP_API int32_t zep_strarray_put(ZepStrArray* array, int32_t index, const char* bytes,
                                 int32_t length);
// Frees the array and every element; a null array is ignored.
ZEP_API void zep_strarray_destroy(ZepStrArray* array);

#ifdef __cplusplus
}

namespace zep {

// Owning handle for C++ callers.
struct StrArrayDeleter {
  void operator()(ZepStrArray* array) const { zep_strarray_destroy(array); }
};
using StrArrayPtr = std::unique_ptr<ZepStrArray, StrArrayDeleter>;

}  // namespace zep
#endif

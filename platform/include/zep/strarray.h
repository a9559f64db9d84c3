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
#include <cstddef>
#include <memory>
#include <string_view>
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

// Puts items[0..n) into elements 0..n-1 at once, as n calls of put would, for
// a reader that fills one array line after line. 0, or -1 for a null array or
// one shorter than n (nothing is changed then); an element that cannot be
// grown answers -1 with the ones before it already replaced.
ZEP_API int32_t strarray_put_all(ZepStrArray* array, const std::string_view* items, size_t n);

// Views of elements 0..n-1 into out[0..n), as n calls of get would give, for
// a writer that takes a whole line at once; valid as get's pointers are. 0,
// or -1 for a null array or one shorter than n.
ZEP_API int32_t strarray_get_all(const ZepStrArray* array, std::string_view* out, size_t n);

}  // namespace zep
#endif

/* Lusker.so: the PDF maker of the scan side. It turns a received TIFF (each
 * page's CCITT or JPEG data) or JPEG files into a PDF whose images keep their
 * compressed data unchanged. Paths are absolute; the PDF appears under its
 * name only when it is whole.
 *
 * Results: LUSKER_OK, or a negative code; *pages is the number of pages
 * written (0 on failure). */
#ifndef ZEP_LUSKER_H
#define ZEP_LUSKER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LUSKER_OK 0
#define LUSKER_FAILED (-1)
/* The slot width of LuskerFromJpegs' block of paths. */
#define LUSKER_PATH_SLOT 260

typedef int32_t (*LuskerFromTiffFn)(const char* tiff_path, const char* pdf_path, int32_t* pages);
typedef int32_t (*LuskerFromJpegFn)(const char* jpeg_path, const char* pdf_path, int32_t* pages);
/* `paths`: `count` slots of LUSKER_PATH_SLOT bytes, each a zero-ended path, in
 * page order. */
typedef int32_t (*LuskerFromJpegsFn)(const char* paths, int32_t count, const char* pdf_path, int32_t* pages);

#ifdef __cplusplus
}
#endif

#endif

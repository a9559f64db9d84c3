/* Teskel.so: the page writer the fax core's send image build calls. A
 * writer is opened on a path, takes one page per call and gives the file its
 * name when it is closed (until then the pages go into a hidden temporary
 * file beside it, so a reader never sees half a send image).
 *
 * Modes: TESKEL_MODE_PDF, one PDF page per written page; 0x20 to 0x2F, a
 * multi-page TIFF whose one-bit pages are G3 1-D when cap_mono is 0x100, G3
 * 2-D when it is 0x200 and G4 otherwise, and whose 8- and 24-bit pages are
 * JPEG at quality cap_gray (8-bit) or cap_color (24-bit) when that is 1 to
 * 100, LZW otherwise.
 *
 * Pages are device-independent bitmaps as the imaging control saves them: a
 * BITMAPINFOHEADER (40 bytes, uncompressed, 1, 8 or 24 bits, bottom-up or
 * top-down) followed by its palette for 1 and 8 bits, and the pixel rows
 * padded to 4 bytes. The header's pels per metre become the page's
 * resolution (in centimetres in a TIFF); a page without one counts as 200
 * dpi.
 *
 * Handles are positive; 0 is a failed open. Unknown handles answer -1. The
 * writer serves any thread; calls are serialised. */
#ifndef ZEP_TESKEL_H
#define ZEP_TESKEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TESKEL_MODE_PDF 0x10
#define TESKEL_MODE_TIFF_FIRST 0x20
#define TESKEL_MODE_TIFF_LAST 0x2F

#define TESKEL_OK 0
#define TESKEL_FAILED (-1)

#define TESKEL_API __attribute__((visibility("default")))

/* A handle (1 or more), or 0 when the mode is unknown or the temporary file
 * cannot be made. */
TESKEL_API int32_t TeskelOpenFile(const char* path, int32_t mode, int32_t cap_mono, int32_t cap_gray,
                                  int32_t cap_color);
/* Appends one page: 0, or -1 for an unknown handle, a page it cannot read or
 * a write that failed (after which the file is lost and the close fails). */
TESKEL_API int32_t TeskelWritePageMemToFile(int32_t handle, const void* bitmap_info, const void* pixels);
/* Not offered: always -1. */
TESKEL_API int32_t TeskelWritePageFileToFile(int32_t handle, const char* path);
/* Finishes the file and gives it its name: 0; -1 for an unknown handle, a
 * writer without pages or a failed write (no file is then left). */
TESKEL_API int32_t TeskelCloseFile(int32_t handle);
/* Remembers the install folder; 0. */
TESKEL_API int32_t TeskelSetDLLPath(const char* folder);

#ifdef __cplusplus
}
#endif

#endif

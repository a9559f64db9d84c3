/* ImagingControl.so: the imaging control the fax core's imaging host drives.
 *
 * One control instance holds one current image; every operation works on it.
 * An instance is used by one thread at a time; instances share nothing, so
 * threads with instances of their own work at once.
 *
 * Operations answer 0 when done, or a negative IMAGING_* code. Sizes are
 * floats and resolutions dots per inch, as the host's callers read them.
 * Images: TIFF pages (1, 8 or 24 bits; G3, G4, none, LZW, PackBits, Deflate
 * or JPEG; either photometric; 200 dpi when no resolution is stored) and,
 * as single pages, other images that Leptonica reads. A page saved to memory
 * is a whole BMP file (format IMAGING_FORMAT_BMP) from malloc, released with
 * ImagingControlFreeMemory; a page saved to a file is a TIFF page (format
 * IMAGING_FORMAT_TIFF_FAX: one-bit pages G4, others LZW) that replaces the
 * file or is appended to it, or a one-page JPEG file (IMAGING_FORMAT_JPEG).
 * Nothing is ever written to stderr. */
#ifndef ZEP_IMAGING_CONTROL_H
#define ZEP_IMAGING_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IMAGING_OK 0
#define IMAGING_BAD_ARGUMENT (-2)
#define IMAGING_UNREADABLE (-3)   /* no such file, no such page, or not an image */
#define IMAGING_NO_IMAGE (-4)     /* the operation needs a current image */
#define IMAGING_UNSUPPORTED (-5)  /* a format, depth or bitmap kind not handled */
#define IMAGING_NO_MEMORY (-6)
#define IMAGING_WRITE_FAILED (-7)

#define IMAGING_FORMAT_BMP 6
#define IMAGING_FORMAT_JPEG 21
#define IMAGING_FORMAT_TIFF_FAX 27
#define IMAGING_SAVE_REPLACE 0
#define IMAGING_SAVE_APPEND 1
#define IMAGING_TURN_LEFT (-9000)  /* a quarter turn counter-clockwise, in hundredths of a degree */
#define IMAGING_KEEP_DEPTH (-1)
#define IMAGING_DEFAULT_DPI 200

#define IMAGING_API __attribute__((visibility("default")))

typedef struct ImagingControl ImagingControl;

IMAGING_API ImagingControl* ImagingControlCreate(void);
IMAGING_API void ImagingControlDestroy(ImagingControl* control);

/* The current image: depth (1, 8 or 24; 0 without an image), resolution in
 * dots per inch, size in pixels. */
IMAGING_API int16_t ImagingControlGetBitsPerPixel(const ImagingControl* control);
IMAGING_API int16_t ImagingControlGetXResolution(const ImagingControl* control);
IMAGING_API int16_t ImagingControlGetYResolution(const ImagingControl* control);
IMAGING_API float ImagingControlGetImageWidth(const ImagingControl* control);
IMAGING_API float ImagingControlGetImageHeight(const ImagingControl* control);
/* Pages of the file last examined by ImagingControlReadFileInfo: its TIFF
 * directories, 1 for another image, 0 for a file that cannot be read. */
IMAGING_API int16_t ImagingControlGetInfoPageCount(const ImagingControl* control);

/* A white image of width x height at 1, 8 or 24 bits. */
IMAGING_API int16_t ImagingControlNewImage(ImagingControl* control, float width, float height, int16_t bits);
/* Scales the image to exactly width x height, depth kept; smooth 1
 * interpolates (a one-bit page through grey), 0 samples. */
IMAGING_API int16_t ImagingControlResizeImage(ImagingControl* control, float width, float height, int16_t smooth);
/* Loads page `page` (from 1) of a file; bits IMAGING_KEEP_DEPTH keeps the
 * file's depth, 1, 8 or 24 converts. `count` pages: only 1 is supported. */
IMAGING_API int16_t ImagingControlLoad(ImagingControl* control, const char* path, int16_t bits, int16_t page, int16_t count);
/* Takes a one-bit bottom-up DIB (its BITMAPINFOHEADER with the palette, and
 * its pixels) as the current image, resolution included. */
IMAGING_API int16_t ImagingControlTakeBitmap(ImagingControl* control, const void* header, const void* pixels);
/* Cuts the image to the rectangle, clipped to the image (never padded). */
IMAGING_API int16_t ImagingControlTrimImage(ImagingControl* control, float left, float top, float width, float height);
/* Examines a file without loading it (see ImagingControlGetInfoPageCount). */
IMAGING_API int16_t ImagingControlReadFileInfo(ImagingControl* control, const char* path, int16_t flags);
/* The drawing handle TakeBitmap's caller passes along: given back unchanged. */
IMAGING_API void* ImagingControlQueryDCHandle(ImagingControl* control, void* dc);
/* Saves the image as a whole BMP file at 1 (palette 0 black, 1 white), 8
 * (256 greys) or 24 bits into a new block; *size gets its bytes. Any format
 * but IMAGING_FORMAT_BMP is refused. */
IMAGING_API int16_t ImagingControlSaveMemory(ImagingControl* control, void** block, int16_t format, int16_t bits, int16_t flags,
                                 int32_t* size);
IMAGING_API void ImagingControlFreeMemory(void* block);

/* Turns the image by `angle` hundredths of a degree, a multiple of 9000
 * (negative: counter-clockwise, so IMAGING_TURN_LEFT is a quarter turn
 * counter-clockwise). The image takes the turned shape; a quarter turn
 * exchanges the horizontal and vertical resolutions. Other angles:
 * IMAGING_UNSUPPORTED. */
IMAGING_API int16_t ImagingControlRotate(ImagingControl* control, int32_t angle);
/* Makes the image width x height pixels, white, with the old image at its
 * top-left corner unscaled (cut where it is larger); depth and resolution
 * kept. */
IMAGING_API int16_t ImagingControlPadImage(ImagingControl* control, float width, float height);
/* Saves the image as one TIFF page of `path` (format IMAGING_FORMAT_TIFF_FAX)
 * at `bits` (IMAGING_KEEP_DEPTH, 1, 8 or 24): IMAGING_SAVE_REPLACE makes the
 * file anew with this page; IMAGING_SAVE_APPEND adds the page after the
 * file's pages (or makes the file when it is missing). `quality` is taken
 * and not used (a fax page is lossless). Or as a one-page JPEG file (format
 * IMAGING_FORMAT_JPEG, bits 8 grey or 24 colour, IMAGING_SAVE_REPLACE only):
 * `quality` is the compression factor from 2 (best) to 255, factor q
 * written at libjpeg quality 107 - 2q within 1 to 100 (16: 75). The file is
 * written under a temporary name and renamed into place: a failed save
 * leaves it as it was. IMAGING_UNREADABLE: the file to append to is no
 * TIFF; IMAGING_WRITE_FAILED: the file could not be written. */
IMAGING_API int16_t ImagingControlSave(ImagingControl* control, const char* path, int16_t format, int16_t bits,
                                       int16_t quality, int16_t modify);
/* Removes page `page` (from 1) of the multi-page TIFF `path`: the other
 * pages, as they stand, go into a new file under a temporary name that is
 * renamed over `path`, so a failure leaves the file whole. The control's
 * image is not touched. IMAGING_UNREADABLE: no TIFF, or no such page;
 * IMAGING_BAD_ARGUMENT: the file's only page (a TIFF holds one at least);
 * IMAGING_WRITE_FAILED. */
IMAGING_API int16_t ImagingControlDeletePage(ImagingControl* control, const char* path, int16_t page);

#ifdef __cplusplus
}
#endif

#endif

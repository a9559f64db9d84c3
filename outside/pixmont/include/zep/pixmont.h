/* Pixmont.so: the image library that the send program binds by name from the
 * Directory Path at the first call of each function; the fax printer binds it
 * from there the same way.
 *
 * Named locks. ImgCreateObject takes a named lock and answers a handle (a
 * 32-bit id of this process's handle table); ImgReleaseObject gives one take
 * back. A lock has one holder process at a time across all processes of the
 * IPC namespace; the holder process may take it again (from any of its
 * threads, each take a handle of its own) and the lock is free again at the
 * holder's last release, or when the holder dies. An empty name locks nobody
 * out: its take always succeeds and its release always answers
 * PIXMONT_RELEASED.
 *
 * TIFF files. The fax document and the send program's work files are
 * multi-page TIFF files. ImgTiffMerge and ImgFineToStd write their target
 * under a temporary name in the target's folder and rename it over the
 * target at the end, so a failed call leaves the target as it was.
 *
 * Texts are bytes of the system code page (UTF-8); paths are Linux paths
 * (a relative one counts from the current directory). Numbers are 32-bit.
 * No call throws, prints or keeps a file open after it returns. */
#ifndef ZEP_PIXMONT_H
#define ZEP_PIXMONT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ImgCreateObject */
#define PIXMONT_LOCK_ERROR 0      /* not taken: a bad name, or the lock file failed */
#define PIXMONT_LOCK_HELD (-100)  /* not taken: another process held it for the whole wait */
/* ImgReleaseObject */
#define PIXMONT_RELEASED 1
#define PIXMONT_NOT_RELEASED 0    /* not a live handle of this process */
/* ImgTiffCheck */
#define PIXMONT_TIFF_USABLE 1
#define PIXMONT_TIFF_UNUSABLE 0
/* ImgTiffMerge, ImgFineToStd, ImgTiffPageGet, ImgGetInstallDirectory */
#define PIXMONT_OK 0
#define PIXMONT_BAD_ARGUMENT (-1) /* a null or empty path; an unknown conversion code */
#define PIXMONT_UNREADABLE (-2)   /* the source is no TIFF, or a page of it does not decode */
#define PIXMONT_WRITE_FAILED (-3) /* the target could not be written; it is as it was */
/* GetSystemFreeSpace: 0, -1, or the system's error numbers for what is not found */
#define PIXMONT_SPACE_ENOUGH 0
#define PIXMONT_SPACE_BELOW_LIMIT (-1)
#define PIXMONT_SPACE_FAILED (-2)           /* a null argument, an unknown mode, an unreadable file system */
#define PIXMONT_PATH_NOT_FOUND 3            /* an empty path, or a network path leaving its share */
#define PIXMONT_BAD_NETWORK_PATH 53         /* \\host\...: no such host folder under the network root */
#define PIXMONT_BAD_NETWORK_NAME 67         /* \\host\share\...: no such share folder */
#define PIXMONT_SPACE_KILOBYTES 2           /* the mode the send program passes */
/* ImgKqtToTiff */
#define PIXMONT_COVER_NO_SHEET (-1)         /* the sheet file is missing or holds no page size */
#define PIXMONT_COVER_NOT_WRITTEN (-2)      /* the TIFF could not be made; a file there is as it was */
#define PIXMONT_COVER_CUT (-708)            /* the comment or subject would be cut; nothing written */

/* Takes the lock `name`, waiting up to *wait_ms milliseconds (a null pointer
 * or 0: one try; a negative value read as unsigned, so -1 waits without
 * limit). A handle other than 0 and PIXMONT_LOCK_HELD when taken. */
int32_t ImgCreateObject(const char* name, int32_t* wait_ms);

/* Gives back the take of *handle (left unchanged). PIXMONT_RELEASED, or
 * PIXMONT_NOT_RELEASED for a handle that is not live. */
int32_t ImgReleaseObject(int32_t* handle);

/* PIXMONT_TIFF_USABLE when the file is a TIFF with at least one page and
 * every page decodes; PIXMONT_TIFF_UNUSABLE otherwise. */
int32_t ImgTiffCheck(const char* path);

/* Appends the pages of `source` to `target` (made when missing): a new file
 * holding the target's pages, then the source's, each page's compressed
 * strips copied as they stand, renamed over the target. The two values are
 * reserved (callers pass 0; null is fine). PIXMONT_OK, or a negative code
 * with the target unchanged. */
int32_t ImgTiffMerge(const char* source, const char* target, int32_t* reserved1, int32_t* reserved2);

/* The number of pages of the TIFF into *pages (0 when it is no TIFF).
 * PIXMONT_OK or PIXMONT_UNREADABLE. */
int32_t ImgTiffPageGet(const char* path, int32_t* pages);

/* Writes `target` as the pages of `source` at the fax resolution `code`
 * names, each page keeping its size in inches, one bit deep, G4:
 *   102, 402       200 x 100 dpi
 *   100, 400       200 x 200 dpi
 *   300, 600       200 x 400 dpi
 *   200, 500       400 x 400 dpi
 *   700            600 x 600 dpi
 * The 4xx codes and 600 scale smoothly (through grey); the others sample.
 * PIXMONT_OK; PIXMONT_BAD_ARGUMENT for another code; PIXMONT_UNREADABLE;
 * PIXMONT_WRITE_FAILED. `source` may be `target`. */
int32_t ImgFineToStd(const char* source, const char* target, int32_t code);

/* Whether the file system holding `drive` has *limit units free for an
 * unprivileged user (mode PIXMONT_SPACE_KILOBYTES: kilobytes of 1024 bytes).
 * `drive` is a folder (its nearest existing parent counts when it is
 * missing) or a network path \\host\share\rest, found under the network
 * root (ZEP_NETWORK_ROOT, else <suite root>/net): PIXMONT_BAD_NETWORK_PATH
 * without a host folder there, PIXMONT_BAD_NETWORK_NAME without its share
 * folder. PIXMONT_SPACE_ENOUGH, PIXMONT_SPACE_BELOW_LIMIT, or an error code
 * above. */
int32_t GetSystemFreeSpace(const char* drive, int32_t* limit, int32_t* mode);

/* Renders the cover sheet file `sheet_path` into `tiff_path`: one page, one
 * bit deep, G4, 200 x 200 dpi, 1728 pixels wide (2048 for a B4 sheet) and as
 * long as the sheet. Recipient and sender field frames show the fields of
 * the two records (580-byte CoverSheetPersonRecord each, zep/cover_sheet_person.h;
 * null reads as blanks), date frames today's date in their format, the comment
 * and subject frames the two texts (null reads as empty). *mode (0 or 1, may
 * be null) changes nothing. The TIFF is written under a temporary name and
 * renamed into place. PIXMONT_OK; PIXMONT_COVER_NO_SHEET;
 * PIXMONT_COVER_CUT when the comment or the subject has more lines than its
 * frame shows (nothing is written); PIXMONT_COVER_NOT_WRITTEN. */
int32_t ImgKqtToTiff(const char* sheet_path, const char* tiff_path, const void* recipient, const void* sender,
                     const char* comment, const char* subject, int32_t* mode);

/* Whether `text` fits the sheet's subject frames (item "SUBJECT") or its
 * comment frames ("COMMENT"), laid out as ImgKqtToTiff draws it: a text fits
 * when every line of it is drawn; a sheet without such a frame takes any
 * text. The last argument is reserved (0). PIXMONT_OK;
 * PIXMONT_COVER_CUT when it would be cut; PIXMONT_COVER_NO_SHEET. */
int32_t ImgCmmtChk(const char* sheet_path, const char* text, const char* item, int32_t reserved);

/* Prepares the library for a rendering; nothing is needed here.
 * PIXMONT_OK. */
int32_t ImgGetInstallDirectory(void);

#ifdef __cplusplus
}
#endif

#endif

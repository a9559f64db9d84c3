/* Fennick.so: the MD5 digest the form programs compare passwords by. */
#ifndef ZEP_FENNICK_H
#define ZEP_FENNICK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FENNICK_OK 0
#define FENNICK_BAD_ARGUMENT 1
#define FENNICK_FAILED 2

/* Writes the MD5 digest of the zero-terminated `text` (its bytes as they are)
 * as 32 lower-case hexadecimal digits into `digest`, without a terminator. */
int32_t Fennick(const char* text, char digest[32]);

#ifdef __cplusplus
}
#endif

#endif

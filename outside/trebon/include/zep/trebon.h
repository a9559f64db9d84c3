/* Trebon.so: the support library that the form programs bind by name from the
 * Directory Path at the first call of each function.
 *
 * Three calls set a named event that another process created and waits on
 * (the sharing library's UpdateLog and StartSend events, the scheduler's
 * TempEntry event); one tells whether the document-management program lies
 * in the device-side program folder; one looks up a host's IPv4 address.
 * Every call answers 0 when done and a TREBON_* code otherwise. Texts are
 * bytes of the system code page (UTF-8). */
#ifndef ZEP_TREBON_H
#define ZEP_TREBON_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TREBON_OK 0
#define TREBON_BAD_ARGUMENT 1  /* a null or empty argument */
#define TREBON_NOT_FOUND 2     /* no such event, program or address */
#define TREBON_FAILED 3        /* the event is there but could not be set */

/* Each takes the settings folder (where Norbel.cfg lies): the event's name is
 * Norbel.cfg [Configuration] "OEM Event Prefix" followed by the event's text.
 * The event is opened, never created: a missing one answers
 * TREBON_NOT_FOUND. */
int32_t ZepSetUpdateLogEvent(const char* setting_folder);
int32_t ZepSetTempEntryEvent(const char* setting_folder);
int32_t ZepSetStartSendEvent(const char* setting_folder);

/* 0 when a program file "Brindon" (any letter case, executable) lies in the
 * given folder. */
int32_t ZepCheckBrindonReg(const char* program_folder);

/* The first IPv4 address of the host, as dotted text followed by a zero, into
 * `address` (32 bytes; the bytes after the zero are left as they were). */
int32_t ZepGetIPAddress(const char* host_name, char* address);

#ifdef __cplusplus
}
#endif

#endif

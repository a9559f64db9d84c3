/* Trebon.so: the support library that the form programs bind by name from the
 * Directory Path at the first call of each function.
 *
 * Four calls set a named event that another process created and waits on
 * (the sharing library's UpdateLog, UpdateAdr and StartSend events, the
 * scheduler's TempEntry event); one tells whether the document-management
 * program lies in the device-side program folder; one looks up a host's IPv4
 * address; two serve the device phone books (a line split, and the phone
 * book of a directly connected device). Every call answers 0 when done and a
 * TREBON_* code otherwise. Texts are bytes of the system code page (UTF-8).
 *
 * Phone-book lines. DevPhoneNet.csv (written by the sharing library) and
 * DevPhone.csv (a directly connected device's book) have one line form:
 * name, two TAB characters, fax number, two TAB characters, reading, CR LF. */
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
#define TREBON_NO_SPLIT (-1)   /* ZepGetAddressSplit3: the line holds no double TAB */
#define TREBON_NO_DEVICE_SIDE (-100) /* ZepGetAddressNote: no device side to ask */

/* Each takes the settings folder (where Norbel.cfg lies): the event's name is
 * Norbel.cfg [Configuration] "OEM Event Prefix" followed by the event's text.
 * The event is opened, never created: a missing one answers
 * TREBON_NOT_FOUND. */
int32_t ZepSetUpdateLogEvent(const char* setting_folder);
int32_t ZepSetTempEntryEvent(const char* setting_folder);
int32_t ZepSetStartSendEvent(const char* setting_folder);
/* The sharing library's UpdateAdr event: it then fetches the network-direct
 * devices' phone books into DevPhoneNet.csv. */
int32_t ZepSetUpdateAdrEvent(const char* setting_folder);

/* 0 when a program file "Brindon" (any letter case, executable) lies in the
 * given folder. */
int32_t ZepCheckBrindonReg(const char* program_folder);

/* The first IPv4 address of the host, as dotted text followed by a zero, into
 * `address` (32 bytes; the bytes after the zero are left as they were). */
int32_t ZepGetIPAddress(const char* host_name, char* address);

/* Splits one phone-book line (a trailing CR LF, if still there, is not part
 * of it) at its double TABs: the name up to the first, the number up to the
 * second, the reading from there to the end of the line (a line with one
 * double TAB has an empty reading). Each part is copied into its 128-byte
 * buffer cut at a character boundary to at most 127 bytes and followed by a
 * zero; the bytes after the zero are left as the caller filled them.
 * TREBON_NO_SPLIT (nothing written) for a line without a double TAB. */
#define TREBON_ADDRESS_PART_SIZE 128
int32_t ZepGetAddressSplit3(const char* line, char* name, char* number, char* reading);

/* Asks the directly connected device, through the device command service
 * started from `program_folder`, for its phone book and writes it as
 * DevPhone.csv in `fax_data_folder` (lines: name, two TABs, fax number, two
 * TABs, reading, CR LF). 0 written; -2 the service was busy and -3 it or the
 * device did not answer (both worth another try); TREBON_NO_DEVICE_SIDE no
 * service or no device, nothing written. */
int32_t ZepGetAddressNote(const char* program_folder, const char* fax_data_folder);

#ifdef __cplusplus
}
#endif

#endif

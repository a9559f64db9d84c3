/* Kettram.so: the address registration of network scanners. It listens on a
 * UDP port; a scanner's request is the 4 bytes "ZNSR" and a 32-bit group id
 * (network byte order). The request is answered when the configured group is
 * 0 or equal to it: Kettram calls the callback with a zero-filled 512-byte
 * record and the scanner's IPv4 address, and sends the filled record back.
 *
 * NS_autoreg_initialize answers 1 when the service has started (one service
 * per process); NS_autoreg_terminate stops it (0; -1 when none runs) and no
 * callback runs after it returns. */
#ifndef ZEP_KETTRAM_H
#define ZEP_KETTRAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KETTRAM_RECORD_SIZE 512
#define KETTRAM_STARTED 1
/* NS_autoreg_initialize: not started (port taken, bad argument, a service
 * already runs in this process). */
#define KETTRAM_NOT_STARTED 0
/* NS_autoreg_terminate: stopped; no service runs; asked from the callback
 * itself, which cannot wait for its own end. */
#define KETTRAM_STOPPED 0
#define KETTRAM_NOT_RUNNING (-1)
#define KETTRAM_IN_CALLBACK (-2)
/* The request: magic, then the group id. */
#define KETTRAM_REQUEST_MAGIC "ZNSR"
#define KETTRAM_REQUEST_SIZE 8

/* Fills `record` (512 bytes) for the scanner at `scanner_address` (IPv4,
 * network byte order) and hands back this PC's address the same way; 0, or -1
 * when nothing can be answered. Runs on Kettram's thread. */
typedef int32_t (*KettramAddressCallback)(void* record, uint32_t scanner_address, uint32_t* local_address);
/* `lease_seconds` -1: no lease. */
typedef int32_t (*NS_autoreg_initializeFn)(int32_t udp_port, int32_t group_id, int32_t lease_seconds,
                                           KettramAddressCallback callback);
typedef int32_t (*NS_autoreg_terminateFn)(void);

#ifdef __cplusplus
}
#endif

#endif

/* Ferrad.so: the SNMP monitor library the network fax-control library binds
 * by name. It speaks SNMPv1 (net-snmp underneath) and offers three things:
 * an open handle on one device, GET and GET-NEXT of one object through a
 * fixed request block, and a device query over an address range that runs
 * in the background while the caller peeks at its progress.
 *
 * Texts in and out are NUL-terminated within their fields. Identifiers are
 * numeric dotted texts ("1.3.6.1.2.1.1.1.0", a leading dot allowed on
 * input); values come back as the device sent them for octet strings and
 * opaques, as decimal text for every kind of integer, as dotted text for
 * identifiers and IP addresses. Nothing is ever written to stderr, and the
 * community never leaves the library.
 *
 * Records are byte-exact: their sizes and offsets are asserted below. */
#ifndef ZEP_FERRAD_H
#define ZEP_FERRAD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
#define FERRAD_OK 0
#define FERRAD_BAD_ARGUMENT 1     /* null or malformed argument, unknown function */
#define FERRAD_SESSION_FAILED 2   /* the address could not be used for a session */
#define FERRAD_TIMEOUT 3          /* no answer within the time-out and retries */
#define FERRAD_NO_SUCH_OBJECT 4   /* the agent answered noSuchName (also: end of its objects) */
#define FERRAD_AGENT_ERROR 5      /* the agent answered another error status */
#define FERRAD_VALUE_TOO_LONG 6   /* the value does not fit the request block */
#define FERRAD_BAD_HANDLE 7       /* not a handle of this process, or closed */
#define FERRAD_BUSY 8             /* a device query is still running */
#define FERRAD_NO_QUERY 9         /* no device query was ever started */

/* Functions of FERRAD_ExecSnmpFunc: the PDU tags of the two requests. */
#define FERRAD_FUNC_GET 160
#define FERRAD_FUNC_GETNEXT 161

/* Objects the device query reads besides sysDescr.0 (its product name):
 * the type codes as an octet string of decimal numbers separated by commas
 * ("1,5"); the resolution flags and the paper flags as INTEGERs. */
#define FERRAD_OID_SYSDESCR "1.3.6.1.2.1.1.1.0"
#define FERRAD_OID_TYPE_CODES "1.3.6.1.4.1.258.402.1.1.1.0"
#define FERRAD_OID_RESOLUTION_FLAGS "1.3.6.1.4.1.258.402.1.1.2.0"
#define FERRAD_OID_PAPER_FLAGS "1.3.6.1.4.1.258.402.1.1.3.0"

#define FERRAD_OID_SIZE 512
#define FERRAD_VALUE_SIZE 30360
#define FERRAD_MAX_TYPE_CODES 32
#define FERRAD_DEFAULT_TIMEOUT_MS 250 /* device query with a time-out of 0 */

/* One request of FERRAD_ExecSnmpFunc (30,884 bytes). The caller zeroes it,
 * sets count to 1 and the identifier; Ferrad fills the value, its length and
 * BER type, and for GET-NEXT replaces the identifier by the one it found. */
typedef struct FerradSnmpRequest {
  int32_t count;      /* 0: objects in the request, always 1 */
  int32_t value_len;  /* 4: out */
  int32_t value_type; /* 8: out, the BER tag of the value (0x04 octet string, 0x02 integer, ...) */
  char oid[FERRAD_OID_SIZE];                 /* 12 */
  unsigned char value[FERRAD_VALUE_SIZE];    /* 524: out; a text value also ends with a NUL when room */
} FerradSnmpRequest;

/* What FERRAD_OpenEx found when it probed the device. */
typedef struct FerradOpenInfo {
  char first_oid[FERRAD_OID_SIZE]; /* 0: the first object after the probe identifier */
} FerradOpenInfo;

/* A device query (1,556 bytes): every IPv4 address from range_start to
 * range_end, each asked with the time-out and retries given. */
typedef struct FerradDevListRequest {
  char community[260];  /* 0 */
  int32_t timeout_ms;   /* 260: per request; 0 = FERRAD_DEFAULT_TIMEOUT_MS */
  int32_t retries;      /* 264 */
  int32_t reserved;     /* 268 */
  int32_t range_count;  /* 272: ranges in the request, always 1 */
  char range_start[640]; /* 276 */
  char range_end[640];   /* 916 */
} FerradDevListRequest;

/* One device that answered (1,384 bytes). */
typedef struct FerradDevListResult {
  char address[64];          /* 0 */
  char reserved1[24];        /* 64 */
  char product_name[256];    /* 88: sysDescr.0 */
  char reserved2[900];       /* 344 */
  int32_t type_count;        /* 1244 */
  int32_t type_codes[FERRAD_MAX_TYPE_CODES]; /* 1248 */
  int32_t resolution_flags;  /* 1376 */
  uint8_t paper_flags;       /* 1380 */
  uint8_t reserved3[3];      /* 1381 */
} FerradDevListResult;

/* Progress of the device query (24 bytes). */
typedef struct FerradDevListProgress {
  int32_t busy;          /* 0: 1 while the query runs, 0 when done */
  int32_t found;         /* 4: devices that answered with their capability objects */
  int32_t done;          /* 8: addresses asked */
  int32_t remaining;     /* 12: addresses still to ask, 0 when done */
  int32_t found_plain;   /* 16: devices that answered sysDescr.0 but not the capability objects */
  int32_t percent;       /* 20: 0 to 100 */
} FerradDevListProgress;

#define FERRAD_API __attribute__((visibility("default")))

/* Opens a handle on the agent at `address` (IPv4 text, port 161) and probes
 * it with one GET-NEXT of `probe_oid`, waiting `timeout_ms` per try over
 * 1 + `retries` tries. `info` may be null. */
FERRAD_API int32_t FERRAD_OpenEx(const char* address, const char* community, const char* probe_oid,
                                 int32_t timeout_ms, int32_t retries, int32_t* handle,
                                 FerradOpenInfo* info);
/* One GET or GET-NEXT (FERRAD_FUNC_*) with the handle's time-out and retries. */
FERRAD_API int32_t FERRAD_ExecSnmpFunc(int32_t handle, int32_t function, FerradSnmpRequest* request);
FERRAD_API int32_t FERRAD_Close(int32_t handle);
/* Starts the device query and returns at once. Up to `capacity` answering
 * devices are written to `results`, which must stay valid until
 * FERRAD_PeekDevList reports the query done (or the library is unloaded). */
FERRAD_API int32_t FERRAD_GetDevList(const FerradDevListRequest* request, int32_t capacity,
                                     FerradDevListResult* results);
/* The progress of the last query: FERRAD_OK when it could report. */
FERRAD_API int32_t FERRAD_PeekDevList(FerradDevListProgress* progress);

#ifdef __cplusplus
}  /* extern "C" */

static_assert(sizeof(FerradSnmpRequest) == 30884);
static_assert(offsetof(FerradSnmpRequest, value_len) == 4);
static_assert(offsetof(FerradSnmpRequest, oid) == 12);
static_assert(offsetof(FerradSnmpRequest, value) == 524);
static_assert(sizeof(FerradDevListRequest) == 1556);
static_assert(offsetof(FerradDevListRequest, timeout_ms) == 260);
static_assert(offsetof(FerradDevListRequest, retries) == 264);
static_assert(offsetof(FerradDevListRequest, range_count) == 272);
static_assert(offsetof(FerradDevListRequest, range_start) == 276);
static_assert(offsetof(FerradDevListRequest, range_end) == 916);
static_assert(sizeof(FerradDevListResult) == 1384);
static_assert(offsetof(FerradDevListResult, product_name) == 88);
static_assert(offsetof(FerradDevListResult, type_count) == 1244);
static_assert(offsetof(FerradDevListResult, type_codes) == 1248);
static_assert(offsetof(FerradDevListResult, resolution_flags) == 1376);
static_assert(offsetof(FerradDevListResult, paper_flags) == 1380);
static_assert(sizeof(FerradDevListProgress) == 24);
static_assert(offsetof(FerradDevListProgress, remaining) == 12);
static_assert(offsetof(FerradDevListProgress, found_plain) == 16);
static_assert(offsetof(FerradDevListProgress, percent) == 20);
#endif

#endif /* ZEP_FERRAD_H */

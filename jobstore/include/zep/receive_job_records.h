// The receive-job entry record: the fixed-layout record by which a received
// fax enters T_InLog of RcvRavelle.mdb (RecvJobEntryRecord, 276 bytes). The
// sharing library fills it for every fax a network device received, passes
// it to the entry, which writes back the RecId and the image name, and later
// passes it to the finish with the reception's result.
//
// Layout: numbers are binary, little-endian; text fields hold single-byte
// characters, left-aligned, read up to their first zero byte (at most the
// field's width) with trailing blanks cut, and carry no terminator. The
// record passes between processes, so it is byte-exact.
//
// The store reads and writes bytes 0 to 273 only. The sharing library keeps
// the same record with a 16-bit DeviceType that ends at byte 273, so the
// store takes DeviceType from its low 16 bits (bytes 272 and 273) and never
// touches bytes 274 and 275: both forms of the record work.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

struct RecvJobEntryRecord {
  int32_t RecId;        // entry: receives the RecId given to the job
  char JobId[1];        // one decimal digit
  int16_t Status;       // entry: set to 2
  int16_t ErrCode;      // entry: set to 0; finish: the reception's result
  char DRVName[16];     // not stored
  char DRVType[1];      // one decimal digit
  char PortId[1];       // one decimal digit
  char JobFile[24];     // entry, in: the image's extension (empty: tif); out: the image name
  char ScanPages[3];    // pages received, decimal text (optional)
  char EntryTime[20];   // not read: the row gets the time of the entry
  char EndTime[20];
  char Reserved1[58];
  char CSRemote[20];
  char CSSubAdr[20];
  char CSPass[20];
  char CSPages[3];      // optional
  char CSBps[10];       // optional
  char CSDuration[3];   // optional
  char Reserved2[27];
  char DelFlag[1];      // not read: the row gets 0
  char DeviceId[16];
  int32_t DeviceType;   // only the low 16 bits are read (see above)
};

#pragma pack(pop)

static_assert(sizeof(RecvJobEntryRecord) == 276);
static_assert(offsetof(RecvJobEntryRecord, JobId) == 4);
static_assert(offsetof(RecvJobEntryRecord, Status) == 5);
static_assert(offsetof(RecvJobEntryRecord, ErrCode) == 7);
static_assert(offsetof(RecvJobEntryRecord, DRVType) == 25);
static_assert(offsetof(RecvJobEntryRecord, JobFile) == 27);
static_assert(offsetof(RecvJobEntryRecord, ScanPages) == 51);
static_assert(offsetof(RecvJobEntryRecord, EndTime) == 74);
static_assert(offsetof(RecvJobEntryRecord, CSRemote) == 152);
static_assert(offsetof(RecvJobEntryRecord, CSPass) == 192);
static_assert(offsetof(RecvJobEntryRecord, CSPages) == 212);
static_assert(offsetof(RecvJobEntryRecord, CSBps) == 215);
static_assert(offsetof(RecvJobEntryRecord, CSDuration) == 225);
static_assert(offsetof(RecvJobEntryRecord, DelFlag) == 255);
static_assert(offsetof(RecvJobEntryRecord, DeviceId) == 256);
static_assert(offsetof(RecvJobEntryRecord, DeviceType) == 272);

// The bytes of the record that the store reads and writes.
inline constexpr std::size_t kRecvJobEntryBytesUsed = 274;

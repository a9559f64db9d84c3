// The send-job entry records: the fixed-width text records by which a send
// job (SendJobEntryRecord, 424 bytes, a row of T_OutLog) or a queued send job
// (TempSendJobEntryRecord, 456 bytes, a row of T_TmpLog) enters the job record
// store. The scheduler and the send program fill them; the store reads them.
//
// Layout: every field is text in the system code page, left-aligned, padded
// with blanks to its width, with no terminator (a NUL ends a field early);
// numeric fields hold decimal digits. The records are stored in files and
// passed between processes, so they are byte-exact on every platform.
#pragma once

#include <cstddef>

#pragma pack(push, 1)

struct SendJobEntryRecord {
  char JobId[1];
  char DRVName[16];
  char DRVType[1];
  char PortId[1];
  char JobFile[24];
  char Pages[3];
  char EntryTime[20];   // not read: the entry takes the time of the entry
  char EndTime[20];
  char Reserved1[46];
  char APName[24];
  char OFName[32];
  char ComName[16];
  char CSName[32];
  char CSNumber[80];
  char CSSubAdr[20];
  char CSPass[20];
  char CSRemote[20];
  char CSPages[3];      // optional: blank leaves the column unset
  char CSBps[10];       // optional
  char CSRetry[2];      // optional
  char CSDuration[3];   // optional
  char Reserved2[9];
  char DelFlag[1];
  char RestRecCnt[3];   // optional
  char DeviceId[16];
  char DeviceType[1];
};

struct TempSendJobEntryRecord {
  SendJobEntryRecord Entry;
  char PaperSize[16];
  char Resolution[16];
};

#pragma pack(pop)

static_assert(sizeof(SendJobEntryRecord) == 424);
static_assert(sizeof(TempSendJobEntryRecord) == 456);
static_assert(offsetof(SendJobEntryRecord, JobFile) == 19);
static_assert(offsetof(SendJobEntryRecord, EndTime) == 66);
static_assert(offsetof(SendJobEntryRecord, APName) == 132);
static_assert(offsetof(SendJobEntryRecord, CSName) == 204);
static_assert(offsetof(SendJobEntryRecord, CSNumber) == 236);
static_assert(offsetof(SendJobEntryRecord, CSPages) == 376);
static_assert(offsetof(SendJobEntryRecord, CSBps) == 379);
static_assert(offsetof(SendJobEntryRecord, CSDuration) == 391);
static_assert(offsetof(SendJobEntryRecord, DelFlag) == 403);
static_assert(offsetof(SendJobEntryRecord, RestRecCnt) == 404);
static_assert(offsetof(SendJobEntryRecord, DeviceId) == 407);
static_assert(offsetof(SendJobEntryRecord, DeviceType) == 423);
static_assert(offsetof(TempSendJobEntryRecord, PaperSize) == 424);
static_assert(offsetof(TempSendJobEntryRecord, Resolution) == 440);

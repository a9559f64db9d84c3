// The send-job parameter records: one row of T_OutLog (SendJobParamRecord,
// 436 bytes) or of T_TmpLog (QueuedJobParamRecord, 444 bytes) as the store
// hands it to a sender and takes it back when the job is finished. The
// scheduler copies bytes 0 to 415 into its system table, and the records
// pass between processes, so the layout is byte-exact.
//
// Numbers are binary, little-endian; a text field holds the column's text
// (a numeric column as its decimal digits) left-aligned, at most the field's
// width, with no terminator: callers zero-fill the record first.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

struct SendJobParamRecord {
  int32_t RecId;
  char JobId[1];
  int16_t Status;  // in: the base of take-the-next; out: the row's status
  int16_t ErrCode;
  char DRVName[16];
  char DRVType[1];
  char PortId[1];
  char JobFile[24];
  char Pages[3];
  char EntryTime[20];
  char EndTime[20];
  int32_t BcId;
  char Reserved1[46];
  char APName[24];
  char OFName[32];
  char ComName[16];
  char CSName[32];
  char CSNumber[80];
  char CSSubAdr[20];
  char CSPass[20];
  char CSRemote[20];
  char CSPages[3];
  char CSBps[10];
  char CSRetry[2];
  char CSDuration[3];
  char Reserved2[9];
  char DelFlag[1];
  int16_t RestRecCnt;
  char DeviceId[16];
  int16_t DeviceType;
};

struct QueuedJobParamRecord {
  SendJobParamRecord Job;
  int32_t PaperSize;
  int32_t Resolution;
};

#pragma pack(pop)

static_assert(sizeof(SendJobParamRecord) == 436);
static_assert(sizeof(QueuedJobParamRecord) == 444);
static_assert(offsetof(SendJobParamRecord, Status) == 5);
static_assert(offsetof(SendJobParamRecord, DRVName) == 9);
static_assert(offsetof(SendJobParamRecord, JobFile) == 27);
static_assert(offsetof(SendJobParamRecord, BcId) == 94);
static_assert(offsetof(SendJobParamRecord, APName) == 144);
static_assert(offsetof(SendJobParamRecord, CSNumber) == 248);
static_assert(offsetof(SendJobParamRecord, CSDuration) == 403);
static_assert(offsetof(SendJobParamRecord, DelFlag) == 415);
static_assert(offsetof(SendJobParamRecord, RestRecCnt) == 416);
static_assert(offsetof(SendJobParamRecord, DeviceId) == 418);
static_assert(offsetof(SendJobParamRecord, DeviceType) == 434);
static_assert(offsetof(QueuedJobParamRecord, PaperSize) == 436);
static_assert(offsetof(QueuedJobParamRecord, Resolution) == 440);

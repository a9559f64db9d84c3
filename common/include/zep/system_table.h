// The system table ZEP_SYSTEM_TABLE: the 5,120-byte control block that every
// call into the port library and the device-control library takes, and that the
// resident scheduler reads and writes while it drives the directly connected
// device. Also the names and defaults of Protocol.Cfg [Protocol Control], from
// which the device command service fills the table.
//
// Owner: this header is the one definition of the layout. The device command
// service's table builder fills it; the scheduler receives its copy from the
// device-control library; the ring log reads LogFileSize, LogDataSize and
// LogModuleName.
//
// Invariants: the record is byte-exact (packed, little-endian, 5,120 bytes),
// because the same bytes are shared with the device-control side. The five
// address fields (ExtendedCaps, LocalCaps, SendWork, PendingScans,
// DocumentRegister) were pointers on the 32-bit system; here they hold 32-bit
// handles issued by the platform's handle table, so the size and every offset
// stay the same on a 64-bit build. Texts are zero-ended inside their fixed
// field. Bytes between named fields (Reserved*) belong to the device-control
// side; the table builder leaves them 0.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct ZEP_SYSTEM_TABLE {
  uint8_t BusyFlag;          // 0: non-zero = device busy, no receive/send/scan events start
  uint8_t ExitRequest;       // 1: 1 = the next device poll reports exit
  uint8_t CancelRequest;     // 2: 1 = the next device poll runs the cancel event
  uint8_t ReceiveMode;       // 3: 2 = receive poll on AltReceivePeriod, no BusyFlag test
  uint16_t ReceivePeriod;    // 4: receive-poll period, seconds
  int32_t ReceiveStamp;      // 6: last receive poll, seconds since 1970; 0 = off
  uint8_t CancelPending;     // 10: 1 while a cancel waits for the running job
  uint16_t SendPeriod;       // 11: send-poll period, seconds
  int32_t SendStamp;         // 13: last send poll; 0 = off, 1 = due at the next poll
  uint8_t Reserved17[1];
  int32_t CommandTimer;      // 18: Protocol.Cfg "Command Timer"
  uint8_t Reserved22[4];
  uint8_t CancelRead;        // 26: 1 = the next job read fetches cancel-requested jobs
  uint16_t WaitPeriod;       // 27: end-wait poll period, seconds
  int32_t WaitStamp;         // 29: start of the current end wait; 0 = none
  int32_t ResponseTimer;     // 33: Protocol.Cfg "Response Timer"
  uint8_t Reserved37[6];
  int32_t LocalBufferSize;   // 43: local buffer size in bytes (2,061 at start)
  uint8_t Reserved47[2];
  uint8_t OptionP;           // 49: work-mode choice, JobId "3" and DRVName starting "P"
  uint8_t OptionOther;       // 50: work-mode choice, the other JobId "3" jobs
  uint8_t Reserved51[34];
  uint16_t ResolutionCaps;   // 85: resolution bits of the device
  uint8_t Reserved87[2];
  uint16_t PaperCaps;        // 89: paper-size bits of the device
  uint8_t Reserved91[46];
  char ModelName[34];        // 137: model name, padded with leading blanks
  uint8_t Reserved171[4];
  char MemoryMapPrefix[260]; // 175: Protocol.Cfg "OEM MemoryMap Prefix"
  char PortName[16];         // 435: Protocol.Cfg "Port Name"
  int32_t ReceiveTimer1;     // 451
  int32_t ReceiveTimer2;     // 455
  int32_t ReceiveTimer3;     // 459
  int32_t SendTimer1;        // 463
  int32_t SendTimer2;        // 467
  uint8_t Reserved471[8];
  uint32_t ExtendedCaps;     // 479: handle of the extended-capabilities record (2,061 bytes)
  uint32_t LocalCaps;        // 483: handle of the local-capabilities record (2,061 bytes)
  uint32_t LogFileSize;      // 487: ring-log wrap size in bytes; 0 switches the log off
  uint32_t LogDataSize;      // 491: most bytes of one ring-log dump; 0 switches the log off
  char LogModuleName[44];    // 495: loaded module whose folder holds the log's BravCtrl.cfg
  int32_t ObjectTimeout;     // 539
  uint8_t Reserved543[8];
  int32_t EnquiryPollingTimer;  // 551
  uint8_t Reserved555[2098];
  int32_t EraseFile;         // 2653
  char DirectoryPath[260];   // 2657: registry "Directory Path" of the "subkey" key
  int32_t BaudRate;          // 2917
  uint8_t Reserved2921[4];
  int32_t RtsFlow;           // 2925
  uint8_t ByteSize;          // 2929
  uint8_t Parity;            // 2930
  uint8_t StopBits;          // 2931
  int32_t DsrFlow;           // 2932
  int32_t DtrControl;        // 2936
  int32_t DsrSensitivity;    // 2940
  int32_t FixedValueA;       // 2944: always 2,560
  int32_t FixedValueB;       // 2948: always 2,560
  int32_t PortKind;          // 2952: 0 LPT, 1 COM, 2 USB
  int32_t FlowControl;       // 2956
  uint8_t Reserved2960[260];
  char SettingPath[260];     // 3220: folder of Hestor.cfg and Protocol.Cfg
  uint8_t Reserved3480[18];
  int32_t PlatformId;        // 3498: 1 (95 family) or 2 (NT family)
  int32_t EnableWriteFileError;  // 3502
  uint8_t Reserved3506[68];
  int32_t SendRecordCount;   // 3574: jobs placed in SendWork by the last job read
  uint32_t SendWork;         // 3578: handle of the send work record
  char ReceiveDataFolder[260];  // 3582: receive journal folder, trailing separator
  char SendDataFolder[260];  // 3842: send journal folder, trailing separator
  char ScanDataPath[260];    // 4102: scan receive folder, trailing separator
  uint8_t Reserved4362[2];
  uint16_t PollPeriod;       // 4364: period of the scheduler's poll timer, seconds
  char Ring3Library[48];     // 4366: library loaded at start-up with raised priority
  uint16_t AltReceivePeriod; // 4414: receive period while ReceiveMode is 2
  uint8_t Reserved4416[40];
  uint16_t EventRequest;     // 4456: 0 none, 1 fax receive, 2 USB scanner start
  uint16_t TrayIconOn;       // 4458
  uint16_t StartFlag;        // 4460: Hestor.cfg "CFP Start Flag"
  uint8_t Reserved4462[2];
  uint16_t ConnectMode;      // 4464: connect mode for the device-control connect entry
  uint8_t Reserved4466[2];
  uint16_t ReceiveNoticeMode;  // 4468: 0 none, 1 notice window, 2 icon only
  uint8_t Reserved4470[2];
  char WindowCaption[64];    // 4472: BravCtrl.cfg [DisplayItem] "SchedulerCaption"
  int32_t ScanFileNumber;    // 4536: number of the last USB-scanner file
  uint8_t Reserved4540[2];
  uint16_t ScanApplicationMode;  // 4542
  uint16_t ScanFileFormat;   // 4544: 1 = PDF
  uint16_t ScanReceiveNotice;    // 4546
  uint16_t NetworkFaxOn;     // 4548
  int32_t PendingScanMax;    // 4550: capacity of the pending-scan list
  int32_t PendingScanBusy;   // 4554: held while the list changes
  int32_t PendingScanCount;  // 4558: number of parked scans
  uint32_t PendingScans;     // 4562: handle of the pending-scan entry array
  uint16_t MenuInfoNumber;   // 4566: N of BravCtrl.cfg [MenuInfo] "Info%d"
  uint16_t SendResultNotice;     // 4568
  uint16_t DeviceDisconnectionNotice;  // 4570
  uint16_t ServerDisconnectionNotice;  // 4572
  int32_t NetworkRestartPeriod;  // 4574: ms
  int32_t ServerPollPeriod;  // 4578: ms
  uint32_t DocumentRegister; // 4582: handle of the document-registration callback
  uint8_t Reserved4586[534];
};
#pragma pack(pop)

// The layout is the system's; any drift here breaks every peer of the table.
static_assert(sizeof(ZEP_SYSTEM_TABLE) == 5120);
#define ZEP_SYSTEM_TABLE_AT(field, offset) \
  static_assert(offsetof(ZEP_SYSTEM_TABLE, field) == (offset), #field " moved")
ZEP_SYSTEM_TABLE_AT(BusyFlag, 0);
ZEP_SYSTEM_TABLE_AT(ExitRequest, 1);
ZEP_SYSTEM_TABLE_AT(CancelRequest, 2);
ZEP_SYSTEM_TABLE_AT(ReceiveMode, 3);
ZEP_SYSTEM_TABLE_AT(ReceivePeriod, 4);
ZEP_SYSTEM_TABLE_AT(ReceiveStamp, 6);
ZEP_SYSTEM_TABLE_AT(CancelPending, 10);
ZEP_SYSTEM_TABLE_AT(SendPeriod, 11);
ZEP_SYSTEM_TABLE_AT(SendStamp, 13);
ZEP_SYSTEM_TABLE_AT(CommandTimer, 18);
ZEP_SYSTEM_TABLE_AT(CancelRead, 26);
ZEP_SYSTEM_TABLE_AT(WaitPeriod, 27);
ZEP_SYSTEM_TABLE_AT(WaitStamp, 29);
ZEP_SYSTEM_TABLE_AT(ResponseTimer, 33);
ZEP_SYSTEM_TABLE_AT(LocalBufferSize, 43);
ZEP_SYSTEM_TABLE_AT(OptionP, 49);
ZEP_SYSTEM_TABLE_AT(OptionOther, 50);
ZEP_SYSTEM_TABLE_AT(ResolutionCaps, 85);
ZEP_SYSTEM_TABLE_AT(PaperCaps, 89);
ZEP_SYSTEM_TABLE_AT(ModelName, 137);
ZEP_SYSTEM_TABLE_AT(MemoryMapPrefix, 175);
ZEP_SYSTEM_TABLE_AT(PortName, 435);
ZEP_SYSTEM_TABLE_AT(ReceiveTimer1, 451);
ZEP_SYSTEM_TABLE_AT(ReceiveTimer2, 455);
ZEP_SYSTEM_TABLE_AT(ReceiveTimer3, 459);
ZEP_SYSTEM_TABLE_AT(SendTimer1, 463);
ZEP_SYSTEM_TABLE_AT(SendTimer2, 467);
ZEP_SYSTEM_TABLE_AT(ExtendedCaps, 479);
ZEP_SYSTEM_TABLE_AT(LocalCaps, 483);
ZEP_SYSTEM_TABLE_AT(LogFileSize, 487);
ZEP_SYSTEM_TABLE_AT(LogDataSize, 491);
ZEP_SYSTEM_TABLE_AT(LogModuleName, 495);
ZEP_SYSTEM_TABLE_AT(ObjectTimeout, 539);
ZEP_SYSTEM_TABLE_AT(EnquiryPollingTimer, 551);
ZEP_SYSTEM_TABLE_AT(EraseFile, 2653);
ZEP_SYSTEM_TABLE_AT(DirectoryPath, 2657);
ZEP_SYSTEM_TABLE_AT(BaudRate, 2917);
ZEP_SYSTEM_TABLE_AT(RtsFlow, 2925);
ZEP_SYSTEM_TABLE_AT(ByteSize, 2929);
ZEP_SYSTEM_TABLE_AT(Parity, 2930);
ZEP_SYSTEM_TABLE_AT(StopBits, 2931);
ZEP_SYSTEM_TABLE_AT(DsrFlow, 2932);
ZEP_SYSTEM_TABLE_AT(DtrControl, 2936);
ZEP_SYSTEM_TABLE_AT(DsrSensitivity, 2940);
ZEP_SYSTEM_TABLE_AT(FixedValueA, 2944);
ZEP_SYSTEM_TABLE_AT(FixedValueB, 2948);
ZEP_SYSTEM_TABLE_AT(PortKind, 2952);
ZEP_SYSTEM_TABLE_AT(FlowControl, 2956);
ZEP_SYSTEM_TABLE_AT(SettingPath, 3220);
ZEP_SYSTEM_TABLE_AT(PlatformId, 3498);
ZEP_SYSTEM_TABLE_AT(EnableWriteFileError, 3502);
ZEP_SYSTEM_TABLE_AT(SendRecordCount, 3574);
ZEP_SYSTEM_TABLE_AT(SendWork, 3578);
ZEP_SYSTEM_TABLE_AT(ReceiveDataFolder, 3582);
ZEP_SYSTEM_TABLE_AT(SendDataFolder, 3842);
ZEP_SYSTEM_TABLE_AT(ScanDataPath, 4102);
ZEP_SYSTEM_TABLE_AT(PollPeriod, 4364);
ZEP_SYSTEM_TABLE_AT(Ring3Library, 4366);
ZEP_SYSTEM_TABLE_AT(AltReceivePeriod, 4414);
ZEP_SYSTEM_TABLE_AT(EventRequest, 4456);
ZEP_SYSTEM_TABLE_AT(TrayIconOn, 4458);
ZEP_SYSTEM_TABLE_AT(StartFlag, 4460);
ZEP_SYSTEM_TABLE_AT(ConnectMode, 4464);
ZEP_SYSTEM_TABLE_AT(ReceiveNoticeMode, 4468);
ZEP_SYSTEM_TABLE_AT(WindowCaption, 4472);
ZEP_SYSTEM_TABLE_AT(ScanFileNumber, 4536);
ZEP_SYSTEM_TABLE_AT(ScanApplicationMode, 4542);
ZEP_SYSTEM_TABLE_AT(ScanFileFormat, 4544);
ZEP_SYSTEM_TABLE_AT(ScanReceiveNotice, 4546);
ZEP_SYSTEM_TABLE_AT(NetworkFaxOn, 4548);
ZEP_SYSTEM_TABLE_AT(PendingScanMax, 4550);
ZEP_SYSTEM_TABLE_AT(PendingScanBusy, 4554);
ZEP_SYSTEM_TABLE_AT(PendingScanCount, 4558);
ZEP_SYSTEM_TABLE_AT(PendingScans, 4562);
ZEP_SYSTEM_TABLE_AT(MenuInfoNumber, 4566);
ZEP_SYSTEM_TABLE_AT(SendResultNotice, 4568);
ZEP_SYSTEM_TABLE_AT(DeviceDisconnectionNotice, 4570);
ZEP_SYSTEM_TABLE_AT(ServerDisconnectionNotice, 4572);
ZEP_SYSTEM_TABLE_AT(NetworkRestartPeriod, 4574);
ZEP_SYSTEM_TABLE_AT(ServerPollPeriod, 4578);
ZEP_SYSTEM_TABLE_AT(DocumentRegister, 4582);
#undef ZEP_SYSTEM_TABLE_AT

namespace zep::system_table {

// Values the table builder stores or derives.
inline constexpr int32_t kCapabilityRecordSize = 2061;  // each capability record, and LocalBufferSize at start
inline constexpr int32_t kFixedValue = 2560;            // FixedValueA and FixedValueB
inline constexpr int32_t kBufferSizeExtra = 13;         // buffer size = KB x 1,024 + 13

// PortKind, from the first three letters of "Port Name" (compared case-sensitively).
inline constexpr int32_t kPortKindLpt = 0;
inline constexpr int32_t kPortKindCom = 1;
inline constexpr int32_t kPortKindUsb = 2;

// PlatformId.
inline constexpr int32_t kPlatformWin95Family = 1;
inline constexpr int32_t kPlatformNtFamily = 2;

}  // namespace zep::system_table

// Protocol.Cfg in the Setting Path: [Protocol Control] fills the table and holds
// the busy matrix; [MemoryMap Information] records the shared buffers' sessions.
namespace zep::protocol_cfg {

inline constexpr const char* kFileName = "Protocol.Cfg";
inline constexpr const char* kSection = "Protocol Control";
inline constexpr const char* kMemoryMapSection = "MemoryMap Information";

inline constexpr const char* kOemMemoryMapPrefix = "OEM MemoryMap Prefix";
inline constexpr const char* kOemMemoryMapPrefixDefault = "";
inline constexpr int32_t kOemMemoryMapPrefixSize = 260;
inline constexpr const char* kPortName = "Port Name";
inline constexpr const char* kPortNameDefault = "LPT1";
inline constexpr int32_t kPortNameSize = 16;

inline constexpr const char* kCommandTimer = "Command Timer";
inline constexpr int32_t kCommandTimerDefault = 5;
inline constexpr const char* kResponseTimer = "Response Timer";
inline constexpr int32_t kResponseTimerDefault = 2;
inline constexpr const char* kObjectTimeout = "Object Timeout";
inline constexpr int32_t kObjectTimeoutDefault = 120000;
inline constexpr const char* kEnquiryPollingTimer = "Enquiry Polling Timer";
inline constexpr int32_t kEnquiryPollingTimerDefault = 3000;
inline constexpr const char* kLogDataSize = "Log Data Size";
inline constexpr int32_t kLogDataSizeDefault = 256;
inline constexpr const char* kLogFileSize = "Log File Size";
inline constexpr int32_t kLogFileSizeDefault = 0x200000;
inline constexpr const char* kReceiveTimer1 = "Receive Timer1";
inline constexpr int32_t kReceiveTimer1Default = 20;
inline constexpr const char* kReceiveTimer2 = "Receive Timer2";
inline constexpr int32_t kReceiveTimer2Default = 0;
inline constexpr const char* kReceiveTimer3 = "Receive Timer3";
inline constexpr int32_t kReceiveTimer3Default = 3000;
inline constexpr const char* kSendTimer1 = "Send Timer1";
inline constexpr int32_t kSendTimer1Default = 0;
inline constexpr const char* kSendTimer2 = "Send Timer2";
inline constexpr int32_t kSendTimer2Default = 3000;
inline constexpr const char* kEraseFile = "Erase File";
inline constexpr int32_t kEraseFileDefault = 1;
inline constexpr const char* kBaudRate = "Baud Rate";
inline constexpr int32_t kBaudRateDefault = 19200;
inline constexpr const char* kRtsFlow = "Rts Flow";
inline constexpr int32_t kRtsFlowDefault = 0;
// Byte Size, Parity and Stop Bits keep only their low byte in the table.
inline constexpr const char* kByteSize = "Byte Size";
inline constexpr int32_t kByteSizeDefault = 8;
inline constexpr const char* kParity = "Parity";
inline constexpr int32_t kParityDefault = 0;
inline constexpr const char* kStopBits = "Stop Bits";
inline constexpr int32_t kStopBitsDefault = 2;
inline constexpr const char* kFlowControl = "Flow Control";
inline constexpr int32_t kFlowControlDefault = 0;
inline constexpr const char* kDsrFlow = "Dsr Flow";
inline constexpr int32_t kDsrFlowDefault = 1;
inline constexpr const char* kDtrControl = "Dtr Control";
inline constexpr int32_t kDtrControlDefault = 1;
inline constexpr const char* kDsrSensitivity = "Dsr Sensitivity";
inline constexpr int32_t kDsrSensitivityDefault = 1;
inline constexpr const char* kEnableWriteFileError = "EnableWriteFileError";
inline constexpr int32_t kEnableWriteFileErrorDefault = 0;
// Retry window in seconds of the power-save commands.
inline constexpr const char* kLongCommandTimer = "Long Command Timer";
inline constexpr int32_t kLongCommandTimerDefault = 20;
// END SESSION switch: a stored 0 gives 1, a stored 1 gives 0, other values pass.
inline constexpr const char* kPowerSaveEndSession = "PowerSave EndSession";
inline constexpr int32_t kPowerSaveEndSessionDefault = 1;
// Send and reply buffers in KB: buffer size = value x 1,024 + 13.
inline constexpr const char* kCfpMaxBufferSize = "CFP MaxBufferSize";
inline constexpr int32_t kCfpMaxBufferSizeDefault = 32;

// The busy matrix: row key i lists, comma-separated, the classes that may start
// while class i is held. An empty or missing row blocks every class.
inline constexpr int32_t kMatrixClassCount = 13;
inline constexpr int32_t kMatrixRowSize = 260;
inline constexpr const char* kMatrixRowKeys[kMatrixClassCount] = {
    "mtx0_DCOpen_Print",    "mtx1_DCOpen_Status", "mtx2_DCOpen_SetupIn",
    "mtx3_DCOpen_SetupOut", "mtx4_DCOpen_Norbel", "mtx5_DirectScan",
    "mtx6_MemoryScan",      "mtx7_LocalCopy",     "mtx8_Download",
    "mtx9_Msend",           "mtx10_Mprint",       "mtx11_Upload",
    "mtx12_EnqStatus"};

}  // namespace zep::protocol_cfg

// The driver interface between the fax core's device engine and a
// device-control library (the network fax-control library, or any other
// driver bound per device type): the records that cross the boundary, the
// seven exports every driver has, and the status callback.
//
// The two sides are built separately and copy several records by size, so
// every record here is byte-exact: 32-bit little-endian integers, texts as
// zero-terminated arrays in the system code page, no gaps, sizes and key
// offsets asserted below. Records with a variable tail (the parameter block,
// the send request, the routing table) are declared with their fixed part
// and an array of one or none; the size helpers give the bytes a caller
// allocates and the bytes a driver copies.
//
// Ownership: the caller owns every record it passes; a driver copies what it
// keeps beyond the call. The status record handed to the callback is valid
// only during the call.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// The 16-byte date-time of the driver records.
struct FaxCtrl_SystemTime {
  uint16_t year;
  uint16_t month;
  uint16_t day_of_week;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};
static_assert(sizeof(FaxCtrl_SystemTime) == 16);

inline constexpr int32_t kFaxCtrlParamMax = 32;   // numbered parameters of a block
inline constexpr std::size_t kFaxCtrlParamWidth = 256;
inline constexpr std::size_t kFaxCtrlAddrWidth = 128;

// Device parameter block given to FaxCtrlStart: 272 + 256 x param_num bytes.
// The fax core builds it with room for all 32 parameters (8,464 bytes).
struct FaxCtrl_DevParam {
  int32_t recv_enable;
  int32_t redial_count;
  int32_t redial_time;
  char rcv_path[256];
  int32_t param_num;
  char param[kFaxCtrlParamMax][kFaxCtrlParamWidth];
};
static_assert(offsetof(FaxCtrl_DevParam, rcv_path) == 12);
static_assert(offsetof(FaxCtrl_DevParam, param_num) == 268);
static_assert(offsetof(FaxCtrl_DevParam, param) == 272);
static_assert(sizeof(FaxCtrl_DevParam) == 8464);

// Send request given to FaxCtrlSendData: 1,380 + 128 x addr_num bytes. The
// declared record has room for one destination; longer requests are
// allocated with faxctrl_senddata_size.
struct FaxCtrl_SendData {
  uint32_t transmission;
  uint32_t send_option;
  char dpt_id[32];
  char trap_jobid[12];
  char trap_addr[16];
  FaxCtrl_SystemTime time_start;
  FaxCtrl_SystemTime time_end;
  int32_t redial_count;
  int32_t redial_time;
  char own_addr[256];
  char num_id[64];
  char char_id[64];
  char tone_ptn[68];
  char password[32];
  int32_t ch;
  int32_t character_set;
  char user_id[256];
  char group_id[256];
  char data_path[256];
  int32_t startpage;
  int32_t pages;
  int32_t addr_num;
  char opposite_addr[1][kFaxCtrlAddrWidth];
};
static_assert(offsetof(FaxCtrl_SendData, dpt_id) == 8);
static_assert(offsetof(FaxCtrl_SendData, trap_jobid) == 40);
static_assert(offsetof(FaxCtrl_SendData, trap_addr) == 52);
static_assert(offsetof(FaxCtrl_SendData, time_start) == 68);
static_assert(offsetof(FaxCtrl_SendData, own_addr) == 108);
static_assert(offsetof(FaxCtrl_SendData, char_id) == 428);
static_assert(offsetof(FaxCtrl_SendData, password) == 560);
static_assert(offsetof(FaxCtrl_SendData, user_id) == 600);
static_assert(offsetof(FaxCtrl_SendData, data_path) == 1112);
static_assert(offsetof(FaxCtrl_SendData, addr_num) == 1376);
static_assert(offsetof(FaxCtrl_SendData, opposite_addr) == 1380);
static_assert(sizeof(FaxCtrl_SendData) == 1380 + 128);

// Status report handed to the callback (1,864 bytes).
struct FaxCtrl_Status {
  char port[256];
  int32_t status;
  int32_t ch;
  int32_t err_code;
  int32_t job_id;
  int32_t job_status;
  FaxCtrl_SystemTime time_start;
  FaxCtrl_SystemTime time_end;
  uint8_t reserved1[4];
  char opposite_addr[256];
  char own_addr[256];
  char num_id[64];
  char char_id[128];
  char user_id[256];
  char group_id[256];
  char image_tiff[256];
  int32_t pages;
  char trap_jobid[12];
  uint8_t reserved2[64];
};
static_assert(offsetof(FaxCtrl_Status, status) == 256);
static_assert(offsetof(FaxCtrl_Status, err_code) == 264);
static_assert(offsetof(FaxCtrl_Status, job_id) == 268);
static_assert(offsetof(FaxCtrl_Status, job_status) == 272);
static_assert(offsetof(FaxCtrl_Status, time_start) == 276);
static_assert(offsetof(FaxCtrl_Status, time_end) == 292);
static_assert(offsetof(FaxCtrl_Status, opposite_addr) == 312);
static_assert(offsetof(FaxCtrl_Status, own_addr) == 568);
static_assert(offsetof(FaxCtrl_Status, num_id) == 824);
static_assert(offsetof(FaxCtrl_Status, char_id) == 888);
static_assert(offsetof(FaxCtrl_Status, user_id) == 1016);
static_assert(offsetof(FaxCtrl_Status, group_id) == 1272);
static_assert(offsetof(FaxCtrl_Status, image_tiff) == 1528);
static_assert(offsetof(FaxCtrl_Status, pages) == 1784);
static_assert(offsetof(FaxCtrl_Status, trap_jobid) == 1788);
static_assert(offsetof(FaxCtrl_Status, reserved2) == 1800);
static_assert(sizeof(FaxCtrl_Status) == 1864);

// One line of a device (280 bytes).
struct FaxCtrl_DevCapChannel {
  uint32_t type;
  uint32_t side;
  uint32_t sendspd;
  uint32_t recvspd;
  char number[256];
  int32_t redial_count;
  int32_t redial_time;
};
static_assert(sizeof(FaxCtrl_DevCapChannel) == 280);

// Device capabilities filled by FaxCtrlGetDevCap (2,148 bytes).
struct FaxCtrl_DevCap {
  char manufacturer[128];
  char product_name[128];
  char rom_ver[128];
  uint32_t transmission;
  uint32_t pcsend_res;
  uint32_t pcsend_paperwidth;
  uint32_t pcsend_paperlength;
  uint32_t pcsend_maxsunit;
  uint32_t pcsend_maxwidth;
  uint32_t pcsend_maxlength;
  uint32_t pcsend_mono;
  uint32_t pcsend_gray;
  uint32_t pcsend_color;
  uint32_t pcsend_option;
  int32_t pcsend_cc_max;
  uint32_t pcsend_redialset;
  uint32_t pcsend_password_len;
  char pcsend_password[32];
  int32_t pcsend_imagesize_max;
  int32_t pcsend_page_max;
  int32_t pcsend_multientry;
  int32_t pcsend_entry_in_rcv;
  int32_t pcsend_cancel;
  int32_t pcsend_pageset;
  int32_t pcrecv_cancel;
  int32_t ch_num;
  FaxCtrl_DevCapChannel ch[4];
  int32_t routing_access;
  uint32_t routing_ptn;
  char routing_strctdef[512];
  int32_t routing_max;
};
static_assert(offsetof(FaxCtrl_DevCap, product_name) == 128);
static_assert(offsetof(FaxCtrl_DevCap, rom_ver) == 256);
static_assert(offsetof(FaxCtrl_DevCap, transmission) == 384);
static_assert(offsetof(FaxCtrl_DevCap, pcsend_res) == 388);
static_assert(offsetof(FaxCtrl_DevCap, pcsend_paperwidth) == 392);
static_assert(offsetof(FaxCtrl_DevCap, pcsend_mono) == 412);
static_assert(offsetof(FaxCtrl_DevCap, pcsend_password_len) == 436);
static_assert(offsetof(FaxCtrl_DevCap, pcsend_password) == 440);
static_assert(offsetof(FaxCtrl_DevCap, pcsend_imagesize_max) == 472);
static_assert(offsetof(FaxCtrl_DevCap, ch_num) == 500);
static_assert(offsetof(FaxCtrl_DevCap, ch) == 504);
static_assert(offsetof(FaxCtrl_DevCap, routing_access) == 1624);
static_assert(offsetof(FaxCtrl_DevCap, routing_ptn) == 1628);
static_assert(offsetof(FaxCtrl_DevCap, routing_strctdef) == 1632);
static_assert(offsetof(FaxCtrl_DevCap, routing_max) == 2144);
static_assert(sizeof(FaxCtrl_DevCap) == 2148);

// Capability query parameters (64 bytes); 0 means "not given".
struct GetCapParam {
  int32_t param[16];
};
static_assert(sizeof(GetCapParam) == 64);

// Routing-table exchange record: 1,028 + data_len bytes. The fax core
// allocates it zero-filled with 4 spare bytes more (1,032 + data_len), so the
// table text always finds a zero behind data_len bytes.
struct FaxCtrl_RoutingTable {
  char param[4][256];
  int32_t data_len;
  char data[4];
};
static_assert(offsetof(FaxCtrl_RoutingTable, data_len) == 1024);
static_assert(offsetof(FaxCtrl_RoutingTable, data) == 1028);
static_assert(sizeof(FaxCtrl_RoutingTable) == 1032);

#pragma pack(pop)

// Bytes of a parameter block with n parameters, and the bytes a driver copies
// of it (at least one parameter, so 528 for param_num 0).
constexpr std::size_t faxctrl_devparam_size(int32_t param_num) {
  return offsetof(FaxCtrl_DevParam, param) + kFaxCtrlParamWidth * static_cast<std::size_t>(param_num);
}
constexpr std::size_t faxctrl_devparam_copy_size(int32_t param_num) {
  return faxctrl_devparam_size(param_num < 1 ? 1 : (param_num > kFaxCtrlParamMax ? kFaxCtrlParamMax : param_num));
}
// Bytes of a send request with n destinations, and the bytes a driver copies.
constexpr std::size_t faxctrl_senddata_size(int32_t addr_num) {
  return offsetof(FaxCtrl_SendData, opposite_addr) + kFaxCtrlAddrWidth * static_cast<std::size_t>(addr_num);
}
constexpr std::size_t faxctrl_senddata_copy_size(int32_t addr_num) {
  return faxctrl_senddata_size(addr_num < 1 ? 1 : addr_num);
}
// Bytes the routing-table record declares (1,028 + data_len), and the
// zero-filled block the fax core allocates for it (4 spare bytes more).
constexpr std::size_t faxctrl_routing_size(int32_t data_len) {
  return offsetof(FaxCtrl_RoutingTable, data) + static_cast<std::size_t>(data_len < 0 ? 0 : data_len);
}
constexpr std::size_t faxctrl_routing_block_size(int32_t data_len) { return faxctrl_routing_size(data_len) + 4; }

// Device states (FaxCtrl_Status::status).
inline constexpr int32_t kFaxCtrlStatusReady = 0;
inline constexpr int32_t kFaxCtrlStatusBusy = 1;
inline constexpr int32_t kFaxCtrlStatusNoAnswer = 2;
inline constexpr int32_t kFaxCtrlStatusMailboxFails = 32;
inline constexpr int32_t kFaxCtrlStatusBusyMailboxFails = 33;

// Job states (FaxCtrl_Status::job_status).
inline constexpr int32_t kFaxCtrlJobNone = 0;
inline constexpr int32_t kFaxCtrlJobStarting = 101;
inline constexpr int32_t kFaxCtrlJobRedial = 105;
inline constexpr int32_t kFaxCtrlJobSent = 110;
inline constexpr int32_t kFaxCtrlJobCancelRequested = 119;
inline constexpr int32_t kFaxCtrlJobFinished = 121;
inline constexpr int32_t kFaxCtrlJobNoResult = 122;
inline constexpr int32_t kFaxCtrlJobFailed = 123;
inline constexpr int32_t kFaxCtrlJobCancelled = 124;
inline constexpr int32_t kFaxCtrlJobReceiving = 210;
inline constexpr int32_t kFaxCtrlJobReceiveCancelRequested = 219;
inline constexpr int32_t kFaxCtrlJobReceived = 221;
inline constexpr int32_t kFaxCtrlJobReceiveCancelled = 224;

// Results of the exports.
inline constexpr int32_t kFaxCtrlOk = 0;
inline constexpr int32_t kFaxCtrlFailed = -1;
inline constexpr int32_t kFaxCtrlBusy = -2;
inline constexpr int32_t kFaxCtrlNotStarted = -3;
inline constexpr int32_t kFaxCtrlNoCapability = -7;
inline constexpr int32_t kFaxCtrlNoAnswer = -8;

// The status callback: one report per call; the record is the driver's and
// valid only during the call. The result is only logged by the driver.
using FaxCtrl_NotifyStatus = int32_t (*)(FaxCtrl_Status*);

// The seven exports a driver library has, as the engine binds them by name.
using FaxCtrlStartFn = int32_t (*)(const char* port, const FaxCtrl_DevParam* param, FaxCtrl_NotifyStatus callback);
using FaxCtrlEndFn = int32_t (*)(const char* port);
using FaxCtrlSendDataFn = int32_t (*)(const char* port, const FaxCtrl_SendData* data);
using FaxCtrlJobCancelFn = int32_t (*)(const char* port, int32_t job_id);
using FaxCtrlGetDevCapFn = int32_t (*)(const char* port, FaxCtrl_DevCap* cap, const GetCapParam* param);
using FaxCtrlGetRoutingTableFn = int32_t (*)(const char* port, FaxCtrl_RoutingTable* table);
using FaxCtrlSetRoutingTableFn = int32_t (*)(const char* port, FaxCtrl_RoutingTable* table);

inline constexpr const char* kFaxCtrlStartName = "FaxCtrlStart";
inline constexpr const char* kFaxCtrlEndName = "FaxCtrlEnd";
inline constexpr const char* kFaxCtrlSendDataName = "FaxCtrlSendData";
inline constexpr const char* kFaxCtrlJobCancelName = "FaxCtrlJobCancel";
inline constexpr const char* kFaxCtrlGetDevCapName = "FaxCtrlGetDevCap";
inline constexpr const char* kFaxCtrlGetRoutingTableName = "FaxCtrlGetRoutingTable";
inline constexpr const char* kFaxCtrlSetRoutingTableName = "FaxCtrlSetRoutingTable";

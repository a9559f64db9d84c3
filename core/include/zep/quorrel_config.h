// The fax core's shared configuration block QUORREL_SHAREMEM and the
// configuration record QUORREL_CFGINFO that QuorrelUtyGetCfg copies out.
//
// The block is one piece of named shared memory ("%s QUORREL Share Memory" with
// the OEM Object Prefix) of exactly 1,358,872 bytes that every process loading
// Quorrel.so maps. The first process creates it and fills every setting; later
// processes only read those. After the filling only the attach count, the
// database session area and the device-engine sections change, each under the
// rules of the code that owns it (the device engine's in engine_state.h).
//
// Layout rules: every record here is packed and byte-exact, since processes
// built at different times meet in it. Integers are signed 32-bit
// little-endian; texts are zero-terminated in fixed fields. Where the block
// held a handle or an entry address it keeps a 4-byte slot (HandleSlot): the
// real handle or address stays in the process that owns it, and the slot only
// says whether one is there. Every offset is pinned by a static_assert below,
// so a field moved by mistake breaks the build, not a peer process.
//
// Callers: the start-up code of Quorrel.so fills it; every later part of the
// fax core reads its settings from it; the device manager and the sharing
// library include this header for QUORREL_CFGINFO.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zep::quorrel {

// Size of the whole block and of its sections.
inline constexpr std::size_t kShareMemorySize = 1358872;
inline constexpr std::size_t kDeviceTypeCount = 16;
inline constexpr std::size_t kDeviceTypeBlockSize = 82112;
inline constexpr std::size_t kObjectNameCount = 21;
inline constexpr std::size_t kObjectNameSize = 128;
inline constexpr std::size_t kEraMax = 8;
inline constexpr std::size_t kDriverParamMax = 32;
inline constexpr std::size_t kDriverOptionMax = 4;

// A Windows handle or entry address in a shared record: 4 bytes, 0 when none.
// The value itself lives in the owning process's memory.
using HandleSlot = uint32_t;

}  // namespace zep::quorrel

#pragma pack(push, 1)

// The operating-system version record of the creating process.
struct QUORREL_OSVERSION {
  int32_t dwOSVersionInfoSize;  // always 148
  int32_t dwMajorVersion;
  int32_t dwMinorVersion;
  int32_t dwBuildNumber;
  int32_t dwPlatformId;
  char szCSDVersion[128];
};
static_assert(sizeof(QUORREL_OSVERSION) == 148);

struct QUORREL_CFGINFO {
  int32_t DeviceMax;
  int32_t AccountMax;
  int32_t FaxLogSendMax;
  int32_t FaxLogRecvMax;
  int32_t FaxLogStockMax;
  int32_t FaxLogRecycleMax;
  int32_t AddressMax;
  int32_t AddressBookMax;
  int32_t CoverSheetMax;
  int32_t RoutingTableMax;
  char subkey[256];
  char DirectoryPath[256];
  char DLLName[16];
  char DBPath[256];
  char DBName[16];
  char ImagePath[256];
  char ImageDirectory[256];
  char TempPath[256];
  char TempDirectory[256];
  char WebPath[256];
  char WebDirectory[256];
};
static_assert(sizeof(QUORREL_CFGINFO) == 2376);
static_assert(offsetof(QUORREL_CFGINFO, RoutingTableMax) == 36);
static_assert(offsetof(QUORREL_CFGINFO, subkey) == 40);
static_assert(offsetof(QUORREL_CFGINFO, DirectoryPath) == 296);
static_assert(offsetof(QUORREL_CFGINFO, DLLName) == 552);
static_assert(offsetof(QUORREL_CFGINFO, DBPath) == 568);
static_assert(offsetof(QUORREL_CFGINFO, DBName) == 824);
static_assert(offsetof(QUORREL_CFGINFO, ImagePath) == 840);
static_assert(offsetof(QUORREL_CFGINFO, ImageDirectory) == 1096);
static_assert(offsetof(QUORREL_CFGINFO, TempPath) == 1352);
static_assert(offsetof(QUORREL_CFGINFO, TempDirectory) == 1608);
static_assert(offsetof(QUORREL_CFGINFO, WebPath) == 1864);
static_assert(offsetof(QUORREL_CFGINFO, WebDirectory) == 2120);

// A date-time of eight 16-bit fields; eras set only year, month and day.
struct QUORREL_SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;
  uint16_t wDayOfWeek;
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};
static_assert(sizeof(QUORREL_SYSTEMTIME) == 16);

struct QUORREL_ERA {
  char name[128];
  QUORREL_SYSTEMTIME start;
};
static_assert(sizeof(QUORREL_ERA) == 144);

// The settings area, from offset 3,296 of the block. "reserved" fields stay
// zero and nothing reads them.
struct QUORREL_SETTINGS {
  char oem_object_prefix[256];
  char dao_mutex_name[128];
  int32_t debug_mask;
  int32_t test_flag;
  char debug_log_path[256];
  int32_t debug_log_size;
  char debug_log_old_path[256];
  char reserved1[1448];
  int32_t reserved2;
  int32_t image_quality;
  char reserved3[128];
  char device_temporary_folder[256];
  // The 24 timers and counters, in the order of [Setting].
  int32_t db_semaphore_timer;
  int32_t reserved_timer1;
  int32_t multiprocess_sync_timer;
  int32_t fax_schedule_timer;
  int32_t fax_stop_timer;
  int32_t fax_send_wait;
  int32_t fax_multi_send_wait;
  int32_t reserved_timer7;
  int32_t reserved_timer8;
  int32_t fax_redial_count;
  int32_t fax_redial_time;
  int32_t device_event_timer;
  int32_t device_control_timer;
  int32_t reserved_timer13;
  int32_t device_address_disable_timer;
  int32_t device_address_setting;
  int32_t device_busy_retry_count;
  int32_t device_busy_retry_wait;
  int32_t device_discovery_sleep_98;
  int32_t device_discovery_sleep_nt;
  int32_t device_safe_wait;
  int32_t device_getextaddr_timer;
  int32_t device_stop_timer;
  int32_t debug_log_semaphore_timer;
  char update_event_name[128];  // [Setting] "Corrin Sync Object"
  char kill_proc[256];
  char kill_option[256];
  int32_t cover_margin_top;
  int32_t cover_margin_bottom;
  int32_t cover_margin_left;
  int32_t cover_margin_right;
  char notify_text[256];
  int32_t mail_attach_mono;
  int32_t mail_attach_gray;
  int32_t mail_attach_color;
  char reserved4[12];
  int32_t recycle;
  char reserved5[16384];
  int32_t default_charset;
  int32_t era_count;
  QUORREL_ERA eras[8];
  char month[12][16];
  char short_month[12][16];
  char am[16];
  char pm[16];
  char loc_am[16];
  char loc_pm[16];
  char wday[7][16];
  char loc_wday[7][16];
  char reserved6[2568];
};
static_assert(sizeof(QUORREL_SETTINGS) == 27864 - 3296);

// ---------------------------------------------------------------------------
// Driver-interface records kept per device type.

// The driver's capability record with the eighteen send and receive values
// inserted after `transmission` (the per-type capability defaults).
struct QUORREL_DEVCH_DEFAULT {
  int32_t type;
  int32_t side;
  int32_t sendspd;
  int32_t recvspd;
  char number[256];
  int32_t redial_count;
  int32_t redial_time;
};
static_assert(sizeof(QUORREL_DEVCH_DEFAULT) == 280);

struct QUORREL_CAPABILITY_DEFAULTS {
  char manufacturer[128];
  char product_name[128];
  char rom_ver[128];
  int32_t transmission;
  int32_t send_res, send_paperwidth, send_paperlength, send_maxsunit, send_maxwidth,
      send_maxlength, send_mono, send_gray, send_color;
  int32_t recv_res, recv_paperwidth, recv_paperlength, recv_maxsunit, recv_maxwidth,
      recv_maxlength, recv_mono, recv_gray, recv_color;
  int32_t pcsend_res, pcsend_paperwidth, pcsend_paperlength, pcsend_maxsunit, pcsend_maxwidth,
      pcsend_maxlength, pcsend_mono, pcsend_gray, pcsend_color, pcsend_option, pcsend_cc_max,
      pcsend_redialset, pcsend_password_len;
  char pcsend_password[32];
  int32_t pcsend_imagesize_max, pcsend_page_max, pcsend_multientry, pcsend_entry_in_rcv,
      pcsend_cancel, pcsend_pageset, pcrecv_cancel, ch_num;
  QUORREL_DEVCH_DEFAULT ch[4];
  int32_t routing_access;
  int32_t routing_ptn;
  char routing_strctdef[512];
  int32_t routing_max;
};
static_assert(sizeof(QUORREL_CAPABILITY_DEFAULTS) == 2148 + 18 * 4);
static_assert(offsetof(QUORREL_CAPABILITY_DEFAULTS, pcsend_res) == 388 + 72);
static_assert(offsetof(QUORREL_CAPABILITY_DEFAULTS, pcsend_password) == 440 + 72);
static_assert(offsetof(QUORREL_CAPABILITY_DEFAULTS, ch) == 504 + 72);
static_assert(offsetof(QUORREL_CAPABILITY_DEFAULTS, routing_access) == 1624 + 72);
static_assert(offsetof(QUORREL_CAPABILITY_DEFAULTS, routing_max) == 2144 + 72);

// The driver parameter block as the fax core passes it (8,464 bytes).
struct QUORREL_DRIVER_PARAM {
  int32_t recv_enable;
  int32_t redial_count;
  int32_t redial_time;
  char rcv_path[256];
  int32_t param_num;
  char param[32][256];
};
static_assert(sizeof(QUORREL_DRIVER_PARAM) == 8464);
static_assert(offsetof(QUORREL_DRIVER_PARAM, param_num) == 268);
static_assert(offsetof(QUORREL_DRIVER_PARAM, param) == 272);

// The head of the driver's routing-table record (its data follows elsewhere).
struct QUORREL_ROUTING_HEAD {
  char param[4][256];
  int32_t data_len;
};
static_assert(sizeof(QUORREL_ROUTING_HEAD) == 1028);

// One device type's driver binding and its type description. The driver handle and
// its seven entry addresses are slots: the loaded library and its addresses
// exist only in the engine process.
struct QUORREL_DEVCTRL {
  char dll_path[256];
  zep::quorrel::HandleSlot hDll;
  zep::quorrel::HandleSlot FaxCtrlGetDevCap;
  zep::quorrel::HandleSlot FaxCtrlStart;
  zep::quorrel::HandleSlot FaxCtrlEnd;
  zep::quorrel::HandleSlot FaxCtrlSendData;
  zep::quorrel::HandleSlot FaxCtrlJobCancel;
  zep::quorrel::HandleSlot FaxCtrlGetRoutingTable;
  zep::quorrel::HandleSlot FaxCtrlSetRoutingTable;
  int32_t device_max;
  int32_t device_count;
  char cancellable_status[1024];
  QUORREL_CAPABILITY_DEFAULTS capability;
  int32_t getcap_param[16];
  QUORREL_DRIVER_PARAM parameter;
  int32_t option_num;
  QUORREL_DRIVER_PARAM option_depend[4];
  QUORREL_DRIVER_PARAM option_param[4];
  QUORREL_ROUTING_HEAD get_routing_param;
  uint8_t dial_option[256];
  char sub_addr;
  char pin_start;
  char pin_end;
  // The fields above take 81,071 bytes; the block keeps its 82,112.
  char reserved[1041];
};
static_assert(sizeof(QUORREL_DEVCTRL) == zep::quorrel::kDeviceTypeBlockSize);
static_assert(offsetof(QUORREL_DEVCTRL, hDll) == 256);
static_assert(offsetof(QUORREL_DEVCTRL, device_max) == 288);
static_assert(offsetof(QUORREL_DEVCTRL, cancellable_status) == 296);
static_assert(offsetof(QUORREL_DEVCTRL, capability) == 1320);
static_assert(offsetof(QUORREL_DEVCTRL, getcap_param) == 3540);
static_assert(offsetof(QUORREL_DEVCTRL, parameter) == 3604);
static_assert(offsetof(QUORREL_DEVCTRL, option_num) == 12068);
static_assert(offsetof(QUORREL_DEVCTRL, option_depend) == 12072);
static_assert(offsetof(QUORREL_DEVCTRL, option_param) == 45928);
static_assert(offsetof(QUORREL_DEVCTRL, get_routing_param) == 79784);
static_assert(offsetof(QUORREL_DEVCTRL, dial_option) == 80812);
static_assert(offsetof(QUORREL_DEVCTRL, sub_addr) == 81068);
static_assert(offsetof(QUORREL_DEVCTRL, reserved) == 81071);

// ---------------------------------------------------------------------------
// Device-engine state (from offset 1,341,664). The words that several threads
// and processes change (dev_threadctrl, devctrl_event, the callback count,
// the request token counter, the owner pid) are changed only with atomic
// operations (engine_state.h); the clean-up targets are written by the
// engine's start before its threads exist.
struct QUORREL_ENGINE_STATE {
  int32_t owner_pid;                // the engine process; 0 when none
  int32_t dev_threadctrl;           // 1 start work done, 2 scheduler in its loop
  int32_t devctrl_event;            // 0x1 refresh, 0x2 control event, 0x100 search, 0x400 book
  int32_t devctrl_callback_count;   // status callbacks in progress
  zep::quorrel::HandleSlot devctrl_thread;  // the device-control thread (engine process)
  uint32_t devctrl_thread_id;       // its queue's thread id; 0 when none
  int32_t devctrl_call_count;       // request token counter
  char devctrl_faxlog_cleanup_target[3][512];
  int32_t devctrl_faxlog_cleanup_status[3];
  // Additions since the original layout, inside its reserved tail.
  uint64_t owner_start_time;        // the owner's start (clock ticks since boot); 0: unknown
  char reserved[2672 - 1576 - 8];
};
static_assert(sizeof(QUORREL_ENGINE_STATE) == 2672);
static_assert(offsetof(QUORREL_ENGINE_STATE, dev_threadctrl) == 4);
static_assert(offsetof(QUORREL_ENGINE_STATE, devctrl_event) == 8);
static_assert(offsetof(QUORREL_ENGINE_STATE, devctrl_callback_count) == 12);
static_assert(offsetof(QUORREL_ENGINE_STATE, devctrl_thread) == 16);
static_assert(offsetof(QUORREL_ENGINE_STATE, devctrl_thread_id) == 20);
static_assert(offsetof(QUORREL_ENGINE_STATE, devctrl_call_count) == 24);
static_assert(offsetof(QUORREL_ENGINE_STATE, devctrl_faxlog_cleanup_target) == 28);
static_assert(offsetof(QUORREL_ENGINE_STATE, devctrl_faxlog_cleanup_status) == 1564);
static_assert(offsetof(QUORREL_ENGINE_STATE, owner_start_time) == 1576);

// The device-control request area (from offset 1,344,596): one synchronous
// request at a time, under the request semaphore, then the send scheduler's
// exchange area for the program it runs.
struct QUORREL_DEVCTRL_REQUEST {
  int32_t devctrl_call_type;
  char devctrl_call_port[256];
  uint8_t devctrl_call_devcap[2148];        // FaxCtrl_DevCap
  int32_t devctrl_call_getcapparam[16];     // GetCapParam
  uint8_t devctrl_call_devparam[8464];      // FaxCtrl_DevParam
  int32_t devctrl_call_result;
  char process_program[256];
  char process_parameters[256];
  zep::quorrel::HandleSlot process_slot;    // the running program (engine process)
  // Addition: the token of the request now in the area; the thread serves a
  // message only when its token is this one.
  int32_t devctrl_call_token;
  char reserved[11588 - 11456 - 4];
};
static_assert(sizeof(QUORREL_DEVCTRL_REQUEST) == 11588);
static_assert(offsetof(QUORREL_DEVCTRL_REQUEST, devctrl_call_port) == 4);
static_assert(offsetof(QUORREL_DEVCTRL_REQUEST, devctrl_call_devcap) == 260);
static_assert(offsetof(QUORREL_DEVCTRL_REQUEST, devctrl_call_getcapparam) == 2408);
static_assert(offsetof(QUORREL_DEVCTRL_REQUEST, devctrl_call_devparam) == 2472);
static_assert(offsetof(QUORREL_DEVCTRL_REQUEST, devctrl_call_result) == 10936);
static_assert(offsetof(QUORREL_DEVCTRL_REQUEST, process_program) == 10940);
static_assert(offsetof(QUORREL_DEVCTRL_REQUEST, process_parameters) == 11196);
static_assert(offsetof(QUORREL_DEVCTRL_REQUEST, process_slot) == 11452);
static_assert(offsetof(QUORREL_DEVCTRL_REQUEST, devctrl_call_token) == 11456);

// ---------------------------------------------------------------------------
// The whole block. The session section is laid out in detail by the code
// that owns it; here it keeps its place and size.

struct QUORREL_SHAREMEM {
  QUORREL_OSVERSION os_version;
  int32_t attach_count;  // changed only with atomic operations
  char ini_path[256];    // the Quorrel.ini in use
  char setting_path[256];
  char db_file_path[256];  // DBPath "/" DBName
  QUORREL_CFGINFO cfg;
  QUORREL_SETTINGS settings;
  int32_t getcap_before_start;  // [Device] "GetCap before Start"
  int32_t device_engine_reserved;
  QUORREL_DEVCTRL devctrl[16];
  QUORREL_ENGINE_STATE engine;
  // Database session area: the system session bits and the LastOpen text.
  int32_t system_session_bits;
  char last_open[256];
  QUORREL_DEVCTRL_REQUEST request;
  char object_names[21][128];
};

#pragma pack(pop)

static_assert(sizeof(QUORREL_SHAREMEM) == zep::quorrel::kShareMemorySize);
static_assert(offsetof(QUORREL_SHAREMEM, attach_count) == 148);
static_assert(offsetof(QUORREL_SHAREMEM, ini_path) == 152);
static_assert(offsetof(QUORREL_SHAREMEM, setting_path) == 408);
static_assert(offsetof(QUORREL_SHAREMEM, db_file_path) == 664);
static_assert(offsetof(QUORREL_SHAREMEM, cfg) == 920);
static_assert(offsetof(QUORREL_SHAREMEM, settings) == 3296);
static_assert(offsetof(QUORREL_SHAREMEM, getcap_before_start) == 27864);
static_assert(offsetof(QUORREL_SHAREMEM, devctrl) == 27872);
static_assert(offsetof(QUORREL_SHAREMEM, engine) == 1341664);
static_assert(offsetof(QUORREL_SHAREMEM, system_session_bits) == 1344336);
static_assert(offsetof(QUORREL_SHAREMEM, last_open) == 1344340);
static_assert(offsetof(QUORREL_SHAREMEM, request) == 1344596);
static_assert(offsetof(QUORREL_SHAREMEM, object_names) == 1356184);

// Offsets inside the settings area, as places in the whole block.
#define ZEP_QUORREL_SETTING_AT(field, at) \
  static_assert(offsetof(QUORREL_SHAREMEM, settings) + offsetof(QUORREL_SETTINGS, field) == (at))
ZEP_QUORREL_SETTING_AT(oem_object_prefix, 3296);
ZEP_QUORREL_SETTING_AT(dao_mutex_name, 3552);
ZEP_QUORREL_SETTING_AT(debug_mask, 3680);
ZEP_QUORREL_SETTING_AT(test_flag, 3684);
ZEP_QUORREL_SETTING_AT(debug_log_path, 3688);
ZEP_QUORREL_SETTING_AT(debug_log_size, 3944);
ZEP_QUORREL_SETTING_AT(debug_log_old_path, 3948);
ZEP_QUORREL_SETTING_AT(image_quality, 5656);
ZEP_QUORREL_SETTING_AT(device_temporary_folder, 5788);
ZEP_QUORREL_SETTING_AT(db_semaphore_timer, 6044);
ZEP_QUORREL_SETTING_AT(device_event_timer, 6088);
ZEP_QUORREL_SETTING_AT(debug_log_semaphore_timer, 6136);
ZEP_QUORREL_SETTING_AT(update_event_name, 6140);
ZEP_QUORREL_SETTING_AT(kill_proc, 6268);
ZEP_QUORREL_SETTING_AT(kill_option, 6524);
ZEP_QUORREL_SETTING_AT(cover_margin_top, 6780);
ZEP_QUORREL_SETTING_AT(notify_text, 6796);
ZEP_QUORREL_SETTING_AT(mail_attach_mono, 7052);
ZEP_QUORREL_SETTING_AT(recycle, 7076);
ZEP_QUORREL_SETTING_AT(default_charset, 23464);
ZEP_QUORREL_SETTING_AT(era_count, 23468);
ZEP_QUORREL_SETTING_AT(eras, 23472);
ZEP_QUORREL_SETTING_AT(month, 24624);
ZEP_QUORREL_SETTING_AT(short_month, 24816);
ZEP_QUORREL_SETTING_AT(am, 25008);
ZEP_QUORREL_SETTING_AT(loc_pm, 25056);
ZEP_QUORREL_SETTING_AT(wday, 25072);
ZEP_QUORREL_SETTING_AT(loc_wday, 25184);
ZEP_QUORREL_SETTING_AT(reserved6, 25296);
#undef ZEP_QUORREL_SETTING_AT

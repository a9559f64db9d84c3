// The records that the exports of Quorrel.so take and fill: the list query,
// accounts, share information, routing rules, address books and entries,
// cover-sheet templates, fax logs and their entries, and devices; with the
// values that belong to their fields (sort codes, types, status values,
// attribute bits, limits).
//
// Every record here crosses the library boundary: the device manager, the
// sharing library and the form programs are built apart from the library and
// hand these records in and out, and some of them are kept in shared files by
// their callers. So each one is byte-exact: integers are signed 32-bit
// little-endian, date-times are QUORREL_SYSTEMTIME (16 bytes), dates are
// 64-bit floating-point day counts from 1899-12-30, texts are zero-terminated
// in fixed fields (a field of N bytes holds at most N-1 bytes of text; fill
// them with zep::text::copy_to_field so that a cut never splits a character).
// Fields follow one another packed to 4 bytes, which is the layout the
// records always had (the device record's 8-byte read_time lies on a 4-byte
// boundary). None of these records holds a pointer or a handle, so none of
// them widens on the 64-bit build. Every size and every offset the callers
// rely on is pinned by a static_assert.
//
// List records (QUORREL_ACNTLIST and the like) are a header followed by as
// many elements as the caller made room for: the element array is a flexible
// array member, so sizeof gives the header alone and the caller allocates
// sizeof(header) + n * sizeof(element). The library never reads a list's
// count; it writes it.
//
// Callers: the export layer of Quorrel.so and the code below it; every
// deliverable that binds the fax core's exports (through zep/quorrel.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zep/quorrel_config.h"

namespace zep::quorrel {

// ---- List query (QUORREL_QUERY) -------------------------------------------
inline constexpr std::size_t kQueryKeyCount = 8;

// Sort codes, one numbering for every family. An even code from 2 on sorts a
// column ascending and the next odd code the same column descending. Each
// family accepts only the codes of its own table.
inline constexpr uint8_t kSortNone = 0;
inline constexpr uint8_t kSortSelectById = 1;  // in key[0]: one row by entry_id
inline constexpr uint8_t kSortName = 2;
inline constexpr uint8_t kSortNameDesc = 3;
inline constexpr uint8_t kSortSubject = 4;
inline constexpr uint8_t kSortSubjectDesc = 5;
inline constexpr uint8_t kSortStatus = 6;
inline constexpr uint8_t kSortStatusDesc = 7;
inline constexpr uint8_t kSortTimePost = 8;
inline constexpr uint8_t kSortTimePostDesc = 9;
inline constexpr uint8_t kSortTimeStart = 10;
inline constexpr uint8_t kSortTimeStartDesc = 11;
inline constexpr uint8_t kSortTimeEnd = 12;
inline constexpr uint8_t kSortTimeEndDesc = 13;
inline constexpr uint8_t kSortOppositeAddr = 14;
inline constexpr uint8_t kSortOppositeAddrDesc = 15;
inline constexpr uint8_t kSortImagePages = 16;
inline constexpr uint8_t kSortImagePagesDesc = 17;
inline constexpr uint8_t kSortToName = 18;  // 18 to 43: the thirteen to_ columns
inline constexpr uint8_t kSortToNameDesc = 19;
inline constexpr uint8_t kSortToKana = 20;
inline constexpr uint8_t kSortToKanaDesc = 21;
inline constexpr uint8_t kSortToMail = 22;
inline constexpr uint8_t kSortToMailDesc = 23;
inline constexpr uint8_t kSortToFax = 24;
inline constexpr uint8_t kSortToFaxDesc = 25;
inline constexpr uint8_t kSortToTel = 26;
inline constexpr uint8_t kSortToTelDesc = 27;
inline constexpr uint8_t kSortToCompany = 28;
inline constexpr uint8_t kSortToCompanyDesc = 29;
inline constexpr uint8_t kSortToDivision = 30;
inline constexpr uint8_t kSortToDivisionDesc = 31;
inline constexpr uint8_t kSortToPosition = 32;
inline constexpr uint8_t kSortToPositionDesc = 33;
inline constexpr uint8_t kSortToPostalCode = 34;
inline constexpr uint8_t kSortToPostalCodeDesc = 35;
inline constexpr uint8_t kSortToCountry = 36;
inline constexpr uint8_t kSortToCountryDesc = 37;
inline constexpr uint8_t kSortToAddress1 = 38;
inline constexpr uint8_t kSortToAddress1Desc = 39;
inline constexpr uint8_t kSortToAddress2 = 40;
inline constexpr uint8_t kSortToAddress2Desc = 41;
inline constexpr uint8_t kSortToAddress3 = 42;
inline constexpr uint8_t kSortToAddress3Desc = 43;
inline constexpr uint8_t kSortPtn = 44;  // routing rules only
inline constexpr uint8_t kSortPtnDesc = 45;
inline constexpr uint8_t kSortAttributeDesc = 46;  // fax-log entries only
inline constexpr uint8_t kSortTrapJobId = 59;      // fax-log entries: see the fax-log list
// Entries in the sort tables: accounts, address entries, cover sheets and
// routing rules have codes 0-45, fax-log entries 0-59.
inline constexpr std::size_t kSortTableSize = 46;
inline constexpr std::size_t kLogSortTableSize = 60;

// ---- Accounts --------------------------------------------------------------
inline constexpr std::size_t kAccountRoutingCount = 16;
inline constexpr std::size_t kAccountPasswordMax = 31;  // characters of QUORREL_ACNTPARAM::pass
// A pass whose first character is this one gives no password.
inline constexpr char kAccountNoPasswordMark = '*';
// What every record the library fills carries in place of the password.
inline constexpr const char* kAccountPassMasked = "****";

// ---- Fax logs and entries --------------------------------------------------
inline constexpr int32_t kFaxLogSend = 1;
inline constexpr int32_t kFaxLogReceive = 2;
inline constexpr int32_t kFaxLogStock = 3;
inline constexpr int32_t kFaxLogRecycle = 4;

// Entry status values: the hundreds digit is the kind of job (1 sending,
// 2 receiving, 3 none).
inline constexpr int32_t kEntryUnmatched = 0;  // a callback row that matched no entry
inline constexpr int32_t kEntryWaitFirst = 101;
inline constexpr int32_t kEntryWaitLast = 109;
inline constexpr int32_t kEntryJobBegun = 101;
inline constexpr int32_t kEntryHandedToDevice = 102;
inline constexpr int32_t kEntryWaitingToSend = 105;
inline constexpr int32_t kEntrySendingFirst = 110;
inline constexpr int32_t kEntrySendingLast = 119;
inline constexpr int32_t kEntrySending = 110;
inline constexpr int32_t kEntrySendCancelling = 119;
inline constexpr int32_t kEntrySent = 121;
inline constexpr int32_t kEntryNotConfirmed = 122;
inline constexpr int32_t kEntryFailed = 123;
inline constexpr int32_t kEntryStopped = 124;
inline constexpr int32_t kEntryReceiveWaitFirst = 201;
inline constexpr int32_t kEntryReceiveWaitLast = 209;
inline constexpr int32_t kEntryReceivingFirst = 210;
inline constexpr int32_t kEntryReceivingLast = 219;
inline constexpr int32_t kEntryReceiving = 210;
inline constexpr int32_t kEntryReceiveCancelling = 219;
inline constexpr int32_t kEntryReceived = 221;
inline constexpr int32_t kEntryReceiveFinished = 223;
inline constexpr int32_t kEntryReceiveCancelled = 224;
inline constexpr int32_t kEntryStored = 321;

// The jobid column: handed to a device, job number not yet known; job ended.
inline constexpr int32_t kJobIdHandedOver = -100;
inline constexpr int32_t kJobIdEnded = -101;

// Attribute bits of an entry; other bits are stored unchanged.
inline constexpr int32_t kAttrImageStored = 0x01;
inline constexpr int32_t kAttrSendRequest = 0x04;
inline constexpr int32_t kAttrCancelRequest = 0x08;
inline constexpr int32_t kAttrBroadcastMore = 0x20000;
inline constexpr int32_t kAttrBroadcastLast = 0x40000;

// Send option bits of an entry; other bits are stored unchanged.
inline constexpr int32_t kSendOptNotBefore = 0x08;
inline constexpr int32_t kSendOptGiveUpAfter = 0x10;
inline constexpr int32_t kSendOptOwnRedialTime = 0x40;

// Dates of an entry are clamped to these years when stored.
inline constexpr int kEntryYearMin = 2003;
inline constexpr int kEntryYearMax = 9999;

// ---- Routing rules ---------------------------------------------------------
inline constexpr int32_t kRoutingToFaxLog = 1;  // to_type: a fax log named by to_faxlog

// ---- Address books ---------------------------------------------------------
// Book 1: filled by the device engine, never deleted, and the template of
// every new account's book.
inline constexpr int32_t kDeviceAddressBook = 1;
inline constexpr std::size_t kSortKeyPreferenceCount = 4;

// ---- Devices ---------------------------------------------------------------
inline constexpr std::size_t kDeviceChannelCount = 4;
inline constexpr std::size_t kDeviceParamCount = 8;
// QUORREL_DEVLIST::num on input: -1 asks for the count only.
inline constexpr int32_t kDevListCountOnly = -1;

// The status column: the values the fax core sets; every other value is a
// driver's state (0 and 32 idle, 1 and 33 busy) stored unchanged.
inline constexpr int32_t kDeviceStatusIdle = 2;
inline constexpr int32_t kDeviceStatusNotReady = 5;
inline constexpr int32_t kDeviceStatusStopping = 0x100;
inline constexpr int32_t kDeviceStatusStarting = 0x200;
inline constexpr int32_t kDeviceDriverIdle = 0;
inline constexpr int32_t kDeviceDriverBusy = 1;
inline constexpr int32_t kDeviceDriverIdleAlt = 32;
inline constexpr int32_t kDeviceDriverBusyAlt = 33;

// The start column: what is wanted of the device.
inline constexpr int32_t kDeviceNotRunning = 0;
inline constexpr int32_t kDeviceRunning = 1;
inline constexpr int32_t kDeviceStopRequested = 2;
inline constexpr int32_t kDeviceRestartRequested = 3;
inline constexpr int32_t kDeviceNoDriver = 4;
inline constexpr int32_t kDeviceStartRequested = 10;

}  // namespace zep::quorrel

#pragma pack(push, 4)

// ---- List query ------------------------------------------------------------

// Chooses the order, one row by id, or a window of a list; only read.
struct QUORREL_QUERY {
  uint8_t key[8];    // sort codes, applied key[0] first
  int32_t entry_id;  // the row to select when key[0] is kSortSelectById
  int32_t ofs;       // rows to skip
  int32_t num;       // rows wanted; 0 asks for the count
};
static_assert(sizeof(QUORREL_QUERY) == 20);
static_assert(offsetof(QUORREL_QUERY, entry_id) == 8);
static_assert(offsetof(QUORREL_QUERY, ofs) == 12);
static_assert(offsetof(QUORREL_QUERY, num) == 16);

// ---- Accounts --------------------------------------------------------------

// The settings of an account: input of add and change, and the param part of
// QUORREL_ACNTINFO (whose pass is always "****").
struct QUORREL_ACNTPARAM {
  char pass[32];
  int32_t admin;
  int32_t group;
  int32_t routing[16];
  char mail[256];
  char smtp_server[256];
  int32_t mail_attach_type;
  int32_t notify_by;
  int32_t notify_method;
  char notify_addr[256];
  int32_t res;
  int32_t paperwidth;
  uint8_t reserved[128];  // never read or written by the library
  char to_name[128];
  char to_kana[128];
  char to_mail[256];
  char to_fax[128];
  char to_tel[128];
  char to_mobile[128];
  char to_company[128];
  char to_division[128];
  char to_position[128];
  char to_title[128];
  char to_postalcode[128];
  char to_country[128];
  char to_address1[128];
  char to_address2[128];
  char to_address3[128];
};
static_assert(sizeof(QUORREL_ACNTPARAM) == 3068);
static_assert(offsetof(QUORREL_ACNTPARAM, admin) == 32);
static_assert(offsetof(QUORREL_ACNTPARAM, group) == 36);
static_assert(offsetof(QUORREL_ACNTPARAM, routing) == 40);
static_assert(offsetof(QUORREL_ACNTPARAM, mail) == 104);
static_assert(offsetof(QUORREL_ACNTPARAM, smtp_server) == 360);
static_assert(offsetof(QUORREL_ACNTPARAM, mail_attach_type) == 616);
static_assert(offsetof(QUORREL_ACNTPARAM, notify_by) == 620);
static_assert(offsetof(QUORREL_ACNTPARAM, notify_method) == 624);
static_assert(offsetof(QUORREL_ACNTPARAM, notify_addr) == 628);
static_assert(offsetof(QUORREL_ACNTPARAM, res) == 884);
static_assert(offsetof(QUORREL_ACNTPARAM, paperwidth) == 888);
static_assert(offsetof(QUORREL_ACNTPARAM, reserved) == 892);
static_assert(offsetof(QUORREL_ACNTPARAM, to_name) == 1020);
static_assert(offsetof(QUORREL_ACNTPARAM, to_kana) == 1148);
static_assert(offsetof(QUORREL_ACNTPARAM, to_mail) == 1276);
static_assert(offsetof(QUORREL_ACNTPARAM, to_fax) == 1532);
static_assert(offsetof(QUORREL_ACNTPARAM, to_tel) == 1660);
static_assert(offsetof(QUORREL_ACNTPARAM, to_mobile) == 1788);
static_assert(offsetof(QUORREL_ACNTPARAM, to_company) == 1916);
static_assert(offsetof(QUORREL_ACNTPARAM, to_division) == 2044);
static_assert(offsetof(QUORREL_ACNTPARAM, to_position) == 2172);
static_assert(offsetof(QUORREL_ACNTPARAM, to_title) == 2300);
static_assert(offsetof(QUORREL_ACNTPARAM, to_postalcode) == 2428);
static_assert(offsetof(QUORREL_ACNTPARAM, to_country) == 2556);
static_assert(offsetof(QUORREL_ACNTPARAM, to_address1) == 2684);
static_assert(offsetof(QUORREL_ACNTPARAM, to_address2) == 2812);
static_assert(offsetof(QUORREL_ACNTPARAM, to_address3) == 2940);

// One account as the list and the password check return it. faxlog_send to
// address are filled only for a privileged caller.
struct QUORREL_ACNTINFO {
  int32_t reserved;  // 0 on output
  int32_t id;
  int32_t type;
  char name[32];
  int32_t faxlog_send;
  int32_t faxlog_recv;
  int32_t faxlog_stock;
  int32_t faxlog_recycle;
  int32_t address;
  QUORREL_ACNTPARAM param;
};
static_assert(sizeof(QUORREL_ACNTINFO) == 3132);
static_assert(offsetof(QUORREL_ACNTINFO, id) == 4);
static_assert(offsetof(QUORREL_ACNTINFO, type) == 8);
static_assert(offsetof(QUORREL_ACNTINFO, name) == 12);
static_assert(offsetof(QUORREL_ACNTINFO, faxlog_send) == 44);
static_assert(offsetof(QUORREL_ACNTINFO, faxlog_recv) == 48);
static_assert(offsetof(QUORREL_ACNTINFO, faxlog_stock) == 52);
static_assert(offsetof(QUORREL_ACNTINFO, faxlog_recycle) == 56);
static_assert(offsetof(QUORREL_ACNTINFO, address) == 60);
static_assert(offsetof(QUORREL_ACNTINFO, param) == 64);

struct QUORREL_ACNTLIST {
  int32_t num;  // accounts copied
  QUORREL_ACNTINFO info[];
};
static_assert(sizeof(QUORREL_ACNTLIST) == 4);
static_assert(offsetof(QUORREL_ACNTLIST, info) == 4);

// ---- Share information -----------------------------------------------------

struct QUORREL_SHAREINFO {
  int32_t type;
  char fax_data[256];  // resolved to a full path on output
  char reserve1[256];
  char reserve2[256];
};
static_assert(sizeof(QUORREL_SHAREINFO) == 772);
static_assert(offsetof(QUORREL_SHAREINFO, fax_data) == 4);
static_assert(offsetof(QUORREL_SHAREINFO, reserve1) == 260);
static_assert(offsetof(QUORREL_SHAREINFO, reserve2) == 516);

// ---- Routing rules ---------------------------------------------------------

struct QUORREL_ROUTINGENTRY {
  int32_t reserved;  // 0 from the list, ignored otherwise
  int32_t id;
  int32_t ptn_type;
  char ptn[256];
  int32_t to_type;    // kRoutingToFaxLog: to_faxlog names the target
  int32_t to_faxlog;
  char to_address[256];
  char to_server[256];
};
static_assert(sizeof(QUORREL_ROUTINGENTRY) == 788);
static_assert(offsetof(QUORREL_ROUTINGENTRY, id) == 4);
static_assert(offsetof(QUORREL_ROUTINGENTRY, ptn_type) == 8);
static_assert(offsetof(QUORREL_ROUTINGENTRY, ptn) == 12);
static_assert(offsetof(QUORREL_ROUTINGENTRY, to_type) == 268);
static_assert(offsetof(QUORREL_ROUTINGENTRY, to_faxlog) == 272);
static_assert(offsetof(QUORREL_ROUTINGENTRY, to_address) == 276);
static_assert(offsetof(QUORREL_ROUTINGENTRY, to_server) == 532);

struct QUORREL_ROUTINGLIST {
  int32_t num;
  QUORREL_ROUTINGENTRY entry[];
};
static_assert(sizeof(QUORREL_ROUTINGLIST) == 4);
static_assert(offsetof(QUORREL_ROUTINGLIST, entry) == 4);

// ---- Address books and entries ---------------------------------------------

// The settings of one book; the preferences are stored, never interpreted.
struct QUORREL_ADDRPARAM {
  int32_t account;
  char subject[128];
  int32_t pref_viewnum;
  uint8_t pref_sortkey[4];
};
static_assert(sizeof(QUORREL_ADDRPARAM) == 140);
static_assert(offsetof(QUORREL_ADDRPARAM, subject) == 4);
static_assert(offsetof(QUORREL_ADDRPARAM, pref_viewnum) == 132);
static_assert(offsetof(QUORREL_ADDRPARAM, pref_sortkey) == 136);

struct QUORREL_ADDRENTRY {
  int32_t reserved;  // 0 from the list, ignored otherwise
  int32_t id;
  int32_t type;
  int32_t group;
  char title[128];
  char abbr1[16];
  char abbr2[16];
  char to_name[128];
  char to_kana[128];
  char to_mail[256];
  char to_fax[128];
  char to_tel[128];
  char to_mobile[128];
  char to_company[128];
  char to_division[128];
  char to_position[128];
  char to_title[128];
  char to_postalcode[128];
  char to_country[128];
  char to_address1[128];
  char to_address2[128];
  char to_address3[128];
};
static_assert(sizeof(QUORREL_ADDRENTRY) == 2224);
static_assert(offsetof(QUORREL_ADDRENTRY, id) == 4);
static_assert(offsetof(QUORREL_ADDRENTRY, type) == 8);
static_assert(offsetof(QUORREL_ADDRENTRY, group) == 12);
static_assert(offsetof(QUORREL_ADDRENTRY, title) == 16);
static_assert(offsetof(QUORREL_ADDRENTRY, abbr1) == 144);
static_assert(offsetof(QUORREL_ADDRENTRY, abbr2) == 160);
static_assert(offsetof(QUORREL_ADDRENTRY, to_name) == 176);
static_assert(offsetof(QUORREL_ADDRENTRY, to_kana) == 304);
static_assert(offsetof(QUORREL_ADDRENTRY, to_mail) == 432);
static_assert(offsetof(QUORREL_ADDRENTRY, to_fax) == 688);
static_assert(offsetof(QUORREL_ADDRENTRY, to_tel) == 816);
static_assert(offsetof(QUORREL_ADDRENTRY, to_mobile) == 944);
static_assert(offsetof(QUORREL_ADDRENTRY, to_company) == 1072);
static_assert(offsetof(QUORREL_ADDRENTRY, to_division) == 1200);
static_assert(offsetof(QUORREL_ADDRENTRY, to_position) == 1328);
static_assert(offsetof(QUORREL_ADDRENTRY, to_title) == 1456);
static_assert(offsetof(QUORREL_ADDRENTRY, to_postalcode) == 1584);
static_assert(offsetof(QUORREL_ADDRENTRY, to_country) == 1712);
static_assert(offsetof(QUORREL_ADDRENTRY, to_address1) == 1840);
static_assert(offsetof(QUORREL_ADDRENTRY, to_address2) == 1968);
static_assert(offsetof(QUORREL_ADDRENTRY, to_address3) == 2096);

// A book with its entries; the 144-byte header ends in the entry count.
struct QUORREL_ADDRBOOK {
  QUORREL_ADDRPARAM param;
  int32_t entry_num;
  QUORREL_ADDRENTRY entry[];
};
static_assert(sizeof(QUORREL_ADDRBOOK) == 144);
static_assert(offsetof(QUORREL_ADDRBOOK, entry_num) == 140);
static_assert(offsetof(QUORREL_ADDRBOOK, entry) == 144);

struct QUORREL_ADDRBOOKLIST {
  int32_t num;  // in: room for ids; out: ids written
  int32_t id[];
};
static_assert(sizeof(QUORREL_ADDRBOOKLIST) == 4);
static_assert(offsetof(QUORREL_ADDRBOOKLIST, id) == 4);

// ---- Cover-sheet templates -------------------------------------------------

// One template. The picture fields name source files on input and the stored
// names relative to the image folder on output.
struct QUORREL_COVERENTRY {
  int32_t reserved;  // 0 from the list, ignored otherwise
  int32_t id;
  char subject[128];
  char text[4096];
  char default_title[128];
  char default_text[2048];
  char font_face[128];
  int32_t font_size;
  char date_format[32];
  char time_format[32];
  char image_pdf[256];
  char image_jpeg[256];
  char image_tiff[256];
};
static_assert(sizeof(QUORREL_COVERENTRY) == 7372);
static_assert(offsetof(QUORREL_COVERENTRY, id) == 4);
static_assert(offsetof(QUORREL_COVERENTRY, subject) == 8);
static_assert(offsetof(QUORREL_COVERENTRY, text) == 136);
static_assert(offsetof(QUORREL_COVERENTRY, default_title) == 4232);
static_assert(offsetof(QUORREL_COVERENTRY, default_text) == 4360);
static_assert(offsetof(QUORREL_COVERENTRY, font_face) == 6408);
static_assert(offsetof(QUORREL_COVERENTRY, font_size) == 6536);
static_assert(offsetof(QUORREL_COVERENTRY, date_format) == 6540);
static_assert(offsetof(QUORREL_COVERENTRY, time_format) == 6572);
static_assert(offsetof(QUORREL_COVERENTRY, image_pdf) == 6604);
static_assert(offsetof(QUORREL_COVERENTRY, image_jpeg) == 6860);
static_assert(offsetof(QUORREL_COVERENTRY, image_tiff) == 7116);

struct QUORREL_COVERLIST {
  int32_t num;
  QUORREL_COVERENTRY entry[];
};
static_assert(sizeof(QUORREL_COVERLIST) == 4);
static_assert(offsetof(QUORREL_COVERLIST, entry) == 4);

// ---- Fax logs and entries --------------------------------------------------

// The settings of one fax log; the preferences are stored, never interpreted.
struct QUORREL_LOGPARAM {
  int32_t id;
  int32_t expire_entry_num;
  int32_t expire_dates;
  int32_t save_format;
  int32_t pref_viewnum;
  uint8_t pref_sortkey[4];
};
static_assert(sizeof(QUORREL_LOGPARAM) == 24);
static_assert(offsetof(QUORREL_LOGPARAM, expire_entry_num) == 4);
static_assert(offsetof(QUORREL_LOGPARAM, expire_dates) == 8);
static_assert(offsetof(QUORREL_LOGPARAM, save_format) == 12);
static_assert(offsetof(QUORREL_LOGPARAM, pref_viewnum) == 16);
static_assert(offsetof(QUORREL_LOGPARAM, pref_sortkey) == 20);

// The caller's part of an entry (input of add and change; the p part of a
// listed entry). password is never written to the debug log.
struct QUORREL_LOGENTRYPARAM {
  int32_t parent;
  char subject[128];
  int32_t attribute;    // kAttr* bits
  int32_t send_option;  // kSendOpt* bits
  char dpt_id[32];
  char trap_jobid[12];
  char trap_addr[16];
  QUORREL_SYSTEMTIME sendtime_start;
  QUORREL_SYSTEMTIME sendtime_end;
  int32_t redial_count;
  int32_t redial_time;
  char own_addr[256];
  char num_id[64];
  char char_id[64];
  char pbtone_ptn[64];
  int32_t number_display;
  char password[32];
  int32_t ch;
  int32_t character_set;
  char user_id[256];
  char group_id[256];
  char opposite_addr[256];
  int32_t notify_by;
  int32_t notify_method;
  char notify_addr[256];
  char mail[256];
  char smtp_server[256];
  int32_t mail_attach_type;
  int32_t pages;
  int32_t image_pages;
  char image_tiff[256];
  char image_pdf[256];
  char image_jpeg[256];  // a folder of page pictures
  char org_file[256];
  int32_t cover;
  char cover_title[128];
  char cover_text[2048];
  char cover_pdf[256];
  char cover_jpeg[256];
  char to_name[128];
  char to_kana[128];
  char to_mail[256];
  char to_fax[128];
  char to_tel[128];
  char to_mobile[128];
  char to_company[128];
  char to_division[128];
  char to_position[128];
  char to_title[128];
  char to_postalcode[128];
  char to_country[128];
  char to_address1[128];
  char to_address2[128];
  char to_address3[128];
  char from_name[128];
  char from_kana[128];
  char from_mail[256];
  char from_fax[128];
  char from_tel[128];
  char from_mobile[128];
  char from_company[128];
  char from_division[128];
  char from_position[128];
  char from_title[128];
  char from_postalcode[128];
  char from_country[128];
  char from_address1[128];
  char from_address2[128];
  char from_address3[128];
};
static_assert(sizeof(QUORREL_LOGENTRYPARAM) == 10100);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, subject) == 4);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, attribute) == 132);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, send_option) == 136);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, dpt_id) == 140);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, trap_jobid) == 172);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, trap_addr) == 184);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, sendtime_start) == 200);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, sendtime_end) == 216);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, redial_count) == 232);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, redial_time) == 236);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, own_addr) == 240);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, num_id) == 496);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, char_id) == 560);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, pbtone_ptn) == 624);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, number_display) == 688);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, password) == 692);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, ch) == 724);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, character_set) == 728);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, user_id) == 732);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, group_id) == 988);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, opposite_addr) == 1244);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, notify_by) == 1500);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, notify_method) == 1504);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, notify_addr) == 1508);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, mail) == 1764);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, smtp_server) == 2020);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, mail_attach_type) == 2276);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, pages) == 2280);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, image_pages) == 2284);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, image_tiff) == 2288);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, image_pdf) == 2544);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, image_jpeg) == 2800);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, org_file) == 3056);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, cover) == 3312);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, cover_title) == 3316);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, cover_text) == 3444);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, cover_pdf) == 5492);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, cover_jpeg) == 5748);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, to_name) == 6004);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, to_kana) == 6132);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, to_mail) == 6260);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, to_fax) == 6516);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, to_tel) == 6644);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, to_mobile) == 6772);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, to_company) == 6900);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, to_division) == 7028);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, to_position) == 7156);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, to_title) == 7284);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, to_postalcode) == 7412);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, to_country) == 7540);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, to_address1) == 7668);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, to_address2) == 7796);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, to_address3) == 7924);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, from_name) == 8052);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, from_kana) == 8180);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, from_mail) == 8308);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, from_fax) == 8564);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, from_tel) == 8692);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, from_postalcode) == 9460);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, from_country) == 9588);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, from_address1) == 9716);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, from_address2) == 9844);
static_assert(offsetof(QUORREL_LOGENTRYPARAM, from_address3) == 9972);

// One entry as the fax-log list returns it.
struct QUORREL_LOGENTRY {
  int32_t reserved;  // 0
  int32_t faxlog;    // left 0 by the list
  int32_t type;
  int32_t id;
  int32_t status;  // kEntry* values
  int32_t device;
  int32_t err_code;
  QUORREL_SYSTEMTIME time_post;
  QUORREL_SYSTEMTIME time_update;
  QUORREL_SYSTEMTIME time_start;
  QUORREL_SYSTEMTIME time_end;
  QUORREL_LOGENTRYPARAM p;
};
static_assert(sizeof(QUORREL_LOGENTRY) == 10192);
static_assert(offsetof(QUORREL_LOGENTRY, faxlog) == 4);
static_assert(offsetof(QUORREL_LOGENTRY, type) == 8);
static_assert(offsetof(QUORREL_LOGENTRY, id) == 12);
static_assert(offsetof(QUORREL_LOGENTRY, status) == 16);
static_assert(offsetof(QUORREL_LOGENTRY, device) == 20);
static_assert(offsetof(QUORREL_LOGENTRY, err_code) == 24);
static_assert(offsetof(QUORREL_LOGENTRY, time_post) == 28);
static_assert(offsetof(QUORREL_LOGENTRY, time_update) == 44);
static_assert(offsetof(QUORREL_LOGENTRY, time_start) == 60);
static_assert(offsetof(QUORREL_LOGENTRY, time_end) == 76);
static_assert(offsetof(QUORREL_LOGENTRY, p) == 92);

// A fax log's header followed by one page of its entries; the 60-byte header
// ends in the entry count.
struct QUORREL_LOGINFO {
  int32_t type;  // kFaxLog* values
  int32_t account;
  QUORREL_LOGPARAM param;
  double update;  // the last change to one of the log's entries
  uint8_t reserved[16];
  int32_t entry_num;
  QUORREL_LOGENTRY entry[];
};
static_assert(sizeof(QUORREL_LOGINFO) == 60);
static_assert(offsetof(QUORREL_LOGINFO, account) == 4);
static_assert(offsetof(QUORREL_LOGINFO, param) == 8);
static_assert(offsetof(QUORREL_LOGINFO, update) == 32);
static_assert(offsetof(QUORREL_LOGINFO, reserved) == 40);
static_assert(offsetof(QUORREL_LOGINFO, entry_num) == 56);
static_assert(offsetof(QUORREL_LOGINFO, entry) == 60);

// ---- Devices ---------------------------------------------------------------

// What a device can do; the PC-send values come from the driver's capability
// record.
struct QUORREL_DEVCAP {
  int32_t reserved;  // 0
  char manufacturer[128];
  char product_name[128];  // also names the model file dev_<name>.ini
  char rom_ver[128];
  int32_t type;  // device type 0 to 15
  int32_t send_res;
  int32_t send_paperwidth;
  int32_t send_paperlength;
  int32_t send_maxsunit;
  int32_t send_maxwidth;
  int32_t send_maxlength;
  int32_t send_mono;
  int32_t send_gray;
  int32_t send_color;
  int32_t recv_res;
  int32_t recv_paperwidth;
  int32_t recv_paperlength;
  int32_t recv_maxsunit;
  int32_t recv_maxwidth;
  int32_t recv_maxlength;
  int32_t recv_mono;
  int32_t recv_gray;
  int32_t recv_color;
  int32_t pcsend_res;
  int32_t pcsend_paperwidth;
  int32_t pcsend_paperlength;
  int32_t pcsend_maxsunit;
  int32_t pcsend_maxwidth;
  int32_t pcsend_maxlength;
  int32_t pcsend_mono;
  int32_t pcsend_gray;
  int32_t pcsend_color;
  int32_t pcsend_option;
  int32_t pcsend_cc_max;
  int32_t pcsend_password_len;
  char pcsend_password[16];  // never written to the debug log
  int32_t pcsend_redialset;
};
static_assert(sizeof(QUORREL_DEVCAP) == 532);
static_assert(offsetof(QUORREL_DEVCAP, manufacturer) == 4);
static_assert(offsetof(QUORREL_DEVCAP, product_name) == 132);
static_assert(offsetof(QUORREL_DEVCAP, rom_ver) == 260);
static_assert(offsetof(QUORREL_DEVCAP, type) == 388);
static_assert(offsetof(QUORREL_DEVCAP, send_res) == 392);
static_assert(offsetof(QUORREL_DEVCAP, recv_res) == 428);
static_assert(offsetof(QUORREL_DEVCAP, pcsend_res) == 464);
static_assert(offsetof(QUORREL_DEVCAP, pcsend_paperwidth) == 468);
static_assert(offsetof(QUORREL_DEVCAP, pcsend_option) == 500);
static_assert(offsetof(QUORREL_DEVCAP, pcsend_cc_max) == 504);
static_assert(offsetof(QUORREL_DEVCAP, pcsend_password_len) == 508);
static_assert(offsetof(QUORREL_DEVCAP, pcsend_password) == 512);
static_assert(offsetof(QUORREL_DEVCAP, pcsend_redialset) == 528);

// One line (channel) of a device.
struct QUORREL_DEVCHANNEL {
  int32_t type;
  int32_t side;
  int32_t sendspd;
  int32_t recvspd;
  char number[256];
  int32_t redial_count;
  int32_t redial_time;
  int32_t status;
  uint8_t reserved[256];
};
static_assert(sizeof(QUORREL_DEVCHANNEL) == 540);
static_assert(offsetof(QUORREL_DEVCHANNEL, number) == 16);
static_assert(offsetof(QUORREL_DEVCHANNEL, redial_count) == 272);
static_assert(offsetof(QUORREL_DEVCHANNEL, status) == 280);
static_assert(offsetof(QUORREL_DEVCHANNEL, reserved) == 284);

// The state of a device when the record was read.
struct QUORREL_DEVCH {
  int32_t reserved;  // 0
  int32_t status;    // kDeviceStatus* or a driver's state
  int32_t start;     // kDevice* start values
  double read_time;  // when the record was read (local date value); 4-byte aligned
  int32_t ch_num;
  QUORREL_DEVCHANNEL channel[4];
};
static_assert(sizeof(QUORREL_DEVCH) == 2184);
static_assert(offsetof(QUORREL_DEVCH, status) == 4);
static_assert(offsetof(QUORREL_DEVCH, start) == 8);
static_assert(offsetof(QUORREL_DEVCH, read_time) == 12);
static_assert(offsetof(QUORREL_DEVCH, ch_num) == 20);
static_assert(offsetof(QUORREL_DEVCH, channel) == 24);

// The user's parameters of a device; input of registration and changes.
// param holds the device-type parameters 0 to 7; some of them are secrets
// (see the device-list dump).
struct QUORREL_DEVPARAM {
  int32_t reserved;  // ignored
  char name[256];
  char port[256];
  int32_t recv_enable;
  int32_t send_priority;
  int32_t redial_count;
  int32_t redial_time;
  char param[8][256];
};
static_assert(sizeof(QUORREL_DEVPARAM) == 2580);
static_assert(offsetof(QUORREL_DEVPARAM, name) == 4);
static_assert(offsetof(QUORREL_DEVPARAM, port) == 260);
static_assert(offsetof(QUORREL_DEVPARAM, recv_enable) == 516);
static_assert(offsetof(QUORREL_DEVPARAM, send_priority) == 520);
static_assert(offsetof(QUORREL_DEVPARAM, redial_count) == 524);
static_assert(offsetof(QUORREL_DEVPARAM, redial_time) == 528);
static_assert(offsetof(QUORREL_DEVPARAM, param) == 532);

struct QUORREL_DEVINFO {
  int32_t id;
  QUORREL_DEVCAP cap;
  QUORREL_DEVCH ch;
  QUORREL_DEVPARAM param;
};
static_assert(sizeof(QUORREL_DEVINFO) == 5300);
static_assert(offsetof(QUORREL_DEVINFO, cap) == 4);
static_assert(offsetof(QUORREL_DEVINFO, cap.product_name) == 136);
static_assert(offsetof(QUORREL_DEVINFO, cap.pcsend_res) == 468);
static_assert(offsetof(QUORREL_DEVINFO, cap.pcsend_paperwidth) == 472);
static_assert(offsetof(QUORREL_DEVINFO, cap.pcsend_option) == 504);
static_assert(offsetof(QUORREL_DEVINFO, ch) == 536);
static_assert(offsetof(QUORREL_DEVINFO, ch.status) == 540);
static_assert(offsetof(QUORREL_DEVINFO, param) == 2720);
static_assert(offsetof(QUORREL_DEVINFO, param.port) == 2980);

struct QUORREL_DEVLIST {
  int32_t num;  // in: room, 0 or below for no bound, kDevListCountOnly; out: records filled
  QUORREL_DEVINFO info[];
};
static_assert(sizeof(QUORREL_DEVLIST) == 4);
static_assert(offsetof(QUORREL_DEVLIST, info) == 4);

#pragma pack(pop)

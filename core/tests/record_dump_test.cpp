// The record dumps of the debug log (kinds 100 to 191): each kind's text from
// a filled record, the list lines, passwords always "********", the fields
// only with the mask bit 0x400, and the dump behind a record's header.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debug_log.h"
#include "record_dump.h"
#include "zep/quorrel_records.h"

namespace {

namespace q = zep::quorrel;

// The two masks differ only in bit 0x400, so a difference between dumps of one record under them
// comes from that bit alone.
constexpr int32_t kFields = 0x404;    // call tracing and record fields
constexpr int32_t kNoFields = 0x4;    // call tracing only
// Each element line of a list dump is expected to begin with these twelve spaces, while the head
// line starts at column zero.
const std::string kIndent(12, ' ');

// N is deduced from the array, so this takes real array fields and not pointers. A longer text is
// cut to N-1 characters and still gets its terminator, and the "%s" keeps a percent sign in the
// text from being read as a format.
template <std::size_t N>
void put(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text);
}

// Starts from an empty string because append_record_dump adds to what it is given, so the result
// is exactly one dump, line ends included.
std::string dump(int32_t kind, const void* record, int32_t mask = kFields) {
  std::string out;
  q::append_record_dump(out, kind, record, mask);
  return out;
}

// The address of a record changes from run to run, so the expected texts are put together at run
// time from the record under test. The word is written as at least eight upper-case digits with
// leading zeros.
std::string hex(const void* record) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", q::pointer_word(record));
  return text;
}

// Room for a list header and `count` elements, zeroed.
template <typename List, typename Element>
class ListRecord {
 public:
  // Adding 7 before dividing by 8 rounds the byte count up to whole words: 20 bytes give 27 / 8 =
  // 3 words, which is 24 bytes. The zero fill matters to the tests, which expect 0 or an empty
  // text for fields they leave unset.
  explicit ListRecord(std::size_t count)
      : words_((sizeof(List) + count * sizeof(Element) + 7) / 8, 0) {}
  // A view into words_, not a copy: it is valid only while the ListRecord lives. Setting the
  // list's count does not add room, so the count must not exceed the number given to the
  // constructor.
  List& list() { return *reinterpret_cast<List*>(words_.data()); }
  const void* data() const { return words_.data(); }

 private:
  // Words of 64 bits rather than bytes, so that the storage is aligned for the records' integers
  // and floating-point fields when it is viewed as a List.
  std::vector<uint64_t> words_;
};

// The numbers are all different, so two fields swapped in the dump, or a value printed under the
// wrong name, make the exact comparison fail.
QUORREL_ACNTPARAM account_param(const char* password) {
  QUORREL_ACNTPARAM p{};
  put(p.pass, password);
  p.admin = 1;
  p.group = 2;
  p.routing[0] = 7;
  // Only the first routing value is expected in the dumps (routing=7). The 9 is there to show up
  // if the second one were printed.
  p.routing[1] = 9;
  put(p.mail, "a@example.com");
  put(p.smtp_server, "smtp.example.com");
  p.mail_attach_type = 3;
  p.notify_by = 4;
  p.notify_method = 5;
  put(p.notify_addr, "notify@example.com");
  p.res = 6;
  p.paperwidth = 8;
  put(p.to_name, "Yamada");  // not a dumped field
  return p;
}

// Only the id and the name vary between accounts. Every other value is repeated as literal text in
// account_tail, so a change here or in account_param needs the same change there.
QUORREL_ACNTINFO account(int32_t id, const char* name) {
  QUORREL_ACNTINFO a{};
  a.id = id;
  a.type = 1;
  put(a.name, name);
  a.faxlog_send = 21;
  a.faxlog_recv = 22;
  a.faxlog_stock = 23;
  a.faxlog_recycle = 24;
  a.address = 25;
  a.param = account_param("plain-secret");
  return a;
}

// The account fields from ", type=" on, as kinds 101 and 103 show them.
std::string account_tail(const char* name) {
  // Starts after the id because the callers write "{ id=" and the number themselves, and it closes
  // the brace they opened. The password appears as eight asterisks whatever account_param was
  // given.
  return std::string(", type=1, name=") + name +
         ", faxlog_send=21, faxlog_recv=22, faxlog_stock=23, faxlog_recycle=24, address=25"
         ", param.pass=********, param.admin=1, param.group=2, param.routing=7"
         ", param.mail=a@example.com, param.smtp_server=smtp.example.com, param.mail_attach_type=3"
         ", param.notify_by=4, param.notify_method=5, param.notify_addr=notify@example.com"
         ", param.res=6, param.paperwidth=8 }";
}

TEST(RecordDump, Query) {
  // The record's order is not the dump's order: after the key the initializer gives entry_id 42,
  // then ofs 5 and num 10, while the text shows ofs, num and then entry_id.
  const QUORREL_QUERY query{{3, 18, 0, 0, 0, 0, 0, 1}, 42, 5, 10};
  EXPECT_EQ(dump(q::kKindQuery, &query),
            "pQuery = " + hex(&query) +
                ", pQuery->key = {3,18,0,0,0,0,0,1}, pQuery->ofs = 5, pQuery->num = 10, pQuery->entry_id = 42\r\n");
}

TEST(RecordDump, AccountRecordsMaskThePassword) {
  const QUORREL_ACNTPARAM param = account_param("plain-secret");
  const std::string param_text = dump(q::kKindAccountParam, &param);
  EXPECT_EQ(param_text,
            "pAcntParam = " + hex(&param) +
                ", pAcntParam->pass=********, pAcntParam->admin=1, pAcntParam->group=2, pAcntParam->routing=7"
                ", pAcntParam->mail=a@example.com, pAcntParam->smtp_server=smtp.example.com"
                ", pAcntParam->mail_attach_type=3, pAcntParam->notify_by=4, pAcntParam->notify_method=5"
                ", pAcntParam->notify_addr=notify@example.com, pAcntParam->res=6, pAcntParam->paperwidth=8 }\r\n");

  const QUORREL_ACNTINFO info = account(12, "yamada");
  EXPECT_EQ(dump(q::kKindAccountInfo, &info),
            "pAcntInfo = " + hex(&info) + ", { id=12" + account_tail("yamada") + "\r\n");

  // The masked output "****" that the library itself returns is masked too.
  QUORREL_ACNTINFO listed = info;
  // A mask that is already in the field must not show through as four asterisks: the expected text
  // is the same as for a real password, so a reader of the log cannot tell the two apart.
  put(listed.param.pass, "****");
  // Cuts away everything before the first comma, which is the record's name and address. The two
  // records lie at different addresses, so their whole lines could never be equal.
  const auto fields = [](const std::string& text) { return text.substr(text.find(',')); };
  EXPECT_EQ(fields(dump(q::kKindAccountInfo, &listed)), fields(dump(q::kKindAccountInfo, &info)));

  // The comparisons above already fix the whole text. This search makes a leaked password fail
  // under its own check, with the offending dump printed.
  for (const std::string& text : {param_text, dump(q::kKindAccountInfo, &info)})
    EXPECT_EQ(text.find("plain-secret"), std::string::npos) << text;
}

TEST(RecordDump, AccountListOneLinePerAccount) {
  ListRecord<QUORREL_ACNTLIST, QUORREL_ACNTINFO> record(2);
  QUORREL_ACNTLIST& list = record.list();
  // The dump takes the number of elements from this field, so it must agree with the room for two
  // reserved above.
  list.num = 2;
  list.info[0] = account(1, "admin");
  list.info[1] = account(13, "suzuki");
  // The index is padded with spaces to three places, "[  0]", and the address is that of the list
  // header. The elements show no address of their own.
  EXPECT_EQ(dump(q::kKindAccountList, record.data()),
            "pAcntList = " + hex(record.data()) + ", pAcntList->num = 2\r\n" +  //
                kIndent + "pAcntList->info[  0] = { id=1" + account_tail("admin") + "\r\n" +
                kIndent + "pAcntList->info[  1] = { id=13" + account_tail("suzuki") + "\r\n");
}

TEST(RecordDump, DeviceListMasksEverySecret) {
  ListRecord<QUORREL_DEVLIST, QUORREL_DEVINFO> record(1);
  QUORREL_DEVLIST& list = record.list();
  list.num = 1;
  QUORREL_DEVINFO& dev = list.info[0];
  dev.id = 3;
  put(dev.cap.manufacturer, "Maker");
  put(dev.cap.product_name, "FX-1");
  put(dev.cap.rom_ver, "1.0");
  dev.cap.type = 1;
  // Pointers to members in the order in which the dump prints the capabilities. The loop below
  // numbers them from 100, so the 27 fields must read 100 to 126 without a break: recv_res, the
  // tenth, gets 109, and a swapped or skipped field breaks the run.
  int32_t QUORREL_DEVCAP::*const capabilities[] = {
      &QUORREL_DEVCAP::send_res,      &QUORREL_DEVCAP::send_paperwidth,   &QUORREL_DEVCAP::send_paperlength,
      &QUORREL_DEVCAP::send_maxsunit, &QUORREL_DEVCAP::send_maxwidth,     &QUORREL_DEVCAP::send_maxlength,
      &QUORREL_DEVCAP::send_mono,     &QUORREL_DEVCAP::send_gray,         &QUORREL_DEVCAP::send_color,
      &QUORREL_DEVCAP::recv_res,      &QUORREL_DEVCAP::recv_paperwidth,   &QUORREL_DEVCAP::recv_paperlength,
      &QUORREL_DEVCAP::recv_maxsunit, &QUORREL_DEVCAP::recv_maxwidth,     &QUORREL_DEVCAP::recv_maxlength,
      &QUORREL_DEVCAP::recv_mono,     &QUORREL_DEVCAP::recv_gray,         &QUORREL_DEVCAP::recv_color,
      &QUORREL_DEVCAP::pcsend_res,    &QUORREL_DEVCAP::pcsend_paperwidth, &QUORREL_DEVCAP::pcsend_paperlength,
      &QUORREL_DEVCAP::pcsend_maxsunit, &QUORREL_DEVCAP::pcsend_maxwidth, &QUORREL_DEVCAP::pcsend_maxlength,
      &QUORREL_DEVCAP::pcsend_mono,   &QUORREL_DEVCAP::pcsend_gray,       &QUORREL_DEVCAP::pcsend_color};
  int32_t value = 100;
  for (auto field : capabilities) dev.cap.*field = value++;
  dev.cap.pcsend_option = 40;
  dev.cap.pcsend_cc_max = 41;
  // The length is expected in clear as 6, while the password itself becomes eight asterisks, so
  // the mask does not follow the length of the text.
  dev.cap.pcsend_password_len = 6;
  put(dev.cap.pcsend_password, "pcpass");
  dev.cap.pcsend_redialset = 42;
  dev.ch.status = 32;
  dev.ch.start = 1;
  put(dev.param.name, "Front desk");
  put(dev.param.port, "192.0.2.7");
  dev.param.recv_enable = 1;
  dev.param.send_priority = 2;
  dev.param.redial_count = 3;
  dev.param.redial_time = 4;
  // Which of the eight parameters is secret depends on its position: 3, 5 and 6 are expected as
  // asterisks, the other five in clear. Moving a value to another index therefore changes whether
  // it is masked.
  const char* params[] = {"fax@example.com", "pop.example.com", "popuser", "pop-secret",
                          "recv@example.com", "ifax-secret",    "remote-secret", "600000"};
  for (int i = 0; i < 8; ++i) put(dev.param.param[i], params[i]);

  const std::string text = dump(q::kKindDeviceList, record.data());
  EXPECT_EQ(text,
            "pDevList = " + hex(record.data()) + ", pDevList->num = 1\r\n" + kIndent +
                "pDevList->info[  0] = { id=3, cap.manufacturer=Maker, cap.product_name=FX-1, cap.rom_ver=1.0"
                ", cap.type=1, cap.send_res=100, cap.send_paperwidth=101, cap.send_paperlength=102"
                ", cap.send_maxsunit=103, cap.send_maxwidth=104, cap.send_maxlength=105, cap.send_mono=106"
                ", cap.send_gray=107, cap.send_color=108, cap.recv_res=109, cap.recv_paperwidth=110"
                ", cap.recv_paperlength=111, cap.recv_maxsunit=112, cap.recv_maxwidth=113"
                ", cap.recv_maxlength=114, cap.recv_mono=115, cap.recv_gray=116, cap.recv_color=117"
                ", cap.pcsend_res=118, cap.pcsend_paperwidth=119, cap.pcsend_paperlength=120"
                ", cap.pcsend_maxsunit=121, cap.pcsend_maxwidth=122, cap.pcsend_maxlength=123"
                ", cap.pcsend_mono=124, cap.pcsend_gray=125, cap.pcsend_color=126, cap.pcsend_option=40"
                ", cap.pcsend_cc_max=41, cap.pcsend_password_len=6, cap.pcsend_password=********"
                ", cap.pcsend_redialset=42, ch.status=32, ch.start=1, param.name=Front desk"
                ", param.port=192.0.2.7, param.recv_enable=1, param.send_priority=2, param.redial_count=3"
                ", param.redial_time=4, param.param[0]=fax@example.com, param.param[1]=pop.example.com"
                ", param.param[2]=popuser, param.param[3]=********, param.param[4]=recv@example.com"
                ", param.param[5]=********, param.param[6]=********, param.param[7]=600000 }\r\n");
  // Each secret has its own text, so a failure names the field that leaked.
  for (const char* secret : {"pcpass", "pop-secret", "ifax-secret", "remote-secret"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST(RecordDump, AddressBookWithItsEntries) {
  ListRecord<QUORREL_ADDRBOOK, QUORREL_ADDRENTRY> record(2);
  QUORREL_ADDRBOOK& book = record.list();
  book.param.account = 7;
  // A text of multi-byte characters has to come through byte for byte, neither escaped nor cut.
  put(book.param.subject, "得意先");
  book.param.pref_viewnum = 20;
  // The keys are single bytes shown as unsigned numbers: 255 must not turn into -1, and the 0
  // before it must not end the list as it would end a text.
  const uint8_t keys[4] = {18, 3, 0, 255};
  std::memcpy(book.param.pref_sortkey, keys, sizeof keys);
  book.entry_num = 2;
  QUORREL_ADDRENTRY& e = book.entry[0];
  e.id = 1;
  e.group = 2;
  put(e.title, "T");
  put(e.abbr1, "A1");
  put(e.abbr2, "A2");
  put(e.to_name, "N");
  put(e.to_kana, "K");
  put(e.to_mail, "m@example.com");
  put(e.to_fax, "03-1111");
  put(e.to_tel, "03-2222");
  put(e.to_mobile, "090");
  put(e.to_company, "Co");
  put(e.to_division, "Div");
  put(e.to_position, "Pos");
  put(e.to_title, "Mr");
  put(e.to_postalcode, "100-0001");
  put(e.to_country, "JP");
  put(e.to_address1, "Ad1");
  put(e.to_address2, "Ad2");
  put(e.to_address3, "Ad3");
  // The second entry has nothing but its id. Its empty fields are still expected by name, as in
  // "title=,", so the dump leaves no field out for being empty.
  book.entry[1].id = 2;

  EXPECT_EQ(dump(q::kKindAddressBook, record.data()),
            "pAddrBook = " + hex(record.data()) +
                ", param.account=7, param.subject=得意先, param.pref_viewnum=20"
                ", param.pref_sortkey={18,3,0,255}, entry_num=2\r\n" +
                kIndent +
                "pAddrBook->entry[  0] = { id=1, type=0, group=2, title=T, abbr1=A1, abbr2=A2, to_name=N"
                ", to_kana=K, to_mail=m@example.com, to_fax=03-1111, to_tel=03-2222, to_mobile=090"
                ", to_company=Co, to_division=Div, to_position=Pos, to_title=Mr, to_postalcode=100-0001"
                ", to_country=JP, to_address1=Ad1, to_address2=Ad2, to_address3=Ad3 }\r\n" +
                kIndent +
                "pAddrBook->entry[  1] = { id=2, type=0, group=0, title=, abbr1=, abbr2=, to_name=, to_kana="
                ", to_mail=, to_fax=, to_tel=, to_mobile=, to_company=, to_division=, to_position="
                ", to_title=, to_postalcode=, to_country=, to_address1=, to_address2=, to_address3= }\r\n");
}

TEST(RecordDump, FaxLogWithItsEntries) {
  ListRecord<QUORREL_LOGINFO, QUORREL_LOGENTRY> record(1);
  QUORREL_LOGINFO& info = record.list();
  info.type = q::kFaxLogSend;
  info.account = 5;
  info.param.id = 9;
  // The whole part counts days and the fraction is the part of the day gone by: .5 of 24 hours
  // gives the 12:00:00 in the expected text.
  info.update = 36526.5;  // noon of 1 January 2000
  info.entry_num = 1;
  QUORREL_LOGENTRY& e = info.entry[0];
  e.id = 42;
  e.status = q::kEntrySent;
  e.device = 3;
  e.err_code = -2;
  // The order is year, month, weekday, day, hour, minute, second, millisecond. The dump shows
  // neither the weekday 4 nor the milliseconds, and 999 does not round the second up: 13:05:09
  // stays.
  e.time_post = {2024, 2, 4, 29, 13, 5, 9, 999};
  e.time_update = e.time_post;
  // The third of the four times in the expected line is left unset, and an all-zero time is
  // written as 0000/00/00 00:00:00 rather than left out.
  e.time_end = {2024, 3, 5, 1, 0, 0, 0, 0};
  QUORREL_LOGENTRYPARAM& p = e.p;
  p.parent = 40;
  put(p.subject, "Hello");
  // The joined flags are expected as 40004, which is hexadecimal without a 0x in front: the bits
  // 0x40000 and 0x4.
  p.attribute = q::kAttrBroadcastLast | q::kAttrSendRequest;
  p.send_option = q::kSendOptNotBefore | q::kSendOptGiveUpAfter;
  p.sendtime_end = {9999, 12, 5, 31, 23, 59, 59, 0};
  put(p.dpt_id, "D1");
  put(p.trap_jobid, "J1");
  put(p.trap_addr, "T1");
  put(p.user_id, "u");
  put(p.group_id, "g");
  put(p.opposite_addr, "0311112222");
  put(p.password, "entry-secret");  // never dumped
  p.pages = 2;
  p.image_pages = 3;
  put(p.image_tiff, "0000000042\\image.tif");
  put(p.image_jpeg, "0000000042\\tmb");
  put(p.org_file, "0000000042\\doc.pdf");

  const std::string text = dump(q::kKindLogInfo, record.data());
  EXPECT_EQ(text,
            "pLogInfo = " + hex(record.data()) +
                ", pLogInfo->type=1, pLogInfo->account=5, pLogInfo->param={ id=9}"
                ", pLogInfo->update=2000/01/01 12:00:00, pLogInfo->entry_num=1\r\n" +
                kIndent +
                "pLogInfo->entry[  0] = { faxlog=0, type=0, id=42, status=121, device=3, err_code=-2"
                ", 2024/02/29 13:05:09, 2024/02/29 13:05:09, 0000/00/00 00:00:00, 2024/03/01 00:00:00"
                ", p.parent=40, p.subject=Hello, p.attribute=40004, p.send_option=18"
                ", 0000/00/00 00:00:00, 9999/12/31 23:59:59, p.dpt_id=D1, p.trap_jobid=J1, p.trap_addr=T1"
                ", p.user_id=u, p.group_id=g, p.opposite_addr=0311112222, p.pages=2, p.image_pages=3"
                ", p.image_tiff=0000000042\\image.tif, p.image_pdf=, p.image_jpeg=0000000042\\tmb"
                ", p.org_file=0000000042\\doc.pdf }\r\n");
  // This password is left out altogether, name included, unlike the account and device passwords,
  // which keep their name and show asterisks.
  EXPECT_EQ(text.find("entry-secret"), std::string::npos);
}

TEST(RecordDump, ShareInformation) {
  QUORREL_SHAREINFO share{};
  share.type = 1;
  put(share.fax_data, "/srv/share/FaxData");
  put(share.reserve1, "r1");
  // This kind writes " = " with spaces around the sign, and the unset reserve2 leaves a space
  // before the line end, which the exact comparison needs.
  EXPECT_EQ(dump(q::kKindShareInfo, &share),
            "pShareInfo = " + hex(&share) +
                ", pShareInfo->type = 1, pShareInfo->fax_data = /srv/share/FaxData"
                ", pShareInfo->reserve1 = r1, pShareInfo->reserve2 = \r\n");
}

TEST(RecordDump, WithoutTheFieldsBitOnlyThePointer) {
  // Big enough for the largest record with a non-empty list.
  ListRecord<QUORREL_LOGINFO, QUORREL_LOGENTRY> record(1);
  // With one entry present, a dump that ignored the missing bit would have an element to write and
  // the line would no longer match.
  record.list().entry_num = 1;
  const std::string p = hex(record.data());
  struct Case {
    int32_t kind;
    std::string head;
  };
  // The same buffer is handed over as each kind of record in turn, so the eight expected lines
  // differ only in the head.
  const Case cases[] = {{q::kKindQuery, "pQuery = "},         {q::kKindAccountList, "pAcntList = "},
                        {q::kKindAccountParam, "pAcntParam = "}, {q::kKindAccountInfo, "pAcntInfo = "},
                        {q::kKindDeviceList, "pDevList = "},    {q::kKindAddressBook, "pAddrBook = "},
                        {q::kKindLogInfo, "pLogInfo = "},       {q::kKindShareInfo, "pShareInfo = "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_TRUE(q::is_record_dump_kind(c.kind));
    // Without bit 0x400 the line is the head, the address and the line end. With 0x400 alone, even
    // without the call tracing bit, it must be longer than that; the 2 counts the "\r\n".
    EXPECT_EQ(dump(c.kind, record.data(), kNoFields), c.head + p + "\r\n");
    // Any category mask that holds 0x400 shows the fields.
    EXPECT_GT(dump(c.kind, record.data(), 0x400).size(), c.head.size() + p.size() + 2);
  }
  // 99 and 192 lie just outside the range 100 to 191, while 104 and 110 lie inside it but belong
  // to no record, so a plain range check would not pass.
  for (int32_t kind : {10, 99, 104, 110, 192})
    EXPECT_FALSE(q::is_record_dump_kind(kind)) << kind;
}

TEST(RecordDump, ListCountsAndFieldBounds) {
  // A negative count writes the head line and no element.
  ListRecord<QUORREL_ACNTLIST, QUORREL_ACNTINFO> accounts(0);
  // The count is signed and is printed as it stands, but it must not be used as a size: taken as
  // unsigned, -3 would become a huge number of elements.
  accounts.list().num = -3;
  EXPECT_EQ(dump(q::kKindAccountList, accounts.data()),
            "pAcntList = " + hex(accounts.data()) + ", pAcntList->num = -3\r\n");

  // A text field without a terminator stops at the field's end.
  QUORREL_SHAREINFO share{};
  // Fills the whole field and leaves no zero byte in it. The expected text has exactly 256 letters
  // followed at once by the next field's name, so one letter more or less fails.
  std::memset(share.fax_data, 'a', sizeof share.fax_data);
  EXPECT_NE(dump(q::kKindShareInfo, &share).find(", pShareInfo->fax_data = " + std::string(256, 'a') +
                                                 ", pShareInfo->reserve1 = "),
            std::string::npos);
}

TEST(RecordDump, BehindTheRecordHeader) {
  // Here the weekday comes last, unlike in the fax log's times: 7 is the milliseconds, shown as
  // .007, and 3 is Wednesday.
  const q::LogTime time{2026, 12, 16, 23, 31, 0, 7, 3};
  // The process and thread style numbers 123 and 45 passed to render_record below appear padded
  // with zeros to five digits.
  const std::string header = "Wed Dec 16 23:31:00.007     0 [00123.00045] ";
  const QUORREL_QUERY query{{2, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 1};
  const std::string tail = ", pQuery->key = {2,0,0,0,0,0,0,0}, pQuery->ofs = 0, pQuery->num = 1, pQuery->entry_id = 0";
  struct Case {
    const char* name;
    int32_t flags;
    int32_t mask;
    const void* data;
    std::string expect;  // empty: nothing at all
  };
  // The low byte of the flags is the kind: 0x64 is 100, the query, and 0x68 is 104, which is no
  // record kind. Shifted down by eight bits, the rest is 0x400 in 0x40064 and 0x4 in the others,
  // and each row's mask contains that bit.
  const Case cases[] = {
      {"argument line with fields", 0x40064, 0x404, &query,
       header + "QuorrelX  pQuery = " + hex(&query) + tail + "\r\n"},
      {"call tracing only", 0x464, 0x4, &query, header + "QuorrelX  pQuery = " + hex(&query) + "\r\n"},
      {"null record", 0x464, 0x404, nullptr, header + "QuorrelX  NULL\r\n"},
      {"a kind between the dumps writes nothing", 0x468, 0x404, &query, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name is passed with one trailing space and the expected lines have two, so rendering
    // adds one of its own. For a null record the word NULL stands in place of the whole dump,
    // without the "pQuery = " head.
    EXPECT_EQ(q::render_record(time, 123, 45, c.flags, "QuorrelX ", 0, c.data, 0, c.mask), c.expect);
  }
}

}  // namespace

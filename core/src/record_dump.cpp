// The record dumps of the debug log (kinds 100 to 191). Each dump is a fixed
// sequence of labelled fields; the labels are the log's own texts and are
// kept exactly, odd spacing included, since people and scripts read these
// logs by them.
#include "record_dump.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <span>
#include <string_view>

#include "debug_log.h"
#include "zep/quorrel_records.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

constexpr const char* kCrLf = "\r\n";
// Blanks before each element line, which set it off from the head line that carries the count.
constexpr std::size_t kElementIndent = 12;

// Device parameters that hold secrets: 3 the POP3 password, 5 the
// internet-fax password, 6 the remote-access password.
constexpr bool kDeviceParamSecret[kDeviceParamCount] = {false, false, false, true,
                                                        false, true,  true,  false};

// Appends labelled values to one dump. Texts are read from their fixed
// fields and stop at the field's end even without a terminator.
class Dump {
 public:
  // Keeps a reference to the caller's string and only ever appends to it, so the log header
  // already in it stays in front. The string must outlive the Dump.
  explicit Dump(std::string& out) : out_(out) {}

  Dump& literal(std::string_view text) {
    out_ += text;
    return *this;
  }
  Dump& number(std::string_view label, int32_t value) {
    out_ += label;
    out_ += std::to_string(value);
    return *this;
  }
  // Cast to unsigned because %X expects it, so a negative value shows its 32-bit pattern: -1 gives
  // FFFFFFFF. There is no 0x and no padding: 26 gives 1A.
  Dump& hex(std::string_view label, int32_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%X", static_cast<uint32_t>(value));
    out_ += label;
    out_ += buffer;
    return *this;
  }
  Dump& text(std::string_view label, std::span<const char> field) {
    out_ += label;
    out_ += text::read_field(field);
    return *this;
  }
  // Takes the label alone, so a caller has no way to hand the value over. An empty password and a
  // long one look the same in the log.
  Dump& secret(std::string_view label) {
    out_ += label;
    out_ += kMaskedSecret;
    return *this;
  }
  // ", 2024/02/29 13:05:09": year, month, day, hour, minute, second.
  Dump& date_time(const QUORREL_SYSTEMTIME& t) {
    // The widths are minimums that pad with zeros, and nothing is validated: a record's zeroed
    // time comes out as ", 0000/00/00 00:00:00". No label is written, so a reader knows each time
    // only by its position in the line.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, ", %04d/%02d/%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond);
    out_ += buffer;
    return *this;
  }
  // Prints the address and never reads through it, which lets the head be written before the
  // record is touched.
  Dump& pointer(std::string_view label, const void* record) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%08X", pointer_word(record));
    out_ += label;
    out_ += buffer;
    return *this;
  }
  // The start of one element line of a list: "<indent>pAcntList->info[  3] = ".
  Dump& element(std::string_view title, int32_t index) {
    char buffer[32];
    // The index is padded to three places so that the fields line up: 12 gives "[ 12] = ". From
    // 1000 on the bracket simply grows wider.
    std::snprintf(buffer, sizeof buffer, "[%3d] = ", index);
    out_.append(kElementIndent, ' ');
    out_ += title;
    out_ += buffer;
    return *this;
  }
  // Returns nothing, unlike the other appenders, so it can only close a chain.
  void end_line() { out_ += kCrLf; }

 private:
  std::string& out_;
};

// Elements of a list as its count gives them; none for a negative count.
template <typename Element, typename Render>
void for_each_element(const Element* first, int32_t count, Render render) {
  // The index handed to `render` is the zero-based position that appears in the brackets of the
  // element's line. The count comes straight from the record and is not compared with the size of
  // its array.
  for (int32_t i = 0; i < count; ++i) render(i, first[i]);
}

// Every label here begins with a comma because the text continues the line that already holds
// "pQuery = " and the pointer. The CR LF is added by dump().
void query_fields(Dump& d, const QUORREL_QUERY& q) {
  char keys[96];
  std::snprintf(keys, sizeof keys, ", pQuery->key = {%d,%d,%d,%d,%d,%d,%d,%d}", q.key[0], q.key[1],
                q.key[2], q.key[3], q.key[4], q.key[5], q.key[6], q.key[7]);
  d.literal(keys)
      .number(", pQuery->ofs = ", q.ofs)
      .number(", pQuery->num = ", q.num)
      .number(", pQuery->entry_id = ", q.entry_id);
}

// The account parameters and the closing " }", each label behind `prefix`:
// ", param." inside an account, ", pAcntParam->" in their own dump.
void account_param_group(Dump& d, const char* prefix, const QUORREL_ACNTPARAM& p) {
  // Returns a string by value. The temporary lives until the end of the whole chained statement
  // below, so the string_view taken from it stays valid while it is appended. Prefix ", param."
  // and name "admin" give ", param.admin=".
  auto label = [prefix](const char* name) { return std::string(prefix) + name + "="; };
  // Of `routing` only element 0 is shown, under a label without an index.
  d.secret(label("pass"))
      .number(label("admin"), p.admin)
      .number(label("group"), p.group)
      .number(label("routing"), p.routing[0])
      .text(label("mail"), p.mail)
      .text(label("smtp_server"), p.smtp_server)
      .number(label("mail_attach_type"), p.mail_attach_type)
      .number(label("notify_by"), p.notify_by)
      .number(label("notify_method"), p.notify_method)
      .text(label("notify_addr"), p.notify_addr)
      .number(label("res"), p.res)
      .number(label("paperwidth"), p.paperwidth)
      .literal(" }");
}

// The account fields from ", type=" on; the caller writes the id before.
void account_fields(Dump& d, const QUORREL_ACNTINFO& a) {
  // Starts with a comma because the caller has just written "{ id=" and the number. The brace
  // opened there is closed by account_param_group, so nothing may be appended to the account after
  // that call.
  d.number(", type=", a.type)
      .text(", name=", a.name)
      .number(", faxlog_send=", a.faxlog_send)
      .number(", faxlog_recv=", a.faxlog_recv)
      .number(", faxlog_stock=", a.faxlog_stock)
      .number(", faxlog_recycle=", a.faxlog_recycle)
      .number(", address=", a.address);
  account_param_group(d, ", param.", a.param);
}

// The head line ends with the count as stored, then each element gets a line of its own. A num of
// 2 gives three lines, for the head, [  0] and [  1]; a num of -1 is printed as -1 and gives the
// head line alone.
void account_list_fields(Dump& d, const QUORREL_ACNTLIST& list) {
  d.number(", pAcntList->num = ", list.num).end_line();
  for_each_element(list.info, list.num, [&](int32_t i, const QUORREL_ACNTINFO& a) {
    d.element("pAcntList->info", i).number("{ id=", a.id);
    account_fields(d, a);
    d.end_line();
  });
}

void account_param_fields(Dump& d, const QUORREL_ACNTPARAM& p) {
  account_param_group(d, ", pAcntParam->", p);
}

// Same fields as an element of the account list, but on the head line, hence the comma before the
// brace and no end_line here.
void account_info_fields(Dump& d, const QUORREL_ACNTINFO& a) {
  d.number(", { id=", a.id);
  account_fields(d, a);
}

// The nine capability values of one direction: send_, recv_ or pcsend_.
void capability_group(Dump& d, const char* prefix, const int32_t* values) {
  // The order of these names is the order `values` must have, since the two are matched by index
  // alone, and `values` must hold at least as many entries as there are names. Prefix "send_" with
  // index 0 gives ", cap.send_res=".
  static constexpr const char* kNames[] = {"res",      "paperwidth", "paperlength", "maxsunit", "maxwidth",
                                           "maxlength", "mono",       "gray",        "color"};
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    // Kept in a named string so that the view passed to number() has something to point at.
    const std::string label = std::string(", cap.") + prefix + kNames[i] + "=";
    d.number(label, values[i]);
  }
}

// Writes one device from "{ id=" to " }" without ending the line; device_list_fields puts the
// element's index before it and the CR LF after it.
void device_fields(Dump& d, const QUORREL_DEVINFO& dev) {
  const QUORREL_DEVCAP& c = dev.cap;
  d.number("{ id=", dev.id)
      .text(", cap.manufacturer=", c.manufacturer)
      .text(", cap.product_name=", c.product_name)
      .text(", cap.rom_ver=", c.rom_ver)
      .number(", cap.type=", c.type);
  // Each group is nine consecutive int32 fields of the record.
  const int32_t send[] = {c.send_res,    c.send_paperwidth, c.send_paperlength, c.send_maxsunit, c.send_maxwidth,
                          c.send_maxlength, c.send_mono,    c.send_gray,        c.send_color};
  // The members are picked by name into the order of kNames. Swapping two of them here would still
  // compile and would print each value under the other's label.
  const int32_t recv[] = {c.recv_res,    c.recv_paperwidth, c.recv_paperlength, c.recv_maxsunit, c.recv_maxwidth,
                          c.recv_maxlength, c.recv_mono,    c.recv_gray,        c.recv_color};
  const int32_t pcsend[] = {c.pcsend_res,      c.pcsend_paperwidth, c.pcsend_paperlength,
                            c.pcsend_maxsunit, c.pcsend_maxwidth,   c.pcsend_maxlength,
                            c.pcsend_mono,     c.pcsend_gray,       c.pcsend_color};
  capability_group(d, "send_", send);
  capability_group(d, "recv_", recv);
  capability_group(d, "pcsend_", pcsend);
  // pcsend_password is not read at all; its label is followed by the mask. The labels drop the
  // record's name and keep only the path inside the device, such as "ch." or "param.".
  d.number(", cap.pcsend_option=", c.pcsend_option)
      .number(", cap.pcsend_cc_max=", c.pcsend_cc_max)
      .number(", cap.pcsend_password_len=", c.pcsend_password_len)
      .secret(", cap.pcsend_password=")
      .number(", cap.pcsend_redialset=", c.pcsend_redialset)
      .number(", ch.status=", dev.ch.status)
      .number(", ch.start=", dev.ch.start)
      .text(", param.name=", dev.param.name)
      .text(", param.port=", dev.param.port)
      .number(", param.recv_enable=", dev.param.recv_enable)
      .number(", param.send_priority=", dev.param.send_priority)
      .number(", param.redial_count=", dev.param.redial_count)
      .number(", param.redial_time=", dev.param.redial_time);
  // kDeviceParamSecret has one flag for each index of this loop. If kDeviceParamCount grows, flags
  // left out of its initializer are false, so a new parameter is logged in clear until its flag is
  // set to true. Index 3 gives ", param.param[3]=********".
  for (std::size_t i = 0; i < kDeviceParamCount; ++i) {
    const std::string label = ", param.param[" + std::to_string(i) + "]=";
    if (kDeviceParamSecret[i])
      d.secret(label);
    else
      d.text(label, dev.param.param[i]);
  }
  d.literal(" }");
}

void device_list_fields(Dump& d, const QUORREL_DEVLIST& list) {
  d.number(", pDevList->num = ", list.num).end_line();
  for_each_element(list.info, list.num, [&](int32_t i, const QUORREL_DEVINFO& dev) {
    d.element("pDevList->info", i);
    device_fields(d, dev);
    d.end_line();
  });
}

// Writes one entry in braces and leaves the line open; address_book_fields adds the index in front
// and the CR LF behind.
void address_entry_fields(Dump& d, const QUORREL_ADDRENTRY& e) {
  d.number("{ id=", e.id)
      .number(", type=", e.type)
      .number(", group=", e.group)
      .text(", title=", e.title)
      .text(", abbr1=", e.abbr1)
      .text(", abbr2=", e.abbr2)
      .text(", to_name=", e.to_name)
      .text(", to_kana=", e.to_kana)
      .text(", to_mail=", e.to_mail)
      .text(", to_fax=", e.to_fax)
      .text(", to_tel=", e.to_tel)
      .text(", to_mobile=", e.to_mobile)
      .text(", to_company=", e.to_company)
      .text(", to_division=", e.to_division)
      .text(", to_position=", e.to_position)
      .text(", to_title=", e.to_title)
      .text(", to_postalcode=", e.to_postalcode)
      .text(", to_country=", e.to_country)
      .text(", to_address1=", e.to_address1)
      .text(", to_address2=", e.to_address2)
      .text(", to_address3=", e.to_address3)
      .literal(" }");
}

void address_book_fields(Dump& d, const QUORREL_ADDRBOOK& book) {
  const uint8_t* keys = book.param.pref_sortkey;
  char sort_keys[64];
  // The keys are single bytes, at most 255 each, so the longest text is 38 characters and fits the
  // buffer.
  std::snprintf(sort_keys, sizeof sort_keys, ", param.pref_sortkey={%d,%d,%d,%d}", keys[0], keys[1], keys[2],
                keys[3]);
  // The book's own parameters come first and the count last, so the head line still ends in the
  // number of element lines that follow.
  d.number(", param.account=", book.param.account)
      .text(", param.subject=", book.param.subject)
      .number(", param.pref_viewnum=", book.param.pref_viewnum)
      .literal(sort_keys)
      .number(", entry_num=", book.entry_num)
      .end_line();
  for_each_element(book.entry, book.entry_num, [&](int32_t i, const QUORREL_ADDRENTRY& e) {
    d.element("pAddrBook->entry", i);
    address_entry_fields(d, e);
    d.end_line();
  });
}

// The four entry times follow err_code without labels, in the order post, update, start, end; the
// send window's start and end follow p.send_option in the same way. Moving one of them would
// silently change what a reader takes it for.
void log_entry_fields(Dump& d, const QUORREL_LOGENTRY& e) {
  const QUORREL_LOGENTRYPARAM& p = e.p;
  d.number("{ faxlog=", e.faxlog)
      .number(", type=", e.type)
      .number(", id=", e.id)
      .number(", status=", e.status)
      .number(", device=", e.device)
      .number(", err_code=", e.err_code)
      .date_time(e.time_post)
      .date_time(e.time_update)
      .date_time(e.time_start)
      .date_time(e.time_end)
      .number(", p.parent=", p.parent)
      .text(", p.subject=", p.subject)
      .hex(", p.attribute=", p.attribute)
      .hex(", p.send_option=", p.send_option)
      .date_time(p.sendtime_start)
      .date_time(p.sendtime_end)
      .text(", p.dpt_id=", p.dpt_id)
      .text(", p.trap_jobid=", p.trap_jobid)
      .text(", p.trap_addr=", p.trap_addr)
      .text(", p.user_id=", p.user_id)
      .text(", p.group_id=", p.group_id)
      .text(", p.opposite_addr=", p.opposite_addr)
      .number(", p.pages=", p.pages)
      .number(", p.image_pages=", p.image_pages)
      .text(", p.image_tiff=", p.image_tiff)
      .text(", p.image_pdf=", p.image_pdf)
      .text(", p.image_jpeg=", p.image_jpeg)
      .text(", p.org_file=", p.org_file)
      .literal(" }");
}

// Of `param` only the id is shown, so its brace is closed by the literal that also carries the
// label of the update.
void log_info_fields(Dump& d, const QUORREL_LOGINFO& info) {
  // The last update is shown the way kind 9 shows a date.
  d.number(", pLogInfo->type=", info.type)
      .number(", pLogInfo->account=", info.account)
      .number(", pLogInfo->param={ id=", info.param.id)
      .literal("}, pLogInfo->update=")
      .literal(ole_date_text(info.update))
      .number(", pLogInfo->entry_num=", info.entry_num)
      .end_line();
  for_each_element(info.entry, info.entry_num, [&](int32_t i, const QUORREL_LOGENTRY& e) {
    d.element("pLogInfo->entry", i);
    log_entry_fields(d, e);
    d.end_line();
  });
}

// The labels have blanks around the equals sign, unlike those of the account and device fields;
// all four fields stay on the head line.
void share_info_fields(Dump& d, const QUORREL_SHAREINFO& s) {
  d.number(", pShareInfo->type = ", s.type)
      .text(", pShareInfo->fax_data = ", s.fax_data)
      .text(", pShareInfo->reserve1 = ", s.reserve1)
      .text(", pShareInfo->reserve2 = ", s.reserve2);
}

// Dumps whose fields end on the head line get their CR LF here; the list
// dumps end every line themselves.
template <typename Record, typename Fields>
void dump(std::string& out, const char* head, const void* record, bool fields, bool ends_own_lines,
          Fields render_fields) {
  // `Record` cannot be deduced from the void pointer, so each caller names it, and the cast below
  // relies on that name matching the real record. `Fields` is deduced from the function passed.
  Dump d(out);
  d.pointer(head, record);
  // Without the fields bit the line ends after the pointer, and the record's memory is never read.
  if (!fields) {
    d.end_line();
    return;
  }
  render_fields(d, *static_cast<const Record*>(record));
  // A list dump has already ended its last line; a second CR LF would leave a blank line in the
  // log.
  if (!ends_own_lines) d.end_line();
}

}  // namespace

uint32_t pointer_word(const void* pointer) {
  // On a 64-bit build the upper half is dropped: 0x00007FF612345678 becomes 12345678. Two
  // different addresses can therefore show the same word, which serves for reading the log, not
  // for identifying a record.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

bool is_record_dump_kind(int32_t kind) {
  // Has to name the same kinds as the switch in append_record_dump. A kind added only here would
  // be announced as a dump and then append nothing, not even the CR LF.
  switch (kind) {
    case kKindQuery:
    case kKindAccountList:
    case kKindAccountParam:
    case kKindAccountInfo:
    case kKindDeviceList:
    case kKindAddressBook:
    case kKindLogInfo:
    case kKindShareInfo:
      return true;
    default:
      return false;
  }
}

void append_record_dump(std::string& out, int32_t kind, const void* record, int32_t mask) {
  // Tests this one bit; other bits of the mask have no effect on the dump.
  const bool fields = (mask & kMaskRecordFields) != 0;
  // Each case ties the kind to its record type, head label and field writer, which must agree with
  // one another. The second flag is true for the four dumps with elements (accounts, devices,
  // address book, fax log) and false for those that stay on one line.
  switch (kind) {
    case kKindQuery:
      dump<QUORREL_QUERY>(out, "pQuery = ", record, fields, false, query_fields);
      break;
    case kKindAccountList:
      dump<QUORREL_ACNTLIST>(out, "pAcntList = ", record, fields, true, account_list_fields);
      break;
    case kKindAccountParam:
      dump<QUORREL_ACNTPARAM>(out, "pAcntParam = ", record, fields, false, account_param_fields);
      break;
    case kKindAccountInfo:
      dump<QUORREL_ACNTINFO>(out, "pAcntInfo = ", record, fields, false, account_info_fields);
      break;
    case kKindDeviceList:
      dump<QUORREL_DEVLIST>(out, "pDevList = ", record, fields, true, device_list_fields);
      break;
    case kKindAddressBook:
      dump<QUORREL_ADDRBOOK>(out, "pAddrBook = ", record, fields, true, address_book_fields);
      break;
    case kKindLogInfo:
      dump<QUORREL_LOGINFO>(out, "pLogInfo = ", record, fields, true, log_info_fields);
      break;
    case kKindShareInfo:
      dump<QUORREL_SHAREINFO>(out, "pShareInfo = ", record, fields, false, share_info_fields);
      break;
    // Any other kind leaves `out` unchanged.
    default:
      break;
  }
}

}  // namespace zep::quorrel

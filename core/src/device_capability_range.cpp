// QuorrelDeviceGetMinMaxCap and QuorrelDeviceEnumDevices (see
// device_capability_range.h).
#include "device_capability_range.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "call_trace.h"
#include "db_session.h"
#include "device_engine.h"
#include "device_table.h"
#include "device_types.h"
#include "engine_state.h"
#include "startup.h"
#include "zep/quorrel.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

using CapField = int32_t QUORREL_DEVCAP::*;

// The bit masks: AND into the minimum, OR into the maximum.
constexpr CapField kMaskFields[] = {
    &QUORREL_DEVCAP::send_res,         &QUORREL_DEVCAP::send_paperwidth,   &QUORREL_DEVCAP::send_paperlength,
    &QUORREL_DEVCAP::send_mono,        &QUORREL_DEVCAP::send_gray,         &QUORREL_DEVCAP::send_color,
    &QUORREL_DEVCAP::recv_res,         &QUORREL_DEVCAP::recv_paperwidth,   &QUORREL_DEVCAP::recv_paperlength,
    &QUORREL_DEVCAP::recv_mono,        &QUORREL_DEVCAP::recv_gray,         &QUORREL_DEVCAP::recv_color,
    &QUORREL_DEVCAP::pcsend_res,       &QUORREL_DEVCAP::pcsend_paperwidth, &QUORREL_DEVCAP::pcsend_paperlength,
    &QUORREL_DEVCAP::pcsend_mono,      &QUORREL_DEVCAP::pcsend_gray,       &QUORREL_DEVCAP::pcsend_color,
    &QUORREL_DEVCAP::pcsend_redialset,
};

// The size groups: a unit column and the width and length columns.
struct SizeGroup {
  // The column names are used to read a row and the member pointers to store the result, so both
  // halves of an entry must name the same fields.
  const char* unit_column;
  const char* width_column;
  const char* length_column;
  CapField unit;
  CapField width;
  CapField length;
};
constexpr SizeGroup kSizeGroups[] = {
    {"send_maxsunit", "send_maxwidth", "send_maxlength", &QUORREL_DEVCAP::send_maxsunit,
     &QUORREL_DEVCAP::send_maxwidth, &QUORREL_DEVCAP::send_maxlength},
    {"recv_maxsunit", "recv_maxwidth", "recv_maxlength", &QUORREL_DEVCAP::recv_maxsunit,
     &QUORREL_DEVCAP::recv_maxwidth, &QUORREL_DEVCAP::recv_maxlength},
    {"pcsend_maxsunit", "pcsend_maxwidth", "pcsend_maxlength", &QUORREL_DEVCAP::pcsend_maxsunit,
     &QUORREL_DEVCAP::pcsend_maxwidth, &QUORREL_DEVCAP::pcsend_maxlength},
};

struct CountField {
  const char* column;
  CapField field;
};
constexpr CountField kCountFields[] = {
    {"pcsend_cc_max", &QUORREL_DEVCAP::pcsend_cc_max},
    {"pcsend_password_len", &QUORREL_DEVCAP::pcsend_password_len},
};

// Finds the column through the shared cap_numbers list, so the mask table needs no names of its
// own. A field added to kMaskFields must be in that list too, or its column name comes back empty.
const char* mask_column(CapField field) {
  for (const CapNumber& n : cap_numbers())
    if (n.field == field) return n.column;
  return "";
}

// A size in millimetres: a unit other than 1 means tenths of an inch.
int32_t size_in_millimetres(int32_t unit, int32_t value) {
  if (unit == 1) return value;
  // Adding 0.5 before the cast rounds to the nearest millimetre: 85 tenths of an inch give 215.9,
  // then 216.4, and so 216.
  return static_cast<int32_t>(static_cast<double>(value) * 2.54 + 0.5);
}

void init_minimum(QUORREL_DEVCAP& cap) {
  // All bits set is the neutral start for AND: 0xffffffff with rows 6 and 3 folded in leaves 2.
  // With no rows, the numbers not cleared below stay at -1.
  std::memset(static_cast<void*>(&cap), 0xff, sizeof cap);
  cap.reserved = 0;
  cap.type = 0;
  cap.pcsend_option = 0;
  // The fill leaves no terminator in the texts, so each one is emptied before anything reads it.
  cap.manufacturer[0] = '\0';
  cap.product_name[0] = '\0';
  cap.rom_ver[0] = '\0';
  cap.pcsend_password[0] = '\0';
}

// Accumulates rows into the caller's two records, which it does not own; either pointer may be
// null. The masks depend on the records' starting values, ones for the minimum and zeros for the
// maximum, so both must be prepared before the first fold.
class Folder {
 public:
  Folder(QUORREL_DEVCAP* min, QUORREL_DEVCAP* max) : min_(min), max_(max) {}

  void fold(const db::Recordset& row) {
    // A value that falls back to the default 0 takes part like any other: it clears every bit of
    // that mask in the minimum.
    auto number = [&](const char* column) { return static_cast<int32_t>(row.get_int(column, 0)); };
    for (CapField f : kMaskFields) {
      const int32_t v = number(mask_column(f));
      if (min_ != nullptr) min_->*f &= v;
      if (max_ != nullptr) max_->*f |= v;
    }
    for (const SizeGroup& g : kSizeGroups) {
      const int32_t unit = number(g.unit_column);
      if (min_ != nullptr) min_->*g.unit = 1;
      range(g.width, size_in_millimetres(unit, number(g.width_column)));
      range(g.length, size_in_millimetres(unit, number(g.length_column)));
    }
    for (const CountField& c : kCountFields) range(c.field, number(c.column));
    // Cleared only after the whole row, since range runs for several fields per row and each must
    // take its first value unconditionally. Cleared sooner, a later field's minimum would be
    // compared with its initial -1 and no ordinary size would replace it.
    first_ = false;
  }

 private:
  // The first row sets both ends, later rows only widen them: 5 then 3 gives minimum 3 and maximum
  // 5.
  void range(CapField f, int32_t v) {
    if (min_ != nullptr && (first_ || v < min_->*f)) min_->*f = v;
    if (max_ != nullptr && (first_ || v > max_->*f)) max_->*f = v;
  }

  QUORREL_DEVCAP* min_;
  QUORREL_DEVCAP* max_;
  bool first_ = true;
};

void trace_cap(const CallTrace& trace, const char* which, const QUORREL_DEVCAP* cap) {
  if (cap == nullptr || !trace.on()) return;
  auto label = [&](std::string_view field) {
    std::string l = std::string(which) + "->" + std::string(field);
    // 19 is the length of the longest field name, pcsend_password_len, so the equals signs line
    // up. For mincap the label is padded to 6 + 2 + 19 = 27 characters.
    const std::size_t width = std::strlen(which) + 2 + 19;
    if (l.size() < width) l.append(width - l.size(), ' ');
    return l + "=";
  };
  trace.detail(label("manufacturer"), TraceValue::text(text::read_field(cap->manufacturer)));
  trace.detail(label("product_name"), TraceValue::text(text::read_field(cap->product_name)));
  trace.detail(label("rom_ver"), TraceValue::text(text::read_field(cap->rom_ver)));
  trace.detail(label("type"), TraceValue::number(cap->type));
  for (CapField f : kMaskFields) trace.detail(label(mask_column(f)), TraceValue::number(cap->*f));
  for (const SizeGroup& g : kSizeGroups) {
    trace.detail(label(g.unit_column), TraceValue::number(cap->*g.unit));
    trace.detail(label(g.width_column), TraceValue::number(cap->*g.width));
    trace.detail(label(g.length_column), TraceValue::number(cap->*g.length));
  }
  trace.detail(label("pcsend_option"), TraceValue::number(cap->pcsend_option));
  for (const CountField& c : kCountFields) trace.detail(label(c.column), TraceValue::number(cap->*c.field));
  trace.detail(label("pcsend_password"), TraceValue::password(cap->pcsend_password));
}

constexpr int32_t kSearchTypeNetwork = 1;
constexpr int32_t kSearchTypeOther = 3;
// The result when the type is not one of the two searched ones or param[17] is not zero; the
// callback is not called then.
constexpr int32_t kNotSearched = -1;
constexpr int32_t kFoundPauseFactor = 5;

std::string dotted(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xff, (address >> 16) & 0xff,
                (address >> 8) & 0xff, address & 0xff);
  return text;
}

// Builds the number with the first octet highest, the order dotted takes apart: 192, 168, 0, 1
// gives 0xC0A80001. Octets are expected in 0 to 255; a larger one would carry into its neighbour.
uint32_t address_of(const int32_t* octets) {
  uint32_t a = 0;
  for (int i = 0; i < 4; ++i) a = a * 256u + static_cast<uint32_t>(octets[i]);
  return a;
}

// The walk itself; the callback's stop value, 0 when the walk ran to its end.
int32_t walk(const CallTrace& trace, const QUORREL_ENUMPARAM& p) {
  const QUORREL_SHAREMEM& block = *shared_block();
  GetCapParam query{};
  // Works on a copy of the type's parameters, so the two values replaced below affect this search
  // and not the shared block.
  std::memcpy(&query, block.devctrl[p.type].getcap_param, sizeof query);
  query.param[2] = p.param[19];
  query.param[4] = p.param[21];
  const AddressRange range = search_range(p);
  // A reversed range is an empty walk, not an error. The test also keeps the subtraction below
  // from wrapping.
  if (range.first > range.last) return 0;
  const auto count = static_cast<int32_t>(static_cast<uint64_t>(range.last) - range.first + 1);
  QUORREL_DEVINFO info{};
  int32_t position = 0;
  for (uint64_t address = range.first; address <= range.last; ++address) {
    const std::string text = dotted(static_cast<uint32_t>(address));
    ++position;
    int32_t stop = 0;
    // Cleared for each address so that the callback never sees values left by an earlier device.
    std::memset(static_cast<void*>(&info), 0, sizeof info);
    if (DeviceCallGetDevCap(p.type, text.c_str(), &info, &query, nullptr) >= 0) {
      trace.note("コールバック関数コール", kQuorrelOk, TraceValue::text(text));
      // Set after the driver call, so the callback gets the address that was asked whatever the
      // driver put in the field.
      text::copy_to_field(info.param.port, text);
      stop = p.fpDevEnumParam(&info, position, count, p.pvoid);
      // Paused only after a device answered, and before the stop value is looked at. A
      // device_safe_wait of 100 gives 500 ms.
      pause_ms(kFoundPauseFactor * block.settings.device_safe_wait);
    } else if (p.callback_freq > 0 && position % p.callback_freq == 0) {
      trace.note("コールバック関数コール（頻度到達）", kQuorrelOk, TraceValue::text(text));
      // A progress call carries a null record, which the callback must accept. With callback_freq
      // 10 it comes at positions 10, 20 and so on, except where a device was found, as that
      // address already had its call. A frequency of 0 or less turns these calls off and also
      // keeps the modulo from dividing by zero.
      stop = p.fpDevEnumParam(nullptr, position, count, p.pvoid);
    }
    if (stop != 0) return stop;
  }
  return 0;
}

// Pauses the engine's periodic device pass for the life of the object.
class PassPause {
 public:
  PassPause() : paused_(DeviceEventControl(1, kEventDeviceSearch) >= 0) {}
  ~PassPause() {
    // Resumes only what this object paused; a refused pause must not be undone here. Copying is
    // deleted for the same reason, as a copy would resume a second time.
    if (paused_) DeviceEventControl(2, kEventDeviceSearch);
  }
  PassPause(const PassPause&) = delete;
  PassPause& operator=(const PassPause&) = delete;
  bool paused() const { return paused_; }

 private:
  bool paused_;
};

}  // namespace

// The first address is read from param[4] to param[7] and the last from param[12] to param[15],
// one octet in each.
AddressRange search_range(const QUORREL_ENUMPARAM& param) {
  return AddressRange{address_of(&param.param[4]), address_of(&param.param[12])};
}

int32_t DeviceGetMinMaxCap(QUORREL_DEVCAP* mincap, QUORREL_DEVCAP* maxcap) {
  const CallTrace trace("QuorrelDeviceGetMinMaxCap");
  trace.call();
  trace.argument("mincap =", TraceValue::pointer(mincap));
  trace.argument("maxcap =", TraceValue::pointer(maxcap));
  // Both records are prepared before the session is asked for, so a busy return still leaves them
  // with defined contents.
  if (mincap != nullptr) init_minimum(*mincap);
  if (maxcap != nullptr) std::memset(static_cast<void*>(maxcap), 0, sizeof *maxcap);

  int32_t result = kQuorrelOk;
  {
    // The enclosing block ends the session and the table before the results are traced, so the
    // device session is not held while the trace is written.
    const Session session(kSessionDevice);
    if (!session) {
      trace.note(kBusyText, kQuorrelBusy);
      return kQuorrelBusy;
    }
    Table table(kDeviceAllSql, kOpenSnapshot);
    if (!table) {
      result = kQuorrelTableNotOpened;
    } else {
      Folder folder(mincap, maxcap);
      try {
        for (db::Recordset& rows = table.recordset(); !rows.eof(); rows.move_next()) folder.fold(rows);
      } catch (const db::Error& error) {
        trace.engine_error("", error);
        // Rows folded before the error stay in the two records, so their contents count only when
        // the result is kQuorrelOk.
        result = kQuorrelBadArgument;
      }
    }
  }
  trace.ret(result, TraceValue::number(result), "  ");
  trace_cap(trace, "mincap", mincap);
  trace_cap(trace, "maxcap", maxcap);
  if (trace.on()) trace.note("*** APIEND ***  ", result, TraceValue::number(result));
  return result;
}

int32_t DeviceEnumDevices(QUORREL_ENUMPARAM* p) {
  const CallTrace trace("QuorrelDeviceEnumDevices");
  trace.call();
  trace.argument("pEnumParam                 =", TraceValue::pointer(p));
  if (p != nullptr && trace.on()) {
    trace.argument("pEnumParam->type           =", TraceValue::number(p->type));
    for (int block = 0; block < 4; ++block) {
      std::string label = "pEnumParam->param[" + std::to_string(block * 8) + "]-";
      // The longest label here has 22 characters, so the subtraction from 27 cannot go below zero.
      label.append(27 - label.size(), ' ');
      trace.argument(label + "=", TraceValue::bytes(&p->param[block * 8], 8 * sizeof(int32_t)));
    }
    trace.argument("pEnumParam->fpDevEnumParam =", TraceValue::pointer(reinterpret_cast<const void*>(p->fpDevEnumParam)));
    trace.argument("pEnumParam->callback_freq  =", TraceValue::number(p->callback_freq));
    trace.argument("pEnumParam->pvoid          =", TraceValue::pointer(p->pvoid));
  }
  // A walk with no callback would call through a null pointer at the first
  // device found: refused like a missing record.
  if (p == nullptr || p->fpDevEnumParam == nullptr) {
    trace.note("pEnumParamパラメータエラー", kQuorrelBadArgument);
    return kQuorrelBadArgument;
  }
  // Lives until the function returns, so the periodic pass stays paused for the whole walk and
  // resumes on every way out.
  const PassPause pause;
  if (!pause.paused()) {
    trace.note("デバイスイベント制御ビジー", kQuorrelBusy);
    return kQuorrelBusy;
  }
  int32_t result = kNotSearched;
  if ((p->type == kSearchTypeNetwork || p->type == kSearchTypeOther) && p->param[17] == 0) {
    const int32_t stop = walk(trace, *p);
    if (stop != 0) trace.note("検索が中断されました return =", stop, TraceValue::number(stop));
    // A walk stopped by the callback still returns kQuorrelOk; the stop value appears only in the
    // trace.
    result = kQuorrelOk;
  }
  trace.ret(result, TraceValue::number(result), "  ");
  return result;
}

}  // namespace zep::quorrel

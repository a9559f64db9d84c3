// Share information (see share_info.h).
#include "share_info.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "call_trace.h"
#include "db_session.h"
#include "settings_reader.h"
#include "startup.h"
#include "zep/db.h"
#include "zep/paths.h"
#include "zep/quorrel.h"
#include "zep/quorrel_schema.h"
#include "zep/registry.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

// Reads and writes the share columns of one Account row, picked by its id. Both directions check
// their arguments, hold the account session around the table work, and write the closing trace
// line after the session is given back. Writing stores the folder text as the caller gave it.
// Reading resolves that text against the shared root, and for the shared account also against a
// registry path, so a read can answer another path than the one written.
constexpr const char* kAccountByIdSql = "SELECT * FROM Account WHERE ([id]=?)";
constexpr const char* kRootSetting = "QUORREL Shared Folders Root Path";
constexpr const char* kFaxDataPathValue = "Fax Data Path";
constexpr const char* kFaxDataFolder = "FaxData";
// This size includes the terminating zero, so the longest path that can be handed out is one byte
// shorter.
constexpr std::size_t kPathField = sizeof(QUORREL_SHAREINFO::fax_data);

// The registry's "Fax Data Path" under the configured subkey, when it holds a
// text value.
std::optional<std::string> registry_fax_data_path(const QUORREL_SHAREMEM& block) {
  const registry::Query query =
      registry::query(registry::Root::LocalMachine, text::read_field(block.cfg.subkey), kFaxDataPathValue);
  // A value of another kind counts as not set, but an empty text is still a value and is returned
  // as such.
  if (!query.key_opened || !query.value || query.value->kind != registry::Value::Kind::Text) return std::nullopt;
  return query.value->text;
}

}  // namespace

// The order of the tests decides the result, and a null column differs from an empty one: null
// gives an empty path for an ordinary account and a default folder for the shared one. A relative
// name that is not found is still joined, so with root "/srv/share" the text "Box7" gives
// "/srv/share/Box7" whether or not that folder exists.
std::string resolve_fax_data(int32_t account_id, const std::optional<std::string_view>& stored,
                             std::string_view root, std::string_view setting_path,
                             const std::optional<std::string>& fax_data_path) {
  const bool shared_account = account_id == quorrel_schema::kSharedAccountId;
  if (!stored) {
    if (!shared_account) return {};
    return fax_data_path ? *fax_data_path : paths::join(setting_path, kFaxDataFolder);
  }
  const std::string value(*stored);
  if (!value.empty() && value.front() == '/') return value;
  const std::string root_text(root);
  // LocateFolder looks below the root first, so this answer means that the root has no such folder
  // but the current folder does. A folder found below the root goes on to the join at the end.
  if (LocateFolder(value.c_str(), root_text.c_str()) == kFoundItself) return value;
  // Comes before the join, so for the shared account the registry path wins even over an existing
  // FaxData folder below the root. The comparison is exact, including case.
  if (shared_account && value == kFaxDataFolder && fax_data_path) return *fax_data_path;
  // An empty value names the root itself, with its separator.
  return value.empty() ? root_text + "/" : paths::join(root, value);
}

int32_t ShareGetInfo(int32_t account_id, QUORREL_SHAREINFO* info) {
  const CallTrace trace("QuorrelShareGetInfo");
  trace.call("account_id = ", TraceValue::number(account_id));
  if (account_id == 0 || info == nullptr) {
    trace.note("パラメータエラー", account_id, TraceValue::pointer(info));
    return kQuorrelBadArgument;
  }
  const QUORREL_SHAREMEM& block = *shared_block();
  // Also the default for the root read next, so without a configured root relative share folders
  // lie below the Setting Path.
  const std::string setting_path(text::read_field(block.setting_path));
  // The root is read before the session is taken.
  const std::string root = read_quorrel_setting(registry::Root::LocalMachine, text::read_field(block.cfg.subkey),
                                                kRootSetting, kPathField, setting_path,
                                                std::string(text::read_field(block.ini_path)));

  int32_t result = kQuorrelOk;
  {
    const Session session(kSessionAccount);
    // A refused session returns before anything is written to info.
    if (!session) {
      trace.note("ビジー", kQuorrelBusy);
      return kQuorrelBusy;
    }
    try {
      Table table(kAccountByIdSql, kOpenSnapshot, {account_id});
      // An id without a row answers the same code as a table that did not open, and info keeps
      // what the caller had in it.
      if (!table || table->eof()) {
        result = kQuorrelTableNotOpened;
      } else {
        const db::Recordset& row = table.recordset();
        info->type = static_cast<int32_t>(row.get_int("share_type"));
        // This is a view that keeps no copy of the text, so it is resolved while the table is
        // still in scope. Left unset, it tells a null column from an empty one.
        std::optional<std::string_view> stored;
        if (!row.is_null("share_fax_data")) stored = row.text_view("share_fax_data");
        // The registry is asked for the shared account alone, since resolving uses this path for
        // no other.
        const std::optional<std::string> fax_data_path =
            account_id == quorrel_schema::kSharedAccountId ? registry_fax_data_path(block) : std::nullopt;
        const std::string fax_data = resolve_fax_data(account_id, stored, root, setting_path, fax_data_path);
        // A path the field cannot hold whole would name another folder.
        if (fax_data.size() >= kPathField) {
          // A path of exactly kPathField bytes already lands here, because the terminating zero
          // needs a byte. The type and both reserve fields are still filled although the call
          // answers an error.
          std::memset(info->fax_data, 0, sizeof info->fax_data);
          result = kQuorrelTableNotOpened;
        } else {
          text::copy_to_field(info->fax_data, fax_data);
        }
        text::copy_to_field(info->reserve1, row.text_view("share_reserve1"));
        text::copy_to_field(info->reserve2, row.text_view("share_reserve2"));
      }
    } catch (const db::Error& error) {
      // Fields stored before the error stay in info, so its content counts only when the result is
      // kQuorrelOk.
      trace.engine_error("", error);
      result = kQuorrelTableNotOpened;
    }
  }
  trace.ret(result, TraceValue::record(kKindShareInfo, info), " ");
  return result;
}

int32_t ShareSetInfo(int32_t account_id, const QUORREL_SHAREINFO* info) {
  const CallTrace trace("QuorrelShareSetInfo");
  trace.call("account_id = ", TraceValue::number(account_id));
  trace.argument("pShareInfo = ", TraceValue::record(kKindShareInfo, info));
  if (account_id == 0 || info == nullptr) {
    trace.note("パラメータエラー", account_id);
    return kQuorrelBadArgument;
  }
  int32_t result = kQuorrelOk;
  {
    const Session session(kSessionAccount);
    if (!session) {
      trace.note("ビジー", kQuorrelBusy);
      return kQuorrelBusy;
    }
    try {
      Table table(kAccountByIdSql, kOpenDynaset, {account_id});
      if (!table.updatable()) {
        result = kQuorrelTableNotOpened;
      } else {
        db::Recordset& row = table.recordset();
        // The columns are set between edit and update. An error in one of them skips the update
        // and ends in the handler below.
        row.edit();
        row.set("share_type", info->type);
        // The path is neither checked nor resolved here, so a relative one follows the root that
        // is configured at the time of each read.
        row.set("share_fax_data", text::read_field(info->fax_data));
        row.set("share_reserve1", text::read_field(info->reserve1));
        row.set("share_reserve2", text::read_field(info->reserve2));
        row.update();
      }
    } catch (const db::Error& error) {
      trace.engine_error("", error);
      result = kQuorrelTableNotOpened;
    }
  }
  trace.ret(result, TraceValue::number(result), "  ");
  return result;
}

}  // namespace zep::quorrel

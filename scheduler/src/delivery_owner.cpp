// The owner record of a group's delivery and the start's recovery from it
// (delivery_owner.h).
//
// The record is a few "key=value" lines. A group being entered is taken back
// rather than finished: its send rows are found in the target's journal by
// what a killed pass cannot have failed to give them (this computer's name,
// the entered state and the group's page file, or the group's image name once
// the first row is known), which finds also a row made in the moment before
// the record could name it.
#include "delivery_owner.h"

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <sstream>

#include "delivery_store.h"
#include "zep/atomic_file.h"
#include "zep/db.h"
#include "zep/files.h"
#include "zep/journal_schema.h"
#include "zep/paths.h"
#include "zep/process.h"
#include "zep/scheduler/scheduler_settings.h"

namespace zep::scheduler::delivery {

namespace {

constexpr const char* kOwnerFile = "DELIVERY.own";
constexpr int32_t kStatusEntered = 3;

std::filesystem::path owner_path(const std::string& data_folder) {
  return std::filesystem::path(data_folder) / kOwnerFile;
}

std::string image_name(int32_t rec_id) { return format_text("SND%05d.tif", rec_id); }

template <class Number>
bool parse_number(std::string_view text, Number& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

bool owner_alive(const DeliveryOwner& owner) {
  if (owner.pid == ::getpid()) return false;  // this process only recovers before its passes
  const auto start = zep::process::start_time(owner.pid);
  return start && *start == owner.start_time;
}

// The live send rows a killed entering pass made for the group, newest first;
// nullopt when the journal could not be read.
std::optional<std::vector<int32_t>> entered_rows(const DeliveryOwner& owner) {
  const auto file = zep::paths::find_case_insensitive(std::filesystem::path(owner.target_folder) /
                                                      zep::journal_schema::kSendDatabaseFile);
  if (!file) return std::vector<int32_t>{};  // no journal: no row was made
  try {
    auto database = zep::db::Database::open(*file, {.access = zep::db::Access::ReadOnly});
    // Before its first row is known the group has no image name of its own.
    const bool named = owner.first_rec_id > 0;
    const std::string group_image = named ? image_name(owner.first_rec_id) : std::string();
    std::vector<zep::db::Param> params{owner.com_name, kStatusEntered, owner.page_file};
    if (named) params.emplace_back(group_image);
    auto rows = database.open_recordset(std::string("SELECT RecId FROM T_OutLog WHERE DelFlag = 0 AND ComName = ? AND "
                                                    "((Status = ? AND JobFile = ?)") +
                                            (named ? " OR JobFile = ?" : "") + ") ORDER BY RecId DESC",
                                        zep::db::Params(std::span<const zep::db::Param>(params)));
    std::vector<int32_t> found;
    for (; !rows.eof(); rows.move_next()) found.push_back(static_cast<int32_t>(rows.get_int(0)));
    return found;
  } catch (const zep::db::Error&) {
    return std::nullopt;
  }
}

// A group being entered goes back: its rows freed, the pages copied for it
// deleted. Its queued rows are still taken; the recovery passes deliver them.
bool take_back(const ZEP_SYSTEM_TABLE& table, const DeliveryOwner& owner) {
  const auto rows = entered_rows(owner);
  if (!rows) {
    log_line(table, 0, "(E) Delivery recovery: send journal not read(" + owner.target_folder + ")");
    return false;
  }
  for (const int32_t rec_id : *rows) {
    // The row is given its own image name first: freed under the queued page
    // file's name, the store would delete that file with it.
    if (rename_send_image(table, owner.target_folder, rec_id) != 0) return false;
    if (free_send_row(table, owner.target_folder, rec_id) != 0) return false;
  }
  if (owner.first_rec_id > 0) {
    const std::filesystem::path pages = std::filesystem::path(owner.target_folder) / image_name(owner.first_rec_id);
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(pages, ec))) {
      zep::files::set_read_only(pages, false);
      zep::files::delete_file(pages);
    }
  }
  return true;
}

// A group being released is released: what the killed pass did already is
// done again without harm (rows already waiting stay waiting, finished
// queued rows stay finished, freed ones freed).
bool release(const ZEP_SYSTEM_TABLE& table, const DeliveryOwner& owner, const std::string& data_folder) {
  if (owner.release && make_send_rows_waiting(table, owner.target_folder, owner.last_rec_id) != 0) return false;
  for (const int32_t rec_id : owner.queued) {
    QueuedJobParamRecord done{};
    if (finish_queued_job(table, data_folder, done, rec_id) != 0) return false;
  }
  if (!owner.free_queued) return true;
  for (const int32_t rec_id : owner.queued)
    if (free_queued_job(table, data_folder, rec_id) != 0) return false;
  return true;
}

}  // namespace

DeliveryOwner new_owner() {
  DeliveryOwner owner;
  owner.pid = ::getpid();
  owner.start_time = zep::process::start_time(owner.pid).value_or(0);
  return owner;
}

bool write_owner(const std::string& data_folder, const DeliveryOwner& owner) {
  // A text with a line break would read back as another key.
  for (const std::string* text : {&owner.target_folder, &owner.com_name, &owner.page_file})
    if (text->find_first_of("\r\n") != std::string::npos) return false;
  std::ostringstream out;
  out << "pid=" << owner.pid << "\nstart=" << owner.start_time
      << "\nstage=" << (owner.stage == DeliveryOwner::Stage::kReleasing ? "releasing" : "entering")
      << "\ntarget=" << owner.target_folder << "\ncomputer=" << owner.com_name << "\npages=" << owner.page_file
      << "\nerr=" << owner.err << "\nrelease=" << (owner.release ? 1 : 0)
      << "\nfree=" << (owner.free_queued ? 1 : 0) << "\nfirst=" << owner.first_rec_id
      << "\nlast=" << owner.last_rec_id << "\nqueued=";
  for (std::size_t i = 0; i < owner.queued.size(); ++i) out << (i > 0 ? "," : "") << owner.queued[i];
  out << "\n";
  return zep::atomic_file::replace(owner_path(data_folder), out.str(), 0600);
}

std::optional<DeliveryOwner> read_owner(const std::string& data_folder) {
  const auto text = zep::atomic_file::read_whole(owner_path(data_folder));
  if (!text) return std::nullopt;
  DeliveryOwner owner;
  std::istringstream lines(*text);
  std::string line;
  bool ok = true;
  while (std::getline(lines, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "pid") ok = ok && parse_number(value, owner.pid);
    else if (key == "start") ok = ok && parse_number(value, owner.start_time);
    else if (key == "stage") owner.stage = value == "releasing" ? DeliveryOwner::Stage::kReleasing
                                                                 : DeliveryOwner::Stage::kEntering;
    else if (key == "target") owner.target_folder = value;
    else if (key == "computer") owner.com_name = value;
    else if (key == "pages") owner.page_file = value;
    else if (key == "err") ok = ok && parse_number(value, owner.err);
    else if (key == "release") owner.release = value == "1";
    else if (key == "free") owner.free_queued = value == "1";
    else if (key == "first") ok = ok && parse_number(value, owner.first_rec_id);
    else if (key == "last") ok = ok && parse_number(value, owner.last_rec_id);
    else if (key == "queued") {
      std::istringstream ids(value);
      for (std::string id; std::getline(ids, id, ',');) {
        int32_t rec_id = 0;
        ok = ok && parse_number(id, rec_id);
        owner.queued.push_back(rec_id);
      }
    }
  }
  // A record that does not read is no owner of anything: taking it for one
  // could free rows of another job.
  if (!ok || owner.target_folder.empty()) return std::nullopt;
  return owner;
}

void remove_owner(const std::string& data_folder) {
  std::error_code ec;
  std::filesystem::remove(owner_path(data_folder), ec);
}

bool recover_interrupted_delivery(const ZEP_SYSTEM_TABLE& table, const std::string& data_folder) {
  const auto owner = read_owner(data_folder);
  if (!owner) {
    remove_owner(data_folder);
    return true;
  }
  if (owner_alive(*owner)) return true;  // another scheduler's group under way: not ours to touch
  log_line(table, owner->pid, "$$$ Delivery recovery(" + owner->target_folder + ")");
  const bool done = owner->stage == DeliveryOwner::Stage::kReleasing ? release(table, *owner, data_folder)
                                                                       : take_back(table, *owner);
  if (done) remove_owner(data_folder);
  return done;
}

}  // namespace zep::scheduler::delivery

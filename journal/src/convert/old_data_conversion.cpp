// The old-data conversion run (see old_data_conversion.h for the layouts,
// the file rules and the results).
#include "convert/old_data_conversion.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "convert/converted_database.h"
#include "convert/row_copy.h"
#include "zep/db.h"
#include "zep/files.h"
#include "zep/form/dialogs.h"
#include "zep/form/form_program.h"
#include "zep/form/labels.h"
#include "zep/form/settings_paths.h"
#include "zep/journal_schema.h"
#include "zep/norbelnet_schema.h"
#include "zep/paths.h"
#include "zep/registry.h"
#include "zep/text.h"

namespace zep::journal::convert {

namespace {

using Path = std::filesystem::path;

// Images of Layout A whose marks the run changes: SND or RCV, five digits
// from 00001 to 00999, ".tif".
constexpr int kLastMarkedImage = 999;
// A database being built is named <name>.converting.mdb beside its final
// name.
constexpr const char* kBuildingMark = ".converting";

// Thrown by a file step whose failure the run does not handle.
[[noreturn]] void throw_file_error(const files::Outcome& outcome, const Path& file) {
  throw std::system_error(outcome.error, std::generic_category(), file.string());
}

// A folder setting as the file system meets it: a network path through the
// network root, any other text only when absolute. nullopt: names no folder
// (empty, relative, or a share without a host).
std::optional<Path> local_folder(const std::string& text) {
  if (paths::is_network_path(text)) return paths::map_network_path(text);
  if (text.empty() || text.front() != '/') return std::nullopt;
  return Path(text);
}

bool file_present(const Path& file) { return form::CheckPathExists(file.string()); }

void show_failure() {
  form::show_message({.text = form::GetLabelText("Message29"),
                      .caption = form::GetLabelText("Message30"),
                      .icon = form::MessageIcon::Warning,
                      .buttons = form::MessageButtons::Ok});
}

struct Folders {
  Path fax_data;      // FDP
  Path directory;     // DP, where the old layouts lie
  Path setting;       // SP
  std::string cover;  // the cover-sheet folder's name under SP
};

// Step 1: the values the run reads once. The Fax Data Path and the Directory
// Path come from the registry only; an empty or unusable one is refused,
// since every old and new place is built from them.
std::optional<Folders> read_folders() {
  const std::string subkey = form::GetBravCtrlInitValue("fax_subkey");
  const std::string fax_data =
      form::GetRegistryString(registry::Root::LocalMachine, subkey, "Fax Data Path", "");
  const std::string directory =
      form::GetRegistryString(registry::Root::LocalMachine, subkey, "Directory Path", "");
  const std::string cover =
      form::GetIniString("Configuration", "CoverSheet Folder", form::GetSettingFilePath(), "common");
  const std::optional<Path> fdp = local_folder(fax_data);
  const std::optional<Path> dp = local_folder(directory);
  const std::optional<Path> sp = local_folder(form::GetSettingPath());
  if (!fdp || !dp || !sp) return std::nullopt;
  return Folders{*fdp, *dp, *sp, cover};
}

// The number of a Layout A image name ("SND00012.tif" with `prefix` "SND"
// gives 12), any letter case; 0 for another name.
int marked_image_number(std::string_view name, std::string_view prefix) {
  if (name.size() != 12 || !text::starts_with_ignore_case(name, prefix) ||
      !text::equals_ignore_case(name.substr(8), ".tif"))
    return 0;
  int number = 0;
  for (char c : name.substr(3, 5)) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number <= kLastMarkedImage ? number : 0;
}

// Layout A's mark passes over one folder: for n from 1 to 999, SND then RCV.
void set_image_marks(const Path& folder, bool read_only) {
  std::array<std::array<std::vector<Path>, 2>, kLastMarkedImage + 1> images;
  for (const std::string& name : files::find_names(folder, "*.tif", files::Entries::Files)) {
    if (name.starts_with('.')) continue;  // not an ordinary file to the system
    if (int n = marked_image_number(name, "SND")) images[n][0].push_back(folder / name);
    if (int n = marked_image_number(name, "RCV")) images[n][1].push_back(folder / name);
  }
  for (const auto& pair : images)
    for (const auto& kind : pair)
      for (const Path& image : kind)
        if (files::Outcome done = files::set_read_only(image, read_only); !done)
          throw_file_error(done, image);
}

void move_cover_sheets(const Folders& folders) {
  files::move_matching(folders.directory / "common", "*.kqt", folders.setting / folders.cover,
                       files::IfTargetExists::Fail);
}

int convert_layout_a(const Folders& folders) {
  const Path old_data = folders.directory / "FaxData";
  set_image_marks(old_data, false);
  files::move_matching(old_data, "*.*", folders.fax_data, files::IfTargetExists::Fail);
  set_image_marks(folders.fax_data, true);
  move_cover_sheets(folders);
  return kDone;
}

// Copies the images of an old journal into the Fax Data Path; a send image
// takes the name its row carries ("SND00001.TIF" arrives as "SND00001.tif").
// What cannot be copied (an image already there, for one) stays behind,
// unreported.
void copy_images(const Path& folder, std::string_view pattern, const Path& target,
                 bool rename_to_tif) {
  paths::create_folder_chain(target);
  for (const std::string& name : files::find_names(folder, pattern, files::Entries::Files)) {
    const std::string arrived = rename_to_tif ? tif_name(name) : name;
    files::copy_file(folder / name, target / arrived, files::IfTargetExists::Fail);
  }
}

void delete_or_throw(const Path& file) {
  if (files::Outcome done = files::delete_file(file); !done) throw_file_error(done, file);
}

// A database under construction: a file beside the final one, named with
// kBuildingMark. A leftover of a run that died is removed first. The lock
// file the database layer keeps beside it is removed with it, since no
// other program knows the building file.
class BuildingDatabase {
 public:
  explicit BuildingDatabase(const Path& final_file) : final_(final_file) {
    building_ = final_file;
    building_.replace_filename(final_file.stem().string() + kBuildingMark +
                               final_file.extension().string());
    lock_ = building_;
    lock_.replace_extension(".ldb");
    if (std::filesystem::exists(std::filesystem::symlink_status(building_))) delete_or_throw(building_);
  }
  ~BuildingDatabase() {
    std::error_code ec;
    std::filesystem::remove(lock_, ec);
  }
  BuildingDatabase(const BuildingDatabase&) = delete;
  BuildingDatabase& operator=(const BuildingDatabase&) = delete;

  const Path& file() const { return building_; }
  // Gives the file its final name; false (the file removed) when a file of
  // that name appeared meanwhile.
  bool complete() {
    if (files::move_file(building_, final_, files::IfTargetExists::Fail)) return true;
    delete_or_throw(building_);
    return false;
  }
  void discard() {
    if (std::filesystem::exists(std::filesystem::symlink_status(building_))) delete_or_throw(building_);
  }

 private:
  Path final_;
  Path building_;
  Path lock_;
};

struct JournalStep {
  const char* old_folder;    // under DP
  const char* file;          // the same name old and new
  const char* image_pattern;
  const char* table;
  bool rename_to_tif;
};

// Steps 4 and 5: one old journal. kDone also when the step is skipped.
int convert_journal(const Folders& folders, const JournalStep& step,
                    const ConversionOptions& options) {
  const Path old_file = folders.directory / step.old_folder / step.file;
  const Path new_file = folders.fax_data / step.file;
  if (!file_present(old_file) || GetDatabaseVersion(old_file) != "3.0" || file_present(new_file)) return kDone;
  copy_images(folders.directory / step.old_folder, step.image_pattern, folders.fax_data,
              step.rename_to_tif);
  BuildingDatabase building(new_file);
  if (!CreateNewDatabase(building.file())) {
    show_failure();
    return kFailed;
  }
  if (!CreateTableSchema(building.file(), step.table) ||
      !CopyTableRows(old_file, building.file(), step.table, options.row_retry) ||
      !building.complete()) {
    show_failure();
    building.discard();
    return kFailed;
  }
  return kDone;
}

// Step 6: the address database, table by table; datGroupTmp stays empty.
int convert_address_database(const Folders& folders, const ConversionOptions& options) {
  const Path old_file = folders.directory / "Norbel.mdb";
  const Path new_file = folders.setting / norbelnet_schema::kDatabaseFile;
  paths::create_folder_chain(folders.setting);
  BuildingDatabase building(new_file);
  if (!CreateNewDatabase(building.file())) {
    show_failure();
    return kFailed;
  }
  for (const db::TableDef& table : norbelnet_schema::database_tables()) {
    const bool copied =
        CreateTableSchema(building.file(), table.name) &&
        (table.name == norbelnet_schema::kGroupTmpTable ||
         CopyTableRows(old_file, building.file(), table.name, options.row_retry));
    if (!copied) {
      show_failure();
      building.discard();
      return kFailed;
    }
  }
  if (!building.complete()) {
    show_failure();
    return kFailed;
  }
  return kDone;
}

int convert_layout_b(const Folders& folders, const ConversionOptions& options) {
  const JournalStep send{"Send", journal_schema::kSendDatabaseFile, "SND*.tif",
                         journal_schema::kOutLogTable, true};
  const JournalStep receive{"Recv", journal_schema::kReceiveDatabaseFile, "RCV*.tif",
                            journal_schema::kInLogTable, false};
  for (const JournalStep& step : {send, receive})
    if (int result = convert_journal(folders, step, options); result != kDone) return result;

  if (!file_present(folders.directory / "Norbel.mdb")) return kDone;
  if (!file_present(folders.directory / norbelnet_schema::kDatabaseFile))
    if (int result = convert_address_database(folders, options); result != kDone) return result;
  move_cover_sheets(folders);
  return kDone;
}

}  // namespace

int ConvertOldData(const ConversionOptions& options) {
  const std::optional<Folders> folders = read_folders();
  if (!folders) {
    show_failure();
    return kFailed;
  }
  // Step 2: the address database in the Setting Path marks Layout A.
  if (file_present(folders->setting / norbelnet_schema::kDatabaseFile)) return convert_layout_a(*folders);
  return convert_layout_b(*folders, options);
}

int RunConversion(const ConversionOptions& options) {
  std::string error_text;
  try {
    return ConvertOldData(options);
  } catch (const db::Error& error) {
    error_text = "Error " + std::to_string(error.number()) + ": " + error.description();
  } catch (const std::exception& error) {
    error_text = error.what();
  }
  form::show_message({.text = error_text,
                      .caption = form::form_program().name,
                      .icon = form::MessageIcon::Error,
                      .buttons = form::MessageButtons::Ok});
  return kUnhandledError;
}

}  // namespace zep::journal::convert

// Filling the shared configuration block, in the order start-up reads the
// settings. Every text goes into its fixed field through copy_to_field, so a
// long setting is cut at a character boundary and the field stays terminated.
#include "config_block.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>

#include "settings_reader.h"
#include "zep/dao_lock.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

namespace fs = std::filesystem;
using registry::Root;

constexpr const char* kSetting = "Setting";
constexpr const char* kDbConfiguration = "DB Configuration";
constexpr const char* kLocalize = "Localize";
// One fallback for three settings: with none of them configured, the Directory Path, the Setting
// Path and the debug log folder all name this folder.
constexpr const char* kProductFolder = "\\Program Files\\Varnel\\Varnel-DMS\\Corvex Desktop";
constexpr int32_t kPlatformNt = 2;

std::string windows_default(const char* text) { return paths::from_windows_default(text).string(); }

// The platform's version: the kernel release as major.minor.build.
void store_os_version(QUORREL_OSVERSION& version) {
  // The size and platform go in before the uname call, so they are stored even when it fails; the
  // version numbers and text then keep the zeros that fill_block wrote.
  version.dwOSVersionInfoSize = sizeof(QUORREL_OSVERSION);
  version.dwPlatformId = kPlatformNt;
  utsname names{};
  if (::uname(&names) != 0) return;
  char* cursor = names.release;
  // Each strtol leaves the cursor on the first character it could not read, and the next part is
  // read only if that is a dot. "6.8.0-45-generic" gives 6, 8 and 0 and stops at the dash; "6.8"
  // leaves the build number as it was.
  version.dwMajorVersion = static_cast<int32_t>(std::strtol(cursor, &cursor, 10));
  if (*cursor == '.') version.dwMinorVersion = static_cast<int32_t>(std::strtol(cursor + 1, &cursor, 10));
  if (*cursor == '.') version.dwBuildNumber = static_cast<int32_t>(std::strtol(cursor + 1, &cursor, 10));
  // Only the cursor moved during the parse, so names.release is still the whole text and the field
  // gets, for example, "Linux 6.8.0-45-generic".
  text::copy_to_field(version.szCSDVersion, std::string(names.sysname) + " " + names.release);
}

// Binds the start-up inputs once so that the fill functions pass only a key and its default. The
// registry method hands over both the subkey and the ini path, while the others read the ini file
// alone.
class Reader {
 public:
  explicit Reader(const StartupInputs& inputs) : in_(inputs) {}

  std::string registry(const char* name, std::size_t size, std::string_view def) const {
    return read_quorrel_setting(Root::LocalMachine, in_.subkey, name, size, def, in_.ini_path);
  }
  std::string text(const char* section, const char* key, std::string_view def,
                   std::size_t size = 256) const {
    return ini_text(in_.ini_path, section, key, def, size);
  }
  int32_t integer(const char* section, const char* key, int32_t def) const {
    return profile::get_int(in_.ini_path, section, key, def);
  }
  // The default is given as text because it takes the same route through parse_number_text as a
  // configured value; the debug mask's default, for instance, is written in hexadecimal.
  int32_t number_text(const char* key, std::string_view def) const {
    return parse_number_text(text(kSetting, key, def));
  }

 private:
  // A reference and not a copy: the inputs must outlive the reader. In fill_block they do, since
  // the reader is a local there and the inputs belong to the caller.
  const StartupInputs& in_;
};

// The limits are stored just as the profile read returns them, with no clamping here. They are
// written into the block's own cfg record, so the block must have been zeroed before this runs.
void fill_cfginfo_limits(QUORREL_CFGINFO& cfg, const Reader& read) {
  cfg.DeviceMax = read.integer(kDbConfiguration, "DeviceMax", 1);
  cfg.AccountMax = read.integer(kDbConfiguration, "AccountMax", 2);
  cfg.FaxLogSendMax = read.integer(kDbConfiguration, "FaxLogSendMax", 10);
  cfg.FaxLogRecvMax = read.integer(kDbConfiguration, "FaxLogRecvMax", 10);
  cfg.FaxLogStockMax = read.integer(kDbConfiguration, "FaxLogStockMax", 10);
  cfg.FaxLogRecycleMax = read.integer(kDbConfiguration, "FaxLogRecycleMax", 10);
  cfg.AddressMax = read.integer(kDbConfiguration, "AddressMax", 10);
  cfg.AddressBookMax = read.integer(kDbConfiguration, "AddressBookMax", 3);
  cfg.CoverSheetMax = read.integer(kDbConfiguration, "CoverSheetMax", 10);
  cfg.RoutingTableMax = read.integer(kDbConfiguration, "RoutingTableMax", 3);
}

// The joined folder is stored first and then created, so a folder that
// cannot be made still leaves its path in the record.
template <std::size_t N>
void store_folder(char (&field)[N], const std::string& value, std::string_view setting_path,
                  bool always_below, bool create) {
  // The field's size N is deduced from the array, so each call cuts the path to its own field
  // without passing a length.
  text::copy_to_field(field, join_configured_folder(value, setting_path, always_below));
  // The path is read back from the field rather than taken from the joined string, so if it was
  // cut to fit, the folder created is the one that the record names. The database folder is stored
  // with create false and is not made here.
  if (create) paths::create_folder_chain(text::read_field(field));
}

// Each key is read on its own and falls back to its own default, so a file that sets just a few of
// these still yields a full set. The lines do not depend on each other's order.
void fill_timers(QUORREL_SETTINGS& s, const Reader& read) {
  s.db_semaphore_timer = read.integer(kSetting, "DB Semaphore Timer", 5000);
  s.multiprocess_sync_timer = read.integer(kSetting, "MultiProcess Sync Timer", 10000);
  s.fax_schedule_timer = read.integer(kSetting, "Fax Schedule Timer", 10000);
  s.fax_stop_timer = read.integer(kSetting, "Fax Stop Timer", 10000);
  s.fax_send_wait = read.integer(kSetting, "Fax Send Wait", 1000);
  s.fax_multi_send_wait = read.integer(kSetting, "Fax Multi Send Wait", 500);
  s.fax_redial_count = read.integer(kSetting, "Fax Redial Count", 3);
  s.fax_redial_time = read.integer(kSetting, "Fax Redial Time", 60);
  s.device_event_timer = read.integer(kSetting, "Device Event Timer", 20000);
  s.device_control_timer = read.integer(kSetting, "Device Control Timer", 60000);
  s.device_address_disable_timer = read.integer(kSetting, "Device Address Disable Timer", 60);
  s.device_address_setting = read.integer(kSetting, "Device Address Setting", 32769);
  s.device_busy_retry_count = read.integer(kSetting, "Device Busy Retry Count", 3);
  s.device_busy_retry_wait = read.integer(kSetting, "Device Busy Retry Wait", 500);
  s.device_discovery_sleep_98 = read.integer(kSetting, "Device Discovery Sleep 98", 0);
  s.device_discovery_sleep_nt = read.integer(kSetting, "Device Discovery Sleep NT", 0);
  s.device_safe_wait = read.integer(kSetting, "Device Safe Wait", 100);
  s.device_getextaddr_timer = read.integer(kSetting, "Device GetEXTAddr Timer", 120000);
  s.device_stop_timer = read.integer(kSetting, "Device Stop Timer", 300);
  s.debug_log_semaphore_timer = read.integer(kSetting, "Debug Log Semaphore Timer", 1000);
}

void fill_remaining_settings(QUORREL_SETTINGS& s, const Reader& read) {
  s.image_quality = read.integer(kSetting, "Image Quality", 7);
  // Unlike the folders that go through store_folder, this one is stored as read: it is neither
  // joined to the Setting Path nor created here.
  text::copy_to_field(s.device_temporary_folder,
                      read.text(kSetting, "Device Temporary Folder", "System\\tmpdev"));
  fill_timers(s, read);
  text::copy_to_field(s.update_event_name, read.text(kSetting, "Corrin Sync Object",
                                                     "TULK QUORREL Share Service UpdateLog Event", 128));
  text::copy_to_field(s.kill_proc, read.text(kSetting, "Kill Proc", ""));
  text::copy_to_field(s.kill_option, read.text(kSetting, "Kill Option", ""));
  s.cover_margin_top = read.integer(kSetting, "Cover Margin Top", 30);
  s.cover_margin_bottom = read.integer(kSetting, "Cover Margin Bottom", 30);
  s.cover_margin_left = read.integer(kSetting, "Cover Margin Left", 30);
  s.cover_margin_right = read.integer(kSetting, "Cover Margin Right", 30);
  text::copy_to_field(s.notify_text, read.text(kSetting, "Notify Text", "notify.txt"));
  s.mail_attach_mono = read.integer(kSetting, "Mail Attach Mono", 768);
  s.mail_attach_gray = read.integer(kSetting, "Mail Attach Gray", 75);
  s.mail_attach_color = read.integer(kSetting, "Mail Attach Color", 75);
  s.recycle = read.integer(kSetting, "Recycle", 0);
}

// No separator is added, so "Month" and 3 give the key "Month3", and a stem's inner space stays:
// "Nengou Name1".
std::string numbered_key(std::string_view stem, int number) {
  return std::string(stem) + std::to_string(number);
}

// An era's first day "year/month/day": each number read like atoi, a
// missing month or day is 1, an empty text gives year 0.
QUORREL_SYSTEMTIME parse_era_start(const std::string& text) {
  QUORREL_SYSTEMTIME start{};
  // atoi stops at the slash, so the parts need no cutting out: "1989/1/8" gives year 1989, then
  // month 1 from offset 5 and day 8 from offset 7. The default of 1 covers only a part whose slash
  // is absent; in "1989//8" the month is present but empty and becomes 0.
  start.wYear = static_cast<uint16_t>(std::atoi(text.c_str()));
  start.wMonth = 1;
  start.wDay = 1;
  const auto first = text.find('/');
  if (first == std::string::npos) return start;
  start.wMonth = static_cast<uint16_t>(std::atoi(text.c_str() + first + 1));
  // The search starts behind the first slash; starting on it would find the same one again and
  // read the month as the day.
  const auto second = text.find('/', first + 1);
  if (second != std::string::npos) start.wDay = static_cast<uint16_t>(std::atoi(text.c_str() + second + 1));
  return start;
}

void fill_localize(QUORREL_SETTINGS& s, const Reader& read) {
  s.default_charset = read.integer(kLocalize, "Default Charset", 0);
  int32_t eras = 0;
  // Keys count from 1 and the array from 0, hence the n - 1 below. At most kEraMax entries are
  // read, which keeps the index inside the array.
  for (int n = 1; n <= static_cast<int>(kEraMax); ++n) {
    const std::string name = read.text(kLocalize, numbered_key("Nengou Name", n).c_str(), "", 128);
    // The first missing name ends the list, so eras must be numbered without gaps: with names 1, 2
    // and 4 configured, the count is 2 and the fourth is not read.
    if (name.empty()) break;
    QUORREL_ERA& era = s.eras[n - 1];
    text::copy_to_field(era.name, name);
    era.start = parse_era_start(read.text(kLocalize, numbered_key("Nengou Start", n).c_str(), "", 16));
    eras = n;
  }
  s.era_count = eras;
  // Unlike the eras, a missing month does not end the loop: its text stays empty and the later
  // months keep their places, so "Month12" is stored at index 11.
  for (int m = 1; m <= 12; ++m) {
    text::copy_to_field(s.month[m - 1], read.text(kLocalize, numbered_key("Month", m).c_str(), "", 16));
    text::copy_to_field(s.short_month[m - 1],
                        read.text(kLocalize, numbered_key("ShortMonth", m).c_str(), "", 16));
  }
  text::copy_to_field(s.am, read.text(kLocalize, "AM", "AM", 16));
  text::copy_to_field(s.pm, read.text(kLocalize, "PM", "PM", 16));
  // The localized texts fall back to the AM and PM fields just stored, so those two must be filled
  // first; otherwise the fallback would be the empty text of the zeroed block.
  text::copy_to_field(s.loc_am, read.text(kLocalize, "LocAM", text::read_field(s.am), 16));
  text::copy_to_field(s.loc_pm, read.text(kLocalize, "LocPM", text::read_field(s.pm), 16));
  // Weekday keys count from 0, unlike months and eras, so the key's number is the array index
  // itself.
  for (int d = 0; d <= 6; ++d) {
    text::copy_to_field(s.wday[d], read.text(kLocalize, numbered_key("WDay", d).c_str(), "", 16));
    text::copy_to_field(s.loc_wday[d], read.text(kLocalize, numbered_key("LocWDay", d).c_str(), "", 16));
  }
}

// Fills the slots from first up to but not including end. Prefix and suffix are joined as they
// stand: the default prefix ends in a space and the suffixes begin with one, so slot 1 becomes
// "TULK QUORREL  Print Mutex" with two spaces. Trimming either side would change the object's
// name.
void format_object_names(QUORREL_SHAREMEM& block, std::string_view prefix, std::size_t first,
                         std::size_t end) {
  for (std::size_t slot = first; slot < end; ++slot)
    text::copy_to_field(block.object_names[slot], std::string(prefix) + kObjectNameSuffixes[slot]);
}

}  // namespace

// The name must be known before the block can be opened, so it is formed from the prefix and
// cannot be read from the block. Processes that are to share one block need the same prefix.
std::string share_memory_name(std::string_view prefix) {
  return std::string(prefix) + kShareMemorySuffix;
}

// Formed from the prefix for the same reason as the block's name, since the guard is held while
// the block is still being created and filled.
std::string startup_guard_name(std::string_view prefix) {
  return std::string(prefix) + kStartupGuardSuffix;
}

std::string default_directory_path() { return windows_default(kProductFolder); }

void fill_block(QUORREL_SHAREMEM& block, const StartupInputs& inputs) {
  const Reader read(inputs);
  // Both references point into the block itself, so the memset below clears what they refer to and
  // leaves them valid.
  QUORREL_CFGINFO& cfg = block.cfg;
  QUORREL_SETTINGS& s = block.settings;

  // 1. A clean block and the platform's version.
  std::memset(&block, 0, sizeof block);
  // This has to follow the memset, which would otherwise wipe the version, and it relies on the
  // zeros for the parts it leaves unset.
  store_os_version(block.os_version);

  // 2. Where the settings came from, and the Setting Path.
  text::copy_to_field(block.ini_path, inputs.ini_path.string());
  text::copy_to_field(cfg.subkey, inputs.subkey);
  text::copy_to_field(cfg.DirectoryPath, inputs.directory_path);
  const std::string setting_path = read.registry("Setting Path", 256, windows_default(kProductFolder));
  text::copy_to_field(block.setting_path, setting_path);

  // 3-4. The limits callers receive, and the library's own name.
  fill_cfginfo_limits(cfg, read);
  text::copy_to_field(cfg.DLLName, read.registry("DLL Name", 16, "Quorrel.dll"));

  // 5-8. The database, image, temporary and web folders.
  store_folder(cfg.DBPath, read.registry("QUORREL DB Path", 256, setting_path), setting_path, false,
               false);
  // The last step reads this field and DBPath back to build the database file's path, so both must
  // be stored before it.
  text::copy_to_field(cfg.DBName, read.registry("QUORREL DB Name", 16, "Quorrel.mdb"));
  store_folder(cfg.ImagePath, read.registry("QUORREL Image Path", 256, "System\\img"), setting_path,
               true, true);
  // The image, temporary and web Directory values are stored as read, with no joining and no
  // folder made, unlike the Path values beside them.
  text::copy_to_field(cfg.ImageDirectory, read.registry("QUORREL Image Directory", 256, "Harrowby/img"));
  // The image and temporary folders pass always_below as true and have relative defaults. The
  // database and web folders pass false, and their defaults come from the Setting Path and
  // windows_default.
  store_folder(cfg.TempPath, read.registry("QUORREL Temp Path", 256, "System\\tmp"), setting_path,
               true, true);
  text::copy_to_field(cfg.TempDirectory, read.registry("QUORREL Temp Directory", 256, "Harrowby/temp"));
  store_folder(cfg.WebPath,
               read.registry("QUORREL Web Path", 256, windows_default("\\Inetpub\\wwwroot\\Harrowby")),
               setting_path, false, true);
  text::copy_to_field(cfg.WebDirectory, read.registry("QUORREL Web Directory", 256, "Harrowby"));

  // 9. The prefix, the database mutex shared with the job store (an empty
  // name falls back to the one default both libraries know), slots 0 and 1.
  text::copy_to_field(s.oem_object_prefix, inputs.prefix);
  // The field must match the length used for the shared name: if one side cut a long name shorter
  // than the other, the two libraries would open different mutexes and no longer exclude each
  // other.
  static_assert(sizeof(s.dao_mutex_name) == dao_lock::kMutexNameBufferSize);
  std::string dao_name =
      read.text(kSetting, dao_lock::kMutexNameKey, dao_lock::kDefaultDaoMutexName, dao_lock::kMutexNameBufferSize);
  if (dao_name.empty()) dao_name = dao_lock::kDefaultDaoMutexName;
  text::copy_to_field(s.dao_mutex_name, dao_name);
  // The end is exclusive, so this names slots 0 and 1, and the later call starts at the same
  // constant, 2, leaving no gap or overlap.
  format_object_names(block, inputs.prefix, kSlotDatabaseSemaphore, kSlotDevCtrlThreadSemaphore);

  // 10. The log categories and test switches.
  s.debug_mask = read.number_text("Debug", "0xffffff");
  s.test_flag = read.number_text("TestFlag", "0");

  // 11. The debug log files and their folder.
  const std::string log_folder = read.registry("Debug Log Path", 256, windows_default(kProductFolder));
  // This folder is used as configured, without being joined to the Setting Path, and both log
  // files below are placed in it. The result of the creation is not looked at, so the paths are
  // stored either way.
  paths::create_folder_chain(log_folder);
  text::copy_to_field(s.debug_log_path,
                      paths::join(log_folder, read.text(kSetting, "Debug Log Name", "Quorrel.log")));
  s.debug_log_size = read.integer(kSetting, "Debug Log Size", 2000000);
  text::copy_to_field(s.debug_log_old_path,
                      paths::join(log_folder, read.text(kSetting, "Debug Log OldName", "Quorrel_old.log")));

  // 12. Every other setting, then the names of slots 2 to 20.
  fill_remaining_settings(s, read);
  format_object_names(block, inputs.prefix, kSlotDevCtrlThreadSemaphore, kObjectNameCount);

  // 13. Texts for dates and cover sheets.
  fill_localize(s, read);

  // 14. The database file.
  text::copy_to_field(block.db_file_path,
                      paths::join(text::read_field(cfg.DBPath), text::read_field(cfg.DBName)));
}

}  // namespace zep::quorrel

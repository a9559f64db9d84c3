// The document store's folders, documents and index (see document_store.h).
#include "document_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "zep/harvolt.h"
#include "zep/kernel_objects.h"
#include "zep/profile.h"
#include "zep/settings_chain.h"
#include "zep/unique_fd.h"

namespace zep::harvolt {
namespace {

namespace fs = std::filesystem;
namespace db = zep::db;

// Ten tries have nine pauses between them, so a step that stays locked spends about 1.8 seconds
// sleeping before its error goes to the caller.
constexpr int kLockedTries = 10;
constexpr std::chrono::milliseconds kLockedDelay{200};
constexpr const char* kTemporaryPrefix = ".harvolt-";
constexpr int kMaxNameTries = 10000;

std::vector<std::string> index_schema() {
  const db::TableDef folders{
      .name = "Folders",
      .columns = {{.name = "FolderId", .kind = db::Kind::AutoNumber},
                  {.name = "ParentId", .kind = db::Kind::Long, .required = true},
                  {.name = "Name", .kind = db::Kind::Text, .size = 255, .required = true},
                  {.name = "Path", .kind = db::Kind::Memo, .required = true},
                  {.name = "Flags", .kind = db::Kind::Long},
                  {.name = "Kind", .kind = db::Kind::Long},
                  {.name = "Creator", .kind = db::Kind::Text, .size = 255},
                  {.name = "Company", .kind = db::Kind::Text, .size = 255},
                  {.name = "Extra", .kind = db::Kind::Memo}},
      .indexes = {{.name = "ParentName", .columns = {{"ParentId"}, {"Name"}}, .unique = true}}};
  const db::TableDef documents{
      .name = "Documents",
      .columns = {{.name = "DocumentId", .kind = db::Kind::AutoNumber},
                  {.name = "FolderId", .kind = db::Kind::Long, .required = true},
                  {.name = "Name", .kind = db::Kind::Memo},
                  {.name = "FileName", .kind = db::Kind::Text, .size = 255, .required = true},
                  {.name = "Flags", .kind = db::Kind::Long},
                  {.name = "Creator", .kind = db::Kind::Text, .size = 255},
                  {.name = "Company", .kind = db::Kind::Text, .size = 255}},
      .indexes = {{.name = "FolderFile", .columns = {{"FolderId"}, {"FileName"}}, .unique = true}}};
  std::vector<std::string> schema = db::table_ddl(folders);
  for (std::string& statement : db::table_ddl(documents)) schema.push_back(std::move(statement));
  // The top folder's row comes with the schema, so parent lookups need no special case for it. Its
  // empty Path stands for the tree's root directory; see on_disk and create_folder.
  schema.push_back("INSERT INTO Folders (FolderId, ParentId, Name, Path) VALUES (" +
                   std::to_string(HARVOLT_TOP_FOLDER_ID) + ", 0, '', '')");
  return schema;
}

// The suite's mode for files that others of the suite may read: the owner's,
// or the group's too where the suite shares a group namespace.
mode_t suite_file_mode() { return zep::private_file_mode(); }

// Reads errno when called, so no other call that may change errno can stand between the failure
// and this one.
[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// A directory made with `mode`, or one already there (not a link): a create
// that died after its mkdir left it, and no row claims it.
void make_directory(const fs::path& folder, mode_t mode) {
  if (::mkdir(folder.c_str(), mode) == 0) {
    ::chmod(folder.c_str(), mode);  // the umask does not narrow the suite's mode
    return;
  }
  // mkdir's errno is tested before lstat runs, because lstat may overwrite it. A directory
  // accepted here keeps the mode it already has.
  struct stat status {};
  if (errno == EEXIST && ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return;
  throw_errno("mkdir");
}

// Tries open, then create, then open again, so processes that start together on a new store end up
// with the same index. Other errors, a locked index among them, pass through to
// with_index_retries.
db::Database open_index(const fs::path& file, mode_t mode) {
  try {
    return db::Database::open(file);
  } catch (const db::Error& error) {
    if (error.number() != db::jet::kFileNotFound) throw;
  }
  try {
    // The span views a temporary vector that lives until this full expression ends. Keeping the
    // span in a variable first would leave it dangling.
    return db::Database::create(file, std::span<const std::string>(index_schema()), mode);
  } catch (const db::Error& error) {
    // Another process made it first.
    if (error.number() != db::jet::kDatabaseExists) throw;
    return db::Database::open(file);
  }
}

// Runs `step` again while another process holds the index.
template <typename Step>
auto with_index_retries(Step step) {
  // Each try runs `step` from its beginning, so a step must bear being repeated after it failed
  // part way. The result of the first try that does not throw is returned.
  for (int attempt = 1;; ++attempt) {
    try {
      return step();
    } catch (const db::Error& error) {
      // Errors other than a lock are rethrown at once, since waiting would not cure them. The last
      // try rethrows without sleeping.
      if (!error.is_locked() || attempt == kLockedTries) throw;
      std::this_thread::sleep_for(kLockedDelay);
    }
  }
}

// A temporary file that is removed unless it was given a final name.
class TemporaryFile {
 public:
  // The file is made in the destination folder itself because link() cannot cross file systems.
  TemporaryFile(const fs::path& folder, mode_t mode) {
    std::string pattern = (folder / (std::string(kTemporaryPrefix) + "XXXXXX")).string();
    // mkostemp writes the chosen name over the X's in `pattern`, so path_ can be set only
    // afterwards.
    fd_ = zep::UniqueFd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd_) throw_errno("mkostemp");
    path_ = pattern;
    ::fchmod(fd_.get(), mode);
  }
  ~TemporaryFile() {
    // This runs after a successful import too. link_unique gives the file a second name, so
    // unlinking the temporary one leaves the document in place.
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // A copy would unlink the same path a second time.
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_.get(); }
  const fs::path& path() const { return path_; }
  // Writes everything, flushes it to disk and closes.
  void finish() {
    // Must come before link_unique: a write error that shows up only at fsync or close then stops
    // the import while the file has just its temporary name.
    if (::fsync(fd_.get()) != 0) throw_errno("fsync");
    if (const int error = fd_.close(); error != 0) throw std::system_error(error, std::generic_category(), "close");
  }

 private:
  zep::UniqueFd fd_;
  fs::path path_;
};

void copy_bytes(int from, int to) {
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw_errno("read");
    if (got == 0) return;
    // write() may take less than it was given. If 65536 bytes were read and 40000 written, the
    // next turn writes the remaining 25536 from offset 40000. An interrupted call leaves `done`
    // unchanged and is repeated.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) throw_errno("write");
      done += put;
    }
  }
}

// Gives the whole temporary file the first free name of "name", "stem-2.ext",
// "stem-3.ext", ...: link() never replaces, so two imports cannot take one
// name. The final name, relative to `folder`.
std::string link_unique(const fs::path& temporary, const fs::path& folder, const std::string& name) {
  const fs::path base(name);
  // Only the last extension is split off: "scan.pdf" is followed by "scan-2.pdf", and "a.tar.gz"
  // by "a.tar-2.gz".
  const std::string stem = base.stem().string();
  const std::string extension = base.extension().string();
  for (int n = 1; n <= kMaxNameTries; ++n) {
    const std::string candidate = n == 1 ? name : stem + "-" + std::to_string(n) + extension;
    if (::link(temporary.c_str(), (folder / candidate).c_str()) == 0) return candidate;
    // Only a taken name moves on to the next number. Any other error would meet the next candidate
    // as well, so it ends the search.
    if (errno != EEXIST) throw_errno("link");
  }
  throw std::system_error(EEXIST, std::generic_category(), "no free name");
}

}  // namespace

std::optional<fs::path> store_folder(const fs::path& settings_folder) {
  const std::string subkey =
      zep::profile::get_string(settings_folder / zep::settings::kSettingsFileName, zep::settings::kInitializationSection,
                               HARVOLT_SUBKEY_SETTING, HARVOLT_DEFAULT_SUBKEY, zep::settings::kPathBufferSize);
  char folder[zep::settings::kPathBufferSize] = {};
  if (!ReadRegValue(zep::registry::Root::LocalMachine, subkey.c_str(), zep::settings::kDirectoryPath, folder,
                    sizeof folder, ""))
    return std::nullopt;
  // An empty value is refused here as well, as its first character is the terminating zero.
  if (folder[0] != '/') return std::nullopt;
  return fs::path(folder);
}

bool is_folder_name(std::string_view name) {
  // The length 3 is given explicitly so that the NUL belongs to the searched set; a plain literal
  // would end before it. Names such as "a..b" pass, since only a whole "." or ".." has a meaning
  // as a path component.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The members are initialized in the order the class declares them, and index_ needs file_mode_,
// so that order must stay. A folder gets the search bit for each class that may use it: 0600 gives
// 0700, and 0660 gives 0770.
DocumentStore::DocumentStore(const fs::path& folder)
    : tree_(folder / HARVOLT_TREE_FOLDER),
      file_mode_(suite_file_mode()),
      folder_mode_(file_mode_ | ((file_mode_ & 0060) ? 0110 : 0100)),
      index_(with_index_retries([&] { return open_index(folder / HARVOLT_INDEX_FILE, file_mode_); })) {
  make_directory(tree_, folder_mode_);
}

fs::path DocumentStore::on_disk(const std::string& relative) const {
  // Joining an empty path would add a trailing separator, so the top folder is answered as tree_
  // itself.
  return relative.empty() ? tree_ : tree_ / relative;
}

// The top folder gives an empty text, an unknown id gives nullopt; callers must test the optional
// and not the text. There is no retry in here, so callers wrap it in with_index_retries.
std::optional<std::string> DocumentStore::folder_path(int32_t folder_id) {
  db::Recordset row = index_.open_recordset("SELECT Path FROM Folders WHERE FolderId = ?", {folder_id});
  if (row.eof()) return std::nullopt;
  return row.value(0).as_text();
}

int32_t DocumentStore::find_folder(int32_t parent_id, std::string_view name, const char* creator,
                                   const char* company) {
  return with_index_retries([&]() -> int32_t {
    // Creator and company are each bound twice, once for the null test and once for the
    // comparison. A folder stored without a creator is not found when one is asked for, because
    // NULL equals nothing in SQL. The unique ParentName index allows one row per parent and name,
    // so these two can only rule that row out.
    db::Recordset row = index_.open_recordset(
        "SELECT FolderId FROM Folders WHERE ParentId = ? AND Name = ? AND (? IS NULL OR Creator = ?) "
        "AND (? IS NULL OR Company = ?) ORDER BY FolderId",
        {parent_id, name, creator, creator, company, company});
    return row.eof() ? 0 : static_cast<int32_t>(row.value(0).as_int());
  });
}

int32_t DocumentStore::create_folder(const NewFolder& folder) {
  if (!is_folder_name(folder.name)) return 0;
  return with_index_retries([&]() -> int32_t {
    // The parent lookup, the name check and the insert share one transaction, so they act on the
    // same state of the index. The early returns leave it uncommitted.
    db::Transaction transaction(index_);
    const std::optional<std::string> parent = folder_path(folder.parent_id);
    if (!parent) return 0;
    // Null creator and company match any owner, so a name is taken whoever made the folder.
    if (find_folder(folder.parent_id, folder.name, nullptr, nullptr) != 0) return 0;
    // "Scans" under the top folder is stored as "Scans", and "May" below it as "Scans/May". Stored
    // paths have no leading "/", which would make on_disk's join discard tree_.
    const std::string relative = parent->empty() ? folder.name : *parent + "/" + folder.name;
    index_.execute(
        "INSERT INTO Folders (ParentId, Name, Path, Flags, Kind, Creator, Company, Extra) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {folder.parent_id, folder.name, relative, folder.flags, folder.kind, folder.creator, folder.company,
         folder.extra});
    const auto id = static_cast<int32_t>(index_.last_autonumber());
    // The directory before the commit: a row never names a folder that is
    // not on disk.
    make_directory(on_disk(relative), folder_mode_);
    // If the commit finds the index locked, the whole step runs again, and make_directory then
    // accepts the directory this run made.
    transaction.commit();
    return id;
  });
}

bool DocumentStore::import_document(const NewDocument& document) {
  if (document.file_path.empty() || document.file_path.front() != '/') return false;
  // Only the lookup is retried; the file work below runs once and holds no index transaction while
  // it copies.
  const std::optional<std::string> relative =
      with_index_retries([&] { return folder_path(document.folder_id); });
  if (!relative) return false;
  zep::UniqueFd source(::open(document.file_path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  // The type is checked on the open descriptor, so it describes the very file that is copied.
  // Directories and devices are refused.
  if (!source || ::fstat(source.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;

  // The copy under a temporary name, whole before it takes a document's name.
  const fs::path folder = on_disk(*relative);
  TemporaryFile copy(folder, file_mode_);
  copy_bytes(source.get(), copy.fd());
  copy.finish();
  // The stored name comes from the source path: "/in/scan.pdf" is kept as "scan.pdf" or a numbered
  // variant. document.name goes only into the row.
  const std::string stored = link_unique(copy.path(), folder, fs::path(document.file_path).filename().string());

  // From here the file stands under its final name. If the row cannot be written, that name is
  // removed again and the error passed on, while the destructor of `copy` removes the temporary
  // one.
  try {
    with_index_retries([&] {
      db::Transaction transaction(index_);
      index_.execute(
          "INSERT INTO Documents (FolderId, Name, FileName, Flags, Creator, Company) VALUES (?, ?, ?, ?, ?, ?)",
          {document.folder_id, document.name, stored, document.flags, document.creator, document.company});
      transaction.commit();
    });
  } catch (...) {
    ::unlink((folder / stored).c_str());
    throw;
  }
  return true;
}

}  // namespace zep::harvolt

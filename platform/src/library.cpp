// Library binding by name from a folder, loaded by absolute path only.
//
// Owns the dlopen handles of the Library objects. The one rule that matters
// for safety: dlopen is only ever called with an absolute path that was found
// in the given folder, so no search path can bring in another file.
#include "zep/library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <utility>

#include "zep/files.h"
#include "zep/text.h"

namespace zep::library {
namespace {

// Accepts a single path component only, so joining the name to a folder cannot lead out of that
// folder.
bool plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 5 makes the NUL part of the set; a name with an embedded NUL would
  // otherwise be cut short at c_str().
  return name.find_first_of(std::string_view("/\\*?\0", 5)) == std::string_view::npos;
}

// stat follows symbolic links, so a link to a regular file passes; a failed stat counts as no
// file.
bool is_plain_file(const Path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Maps "codec.dll" and "codec" to "codec.so", and returns "codec.so" unchanged. The suffix test
// ignores case, so "codec.DLL" gives "codec.so" too.
std::string module_file_name(std::string_view system_name) {
  if (text::ends_with_ignore_case(system_name, ".dll"))
    system_name.remove_suffix(4);
  else if (text::ends_with_ignore_case(system_name, ".so"))
    return std::string(system_name);
  return std::string(system_name) + ".so";
}

Library::~Library() { close(); }

// The source is left with a null handle, so its destructor does not dlclose the library this
// object now owns.
Library::Library(Library&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      status_(std::exchange(other.status_, Status::Empty)),
      error_(std::move(other.error_)),
      file_(std::move(other.file_)) {}

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    // The old handle must be released before it is overwritten, or it would stay open for good.
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    status_ = std::exchange(other.status_, Status::Empty);
    error_ = std::move(other.error_);
    file_ = std::move(other.file_);
  }
  return *this;
}

// Reports failure through the returned object's status and error text; the handle is set only by a
// dlopen that succeeded.
Library Library::open_in_folder(const Path& folder, std::string_view system_name) {
  Library lib;
  const auto refuse = [&lib](Status status, std::string error) {
    lib.status_ = status;
    lib.error_ = std::move(error);
    return std::move(lib);
  };
  if (!plain_file_name(system_name))
    return refuse(Status::BadName, "not a plain library name: \"" + std::string(system_name) + "\"");
  if (folder.empty()) return refuse(Status::BadName, "no folder given for " + std::string(system_name));
  std::error_code ec;
  const Path base = folder.is_absolute() ? folder : std::filesystem::absolute(folder, ec);
  if (ec || !base.is_absolute())
    return refuse(Status::BadName, "folder cannot be made absolute: " + folder.string());

  // The exact name first, then the same name in any case.
  const std::string wanted = module_file_name(system_name);
  lib.file_ = base / wanted;
  if (!is_plain_file(lib.file_)) {
    const auto found = files::find_names(base, wanted, files::Entries::Files);
    if (found.empty()) return refuse(Status::NotFound, wanted + " not found in " + base.string());
    lib.file_ = base / found.front();
  }

  ::dlerror();
  // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL keeps
  // the library's symbols out of later loads.
  lib.handle_ = ::dlopen(lib.file_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib.handle_ == nullptr) {
    const char* why = ::dlerror();
    return refuse(Status::LoadFailed, why != nullptr ? why : "cannot load " + lib.file_.string());
  }
  lib.status_ = Status::Loaded;
  return lib;
}

Library Library::open_file(const Path& file) {
  if (!file.is_absolute()) {
    Library lib;
    lib.status_ = Status::BadName;
    lib.error_ = "not an absolute library path: " + file.string();
    lib.file_ = file;
    return lib;
  }
  // Goes through the same name checks and mapping, so "/opt/x/codec.dll" opens "/opt/x/codec.so".
  return open_in_folder(file.parent_path(), file.filename().string());
}

void* Library::find(std::string_view export_name) const {
  if (handle_ == nullptr || export_name.empty()) return nullptr;
  const std::string name(export_name);
  ::dlerror();
  void* address = ::dlsym(handle_, name.c_str());
  // dlsym may return null for a symbol that exists, so dlerror, cleared just before, decides
  // whether the lookup failed.
  if (::dlerror() != nullptr) return nullptr;
  return address;
}

// Stops at the first failure in list order. With nothing loaded that is the first name; an empty
// list gives nullopt.
std::optional<std::string> Library::first_missing(
    std::initializer_list<std::string_view> export_names) const {
  for (std::string_view name : export_names)
    if (find(name) == nullptr) return std::string(name);
  return std::nullopt;
}

std::string Library::missing_export_text(std::string_view export_name) const {
  return "export " + std::string(export_name) + " not found in " + file_.string();
}

// Can be called repeatedly, since the handle is nulled. Addresses from find() must not be used
// afterwards. file_ is kept.
void Library::close() {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
  status_ = Status::Empty;
  error_.clear();
}

}  // namespace zep::library

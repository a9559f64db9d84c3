// Run-time binding of the suite's libraries by name.
//
// A library the system names "Name.dll" (in its settings or its code) is the
// file "Name.so" in a given folder, normally the Directory Path. The name is
// looked up in that folder exactly first and then ignoring ASCII case, and the
// file found is loaded by its absolute path only: dlopen never sees a bare
// name, so LD_LIBRARY_PATH, the run path and the system folders are never
// searched. Only a plain file name is accepted (no "/", "\", "..", wildcards).
//
// A Library is the RAII handle: it unloads when it goes out of scope. A failed
// open gives an empty Library whose status() says why (the file is not there,
// the name is unfit, or the loader refused it) and whose error() says it as
// text for the caller's log. find() reports a missing export as nullptr, and
// first_missing() names the first missing export of a required set, so that a
// caller can log it and keep the dependent feature off.
//
// Unloading runs the library's destructors: a caller stops every thread the
// library started before its Library goes, as with any unload.
//
// Symbols are bound at load (RTLD_NOW): a library whose own imports are
// missing fails to load instead of failing later in the middle of a call.
// Loaded libraries keep their symbols to themselves (RTLD_LOCAL).
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "zep/api.h"

namespace zep::library {

using Path = std::filesystem::path;

// The file name of a library the system names `system_name`: "Name.dll" (any
// case of ".dll") and "Name" become "Name.so"; a name ending in ".so" stays.
ZEP_API std::string module_file_name(std::string_view system_name);

enum class Status {
  Empty,       // a default-made or closed handle
  Loaded,
  NotFound,    // no such file in the folder (or the folder is missing)
  BadName,     // not a plain file name, or the folder is not absolute
  LoadFailed,  // the file is there but the loader refused it
};

class ZEP_API Library {
 public:
  Library() = default;
  ~Library();
  Library(Library&& other) noexcept;
  Library& operator=(Library&& other) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Binds `system_name` ("Quorrel.dll") from `folder`. A relative folder is
  // taken from the current folder and made absolute first.
  static Library open_in_folder(const Path& folder, std::string_view system_name);
  // Binds an absolute file name; its last component is mapped and looked up
  // like a name in open_in_folder().
  static Library open_file(const Path& file);

  bool loaded() const { return handle_ != nullptr; }
  explicit operator bool() const { return loaded(); }
  Status status() const { return status_; }
  // What failed, as text ("" when loaded).
  const std::string& error() const { return error_; }
  // The file that was loaded, or the file that was tried.
  const Path& file() const { return file_; }

  // The address of an export, or nullptr when the library has none of that
  // name (or nothing is loaded).
  void* find(std::string_view export_name) const;
  template <typename Fn>
  Fn function(std::string_view export_name) const {
    return reinterpret_cast<Fn>(find(export_name));
  }
  // The first of `export_names` that is missing, or nullopt when all exist.
  std::optional<std::string> first_missing(std::initializer_list<std::string_view> export_names) const;
  // "export X not found in /path/Name.so", for the caller's log.
  std::string missing_export_text(std::string_view export_name) const;

  // Unloads now; the handle becomes Empty.
  void close();

 private:
  void* handle_ = nullptr;
  Status status_ = Status::Empty;
  std::string error_;
  Path file_;
};

}  // namespace zep::library

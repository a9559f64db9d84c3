// Paths into the data folder and the deletion of job images (see
// data_folder_files.h).
#include "data_folder_files.h"

#include <sys/stat.h>

#include "zep/files.h"
#include "zep/page_file_names.h"

namespace zep::smarel {

std::string data_folder_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() == '\\') path.back() = '/';
  path += name;
  return path;
}

std::string child_path(std::string_view folder, std::string_view name) {
  std::string path = data_folder_path(folder, "");
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

bool is_bare_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool image_can_be_deleted(std::string_view folder, std::string_view job_file) {
  if (!is_bare_file_name(job_file)) return false;
  if (!page_files::is_page_file_name(job_file)) return true;
  struct stat status {};
  return ::lstat(data_folder_path(folder, job_file).c_str(), &status) != 0 || !S_ISDIR(status.st_mode);
}

bool delete_image(std::string_view folder, std::string_view job_file) {
  if (!page_files::is_page_file_name(job_file)) return true;
  const std::string path = data_folder_path(folder, job_file);
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return true;
  // Only a mark that is there is cleared: an image that another user of the
  // suite's group made stays deletable without being ours to chmod. A link
  // or a FIFO under the name loses only its name: its target and whatever
  // waits on it stay untouched, and the job that next gets the name cannot
  // be written through it.
  if (S_ISREG(status.st_mode) && files::is_read_only(path) && !files::set_read_only(path, false))
    return false;
  return files::delete_file(path).ok();
}

}  // namespace zep::smarel

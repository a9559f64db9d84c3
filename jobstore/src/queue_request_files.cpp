// Request files of the job queue interface (see queue_request_files.h).
#include "queue_request_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "data_folder_files.h"
#include "smarel_log.h"
#include "zep/files.h"
#include "zep/smarel.h"

namespace zep::smarel {

namespace {

constexpr const char* kSearchTag = "[Log_SearchFile]";
constexpr const char* kDeleteTag = "[Log_DeleteFile]";

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool is_regular_file(const std::string& folder, const dirent& entry) {
  if (entry.d_type == DT_REG) return true;
  if (entry.d_type != DT_UNKNOWN) return false;
  struct stat status {};
  return ::stat((folder + "/" + entry.d_name).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::optional<std::string> request_file_name(int32_t rec_id) {
  if (rec_id == 0) return std::nullopt;
  char name[32];
  std::snprintf(name, sizeof name, "%03d.req", rec_id);
  return std::string(name);
}

int32_t create_request_file(std::string_view folder, std::string_view name) {
  const std::string path = data_folder_path(folder, name);
  // Created or emptied; never through a link someone left under the name.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return kRequestNotCreated;
  ::close(fd);
  return kQueueDone;
}

int32_t search_request_file(std::string_view folder, std::string_view pattern) {
  // The folder and the pattern are joined as one path and split again at its
  // last separator, so a folder given without its separator searches its
  // parent for names that start with the folder's last part, as the path
  // says.
  const std::string path = data_folder_path(folder, pattern);
  log_line("%s [FilePath]=%s", kSearchTag, path.c_str());
  const std::size_t cut = path.rfind('/');
  const std::string directory = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
  const std::string wanted = cut == std::string::npos ? path : path.substr(cut + 1);

  std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.c_str()));
  int error = ENOENT;
  if (!dir) {
    error = errno;
  } else {
    while (const dirent* entry = ::readdir(dir.get())) {
      if (files::wildcard_match(wanted, entry->d_name) && is_regular_file(directory, *entry))
        return kQueueDone;
    }
  }
  log_line("%s [ERROR]=%ld", kSearchTag, static_cast<long>(error));
  return kNoRequestFile;
}

int32_t delete_request_file(std::string_view folder, std::string_view name) {
  const std::string folder_text(folder);
  const std::string name_text(name);
  const std::string path = data_folder_path(folder, name);
  log_line("%s [FileFolder]=%s", kDeleteTag, folder_text.c_str());
  log_line("%s [FileName]=%s", kDeleteTag, name_text.c_str());
  log_line("%s [FilePath]=%s", kDeleteTag, path.c_str());
  if (::unlink(path.c_str()) == 0) return kQueueDone;
  log_line("%s [GetLastError]=%ld", kDeleteTag, static_cast<long>(errno));
  return kNoRequestFile;
}

}  // namespace zep::smarel

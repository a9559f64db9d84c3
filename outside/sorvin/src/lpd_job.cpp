// From a received job's partial files to the files handed out. A file becomes
// visible under its final name only by a rename that never replaces another
// file, so the callback never sees a half-written file and never loses an
// earlier one; until then the bytes live under the partial prefix, which a
// restarted service clears. Where the file system has no such rename (some
// network shares), the name is first created exclusively (O_EXCL) and the
// bytes renamed over that claim of ours; a process killed between the two
// leaves an empty file under a name that was never handed out.
#include "lpd_job.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "zep/sorvin.h"
#include "zep/text.h"
#include "zep/unique_fd.h"

namespace zep::sorvin {
namespace {

// A tagged header is a few hundred bytes; a larger first file is not read whole.
constexpr std::uintmax_t kMaxTagHeaderBytes = 64 * 1024;
// Commands of the control file that print a data file (RFC 1179).
constexpr std::string_view kPrintCommands = "cdfglnoprtv";

std::vector<std::string_view> control_lines(std::string_view control) {
  std::vector<std::string_view> lines;
  while (!control.empty()) {
    std::size_t end = control.find('\n');
    lines.push_back(control.substr(0, end));
    control = end == std::string_view::npos ? std::string_view() : control.substr(end + 1);
  }
  return lines;
}

// The files in print order; those the control file does not print are left out,
// unless it prints none.
std::vector<ReceivedFile*> files_in_print_order(ReceivedJob& job) {
  std::vector<ReceivedFile*> ordered;
  for (std::string_view line : control_lines(job.control)) {
    if (line.empty() || kPrintCommands.find(line[0]) == std::string_view::npos) continue;
    for (ReceivedFile& file : job.files) {
      bool listed = false;
      for (ReceivedFile* seen : ordered) listed = listed || seen == &file;
      if (!listed && file.name == line.substr(1)) ordered.push_back(&file);
    }
  }
  if (ordered.empty())
    for (ReceivedFile& file : job.files) ordered.push_back(&file);
  return ordered;
}

std::string document_name(std::string_view control) {
  std::string_view first_n;
  bool have_n = false;
  for (std::string_view line : control_lines(control)) {
    if (line.starts_with('J') && line.size() > 1) return std::string(line.substr(1));
    if (line.starts_with('N') && !have_n) {
      first_n = line.substr(1);
      have_n = true;
    }
  }
  return std::string(first_n);
}

// The job number of "cfA123host": up to three digits after "cfA".
int32_t job_number(std::string_view control_name) {
  int32_t number = 0;
  for (std::size_t i = 3; i < control_name.size() && i < 6; ++i) {
    char c = control_name[i];
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
  }
  return number;
}

std::string extension_for(const std::filesystem::path& file) {
  unsigned char head[4] = {};
  std::ifstream in(file, std::ios::binary);
  in.read(reinterpret_cast<char*>(head), sizeof head);
  if (in.gcount() >= 4 && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                           (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42)))
    return ".tif";
  if (in.gcount() >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) return ".jpg";
  if (in.gcount() >= 4 && std::string_view(reinterpret_cast<char*>(head), 4) == "%PDF") return ".pdf";
  return ".prn";
}

std::vector<LprTagRecord> read_tag_header(const std::filesystem::path& file) {
  std::error_code error;
  if (std::filesystem::file_size(file, error) > kMaxTagHeaderBytes || error) return {};
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return zep::lpr::decode_tag_header(bytes);
}

// Gives `partial` the name `target` only when no file has it: 0, EEXIST when
// one has, or another errno.
int take_name(const std::filesystem::path& partial, const std::filesystem::path& target) {
  if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  UniqueFd claim(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!claim) return errno;
  claim.reset();
  if (::rename(partial.c_str(), target.c_str()) == 0) return 0;
  const int error = errno;
  ::unlink(target.c_str());
  return error;
}

// Renames `partial` to a free name of ours in its folder; empty when none could be taken.
std::filesystem::path store(const std::filesystem::path& partial, int32_t job_id, int index) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  std::string extension = extension_for(partial);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char name[96];
    if (attempt == 0)
      std::snprintf(name, sizeof name, "LPD%s-%03d-%d%s", stamp, job_id, index, extension.c_str());
    else
      std::snprintf(name, sizeof name, "LPD%s-%03d-%d_%d%s", stamp, job_id, index, attempt, extension.c_str());
    std::filesystem::path target = partial.parent_path() / name;
    const int error = take_name(partial, target);
    if (error == 0) return target;
    if (error != EEXIST) break;
  }
  return {};
}

void remove_quietly(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace

void deliver_job(ReceivedJob& job, LprReceiveCallback callback) {
  std::vector<ReceivedFile*> ordered = files_in_print_order(job);
  std::vector<LprTagRecord> tags;
  std::size_t first_image = 0;
  if (ordered.size() >= 2) {
    tags = read_tag_header(ordered[0]->partial);
    remove_quietly(ordered[0]->partial);
    ordered[0]->partial.clear();
    first_image = 1;
  }
  // A record to point at even when there are no tags, so the callback never gets null.
  const LprTagRecord no_tags{};

  LprReceiveRecord record{};
  record.kind = kLprReceiveKindFile;
  record.job_id = job_number(job.control_name);
  record.tag_count = static_cast<int32_t>(tags.size());
  zep::text::copy_to_field(record.peer, job.peer);
  zep::text::copy_to_field(record.document, document_name(job.control));
  for (std::size_t i = first_image; i < ordered.size(); ++i) {
    int index = static_cast<int>(i - first_image + 1);
    std::filesystem::path stored = store(ordered[i]->partial, record.job_id, index);
    if (stored.empty() || stored.native().size() >= sizeof record.file) {
      remove_quietly(stored.empty() ? ordered[i]->partial : stored);
      continue;
    }
    ordered[i]->partial.clear();
    record.code = index;
    zep::text::copy_to_field(record.file, stored.native());
    callback(&record, nullptr, tags.empty() ? &no_tags : tags.data());
  }
  discard_job(job);
}

void discard_job(ReceivedJob& job) {
  for (ReceivedFile& file : job.files)
    if (!file.partial.empty()) remove_quietly(file.partial);
  job.files.clear();
}

void remove_leftover_partials(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(kPartialPrefix) && entry.is_regular_file(error)) remove_quietly(entry.path());
  }
}

}  // namespace zep::sorvin

// Request files of the job queue interface: empty marker files in the data
// folder, one per send job that has something to be done (entered, waiting
// again, retried, cancelled). The name is the job's RecId in at least three
// digits and ".req" (7 -> "007.req", 1234 -> "1234.req"); only the file's
// existence matters, nothing is ever written into it. Pickers look for any
// "*.req" before they open the database and delete the file of the job they
// take. T_TmpLog jobs have none.
//
// The two ways the store joins a folder and a name live here as well, and
// the deletion of a job's image, so that every path into the data folder is
// made, and every image removed, by the same rule.
//
// Callers: the queue exports (exports_queue.cpp), the freeing of jobs
// (queue_jobs.cpp, send_job_states.cpp, receive_job_states.cpp), the
// database path (job_database.cpp) and journal saving (journal_save.cpp,
// file_name.cpp). The files are shared by every process that uses the data
// folder; each operation is one system call on one name, so no lock is
// needed around them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zep::smarel {

// "%03d.req" of the RecId; nullopt for RecId 0, which names no job.
std::optional<std::string> request_file_name(int32_t rec_id);

// A name in the data folder: the folder as the caller gave it (a trailing
// "\" of a folder written the Windows way counts as "/") followed directly by
// the name, as the store joins every path.
std::string data_folder_path(std::string_view folder, std::string_view name);

// A file of a folder that may or may not end in its separator (a save folder
// from the settings): the folder, exactly one "/" (a trailing "\" counts as
// it) and the name. An empty folder gives "/" and the name.
std::string child_path(std::string_view folder, std::string_view name);

// A name from a record or a setting that may become one path component: a
// bare file name, no separator, no zero byte, not "." or "..".
bool is_bare_file_name(std::string_view name);

// Deletes a job's image from the data folder when it is there; false when it
// was there and stayed. A read-only mark is cleared first; a link under the
// name goes itself, never its target. The caller has checked that `job_file`
// is a bare file name (is_bare_file_name).
bool delete_image(std::string_view folder, std::string_view job_file);

// The send and receive frees' form: the image is unlinked as it stands, a
// read-only mark notwithstanding; false when it was there and stayed.
bool unlink_image(std::string_view folder, std::string_view job_file);

// Creates the request file, or empties it when it exists: kQueueDone, or
// kRequestNotCreated when it could not be made.
int32_t create_request_file(std::string_view folder, std::string_view name);

// Whether a file that matches `pattern` lies in the folder. Logs the path
// searched and, when there is none, the system error: kQueueDone or
// kNoRequestFile.
int32_t search_request_file(std::string_view folder, std::string_view pattern);

// Deletes a file of the data folder, logging folder, name and path, and the
// system error on failure: kQueueDone or kNoRequestFile.
int32_t delete_request_file(std::string_view folder, std::string_view name);

}  // namespace zep::smarel

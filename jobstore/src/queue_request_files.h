// Request files of the job queue interface: empty marker files in the data
// folder, one per send job that has something to be done (entered, waiting
// again, retried, cancelled). The name is the job's RecId in at least three
// digits and ".req" (7 -> "007.req", 1234 -> "1234.req"); only the file's
// existence matters, nothing is ever written into it. Pickers look for any
// "*.req" before they open the database and delete the file of the job they
// take. T_TmpLog jobs have none.
//
// Callers: the queue exports (exports_queue.cpp) and the queue's database
// work (queue_jobs.cpp). The files are shared by every process that uses the
// data folder; each operation is one system call on one name. Where a step
// follows a change of the job's row (the finish), it runs under the same
// hold of the store's lock, so that it cannot undo the file of a later
// change made by another caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zep::smarel {

// "%03d.req" of the RecId; nullopt for RecId 0, which names no job.
std::optional<std::string> request_file_name(int32_t rec_id);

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

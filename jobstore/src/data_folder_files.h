// Paths into the data folder and the deletion of job images: how the store
// joins a folder and a name, which names from a record may become a path
// component, and the one rule by which every freeing operation removes a
// job's image.
//
// Callers: the database path (job_database.cpp), the freeing of send and
// received jobs (send_job_states.cpp, receive_job_states.cpp, queue_jobs.cpp),
// the request files (queue_request_files.cpp), the receive entry's image
// name (receive_entry.cpp) and journal saving (journal_save.cpp,
// file_name.cpp). Each function is one or two system calls on one name;
// nothing here takes the store's lock.
#pragma once

#include <string>
#include <string_view>

namespace zep::smarel {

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

// Whether a freeing operation may go on with a job whose image is
// `job_file`: false for a name that is no bare file name and for a folder
// under a page file's name (which no unlink removes). A name that is no
// page file's (zep/page_file_names.h) names nothing to delete. The freeing
// operations ask this before they commit, so that the usual failure keeps
// the row live, and delete only after the commit.
bool image_can_be_deleted(std::string_view folder, std::string_view job_file);

// Deletes a job's image from the data folder when it is there; false when it
// was there and stayed. Only a page file's name (zep/page_file_names.h) is a
// job's image: any other name (a journal, dev.ini, a name given before the
// rename) is left where it is. A read-only mark is cleared first; a link or
// a FIFO under a page file's name goes itself, never its target. The caller
// has checked that `job_file` is a bare file name.
bool delete_image(std::string_view folder, std::string_view job_file);

}  // namespace zep::smarel

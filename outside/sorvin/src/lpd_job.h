// One job received by the LPD service, from its partial files to the
// callback. Called on the connection thread that received the job; the
// service holds its delivery lock around deliver_job, so callbacks never
// overlap.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "zep/lpr_records.h"

namespace zep::sorvin {

// A data file as it arrived: the name the sender gave it (never used as a
// path) and the partial file in the receive folder that holds its bytes.
struct ReceivedFile {
  std::string name;
  std::filesystem::path partial;
};

struct ReceivedJob {
  std::string peer;              // the sender's dotted IPv4 address
  std::filesystem::path folder;  // the receive folder when the job began
  std::string control_name;      // "cfA123host"
  std::string control;           // the control file's text; empty until it came
  bool has_control = false;
  std::vector<ReceivedFile> files;
};

// Hands out a complete job: the data files in the order the control file
// prints them (those it does not name, in the order they came, when it names
// none). Of two or more files the first is the job's tagged header, turned into
// tag records and removed; every other file is stored under a name of our own
// ("LPD<yyyymmddhhmmss>-<job>-<n>" and an extension by its content) and given
// to `callback` with the tags. Partial files that are not handed out are
// removed.
void deliver_job(ReceivedJob& job, LprReceiveCallback callback);

// Removes a job's partial files (an aborted or incomplete job).
void discard_job(ReceivedJob& job);

// Removes the partial files a dead process left in `folder`.
void remove_leftover_partials(const std::filesystem::path& folder);

}  // namespace zep::sorvin

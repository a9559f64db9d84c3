// What the scheduler's stand-in libraries share: each call appends one line
// to the file STANDIN_CALLS names, so a test sees the order of the calls of
// all stand-ins and of its recording host in one place.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

inline void standin_record(const std::string& line) {
  const char* path = std::getenv("STANDIN_CALLS");
  if (path == nullptr) return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fputs((line + "\n").c_str(), file);
    std::fclose(file);
  }
}

// The scripted result of `name` from STANDIN_RESULT_<name>, else `def`.
inline int standin_result(const std::string& name, int def) {
  const char* value = std::getenv(("STANDIN_RESULT_" + name).c_str());
  return value != nullptr ? std::atoi(value) : def;
}

// The body shared by the install step's database makers
// (zep-make-quorrel-db, zep-make-norbelnet-db): one argument, the file to
// make; an existing file is never touched, since it may hold a running
// system's records.
//
// Exit status: 0 created, 2 the file already exists (nothing done),
// 1 any other failure (usage, a missing folder, no permission), with the
// reason on stderr.
#pragma once

#include <cstdio>
#include <exception>
#include <filesystem>

#include "zep/db.h"

namespace zep::tools {

inline constexpr int kCreated = 0;
inline constexpr int kFailed = 1;
inline constexpr int kAlreadyExists = 2;

template <typename Create>
int run_database_maker(int argc, char** argv, const char* tool, Create create) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: %s <database file>\n", tool);
    return kFailed;
  }
  try {
    create(std::filesystem::path(argv[1])).close();
  } catch (const db::Error& e) {
    std::fprintf(stderr, "%s: %s: %s (%d)\n", tool, argv[1], e.description().c_str(),
                 static_cast<int>(e.number()));
    return e.number() == db::jet::kDatabaseExists ? kAlreadyExists : kFailed;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s: %s\n", tool, argv[1], e.what());
    return kFailed;
  }
  std::printf("%s: created %s\n", tool, argv[1]);
  return kCreated;
}

}  // namespace zep::tools

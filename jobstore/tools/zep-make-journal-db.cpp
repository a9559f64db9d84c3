// zep-make-journal-db: creates an empty journal database of a new
// installation, for the install step of a suite root.
//
//   zep-make-journal-db <folder>/SndRavelle.mdb
//   zep-make-journal-db <folder>/RcvRavelle.mdb
//
// The file's name says which journal it is (compared without regard to
// case): SndRavelle.mdb gets the send tables T_OutLog and T_TmpLog,
// RcvRavelle.mdb the receive table T_InLog. The store's own maker makes it,
// with the store's file mode, so a file made here is the file the store's
// first entry would have made. Until then the scheduler's queue reads and its
// exit backup, and the journal's lists, find the file they expect.
// An existing send journal that lacks T_TmpLog (one the old-data conversion
// built, which has T_OutLog alone) gets it, as the store's first entry would
// add it; nothing else of an existing file is touched.
// Exit status as database_maker.h says; a name that is neither journal is a
// usage error (1).
#include <cstdio>
#include <filesystem>
#include <optional>

#include "database_maker.h"
#include "job_database.h"
#include "zep/journal_schema.h"
#include "zep/text.h"

namespace {

std::optional<zep::smarel::JournalFile> journal_of(const char* file) {
  const std::string name = std::filesystem::path(file).filename().string();
  if (zep::text::compare_ignore_case(name, zep::journal_schema::kSendDatabaseFile) == 0)
    return zep::smarel::JournalFile::Send;
  if (zep::text::compare_ignore_case(name, zep::journal_schema::kReceiveDatabaseFile) == 0)
    return zep::smarel::JournalFile::Receive;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kTool = "zep-make-journal-db";
  const auto journal = argc == 2 ? journal_of(argv[1]) : std::nullopt;
  if (!journal) {
    std::fprintf(stderr, "usage: %s <folder>/%s | <folder>/%s\n", kTool,
                 zep::journal_schema::kSendDatabaseFile, zep::journal_schema::kReceiveDatabaseFile);
    return zep::tools::kFailed;
  }
  std::error_code ignored;
  if (*journal == zep::smarel::JournalFile::Send && std::filesystem::exists(argv[1], ignored)) {
    // Busy (open elsewhere): its store adds the table at its own first entry.
    if (zep::smarel::check_send_database(argv[1]) == zep::smarel::kCheckNotReady) {
      std::fprintf(stderr, "%s: %s: its queued-jobs table cannot be added\n", kTool, argv[1]);
      return zep::tools::kFailed;
    }
    return zep::tools::kAlreadyExists;
  }
  return zep::tools::run_database_maker(argc, argv, kTool, [&](const std::filesystem::path& file) {
    return zep::smarel::create_journal_database(file.string(), *journal);
  });
}

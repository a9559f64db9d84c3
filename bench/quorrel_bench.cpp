// The fax-log entries of Quorrel.so against the raw SQLite C API and plain
// file copies, side by side in one run: <entries> send entries, each with two
// small files, are added to the send log, and the log is then listed 100
// entries at a time.
//
// Export side: the built Quorrel.so, bound at run time as the sharing library
// binds it, in a throw-away suite root; QuorrelLogAddEntry for every entry
// (session, the log's and the account's rows, the row in one transaction,
// the entry folder and the two copies, the log's stamp; no scheduler runs,
// so the wake-up finds no event and nothing waits) and QuorrelLogGetList for
// the pages.
//
// Raw side: a file with the same schema, one connection kept open, every
// statement prepared once: per entry BEGIN, the INSERT of the same columns,
// the entry folder, the two files copied with std::filesystem, the UPDATE of
// the file names and of the log's lastupdate, COMMIT; then the same pages
// with LIMIT/OFFSET, every column of every row read into an entry record.
//
// The sides take turns, so that both meet the machine and the file system
// (whose cost of making files grows with the files lately removed) in the
// same state: in a turn each side adds 50 entries to its log and then lists
// the whole log. Prints each turn, the medians and
//   BENCH quorrel ratio=<export time / raw time> target=3
// from the median turn of each side. Finds Quorrel.so in $BUILD_DIR/bin, else
// in ../bin beside this program.
//
// Every commit on both sides waits for the disk, which dominates both sides
// alike; "quorrel_bench <entries>" takes turns of another size.
#include <dlfcn.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "temp_root.h"
#include "zep/db.h"
#include "zep/quorrel.h"
#include "zep/quorrel_schema.h"
#include "zep/registry.h"
#include "zep/text.h"

namespace {

namespace fs = std::filesystem;
namespace schema = zep::quorrel_schema;
using zep::bench::bind;
using zep::bench::check;
using zep::bench::fail;
using zep::bench::Statement;

constexpr int kDefaultEntriesPerTurn = 50;
constexpr int kMostTurns = 15;
constexpr int kPage = 100;
constexpr double kTargetRatio = 3.0;
constexpr const char* kSubkey = "SOFTWARE\\Bench\\Quorrel";
constexpr int32_t kSendLog = 1;

// ---- The records ---------------------------------------------------------------

template <std::size_t N>
void put(char (&field)[N], std::string_view text) {
  zep::text::copy_to_field(field, text);
}

// The exports used, with the signatures of Quorrel.so.
struct Quorrel {
  decltype(&QuorrelLogAddEntry) add = nullptr;
  decltype(&QuorrelLogGetList) list = nullptr;
};

// Loads the library from the work folder, whose Quorrel.ini then applies.
Quorrel load_quorrel() {
  const std::string path = zep::bench::library_path("Quorrel.so");
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) fail(::dlerror());
  Quorrel quorrel;
  bind(library, "QuorrelLogAddEntry", &quorrel.add);
  bind(library, "QuorrelLogGetList", &quorrel.list);
  return quorrel;  // the library stays loaded until the program ends
}

// A plausible send job with two files.
std::unique_ptr<QUORREL_LOGENTRYPARAM> entry_record(int entry, const fs::path& tiff, const fs::path& pdf) {
  auto p = std::make_unique<QUORREL_LOGENTRYPARAM>();
  std::memset(p.get(), 0, sizeof(QUORREL_LOGENTRYPARAM));
  p->attribute = zep::quorrel::kAttrSendRequest;
  put(p->subject, "Order " + std::to_string(entry));
  put(p->opposite_addr, "0312345678");
  put(p->user_id, "user" + std::to_string(entry % 17));
  put(p->group_id, "WORKGROUP");
  put(p->mail, "user@example.com");
  put(p->to_name, "Recipient " + std::to_string(entry));
  put(p->to_company, "Example Ltd.");
  put(p->from_name, "Sender");
  put(p->cover_title, "Fax");
  put(p->cover_text, "Please find the order attached.");
  p->image_pages = 1;
  put(p->image_tiff, tiff.string());
  put(p->image_pdf, pdf.string());
  return p;
}

// ---- Export side --------------------------------------------------------------

class ExportSide {
 public:
  ExportSide(const Quorrel& quorrel, fs::path tiff, fs::path pdf)
      : quorrel_(quorrel), tiff_(std::move(tiff)), pdf_(std::move(pdf)) {}

  void add(int entry) {
    const auto p = entry_record(entry, tiff_, pdf_);
    const int32_t id = quorrel_.add(kSendLog, 0, p.get());
    if (id <= 0) fail("QuorrelLogAddEntry answered " + std::to_string(id));
  }

  int list(int entries) {
    // The list record is its header followed by room for a page of entries.
    std::vector<unsigned char> storage(sizeof(QUORREL_LOGINFO) + kPage * sizeof(QUORREL_LOGENTRY));
    auto* info = reinterpret_cast<QUORREL_LOGINFO*>(storage.data());
    int listed = 0;
    for (int ofs = 0; ofs < entries; ofs += kPage) {
      QUORREL_QUERY query{};
      query.ofs = ofs;
      query.num = kPage;
      const int32_t result = quorrel_.list(kSendLog, info, &query);
      if (result != 0) fail("QuorrelLogGetList answered " + std::to_string(result));
      listed += info->entry_num;
    }
    return listed;
  }

 private:
  const Quorrel& quorrel_;
  fs::path tiff_;
  fs::path pdf_;
};

// ---- Raw side ---------------------------------------------------------------------

// The columns the export writes when it adds a row (all but the key, the
// driver's and the scheduler's columns and the four copied file names).
std::vector<std::string> inserted_columns() {
  static const std::set<std::string> left_out = {"id",         "type",     "jobid",     "err_code",
                                                 "time_start", "time_end", "pages",     "opposite_addr_dev",
                                                 "image_tiff", "image_pdf", "image_jpeg", "org_file"};
  std::vector<std::string> columns;
  for (const zep::db::ColumnDef& column : schema::fax_log_entry_table().columns)
    if (left_out.count(column.name) == 0) columns.push_back(column.name);
  return columns;
}

std::string insert_text(const std::vector<std::string>& columns) {
  std::string sql = "INSERT INTO FaxLogEntry (";
  std::string marks;
  for (const std::string& column : columns) {
    sql += (marks.empty() ? "\"" : ", \"") + column + "\"";
    marks += marks.empty() ? "?" : ", ?";
  }
  return sql + ") VALUES (" + marks + ")";
}

sqlite3* open_raw(const fs::path& file) {
  sqlite3* handle = nullptr;
  check(sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr), handle, "open");
  check(sqlite3_exec(handle, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr),
        handle, "pragma");
  return handle;
}

// One connection kept open, every statement prepared once.
class RawSide {
 public:
  RawSide(const fs::path& file, fs::path image, fs::path tiff, fs::path pdf)
      : handle_(open_raw(file)),
        image_(std::move(image)),
        tiff_(std::move(tiff)),
        pdf_(std::move(pdf)),
        columns_(inserted_columns()),
        begin_(handle_, "BEGIN IMMEDIATE"),
        commit_(handle_, "COMMIT"),
        insert_(handle_, insert_text(columns_)),
        names_(handle_, "UPDATE FaxLogEntry SET image_tiff = ?, image_pdf = ? WHERE id = ?"),
        stamp_(handle_, "UPDATE FaxLog SET lastupdate = ? WHERE id = ?"),
        page_(handle_, "SELECT * FROM FaxLogEntry WHERE faxlog = ? ORDER BY id LIMIT ? OFFSET ?") {}
  RawSide(const RawSide&) = delete;
  RawSide& operator=(const RawSide&) = delete;
  ~RawSide() {
    // The statements are finalised by their members before the handle goes.
    sqlite3_close_v2(handle_);
  }

  void add(int entry) {
    constexpr double kNow = 45000.5;
    const auto p = entry_record(entry, tiff_, pdf_);
    begin_.run();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const int index = static_cast<int>(i) + 1;
      const std::string& column = columns_[i];
      if (column == "subject")
        insert_.bind(index, std::string_view(p->subject));
      else if (column == "to_name")
        insert_.bind(index, std::string_view(p->to_name));
      else if (column.rfind("time_", 0) == 0 || column.rfind("sendtime_", 0) == 0)
        insert_.bind(index, kNow);
      else if (column == "status")
        insert_.bind(index, int64_t{105});
      else if (column == "faxlog" || column == "faxlog_type")
        insert_.bind(index, int64_t{kSendLog});
      else
        insert_.bind(index, int64_t{0});
    }
    insert_.run();
    const int64_t id = sqlite3_last_insert_rowid(handle_);
    char folder_name[16];
    std::snprintf(folder_name, sizeof folder_name, "%010d", static_cast<int>(id));
    const fs::path folder = image_ / folder_name;
    fs::create_directory(folder);
    fs::copy_file(tiff_, folder / "image.tif", fs::copy_options::overwrite_existing);
    fs::copy_file(pdf_, folder / "image.pdf", fs::copy_options::overwrite_existing);
    names_.bind(1, std::string(folder_name) + "/image.tif");
    names_.bind(2, std::string(folder_name) + "/image.pdf");
    names_.bind(3, id);
    names_.run();
    stamp_.bind(1, kNow);
    stamp_.bind(2, int64_t{kSendLog});
    stamp_.run();
    commit_.run();
  }

  // The pages: every column of every row into an entry record's worth of
  // fields.
  int list(int entries) {
    constexpr std::size_t kEntrySize = sizeof(QUORREL_LOGENTRY);
    std::vector<unsigned char> records(kPage * kEntrySize);
    int listed = 0;
    for (int ofs = 0; ofs < entries; ofs += kPage) {
      page_.bind(1, int64_t{kSendLog});
      page_.bind(2, int64_t{kPage});
      page_.bind(3, int64_t{ofs});
      int row = 0;
      while (page_.step()) {
        // The record zeroed, then each column into a field of its width.
        unsigned char* record = records.data() + static_cast<std::size_t>(row++) * kEntrySize;
        std::memset(record, 0, kEntrySize);
        sqlite3_stmt* s = page_.get();
        std::size_t at = 0;
        for (int column = 0; column < sqlite3_column_count(s); ++column) {
          if (sqlite3_column_type(s, column) == SQLITE_TEXT) {
            const auto* text = sqlite3_column_text(s, column);
            const auto size = std::min<std::size_t>(static_cast<std::size_t>(sqlite3_column_bytes(s, column)), 127);
            std::memcpy(record + at, text, size);
            at += 128;
          } else {
            const int32_t value = sqlite3_column_int(s, column);
            std::memcpy(record + at, &value, sizeof value);
            at += 4;
          }
          if (at + 128 > kEntrySize) at = 0;
        }
      }
      page_.done();
      listed += row;
    }
    return listed;
  }

 private:
  sqlite3* handle_;
  fs::path image_;
  fs::path tiff_;
  fs::path pdf_;
  std::vector<std::string> columns_;
  Statement begin_;
  Statement commit_;
  Statement insert_;
  Statement names_;
  Statement stamp_;
  Statement page_;
};

}  // namespace

int main(int argc, char** argv) {
  zep::bench::program_name = "quorrel_bench";
  const int per_turn = argc > 1 ? std::atoi(argv[1]) : kDefaultEntriesPerTurn;
  if (per_turn < 1) fail("usage: quorrel_bench [entries a turn]");
  zep::testing::TempRoot root;
  zep::bench::set_core_paths(root.path(), kSubkey);
  root.write("work/Quorrel.ini", "[initialization]\nsubkey=" + std::string(kSubkey) +
                                     "\n[Setting]\nOEM Object Prefix=QuorrelBench\nDebug=0\n");
  fs::current_path(root / "work");
  schema::create_database(root / "settings" / schema::kDatabaseFile).close();
  const fs::path tiff = root.write("sources/fax.tif", std::string(4096, 'T'));
  const fs::path pdf = root.write("sources/fax.pdf", std::string(2048, 'P'));

  const Quorrel quorrel = load_quorrel();
  fs::create_directories(root / "raw" / "img");
  const fs::path raw_file = root / "raw" / schema::kDatabaseFile;
  schema::create_database(raw_file).close();
  ExportSide export_side(quorrel, tiff, pdf);
  RawSide raw_side(raw_file, root / "raw" / "img", tiff, pdf);

  zep::bench::Turns turns({"exports", "raw"}, kMostTurns);
  while (turns.next()) {
    const int first = (turns.taken() - 1) * per_turn;
    const int entries = first + per_turn;
    int export_listed = 0;
    int raw_listed = 0;
    turns.time(0, [&] {
      for (int entry = first; entry < entries; ++entry) export_side.add(entry);
      export_listed = export_side.list(entries);
    });
    turns.time(1, [&] {
      for (int entry = first; entry < entries; ++entry) raw_side.add(entry);
      raw_listed = raw_side.list(entries);
    });
    if (export_listed != entries) fail("the export listing found " + std::to_string(export_listed) + " entries");
    if (raw_listed != entries) fail("the raw listing found " + std::to_string(raw_listed) + " entries");
    std::printf("turn %2d: log %5d entries, exports %.3f s, raw %.3f s\n", turns.taken(), entries,
                turns.times(0).back(), turns.times(1).back());
  }
  std::printf("%d entries a turn, two files each, each log listed %d at a time\n", per_turn, kPage);
  turns.print();
  zep::bench::result("quorrel", turns.median(0) / turns.median(1), kTargetRatio);
  return 0;
}

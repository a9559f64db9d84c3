// The registration of cover sheets (see sheet_registration.h).
#include "zep/vessik/sheet_registration.h"

#include <charconv>
#include <cstdint>

#include "zep/atomic_file.h"
#include "zep/cover_sheet_file.h"
#include "zep/cover_sheet_library.h"
#include "zep/db.h"
#include "zep/fnv_hash.h"
#include "zep/vessik/db_access.h"
#include "zep/vessik/support_services.h"
#include "zep/vessik/vessik_state.h"

namespace zep::vessik {

namespace {

// The note: "<size> <FNV-1a of the bytes> <folder> <name length>\n", the
// name, then the kind (to the end). The hash tells the saved bytes from an
// older sheet's.
constexpr const char* kNoteFile = ".VessikSave.note";

std::string note_path() { return SheetFilePath(kNoteFile); }

struct Note {
  uint64_t size = 0;
  uint64_t hash = 0;
  int folder = 0;
  std::string name;
  std::string kind;
};

std::optional<Note> parse_note(const std::string& text) {
  const std::size_t line_end = text.find('\n');
  if (line_end == std::string::npos) return std::nullopt;
  Note note;
  std::size_t name_length = 0;
  const char* at = text.data();
  const char* end = text.data() + line_end;
  const auto field = [&](auto& value) {
    while (at < end && *at == ' ') ++at;
    const auto [next, error] = std::from_chars(at, end, value);
    at = next;
    return error == std::errc();
  };
  if (!field(note.size) || !field(note.hash) || !field(note.folder) || !field(name_length)) return std::nullopt;
  if (name_length > text.size() - line_end - 1) return std::nullopt;
  note.name = text.substr(line_end + 1, name_length);
  note.kind = text.substr(line_end + 1 + name_length);
  return note;
}

}  // namespace

bool WriteRegistrationNote(const std::string& name, std::string_view bytes) {
  const std::string text = std::to_string(bytes.size()) + " " + std::to_string(fnv1a64(bytes)) + " " +
                           std::to_string(g_SheetFolderId) + " " + std::to_string(name.size()) + "\n" + name +
                           g_strSheetKind;
  return atomic_file::replace(note_path(), text);
}

void RemoveRegistrationNote() { RemoveWorkFile(note_path()); }

void FinishKilledRegistration() {
  const std::optional<std::string> text = atomic_file::read_whole(note_path());
  if (!text) return;
  const std::optional<Note> note = parse_note(*text);
  const std::optional<std::string> bytes =
      note && IsSheetFileName(note->name) ? coversheet::read_sheet_bytes(SheetFilePath(note->name)) : std::nullopt;
  if (bytes && bytes->size() == note->size && fnv1a64(*bytes) == note->hash) {
    try {
      db::Database database = OpenFaxDatabase();
      RunWithLockWait([&] {
        db::Transaction transaction(database);
        if (!database.open_recordset(cover_library::WhereSheetName("SELECT 1 FROM datVessik"), {note->name}).eof())
          return;
        cover_library::InsertSheetRow(database, note->name, note->folder, note->kind);
        transaction.commit();
      });
    } catch (const db::Error&) {
      return;  // the note stays for the next start
    }
  }
  RemoveRegistrationNote();
}

void GetSheetRegistration(const std::string& name) {
  db::Database database = OpenFaxDatabase();
  std::optional<db::Recordset> rows;
  RunWithLockWait([&] {
    rows.emplace(database.open_recordset(cover_library::WhereSheetName("SELECT foldaid, syurui FROM datVessik"),
                                         {name}, db::Cursor::Snapshot));
  });
  if (rows->eof()) {
    g_SheetFolderId = 0;
    g_strSheetKind.clear();
    return;
  }
  g_SheetFolderId = static_cast<int16_t>(rows->get_int("foldaid", 0));
  g_strSheetKind = rows->get_text("syurui");
}

bool RegisterSheet(const std::string& name, const std::function<bool()>& put_file_in_place,
                   const std::function<void()>& take_file_back) {
  db::Database database = OpenFaxDatabase();
  bool placed = false;
  // A lock found at any step (the start of the transaction, the commit)
  // starts the whole registration again; a file put in place before a
  // failed commit is taken back first, and put in place once more, with the
  // same bytes.
  RunWithLockWait([&] {
    db::Transaction transaction(database);
    const int64_t updated =
        database.execute(cover_library::WhereSheetName("UPDATE datVessik SET foldaid = ?, syurui = ?"),
                         {g_SheetFolderId, g_strSheetKind, name});
    if (updated == 0)
      cover_library::InsertSheetRow(database, name, g_SheetFolderId, g_strSheetKind);
    placed = put_file_in_place();
    if (!placed) return;
    try {
      transaction.commit();
    } catch (const db::Error&) {
      if (take_file_back) take_file_back();
      throw;
    }
  });
  return placed;
}

}  // namespace zep::vessik

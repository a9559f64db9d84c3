// Cover-sheet templates (see cover_template.h). Every operation has the
// frame of session_frame.h with the cover bits (0x04).
//
// Storing the pictures of template n, for image_tiff, image_pdf, image_jpeg:
//   empty field                      -> empty column
//   the field's path exists, or fails
//   otherwise than "no such file"    -> the source is that path
//   no such file, but <image>/field  -> the source is that path
//   neither                          -> empty column
//   source is not the target file    -> copied to a temporary name, renamed
//   the column                       -> cover<n>/image.<ext>
#include "cover_template.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "call_trace.h"
#include "db_session.h"
#include "file_helpers.h"
#include "list_query.h"
#include "record_columns.h"
#include "session_frame.h"
#include "startup.h"
#include "zep/db.h"
#include "zep/files.h"
#include "zep/paths.h"
#include "zep/quorrel.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

namespace fs = std::filesystem;

constexpr const char* kNoCoverSql = "SELECT * FROM Cover WHERE (0=1)";
constexpr const char* kCoverByIdSql = "SELECT * FROM Cover WHERE ([id]=?)";

// The template's texts and font, written by the add and the change.
constexpr RecordColumn kSheetColumns[] = {
    ZEP_RECORD_TEXT(QUORREL_COVERENTRY, subject),       ZEP_RECORD_TEXT(QUORREL_COVERENTRY, text),
    ZEP_RECORD_TEXT(QUORREL_COVERENTRY, default_title), ZEP_RECORD_TEXT(QUORREL_COVERENTRY, default_text),
    ZEP_RECORD_TEXT(QUORREL_COVERENTRY, font_face),     ZEP_RECORD_INT(QUORREL_COVERENTRY, font_size),
    ZEP_RECORD_TEXT(QUORREL_COVERENTRY, date_format),   ZEP_RECORD_TEXT(QUORREL_COVERENTRY, time_format),
};
constexpr RecordColumn kPictureColumns[] = {
    ZEP_RECORD_TEXT(QUORREL_COVERENTRY, image_pdf),
    ZEP_RECORD_TEXT(QUORREL_COVERENTRY, image_jpeg),
    ZEP_RECORD_TEXT(QUORREL_COVERENTRY, image_tiff),
};

struct Picture {
  const char* column;
  const char* file;  // in the template's folder
  std::size_t offset;
};
// In the order they are stored.
constexpr Picture kPictures[] = {
    {"image_tiff", "image.tif", offsetof(QUORREL_COVERENTRY, image_tiff)},
    {"image_pdf", "image.pdf", offsetof(QUORREL_COVERENTRY, image_pdf)},
    {"image_jpeg", "image.jpg", offsetof(QUORREL_COVERENTRY, image_jpeg)},
};

std::string image_folder() { return std::string(text::read_field(shared_block()->cfg.ImagePath)); }

std::string_view picture_field(const QUORREL_COVERENTRY& entry, const Picture& picture) {
  const auto* base = reinterpret_cast<const char*>(&entry);
  return text::read_field(std::span<const char>(base + picture.offset, sizeof entry.image_tiff));
}

// stat's answer: 0, or the errno that made it fail.
int stat_error(const std::string& path, struct stat& info) { return ::stat(path.c_str(), &info) == 0 ? 0 : errno; }

// Whether `path` fails as a missing file in a folder that exists: the only
// failure that sends the look-up below the image folder.
bool is_missing_file(const std::string& path, int error) {
  if (error != ENOENT) return false;
  const fs::path parent = fs::path(path).parent_path();
  std::error_code ignored;
  return parent.empty() || fs::is_directory(parent, ignored);
}

// Stores one picture into the row being added or changed.
void store_picture(db::Recordset& row, const QUORREL_COVERENTRY& entry, const Picture& picture,
                   const std::string& images, int32_t id) {
  const std::string field(picture_field(entry, picture));
  if (field.empty()) {
    row.set(picture.column, std::string_view());
    return;
  }
  // The field as a path by itself, or a name below the image folder.
  std::string source = paths::join("", field);
  struct stat source_info {};
  int error = stat_error(source, source_info);
  if (is_missing_file(source, error)) {
    source = paths::join(images, field);
    error = stat_error(source, source_info);
    if (is_missing_file(source, error)) {
      row.set(picture.column, std::string_view());
      return;
    }
  }
  const std::string stored = cover_folder_name(id) + "/" + picture.file;
  const std::string target = paths::join(images, stored);
  struct stat target_info {};
  const bool same_file = error == 0 && stat_error(target, target_info) == 0 &&
                         source_info.st_dev == target_info.st_dev && source_info.st_ino == target_info.st_ino;
  // A failed copy is not reported: the column then names a missing file.
  if (!same_file) files::copy_file(source, target, files::IfTargetExists::Overwrite);
  row.set(picture.column, stored);
}

void store_pictures(db::Recordset& row, const QUORREL_COVERENTRY& entry, int32_t id) {
  const std::string images = image_folder();
  std::error_code ignored;
  fs::create_directories(paths::join(images, cover_folder_name(id)), ignored);
  for (const Picture& picture : kPictures) store_picture(row, entry, picture, images, id);
}

void trace_entry(const CallTrace& trace, const QUORREL_COVERENTRY* entry, bool with_id) {
  trace.detail(padded_label("pEntry", 22), TraceValue::pointer(entry));
  if (entry == nullptr || !trace.on()) return;
  if (with_id) trace.detail(padded_label("pEntry->id", 22), TraceValue::number(entry->id));
  const auto* base = reinterpret_cast<const char*>(entry);
  auto field_line = [&](const RecordColumn& column) {
    const std::string label = padded_label(std::string("pEntry->") + column.name, 22);
    if (column.text) {
      trace.detail(label, TraceValue::text(text::read_field(std::span<const char>(base + column.offset, column.size))));
    } else {
      trace.detail(label, TraceValue::number(entry->font_size));
    }
  };
  for (const RecordColumn& column : kSheetColumns) field_line(column);
  for (const RecordColumn& column : kPictureColumns) field_line(column);
}

void fill_sheet(const db::Recordset& row, QUORREL_COVERENTRY& entry) {
  entry.id = static_cast<int32_t>(row.get_int("id"));
  read_columns(row, kSheetColumns, &entry);
  read_columns(row, kPictureColumns, &entry);
}

}  // namespace

std::string cover_folder_name(int32_t id) {
  char name[32];
  std::snprintf(name, sizeof name, "cover%010d", id);
  return name;
}

int32_t CoverGetList(QUORREL_COVERLIST* list, const QUORREL_QUERY* query) {
  const CallTrace trace("QuorrelCoverGetList");
  trace.call();
  trace.detail(padded_label("pCoverList", 10), TraceValue::pointer(list));
  trace.argument("", TraceValue::record(kKindQuery, query));
  const std::optional<ListStatement> statement = build_list_statement(cover_list_family(), query);
  if (!statement) return kQuorrelBadArgument;
  return in_session(trace, kSessionCover, kQuorrelBusy, [&] {
    const WindowResult window = cut_window(*statement, query, list != nullptr ? list->entry : nullptr,
                                           [](db::Recordset& row, QUORREL_COVERENTRY& entry) { fill_sheet(row, entry); });
    if (window.result == kQuorrelTableNotOpened) {
      if (list != nullptr) list->num = 0;
    } else if (window.result == kQuorrelBadArgument) {
      trace.note("", window.error_number, TraceValue::text(window.error_text));
    } else if (window.result == kQuorrelOk && list != nullptr && !is_count_request(true, query)) {
      list->num = window.copied;
    }
    return window.result;
  });
}

int32_t CoverAddSheet(const QUORREL_COVERENTRY* entry) {
  const CallTrace trace("QuorrelCoverAddSheet");
  trace.call();
  trace_entry(trace, entry, false);
  if (entry == nullptr) {
    trace.note("", kQuorrelBadArgument, TraceValue::text(kParameterErrorText));
    return kQuorrelBadArgument;
  }
  return in_session(trace, kSessionCover, kQuorrelBusy, [&] {
    Table table(kNoCoverSql, kOpenDynaset);
    if (!table.updatable()) return kQuorrelTableNotOpened;
    // The row and its pictures in one transaction: a template is never
    // left without the pictures it was given, and a failed add takes its
    // folder with it.
    int32_t id = 0;
    try {
      db::Transaction transaction(table.database());
      db::Recordset& row = table.recordset();
      row.add_new();
      write_columns(row, kSheetColumns, entry);
      id = static_cast<int32_t>(row.update());
      row.move_last();
      row.edit();
      store_pictures(row, *entry, id);
      row.update();
      transaction.commit();
      return id;
    } catch (const db::Error& error) {
      trace.engine_error("", error);
      if (id > 0) RemoveFolder(paths::join(image_folder(), cover_folder_name(id)).c_str());
      return kQuorrelBadArgument;
    }
  });
}

int32_t CoverSetSheet(const QUORREL_COVERENTRY* entry) {
  const CallTrace trace("QuorrelCoverSetSheet");
  trace.call();
  trace_entry(trace, entry, true);
  if (entry == nullptr || entry->id == 0) {
    trace.note("", entry != nullptr ? entry->id : 0, TraceValue::text(kParameterErrorText));
    return kQuorrelBadArgument;
  }
  return in_session(trace, kSessionCover, entry->id, [&] {
    return on_updatable(trace, "", kCoverByIdSql, {entry->id}, [&](db::Recordset& row) {
      row.edit();
      write_columns(row, kSheetColumns, entry);
      store_pictures(row, *entry, entry->id);
      row.update();
      return kQuorrelOk;
    });
  });
}

int32_t CoverDeleteSheet(int32_t id) {
  const CallTrace trace("QuorrelCoverDeleteSheet");
  trace.call();
  trace.detail("id = ", TraceValue::number(id));
  if (id == 0) {
    trace.note("", 0, TraceValue::text(kParameterErrorText));
    return kQuorrelBadArgument;
  }
  return in_session(trace, kSessionCover, id, [&] {
    return on_updatable(trace, "", kCoverByIdSql, {id}, [&](db::Recordset& row) {
      // A missing template fails here, before any file is touched.
      row.get_int("id");
      // Only the template's own files go, whatever its columns name: a
      // column edited to point elsewhere deletes nothing there.
      const std::string folder = paths::join(image_folder(), cover_folder_name(id));
      for (const Picture& picture : kPictures) files::delete_file(paths::join(folder, picture.file));
      RemoveFolder(folder.c_str());
      row.remove();
      return kQuorrelOk;
    });
  });
}

}  // namespace zep::quorrel

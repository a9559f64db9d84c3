// The send list's destination record (see destination.h).
#include "zep/tollan/destination.h"

#include <array>

namespace zep::tollan {

namespace {

// The twin cells in ListView4's order.
std::array<std::string Destination::*, kSendListTwinColumns> twin_fields() {
  // This order is the cell layout for writing and reading alike, so moving an entry changes the
  // meaning of rows already built. If kSendListTwinColumns grew without a new entry here, the last
  // slots would be null member pointers.
  return {&Destination::name,       &Destination::number,    &Destination::company,
          &Destination::entry_id,   &Destination::department, &Destination::honorific,
          &Destination::title,      &Destination::address,   &Destination::telephone,
          &Destination::extension,  &Destination::prefix_kind, &Destination::device,
          &Destination::mark};
}

}  // namespace

form::PairRow to_pair_row(const Destination& destination) {
  form::PairRow row;
  // Three fields are shown; the twin carries the full record, and destination_of reads only the
  // twin.
  row.shown = {destination.name, destination.number, destination.company};
  for (auto field : twin_fields()) row.twin.push_back(destination.*field);
  return row;
}

Destination destination_of(const form::PairRow& row) {
  Destination destination;
  const auto fields = twin_fields();
  // A row with fewer twin cells than fields gives empty strings for the rest instead of reading
  // past its end.
  for (std::size_t i = 0; i < fields.size(); ++i)
    destination.*fields[i] = i < row.twin.size() ? row.twin[i] : std::string();
  return destination;
}

std::vector<Destination> destinations_of(const form::PairListModel& list) {
  // The result keeps the list's row order.
  std::vector<Destination> out;
  out.reserve(static_cast<std::size_t>(list.size()));
  for (int i = 0; i < list.size(); ++i) out.push_back(destination_of(list.row(i)));
  return out;
}

}  // namespace zep::tollan

// One destination of the send list: the record behind a row of the send
// list ListView1 and its hidden twin ListView4, and of the send command's
// work list ListView3. The send panel, the send command and the cover-sheet
// renderer share it.
//
// In the row-pair model of the send list a row's shown cells are the name,
// the fax number as shown and the company; its twin cells are the item text
// and sub-items 1 to 12 of ListView4, in this order:
//   0 name, 1 fax number, 2 company, 3 address-book entry id (tourokuid; ""
//   for a typed destination or one detached from the book), 4 department,
//   5 honorific, 6 title, 7 address, 8 telephone, 9 extension, 10 dial-prefix
//   kind "0"-"3", 11 device (a dev.ini section, "Default", "Priority" or
//   "Rotation"), 12 re-validation mark ("0" taken from the book, "1" kept as
//   typed after a change).
#pragma once

#include <string>
#include <vector>

#include "zep/form/pair_list.h"

namespace zep::tollan {

inline constexpr int kSendListShownColumns = 3;
inline constexpr int kSendListTwinColumns = 13;
inline constexpr const char* kDefaultDevice = "Default";
inline constexpr const char* kPriorityDevice = "Priority";
inline constexpr const char* kRotationDevice = "Rotation";

struct Destination {
  std::string name;
  std::string number;
  std::string company;
  std::string entry_id;
  std::string department;
  std::string honorific;
  std::string title;
  std::string address;
  std::string telephone;
  std::string extension;
  std::string prefix_kind = "0";
  std::string device = kDefaultDevice;
  std::string mark;

  bool operator==(const Destination&) const = default;
};

// The row pair of a destination and back (missing twin cells read "").
form::PairRow to_pair_row(const Destination& destination);
Destination destination_of(const form::PairRow& row);

// Every destination of a send list, in list order.
std::vector<Destination> destinations_of(const form::PairListModel& list);

}  // namespace zep::tollan

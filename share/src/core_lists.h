// The lists a pass reads from the fax core, each a buffer laid out as the
// core's list records are: an int32 count (or a header) followed by records.
// A pass owns its lists and drops them when it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "zep/quorrel.h"

namespace zep::corrin {

// `Header` followed by room for `count` records of `Item`, zero-filled.
template <typename Header, typename Item>
class RecordList {
 public:
  RecordList() = default;
  explicit RecordList(std::size_t count) : bytes_(sizeof(Header) + count * sizeof(Item)), room_(count) {}
  Header* header() { return reinterpret_cast<Header*>(bytes_.data()); }
  const Header* header() const { return reinterpret_cast<const Header*>(bytes_.data()); }
  Item& at(std::size_t index) {
    return *reinterpret_cast<Item*>(bytes_.data() + sizeof(Header) + index * sizeof(Item));
  }
  const Item& at(std::size_t index) const {
    return *reinterpret_cast<const Item*>(bytes_.data() + sizeof(Header) + index * sizeof(Item));
  }
  std::size_t room() const { return room_; }

 private:
  std::vector<unsigned char> bytes_;
  std::size_t room_ = 0;
};

using AccountList = RecordList<QUORREL_ACNTLIST, QUORREL_ACNTINFO>;
using DeviceList = RecordList<QUORREL_DEVLIST, QUORREL_DEVINFO>;
using AddressBook = RecordList<QUORREL_ADDRBOOK, QUORREL_ADDRENTRY>;
using LogList = RecordList<QUORREL_LOGINFO, QUORREL_LOGENTRY>;
// One share record per account, in account-list order.
using FolderList = std::vector<QUORREL_SHAREINFO>;

// The number of records a list says it holds, bounded by its room.
template <typename List>
std::size_t filled(const List& list, int32_t count) {
  return count <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(count), list.room());
}

// A list query for the first `count` entries in the core's own order.
inline QUORREL_QUERY first_entries(int32_t count) {
  QUORREL_QUERY query{};
  query.num = count;
  return query;
}

}  // namespace zep::corrin

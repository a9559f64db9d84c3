// Address books: the AddressBook table (one row per book) and the
// AddressEntry table (one row per entry, tied to its book by the book
// column) of Quorrel.mdb. Book 1 is the device address book: the device
// engine fills it, it is never deleted here, and its settings are the
// pattern of every new account's book.
//
// What it owns: nothing between calls. Every operation holds the
// address-book session bits (0x02) around its table work and gives them back
// on every path.
//
// Invariants:
//   - Values are bound; the only SQL text chosen by a caller is a sort
//     fragment of the address-entry family (list_query.h).
//   - A change through the exports sets the entry's device column to 0 and
//     leaves the import's routing columns as they are.
//   - A book is deleted with its entries or not at all.
//
// Callers: the address exports (exports_address.cpp); the account add and
// delete for QuorrelAddressDuplicateBook and AddressDeleteBook.
#pragma once

#include <cstdint>

#include "zep/quorrel_records.h"

namespace zep::quorrel {

int32_t AddressGetList(int32_t book_id, QUORREL_ADDRBOOK* book, const QUORREL_QUERY* query);
int32_t AddressAddEntry(int32_t book_id, const QUORREL_ADDRENTRY* entry);
int32_t AddressDeleteEntry(int32_t entry_id);
int32_t AddressSetEntry(const QUORREL_ADDRENTRY* entry);
int32_t AddressGetBookList(QUORREL_ADDRBOOKLIST* list);
int32_t AddressAddBook(const QUORREL_ADDRPARAM* param);
// Deletes book `book_id` (above 1) with its entries in one transaction. A
// book id without a row still has its entries removed and answers
// kQuorrelBadArgument; an engine error leaves both as they were.
int32_t AddressDeleteBook(int32_t book_id);
int32_t AddressSetParam(int32_t book_id, const QUORREL_ADDRPARAM* param);

// A new, empty book for `account` with the settings of book `source_book`:
// its id; kQuorrelBadArgument when the source has no row or for an engine
// error; kQuorrelBusy; kQuorrelTableNotOpened.
int32_t QuorrelAddressDuplicateBook(int32_t account, int32_t source_book);

}  // namespace zep::quorrel

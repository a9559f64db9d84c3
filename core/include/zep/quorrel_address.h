// The address-book exports of Quorrel.so: books (AddressBook) and their
// entries (AddressEntry). Book 1 is the device address book, filled by the
// device engine and never deleted here.
//
// Results: 0, or a new id or a count, for success; -8 a refused argument
// (book or entry id 0, a NULL record, book 0 or 1 for deletion, a sort code
// other than 0, 1 and 18-43) or an engine error, also for an id that no row
// has; -6 the database session was not had within "DB Semaphore Timer"; -12
// the table could not be opened or updated; -1 the library did not load.
#pragma once

#include <cstdint>

#include "zep/quorrel_records.h"

#ifndef QUORREL_API
#define QUORREL_API extern "C" __attribute__((visibility("default")))
#endif

// The entries of book `book_id` with the book's settings. With pAddrBook NULL,
// or a query whose num is 0: the number of entries (pAddrBook's settings
// filled when given). Without a query the record must have room for every
// entry.
QUORREL_API int32_t QuorrelAddressGetList(int32_t book_id, QUORREL_ADDRBOOK* pAddrBook, const QUORREL_QUERY* pQuery);
QUORREL_API int32_t QuorrelAddressAddEntry(int32_t book_id, const QUORREL_ADDRENTRY* pEntry);
QUORREL_API int32_t QuorrelAddressDeleteEntry(int32_t entry_id);
// Rewrites the entry pEntry->id; it no longer belongs to a device afterwards.
QUORREL_API int32_t QuorrelAddressSetEntry(const QUORREL_ADDRENTRY* pEntry);
// The book ids in ascending order, at most pAddrBookList->num; NULL: the
// number of books.
QUORREL_API int32_t QuorrelAddressGetBookList(QUORREL_ADDRBOOKLIST* pAddrBookList);
// A new book of no account; the result is its id.
QUORREL_API int32_t QuorrelAddressAddBook(const QUORREL_ADDRPARAM* pParam);
// Deletes the book with its entries, both or neither.
QUORREL_API int32_t QuorrelAddressDeleteBook(int32_t book_id);
// Rewrites the book's owner and preferences; an empty subject keeps the stored one.
QUORREL_API int32_t QuorrelAddressSetParam(int32_t book_id, const QUORREL_ADDRPARAM* pParam);

// The address-book exports of Quorrel.so (see zep/quorrel_address.h); the
// work is address_book.cpp's.
#include "address_book.h"
#include "export_boundary.h"
#include "zep/quorrel_address.h"

namespace q = zep::quorrel;

// Hands address-book calls on books and their entries to the matching operation and returns its
// result unchanged. Each call leaves the boundary's failure codes at their defaults, so an
// exception reaches the caller as kQuorrelBadArgument and cannot be told from a refused argument
// by the code alone.
QUORREL_API int32_t QuorrelAddressGetList(int32_t book_id, QUORREL_ADDRBOOK* pAddrBook, const QUORREL_QUERY* pQuery) {
  return q::at_export_boundary([&] { return q::AddressGetList(book_id, pAddrBook, pQuery); });
}

QUORREL_API int32_t QuorrelAddressAddEntry(int32_t book_id, const QUORREL_ADDRENTRY* pEntry) {
  // Capturing by reference holds only because the boundary calls the lambda before it returns; a
  // deferred call would find these parameters gone.
  return q::at_export_boundary([&] { return q::AddressAddEntry(book_id, pEntry); });
}

QUORREL_API int32_t QuorrelAddressDeleteEntry(int32_t entry_id) {
  return q::at_export_boundary([&] { return q::AddressDeleteEntry(entry_id); });
}

// No id is passed beside the record, unlike QuorrelAddressSetParam, so the record itself has to
// say which entry is meant.
QUORREL_API int32_t QuorrelAddressSetEntry(const QUORREL_ADDRENTRY* pEntry) {
  return q::at_export_boundary([&] { return q::AddressSetEntry(pEntry); });
}

QUORREL_API int32_t QuorrelAddressGetBookList(QUORREL_ADDRBOOKLIST* pAddrBookList) {
  return q::at_export_boundary([&] { return q::AddressGetBookList(pAddrBookList); });
}

QUORREL_API int32_t QuorrelAddressAddBook(const QUORREL_ADDRPARAM* pParam) {
  return q::at_export_boundary([&] { return q::AddressAddBook(pParam); });
}

QUORREL_API int32_t QuorrelAddressDeleteBook(int32_t book_id) {
  return q::at_export_boundary([&] { return q::AddressDeleteBook(book_id); });
}

QUORREL_API int32_t QuorrelAddressSetParam(int32_t book_id, const QUORREL_ADDRPARAM* pParam) {
  return q::at_export_boundary([&] { return q::AddressSetParam(book_id, pParam); });
}

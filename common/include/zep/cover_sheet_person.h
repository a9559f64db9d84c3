// The person record that the cover-sheet renderer of the image library takes
// (ImgKqtToTiff's third and fourth arguments): the recipient's or the
// sender's data, twelve blank-padded fields of the system code page, 580
// bytes, filled by the send program for a real fax and by the editor's
// preview from its sample labels.
//
// Which field of a sheet shows which datum: a recipient field frame n and a
// sender field frame n each name one field of the record (the tables in
// cover_sheet_person.cpp); the sender's sheet fields have no honorific.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zep::coversheet {

#pragma pack(push, 1)
struct CoverSheetPersonRecord {
  char name[32];
  char company[64];
  char address[64];
  char department[32];
  char title[32];
  char internal_phone[64];
  char external_phone[64];
  char internal_fax[64];
  char external_fax[64];
  char mail_address[64];
  char country_number[4];
  char honorific[32];
};
#pragma pack(pop)
static_assert(sizeof(CoverSheetPersonRecord) == 580);
static_assert(offsetof(CoverSheetPersonRecord, company) == 32);
static_assert(offsetof(CoverSheetPersonRecord, address) == 96);
static_assert(offsetof(CoverSheetPersonRecord, department) == 160);
static_assert(offsetof(CoverSheetPersonRecord, title) == 192);
static_assert(offsetof(CoverSheetPersonRecord, internal_phone) == 224);
static_assert(offsetof(CoverSheetPersonRecord, external_phone) == 288);
static_assert(offsetof(CoverSheetPersonRecord, internal_fax) == 352);
static_assert(offsetof(CoverSheetPersonRecord, external_fax) == 416);
static_assert(offsetof(CoverSheetPersonRecord, mail_address) == 480);
static_assert(offsetof(CoverSheetPersonRecord, country_number) == 544);
static_assert(offsetof(CoverSheetPersonRecord, honorific) == 548);

// The record's fields in record order.
enum class PersonField {
  kName,
  kCompany,
  kAddress,
  kDepartment,
  kTitle,
  kInternalPhone,
  kExternalPhone,
  kInternalFax,
  kExternalFax,
  kMailAddress,
  kCountryNumber,
  kHonorific,
};
inline constexpr int kPersonFields = 12;

// A record of blanks, then the texts in record order, each cut between
// characters to its field's width.
CoverSheetPersonRecord make_person_record(const std::array<std::string, kPersonFields>& texts);
// The text of a field: its bytes up to a zero, trailing blanks removed.
std::string person_field(const CoverSheetPersonRecord& record, PersonField field);

// The datum a sheet's field frame shows: recipient fields 0..11 and sender
// fields 0..10.
PersonField recipient_field_datum(int field);
PersonField sender_field_datum(int field);

}  // namespace zep::coversheet

// The person record of the cover-sheet renderer (cover_sheet_person.h).
#include "zep/cover_sheet_person.h"

#include <cstddef>
#include <cstring>
#include <span>

#include "zep/text.h"

namespace zep::coversheet {

namespace {

// Where each field lies in the record, in record order.
struct FieldPlace {
  std::size_t offset;
  std::size_t size;
};
constexpr FieldPlace kPlaces[kPersonFields] = {
    {offsetof(CoverSheetPersonRecord, name), 32},
    {offsetof(CoverSheetPersonRecord, company), 64},
    {offsetof(CoverSheetPersonRecord, address), 64},
    {offsetof(CoverSheetPersonRecord, department), 32},
    {offsetof(CoverSheetPersonRecord, title), 32},
    {offsetof(CoverSheetPersonRecord, internal_phone), 64},
    {offsetof(CoverSheetPersonRecord, external_phone), 64},
    {offsetof(CoverSheetPersonRecord, internal_fax), 64},
    {offsetof(CoverSheetPersonRecord, external_fax), 64},
    {offsetof(CoverSheetPersonRecord, mail_address), 64},
    {offsetof(CoverSheetPersonRecord, country_number), 4},
    {offsetof(CoverSheetPersonRecord, honorific), 32},
};

// Recipient fields: name, company, address, department, title, outside
// telephone, extension telephone, extension fax, outside fax, mail, country
// number, honorific. Sender fields: the same but that the outside fax comes
// before the extension fax and there is no honorific.
constexpr PersonField kRecipientData[] = {
    PersonField::kName,          PersonField::kCompany,       PersonField::kAddress,
    PersonField::kDepartment,    PersonField::kTitle,         PersonField::kExternalPhone,
    PersonField::kInternalPhone, PersonField::kInternalFax,   PersonField::kExternalFax,
    PersonField::kMailAddress,   PersonField::kCountryNumber, PersonField::kHonorific};
constexpr PersonField kSenderData[] = {
    PersonField::kName,          PersonField::kCompany,     PersonField::kAddress,
    PersonField::kDepartment,    PersonField::kTitle,       PersonField::kExternalPhone,
    PersonField::kInternalPhone, PersonField::kExternalFax, PersonField::kInternalFax,
    PersonField::kMailAddress,   PersonField::kCountryNumber};

}  // namespace

CoverSheetPersonRecord make_person_record(const std::array<std::string, kPersonFields>& texts) {
  CoverSheetPersonRecord record;
  std::memset(&record, ' ', sizeof record);
  auto* bytes = reinterpret_cast<char*>(&record);
  for (std::size_t i = 0; i < kPersonFields; ++i)
    text::copy_to_padded_field(std::span<char>(bytes + kPlaces[i].offset, kPlaces[i].size), texts[i]);
  return record;
}

std::string person_field(const CoverSheetPersonRecord& record, PersonField field) {
  const FieldPlace& place = kPlaces[static_cast<std::size_t>(field)];
  const auto* bytes = reinterpret_cast<const char*>(&record);
  return std::string(text::read_padded_field(std::span<const char>(bytes + place.offset, place.size)));
}

PersonField recipient_field_datum(int field) {
  return field >= 0 && field < static_cast<int>(std::size(kRecipientData)) ? kRecipientData[field]
                                                                             : PersonField::kName;
}

PersonField sender_field_datum(int field) {
  return field >= 0 && field < static_cast<int>(std::size(kSenderData)) ? kSenderData[field] : PersonField::kName;
}

}  // namespace zep::coversheet

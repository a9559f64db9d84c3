// The cover-text converter. See text_convert.h.
#include "text_convert.h"

#include <span>

#include "zep/text.h"

namespace zep::quorrel {

namespace {

template <std::size_t N>
std::string_view field(const char (&value)[N]) {
  return text::read_field(std::span<const char>(value, N));
}

// The fifteen placeholders of one party, behind their "$TO_" or "$FROM_" head,
// in the order they are replaced.
void fill_party(std::string& text, std::string_view head, const QUORREL_COVERPARTY& party) {
  const struct {
    std::string_view suffix;
    std::string_view value;
  } placeholders[] = {
      {"NAME$", field(party.name)},         {"KANA$", field(party.kana)},
      {"MAIL$", field(party.mail)},         {"FAX$", field(party.fax)},
      {"TEL$", field(party.tel)},           {"MOBILE$", field(party.mobile)},
      {"COMPANY$", field(party.company)},   {"DIVISION$", field(party.division)},
      {"POSITION$", field(party.position)}, {"TITLE$", field(party.title)},
      {"POSTALCODE$", field(party.postalcode)}, {"COUNTRY$", field(party.country)},
      {"ADDRESS1$", field(party.address1)}, {"ADDRESS2$", field(party.address2)},
      {"ADDRESS3$", field(party.address3)},
  };
  for (const auto& placeholder : placeholders)
    replace_all(text, std::string(head) + std::string(placeholder.suffix), placeholder.value);
}

}  // namespace

void ConvertText(std::string& text, std::string_view date_format, std::string_view time_format,
                 const QUORREL_COVERVALUES& values, const DateNames& names) {
  // 1. The date and time as the template wants them shown.
  std::string date(date_format);
  std::string time(time_format);
  FormatDateTime(date, time, &values.date, names);
  // 2. The placeholders, message text and title first.
  replace_all(text, "$TEXT$", field(values.text));
  replace_all(text, "$TITLE$", field(values.title));
  replace_all(text, "$DATE$", date);
  replace_all(text, "$TIME$", time);
  replace_all(text, "$PAGES$", std::to_string(values.pages));
  fill_party(text, "$TO_", values.to);
  fill_party(text, "$FROM_", values.from);
}

}  // namespace zep::quorrel

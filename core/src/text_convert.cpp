// The cover-text converter. See text_convert.h.
#include "text_convert.h"

#include "zep/text.h"

namespace zep::quorrel {

namespace {

// The fifteen placeholders of one party, behind their "$TO_" or "$FROM_" head,
// in the order they are replaced.
void fill_party(std::string& text, std::string_view head, const QUORREL_COVERPARTY& party) {
  const struct {
    std::string_view suffix;
    std::string_view value;
  } placeholders[] = {
      {"NAME$", text::read_field(party.name)},
      {"KANA$", text::read_field(party.kana)},
      {"MAIL$", text::read_field(party.mail)},
      {"FAX$", text::read_field(party.fax)},
      {"TEL$", text::read_field(party.tel)},
      {"MOBILE$", text::read_field(party.mobile)},
      {"COMPANY$", text::read_field(party.company)},
      {"DIVISION$", text::read_field(party.division)},
      {"POSITION$", text::read_field(party.position)},
      {"TITLE$", text::read_field(party.title)},
      {"POSTALCODE$", text::read_field(party.postalcode)},
      {"COUNTRY$", text::read_field(party.country)},
      {"ADDRESS1$", text::read_field(party.address1)},
      {"ADDRESS2$", text::read_field(party.address2)},
      {"ADDRESS3$", text::read_field(party.address3)},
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
  replace_all(text, "$TEXT$", text::read_field(values.text));
  replace_all(text, "$TITLE$", text::read_field(values.title));
  replace_all(text, "$DATE$", date);
  replace_all(text, "$TIME$", time);
  replace_all(text, "$PAGES$", std::to_string(values.pages));
  fill_party(text, "$TO_", values.to);
  fill_party(text, "$FROM_", values.from);
}

}  // namespace zep::quorrel

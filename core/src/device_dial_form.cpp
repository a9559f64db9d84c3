// The device form of a remote address (see device_dial_form.h).
#include "device_dial_form.h"

#include <optional>

#include "device_table.h"
#include "zep/profile.h"
#include "zep/text.h"

namespace zep::quorrel {

namespace {

constexpr const char* kDialOptionSection = "DialOption";

bool kept_as_is(char c) { return (c >= '0' && c <= '9') || c == '*' || c == '#'; }

char dialled(char c) { return kept_as_is(c) ? c : '_'; }

// The mark `current` as the model file's key overrides it.
char mark_from(const std::optional<std::filesystem::path>& file, const char* key, char current, const char* def) {
  std::string text = def;
  if (file) {
    if (auto value = profile::find_string(*file, kDialOptionSection, key)) text = std::move(*value);
  }
  return text.empty() ? current : text.front();
}

}  // namespace

DialMarks dial_marks_of(const QUORREL_SHAREMEM& block, int32_t type, std::string_view product_name) {
  DialMarks marks;
  if (type >= 0 && static_cast<std::size_t>(type) < std::size(block.devctrl)) {
    const QUORREL_DEVCTRL& devctrl = block.devctrl[type];
    marks = {devctrl.sub_addr, devctrl.pin_start, devctrl.pin_end};
  }
  const auto file = model_file_path(text::read_field(block.cfg.DirectoryPath), product_name);
  marks.sub_address = mark_from(file, "sub_addr", marks.sub_address, "s");
  marks.pin_start = mark_from(file, "pin_start", marks.pin_start, "P");
  marks.pin_end = mark_from(file, "pin_end", marks.pin_end, "N");
  return marks;
}

std::string device_dial_form(std::string_view address, const DialMarks& marks, bool keeps_sub_address) {
  std::string form;
  form.reserve(address.size());
  std::size_t at = 0;
  while (at < address.size()) {
    const char c = address[at++];
    if (c == marks.sub_address) {
      // The sub-address runs to the next PIN start mark (not taken here).
      if (keeps_sub_address) form += '_';
      for (; at < address.size() && address[at] != marks.pin_start; ++at)
        if (keeps_sub_address) form += dialled(address[at]);
    } else if (c == marks.pin_start) {
      // The PIN runs up to and including its end mark.
      while (at < address.size() && address[at++] != marks.pin_end) {
      }
    } else {
      form += dialled(c);
    }
  }
  return form;
}

}  // namespace zep::quorrel

// The double-click settings dialog's layout (see double_click_layout.h).
#include "zep/ambrel/double_click_layout.h"

#include <algorithm>
#include <stdexcept>

namespace zep::ambrel {

namespace {

DoubleClickLayout template_layout() {
  return {275,
          138,
          {{{kIdOk, {159, 117, 50, 14}},
            {kIdCancel, {218, 117, 50, 14}},
            {kIdFrame, {7, 7, 261, 101}},
            {kIdScanner, {13, 22, 238, 13}},
            {kIdFax, {13, 38, 238, 13}},
            {kIdExit, {13, 54, 238, 13}},
            {kIdOther, {13, 70, 239, 13}},
            {kIdAppName, {22, 86, 192, 12}},
            {kIdBrowse, {219, 86, 43, 15}}}}};
}

template <class Controls>
auto& find_control(Controls& controls, int id) {
  const auto found =
      std::find_if(controls.begin(), controls.end(), [id](const ControlPlace& control) { return control.id == id; });
  if (found == controls.end()) throw std::out_of_range("no control of that id");
  return *found;
}

// Takes the row of radio `removed` away: each radio after it moves to the
// place of the one before, everything below the radios moves up by the step
// between the removed row and the next, the frame and the dialog get shorter.
void remove_row(DoubleClickLayout& layout, int removed) {
  const int step = layout.control(removed + 1).rect.bottom() - layout.control(removed).rect.bottom();
  for (int id = kIdOther; id > removed; --id) {
    layout.control(id).rect.x = layout.control(id - 1).rect.x;
    layout.control(id).rect.y = layout.control(id - 1).rect.y;
  }
  layout.control(removed).shown = false;
  for (int id : {kIdAppName, kIdBrowse, kIdOk, kIdCancel}) layout.control(id).rect.y -= step;
  layout.control(kIdFrame).rect.height -= step;
  layout.height -= step;
}

}  // namespace

const ControlPlace& DoubleClickLayout::control(int id) const { return find_control(controls, id); }
ControlPlace& DoubleClickLayout::control(int id) { return find_control(controls, id); }

DoubleClickLayout LayoutFor(bool scanner, bool fax) {
  DoubleClickLayout layout = template_layout();
  if (!scanner) remove_row(layout, kIdScanner);
  if (!fax) remove_row(layout, kIdFax);
  return layout;
}

}  // namespace zep::ambrel

// The key notice to the send program's main window (see send_panel_notice.h).
#include "zep/form/send_panel_notice.h"

#include "zep/form/form_windows.h"
#include "zep/form/settings_paths.h"
#include "zep/paths.h"
#include "zep/windows.h"

namespace zep::form {

bool PostKeyToSendPanel(uint32_t virtual_key) {
  const std::string caption = GetIniString(
      "NorbelLabelName", "FormCaption", paths::join(GetDirectoryPath(), "Language.ini"), "");
  // An empty caption would name any form window, the caller's own included.
  if (caption.empty()) return false;
  const auto panel = windows::find_window(kFormWindowClass, caption);
  return panel && windows::post_key(*panel, virtual_key).ok();
}

}  // namespace zep::form

// Where the controls of the double-click settings dialog sit, as a pure
// function of which choices the installation has, in dialog units (see
// zep/form/geometry.h for the pixels).
//
// The template is four radio rows (scanner, fax, exit, other program) inside a
// group frame, the program path and Browse below them, OK and Cancel at the
// bottom. Each choice the installation lacks takes its row away: the rows
// below it move up one place, the path row and the buttons move up by the
// step between the two rows, and the frame and the dialog get shorter by it.
// The removed radio keeps its place, disabled and hidden under the row that
// took it.
#pragma once

#include <array>

namespace zep::ambrel {

// Control ids of the dialog, also the widgets' objectNames.
inline constexpr int kDialogId = 102;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdScanner = 1000;  // radio of mode 0; mode n is radio 1000 + n
inline constexpr int kIdFax = 1001;
inline constexpr int kIdExit = 1002;
inline constexpr int kIdOther = 1003;
inline constexpr int kIdAppName = 1004;
inline constexpr int kIdBrowse = 1005;
inline constexpr int kIdFrame = 1006;

struct UnitRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int bottom() const { return y + height; }
  bool operator==(const UnitRect&) const = default;
};

struct ControlPlace {
  int id = 0;
  UnitRect rect;
  bool shown = true;
  bool operator==(const ControlPlace&) const = default;
};

struct DoubleClickLayout {
  int width = 0;  // client area
  int height = 0;
  std::array<ControlPlace, 9> controls;

  // The place of control `id` (std::out_of_range for an id not listed).
  const ControlPlace& control(int id) const;
  ControlPlace& control(int id);
  bool operator==(const DoubleClickLayout&) const = default;
};

// The template's layout with the rows of the missing choices taken away.
DoubleClickLayout LayoutFor(bool scanner, bool fax);

}  // namespace zep::ambrel

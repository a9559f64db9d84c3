// The screens report: what a window shows cut off or out of sight, found from
// its live widgets. scripts/screens writes one report over every screen of
// every program (each renderer appends the findings of each window it saves),
// and a test holds the report against an allow-list.
//
// Findings, one per control and kind:
//   "cut"      the control's text needs more room than its contents rectangle
//              gives (font metrics of the control's font): a label, button,
//              check box, radio button, line edit, combo box, group box title,
//              tab, read-only text box, list header section, or a column of
//              list cells (the widest cell of the column is named);
//   "outside"  the control reaches past its window, or past the parent that
//              clips it (scrolled contents of a scroll area excepted);
//   "covered"  a sibling drawn above a text control overlaps its text.
// Only visible controls count; a hidden one shows nothing to cut.
//
// A control is named by the object names from the window down
// ("Frame1/Command1(4)"); one without a name by its class and its position
// among its siblings of that class ("QLabel#2").
#pragma once

#include <QString>

#include <vector>

class QWidget;

namespace zep::form {

struct ScreenFinding {
  QString screen;   // the PNG's name, without ".png"
  QString control;  // the path of object names below the window
  QString kind;     // "cut", "outside" or "covered"
  QString detail;   // the text and the sizes, for a person reading the report
  bool operator==(const ScreenFinding&) const = default;
};

// The findings of one laid-out, shown window.
std::vector<ScreenFinding> inspect_window(QWidget& window, const QString& screen);

// One report line: screen, control, kind and detail, separated by tabs.
QString report_line(const ScreenFinding& finding);

// The file each renderer appends its findings to, in the screens folder.
inline constexpr const char* kScreensReportFile = "screens-report.txt";

}  // namespace zep::form

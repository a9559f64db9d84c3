// The icon pane: a column of command icons at the left edge of a form, each
// a flat picture with a caption under it; the mouse over a picture raises a
// button that runs the icon's command; a click on the caption runs it too,
// and after a click the icon shows its flat picture again. When the window is too low for every
// cell, a down button (and, once scrolled, an up button) moves the column by
// one cell. All geometry is in twips.
//
// IconPaneGeometry is the pure arithmetic (start-up stacking, the fitting a
// resize performs, the scroll clicks); IconPane is the widget that shows it,
// with the control names "Picture1", "Frame6(k)", "Frame7(k)", "Command1(k)",
// "Image1(k)", "Text4(j)", "Command3(0)" (up) and "Command3(1)" (down).
// What differs per program (cells, captions, settings section) is an
// IconPaneSpec.
//
// States: unscrolled (first_icon 0, cells where start-up or the last fitting
// put them) <-> scrolled (first_icon 1..n-1, cells before it hidden, the up
// button shown). scroll(down) and scroll(up) move one step; fit() returns to
// unscrolled when every cell fits and pulls first_icon back when cells would
// stand empty below the last one.
#pragma once

#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QFrame;
class QPlainTextEdit;

namespace zep::form {

struct IconPaneSpec {
  int cell_count = 7;
  // Caption control index j of each cell k (Text4(j) in cell k).
  std::vector<int> caption_of_cell = {0, 1, 2, 5, 3, 4, 6};
  std::string caption_label_prefix = "IconCommand";  // label key + j
  // When not empty: the caption label key of each cell (in place of the
  // prefix) and the caption controls' name ("Text2(k)" in the journal).
  std::vector<std::string> caption_keys;
  std::string caption_control = "Text4";
  std::string settings_section = "Pellmark";         // Norbel.cfg section
  std::string width_key = "IconAreaWidth";
  std::string height_key = "IconAreaHeight";
  int default_width = 980;
  int default_height = 1060;

  // The send panel's pane.
  static IconPaneSpec send_panel() { return {}; }
};

struct IconPaneGeometry {
  static constexpr int kFirstTop = 80;
  static constexpr int kScrollButtonWidth = 300;
  static constexpr int kScrollButtonHeight = 255;
  static constexpr int kInnerWidth = 640;

  int cell_count = 7;
  int pane_width = 980;      // P
  int cell_height = 1060;    // H
  int pane_height = 0;       // Picture1's height, set by the resize
  int down_top = 0;          // B, the down button's top
  int first_icon = 0;
  bool up_visible = false;
  bool down_visible = false;
  std::vector<int> tops;
  std::vector<bool> visible;

  // Start-up: cells stacked from Top 80, nothing scrolled.
  static IconPaneGeometry at_start(int cell_count, int pane_width, int cell_height);
  int cell_width() const { return pane_width - 160; }
  int caption_width() const { return cell_width() + 5; }
  int inner_left() const { return (cell_width() - kInnerWidth) / 3 * 2; }
  int scroll_button_left() const { return pane_width - kScrollButtonWidth - 40; }

  // The window's resize: the pane's new height, then the fitting and the
  // down-button rule.
  void resize(int new_pane_height);
  void scroll_up();
  void scroll_down();

 private:
  void stack_from(int first, int top_of_first);
  void fit();
};

class IconPane : public QWidget {
  Q_OBJECT
 public:
  // Reads the pane's width and cell height from the settings section and the
  // captions from the program's labels.
  IconPane(const IconPaneSpec& spec, QWidget* parent = nullptr);
  const IconPaneGeometry& geometry_twips() const { return geometry_; }
  // Sets the pane's height (twips), as the window's resize does.
  void set_pane_height(int height_twips);
  void set_icon(int cell, const QPixmap& picture);
  // A cell whose command is not available: its picture and button are
  // hidden, the mouse raises nothing and a click on its caption does nothing.
  void set_cell_enabled(int cell, bool enabled);
  // The hover rule of every control around the pane: the first raised
  // button, in cell order, goes down (at most one per call).
  void hide_first_raised();

 signals:
  void commandClicked(int cell);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply();
  int px(int twips) const;
  // A click on cell `cell`'s button or caption: the raised button goes down
  // and the command is signalled, when the cell is enabled.
  void run_cell(int cell);

  IconPaneSpec spec_;
  IconPaneGeometry geometry_;
  std::vector<bool> enabled_;
  std::vector<QFrame*> cells_;
  std::vector<QFrame*> inner_;
  std::vector<QPushButton*> buttons_;
  std::vector<QLabel*> images_;
  std::vector<QPlainTextEdit*> captions_;
  QPushButton* up_ = nullptr;
  QPushButton* down_ = nullptr;
};

}  // namespace zep::form

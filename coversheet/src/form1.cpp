// Form1, the editor's main window: menus, Load, Activate, QueryUnload,
// Unload, layout and the page's menu operations (see form1.h). The File menu
// is in file_menu.cpp, the sheet file in sheet_storage.cpp.
#include "zep/vessik/form1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

#include <cmath>
#include <filesystem>

#include "zep/form/dialogs.h"
#include "zep/form/form_windows.h"
#include "zep/form/geometry.h"
#include "zep/form/settings_paths.h"
#include "zep/form/window_place.h"
#include "zep/profile.h"
#include "zep/registry.h"
#include "zep/vessik/date_formats.h"
#include "zep/vessik/db_access.h"
#include "zep/vessik/page_box.h"
#include "zep/vessik/page_geometry.h"
#include "zep/vessik/sheet_registration.h"
#include "zep/vessik/support_services.h"
#include "zep/vessik/vessik_messages.h"
#include "zep/vessik/vessik_state.h"

namespace zep::vessik {

namespace {

// The page box stands at (16, 16) pixels; the rulers are 192 twips thick,
// the scroll bars 252 twips.
constexpr int kPageOrigin = 16;
// Pixels at 96 dpi, where a pixel is 15 twips: 192 / 15 = 12.8 gives 13 for the rulers, 252 / 15 =
// 16.8 gives 17 for the scroll bars.
constexpr int kRulerThickness = 13;
constexpr int kScrollBarThickness = 17;
constexpr int kSmallChange = 40;
// The size set first in load(), before the stored place is applied: at 96 dpi 7920 twips are 528
// pixels.
constexpr int kLoadWidthTwips = 7920;
constexpr int kLoadHeightTwips = 8600;
// The size used when the registry holds none: at 96 dpi 640 pixels wide and 433 high.
constexpr uint32_t kDefaultWidthTwips = 9600;
constexpr uint32_t kDefaultHeightTwips = 6500;

// Sample texts of the fields (labels), by field number.
constexpr int kRecipientSamples[kRecipientFields] = {250, 251, 252, 253, 254, 255,
                                                     256, 257, 258, 37,  65,  259};
constexpr int kSenderSamples[kSenderFields] = {260, 261, 262, 263, 264, 265, 266, 267, 268, 37, 65};

// Builds the object name by which action() finds an entry: "smenu1" and 3 give "smenu1(3)". The
// names must stay unique within the window, since findChild answers a single match.
QString entry_name(const char* array, int index) {
  return QString("%1(%2)").arg(array).arg(index);
}

QAction* add_entry(QMenu* menu, const char* array, int index, const char* design_caption,
                   bool checkable = false) {
  QAction* entry = menu->addAction(QString::fromUtf8(design_caption));
  entry->setObjectName(entry_name(array, index));
  entry->setCheckable(checkable);
  return entry;
}

// A submenu carries two names. The menu itself has submenu_name, while its entry in the parent
// menu has the array name, so that captions and enabling reach it like a plain entry.
QMenu* add_submenu(QMenu* menu, const char* array, int index, const char* design_caption,
                   const char* submenu_name) {
  QMenu* sub = menu->addMenu(QString::fromUtf8(design_caption));
  sub->setObjectName(submenu_name);
  sub->menuAction()->setObjectName(entry_name(array, index));
  return sub;
}

// A separator takes up an index of its array, so the entries after it keep the numbers that the
// handlers and label tables use.
void add_separator(QMenu* menu, const char* array, int index) {
  menu->addSeparator()->setObjectName(entry_name(array, index));
}

}  // namespace

// Builds the widgets and menus only. Settings, labels and the stored place come in load(), which
// needs the menu entries to exist already.
Form1::Form1(QWidget* parent) : QMainWindow(parent) {
  setObjectName("Form1");
  auto* central = new QWidget(this);
  central->setObjectName("Form1Client");
  setCentralWidget(central);
  page_box_ = new PageBox(page_, *this, central);
  cover_box_ = new CoverBox(*this, central);
  // lay_out() gives both boxes the same rectangle, so the stacking order decides which one is
  // seen.
  page_box_->raise();
  ruler_top_ = new PageRuler(page_, true, central);
  ruler_left_ = new PageRuler(page_, false, central);
  hscroll_ = new QScrollBar(Qt::Horizontal, central);
  hscroll_->setObjectName("HScroll1");
  vscroll_ = new QScrollBar(Qt::Vertical, central);
  vscroll_->setObjectName("VScroll1");
  for (QScrollBar* bar : {hscroll_, vscroll_}) {
    bar->setSingleStep(kSmallChange);
    // Using a scroll bar must not take the keyboard focus from the frame being edited.
    bar->setFocusPolicy(Qt::NoFocus);
    connect(bar, &QScrollBar::valueChanged, this, [this] {
      // While the guard is set, the editor itself is moving the bars to match the page. Without
      // the test those moves would come back as scroll requests and enter set_scroll again.
      if (!scroll_guard_) set_scroll(hscroll_->value(), vscroll_->value());
    });
  }
  statusBar()->setObjectName("StatusBar1");
  status_panel_ = new QLabel(statusBar());
  status_panel_->setObjectName("StatusBar1Panel1");
  statusBar()->addWidget(status_panel_, 1);
  statusBar()->hide();
  build_menus();
  // Keeps page_.focus in step with Qt's keyboard focus. The handler climbs from the newly focused
  // widget towards the window, because the focus may sit in a child of a frame, such as its edit
  // box.
  focus_watch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // now is null when the application loses the focus, and belongs to another window when a
    // dialog opens. In both cases the page keeps its focused frame.
    if (syncing_focus_ || now == nullptr || now->window() != this) return;
    std::optional<ElementRef> frame;
    for (QWidget* w = now; w != nullptr && w != this; w = w->parentWidget())
      if (auto* widget = qobject_cast<FrameWidget*>(w)) {
        frame = widget->ref();
        break;
      }
    if (frame) {
      if (page_.focus != frame) {
        // The old frame is left before the new one is entered, so the two handlers do not overlap.
        if (page_.focus) FrameLostFocus(*page_.focus);
        FrameGotFocus(*frame);
        sync_controls();
      }
    } else if (now == page_box_ && page_.focus) {
      // Only the page box itself takes the focus off the page. Another widget of the window that
      // is no part of a frame leaves page_.focus as it was.
      FrameLostFocus(*page_.focus);
      page_.focus.reset();
      sync_controls();
    }
  });
}

// The application's focus notices and key filter stop before the window's
// widgets go (closing the window moves the focus).
Form1::~Form1() {
  disconnect(focus_watch_);
  end_grab();
}

// Answers null for an unknown name. Most callers use the result unchecked, so a renamed entry must
// be changed at its users too.
QAction* Form1::action(const QString& name) const { return findChild<QAction*>(name); }

// Creates each menu with a design caption that SetFormCaptions later replaces where a label is
// assigned. The object names and indexes given here are what the rest of the window relies on. A
// handler gets the entry's index, so the order of a caption table is also the order of the
// commands.
void Form1::build_menus() {
  QMenu* file = menuBar()->addMenu(QString::fromUtf8("ファイル"));
  file->setObjectName("menu1");
  const char* file_captions[] = {"新規", "開く", "上書き保存", "名前を付けて保存", "削除",
                                 "グループ設定", "登録"};
  for (int i = 0; i < 7; ++i) {
    QAction* entry = add_entry(file, "smenu1", i, file_captions[i]);
    connect(entry, &QAction::triggered, this, [this, i] { FileMenu(i); });
  }
  // The two hidden entries keep their places so that the numbers of the others stay fixed;
  // FileMenu does nothing for 5 and 6.
  action("smenu1(5)")->setVisible(false);
  action("smenu1(6)")->setVisible(false);
  add_separator(file, "smenu1", 7);
  connect(add_entry(file, "smenu1", 8, "終了"), &QAction::triggered, this, [this] { FileMenu(8); });

  QMenu* edit = menuBar()->addMenu(QString::fromUtf8("編集"));
  edit->setObjectName("menu2");
  const std::pair<const char*, QKeySequence> edit_entries[] = {
      {"元に戻す", QKeySequence("Ctrl+Z")}, {"切り取り", QKeySequence("Ctrl+X")},
      {"コピー", QKeySequence("Ctrl+C")},   {"張り付け", QKeySequence("Ctrl+V")},
      {"削除", QKeySequence("Shift+Del")}};
  edit_menu_ = edit;
  // The entries' state is worked out each time the menu opens.
  connect(edit, &QMenu::aboutToShow, this, [this] { SetEditMenuState(); });
  for (int i = 0; i < 5; ++i) {
    QAction* entry = add_entry(edit, "smenu2", i, edit_entries[i].first);
    // The entry shows its key; the window's own shortcut works out the
    // enabling before it acts (EditShortcut).
    entry->setShortcut(edit_entries[i].second);
    // With the default window context the entry and the QShortcut below would both claim the key,
    // and Qt treats such a key as ambiguous and runs neither action.
    entry->setShortcutContext(Qt::WidgetShortcut);
    connect(entry, &QAction::triggered, this, [this, i] { EditMenu(i); });
    auto* key = new QShortcut(edit_entries[i].second, this);
    key->setObjectName(entry_name("EditKey", i));
    key->setContext(Qt::WindowShortcut);
    connect(key, &QShortcut::activated, this, [this, i] { EditShortcut(i); });
  }
  QMenu* paper = add_submenu(edit, "smenu2", 5, "ｻｲｽﾞ変更", "ssmenu5");
  const char* papers[] = {"A4", "B4", "レター", "リーガル"};
  for (int i = 0; i < 4; ++i)
    connect(add_entry(paper, "ssmenu5", i, papers[i], true), &QAction::triggered, this,
            [this, i] { PaperSize(i); });
  add_separator(edit, "smenu2", 6);
  connect(add_entry(edit, "smenu2", 7, "日付枠"), &QAction::triggered, this, [this] { EditMenu(7); });
  connect(add_entry(edit, "smenu2", 8, "テキスト枠"), &QAction::triggered, this, [this] { EditMenu(8); });
  QMenu* lines = add_submenu(edit, "smenu2", 9, "罫線", "ssmenu7");
  connect(add_entry(lines, "ssmenu7", 0, "直線"), &QAction::triggered, this, [this] { LineMenu(0); });
  connect(add_entry(lines, "ssmenu7", 1, "矩形"), &QAction::triggered, this, [this] { LineMenu(1); });
  connect(add_entry(edit, "smenu2", 10, "イメージ枠"), &QAction::triggered, this,
          [this] { EditMenu(10); });
  QMenu* recipients = add_submenu(edit, "smenu2", 11, "宛先情報", "ssmenu1");
  const char* recipient_captions[] = {"name", "comname", "address",   "syozoku",
                                      "yakusyoku", "tel1", "tel2",    "naisenfax",
                                      "gaisenfax", "mailaddress", "countoryno", "keisyou"};
  for (int i = 0; i < kRecipientFields; ++i)
    connect(add_entry(recipients, "ssmenu1", i, recipient_captions[i], true), &QAction::triggered,
            this, [this, i] { RecipientField(i); });
  QMenu* senders = add_submenu(edit, "smenu2", 12, "発信元情報", "ssmenu2");
  const char* sender_captions[] = {"name", "comname",   "address",   "syzoku",
                                   "keisyou", "tel1",   "tel2",      "gaisenfax",
                                   "naisenfax", "mailaddress", "countryno"};
  for (int i = 0; i < kSenderFields; ++i)
    connect(add_entry(senders, "ssmenu2", i, sender_captions[i], true), &QAction::triggered, this,
            [this, i] { SenderField(i); });
  // Hidden, not left out: entry i stands for field i, and sync_controls still checks every index.
  for (const char* hidden : {"ssmenu1(7)", "ssmenu1(9)", "ssmenu1(10)", "ssmenu2(9)", "ssmenu2(10)"})
    action(hidden)->setVisible(false);
  connect(add_entry(edit, "smenu2", 13, "ｺﾒﾝﾄ欄", true), &QAction::triggered, this,
          [this] { EditMenu(13); });
  connect(add_entry(edit, "smenu2", 14, "件名欄", true), &QAction::triggered, this,
          [this] { EditMenu(14); });

  QMenu* view = menuBar()->addMenu(QString::fromUtf8("表示"));
  view->setObjectName("menu3");
  QMenu* grid = add_submenu(view, "smenu3", 0, "grid", "ssmenu4");
  const char* grids[] = {"2.5mm", "5mm", "1cm", "not"};
  for (int i = 0; i < 4; ++i)
    connect(add_entry(grid, "ssmenu4", i, grids[i], true), &QAction::triggered, this,
            [this, i] { Grid(i); });
  connect(add_entry(view, "smenu3", 1, "pre"), &QAction::triggered, this, [this] { Preview(); });
  connect(add_entry(view, "smenu3", 2, "statusbar", true), &QAction::triggered, this,
          [this] { ToggleStatusBar(); });
  QMenu* zoom = add_submenu(view, "smenu3", 3, "bairitu", "ssmenu6");
  const char* zooms[] = {"one", "harf", "quarter"};
  for (int i = 0; i < 3; ++i)
    connect(add_entry(zoom, "ssmenu6", i, zooms[i], true), &QAction::triggered, this,
            [this, i] { Zoom(i); });
  QMenu* scale = add_submenu(view, "smenu3", 4, "スケール", "ssmenu8");
  const char* units[] = {"cm", "inch"};
  for (int i = 0; i < 2; ++i)
    connect(add_entry(scale, "ssmenu8", i, units[i], true), &QAction::triggered, this,
            [this, i] { ScaleUnit(i); });

  QMenu* option = menuBar()->addMenu("option");
  option->setObjectName("menu4");
  connect(add_entry(option, "smenu4", 0, "font"), &QAction::triggered, this, [this] { OptionMenu(0); });
  connect(add_entry(option, "smenu4", 1, "line"), &QAction::triggered, this, [this] { OptionMenu(1); });
  QMenu* align = add_submenu(option, "smenu4", 2, "text", "ssmenu3");
  const char* alignments[] = {"left", "center", "right"};
  for (int i = 0; i < 3; ++i)
    connect(add_entry(align, "ssmenu3", i, alignments[i], true), &QAction::triggered, this,
            [this, i] { Alignment(i); });
  connect(add_entry(option, "smenu4", 3, "hiduke"), &QAction::triggered, this, [this] { OptionMenu(3); });

  // The menus of the bar that the window shows only as pop-ups, or never.
  context_menu_ = new QMenu(this);
  context_menu_->setObjectName("menu6");
  const char* context_captions[] = {"元に戻す", nullptr, "切り取り", "コピー", "貼り付け",
                                    nullptr,    "font",  "line",     "text",   "hiduke"};
  // The index runs over separators and the submenu as well: 1 and 5 are separators, 8 is the
  // submenu, and ContextMenu gets the remaining numbers. context_labels in SetFormCaptions follows
  // the same numbering.
  for (int i = 0; i < 10; ++i) {
    if (context_captions[i] == nullptr) {
      add_separator(context_menu_, "menu66", i);
    } else if (i == 8) {
      QMenu* sub = add_submenu(context_menu_, "menu66", 8, "text", "smenu66");
      // The pop-up's alignment entries call the same handler as those of the option menu, so both
      // must keep the order left, center, right.
      for (int k = 0; k < 3; ++k)
        connect(add_entry(sub, "smenu66", k, alignments[k]), &QAction::triggered, this,
                [this, k] { Alignment(k); });
    } else {
      connect(add_entry(context_menu_, "menu66", i, context_captions[i]), &QAction::triggered, this,
              [this, i] { ContextMenu(i); });
    }
  }
  preview_menu_ = new QMenu("preview", this);
  preview_menu_->setObjectName("Prvmenu");
  QMenu* preview_zoom = add_submenu(preview_menu_, "Prvsmenu1", 0, "scalechange", "Prvssmenu1");
  const char* preview_zooms[] = {"1:1", "1/2", "1/4"};
  for (int i = 0; i < 3; ++i) add_entry(preview_zoom, "Prvssmenu1", i, preview_zooms[i]);
  add_entry(preview_menu_, "Prvsmenu1", 1, "exit");
  background_menu_ = new QMenu(this);
  background_menu_->setObjectName("bmploadpop");
  add_entry(background_menu_, "backldpop", 0, "loadbmp");
  add_entry(background_menu_, "backldpop", 1, "delbmp");
}

// Replaces the design captions with texts of the label file. The tables are indexed like the
// entries built in build_menus, so the two must change together. The lambdas pass over a name that
// is not found.
void Form1::SetFormCaptions() {
  set_caption();
  const auto caption = [this](const QString& name, int label) {
    if (QAction* entry = action(name)) entry->setText(QString::fromStdString(GetLabelName(label)));
  };
  const auto title = [this](const char* name, int label) {
    if (auto* menu = findChild<QMenu*>(name)) menu->setTitle(QString::fromStdString(GetLabelName(label)));
  };
  title("menu1", 2);
  const int file_labels[] = {68, 7, 4, 8, 6, 9, 140};
  for (int i = 0; i < 7; ++i) caption(entry_name("smenu1", i), file_labels[i]);
  caption("smenu1(8)", 62);
  title("menu2", 16);
  // The 0 at index 6 stands for the separator, which the loop leaves out.
  const int edit_labels[] = {17, 18, 66, 19, 11, 24, 0, 21, 67, 28, 23, 29, 38, 12, 701};
  for (int i = 0; i < 15; ++i)
    if (i != 6) caption(entry_name("smenu2", i), edit_labels[i]);
  caption("ssmenu7(0)", 88);
  caption("ssmenu7(1)", 89);
  // Consecutive labels: paper entry 0 gets label 91 and entry 3 label 94.
  for (int i = 0; i < 4; ++i) caption(entry_name("ssmenu5", i), 91 + i);
  const int recipient_labels[] = {30, 31, 32, 33, 64, 34, 35, 36, 63};
  for (int i = 0; i < 9; ++i) caption(entry_name("ssmenu1", i), recipient_labels[i]);
  caption("ssmenu1(11)", 25);
  // The entry appears only for country code 81, so g_CountryCode must be set before the captions
  // are.
  action("ssmenu1(11)")->setVisible(g_CountryCode == 81);
  for (int i = 0; i < 9; ++i) caption(entry_name("ssmenu2", i), 270 + i);
  title("menu3", 39);
  const int view_labels[] = {40, 13, 46, 69, 129};
  for (int i = 0; i < 5; ++i) caption(entry_name("smenu3", i), view_labels[i]);
  caption("ssmenu8(0)", 130);
  caption("ssmenu8(1)", 131);
  for (int i = 0; i < 4; ++i) caption(entry_name("ssmenu4", i), 76 + i);
  for (int i = 0; i < 3; ++i) caption(entry_name("ssmenu6", i), 42 + i);
  title("menu4", 48);
  const int option_labels[] = {49, 14, 53, 15};
  for (int i = 0; i < 4; ++i) caption(entry_name("smenu4", i), option_labels[i]);
  // A 0 marks the separators at 1 and 5; the loop skips them.
  const int context_labels[] = {17, 0, 18, 66, 19, 0, 49, 14, 53, 15};
  for (int i = 0; i < 10; ++i)
    if (context_labels[i] != 0) caption(entry_name("menu66", i), context_labels[i]);
  for (int i = 0; i < 3; ++i) {
    caption(entry_name("smenu66", i), 54 + i);
    caption(entry_name("ssmenu3", i), 54 + i);
  }
  title("Prvmenu", 74);
  caption("Prvsmenu1(0)", 69);
  caption("Prvsmenu1(1)", 75);
  for (int i = 0; i < 3; ++i) caption(entry_name("Prvssmenu1", i), 42 + i);
  caption("backldpop(0)", 90);
  caption("backldpop(1)", 97);
}

// The listed window gets the plain caption, which SignalPrevInstance of a second start looks for.
// It must match label 1, a blank and the stored "OpenFileName" exactly. Without an open sheet it
// therefore still ends in the blank.
void Form1::set_caption() {
  const std::string caption = GetLabelName(1) + " " + m_strOpenSheetName;
  setWindowTitle(QString::fromStdString(form::shown_title(GetLabelName(1), m_strOpenSheetName)));
  if (listed_) listed_->set_caption(caption);
}

// Brings back what query_unload stored. It needs the menus and rulers to exist, and
// set_page_templates needs the grid and date format read here.
void Form1::read_view_settings() {
  const int32_t grid = ReadWindowSetting("GridSize", true, 0);
  // A stored grid outside 0 to 3 becomes entry 1: both 7 and -1 give 1.
  page_.set_grid(grid >= 0 && grid <= 3 ? grid : 1);
  const int32_t unit = ReadWindowSetting("ScaleUnit", true, 0);
  // With any other unit neither entry is checked and the rulers keep the unit they have.
  if (unit == 0 || unit == 1) {
    action(entry_name("ssmenu8", unit))->setChecked(true);
    ruler_top_->set_unit(unit);
    ruler_left_->set_unit(unit);
  }
  const bool status = ReadWindowSetting("StatusBar", false, 1) != 0;
  action("smenu3(2)")->setChecked(status);
  statusBar()->setVisible(status);
  // The number is not checked here; MakeDateText answers its no-date text for a number without a
  // row.
  g_DateFormatNo = static_cast<int16_t>(ReadWindowSetting("DateFormat", true, 0));
}

// The templates' places as offsets from the visible part's corner, in page
// pixels of the view's sizes at start: image and rectangle 100 x 100, text
// frames at the corner, the date template 30 high, the line from (g, g) to
// (6 g, g) with g the view's grid step.
void Form1::set_page_templates() {
  // Page measures are shown multiplied by the zoom, so a size wanted on screen is divided by it.
  // At zoom 0.5 a frame of 100 pixels is 200 page pixels wide, and a view grid step of 10 pixels
  // makes g 20 and the line run from 20 to 120.
  const double zoom = page_.zoom;
  const double g = page_.view_grid_step / zoom;
  for (ObjectSet set : {ObjectSet::Image1, ObjectSet::Shape3}) {
    PageElement& t = page_.template_of(set);
    t.left = t.top = 0;
    t.width = t.height = 100 / zoom;
  }
  for (ObjectSet set : {ObjectSet::Text1, ObjectSet::Text2, ObjectSet::Text3, ObjectSet::Text4}) {
    PageElement& t = page_.template_of(set);
    t.left = t.top = 0;
  }
  PageElement& date = page_.template_of(ObjectSet::Text3);
  // This reads the database. A failure there does not stop the start, since MakeDateText turns it
  // into the no-date text.
  date.text = MakeDateText(Today(), g_DateFormatNo);
  // The format number stays with the frame as text, beside the date already composed from it.
  date.link_item = std::to_string(g_DateFormatNo);
  date.height = 30 / zoom;
  page_.template_of(ObjectSet::Text4).text.clear();
  for (ObjectSet set : {ObjectSet::Text5, ObjectSet::Text6}) {
    PageElement& frame = page_.template_of(set);
    frame.left = frame.top = 0;
    frame.text = GetLabelName(73);
  }
  PageElement& line = page_.template_of(ObjectSet::Line1);
  line.x1 = g;
  line.y1 = g;
  line.x2 = 6 * g;
  line.y2 = g;
  // At zoom 0.5 this is 4 page pixels, shown as 2.
  line.border_width = 2 / zoom;
  line.border_style = 1;
  PageElement& rectangle = page_.template_of(ObjectSet::Shape3);
  rectangle.border_width = 2 / zoom;
  rectangle.border_style = 1;
  rectangle.shape = 0;
  rectangle.fill_style = 1;
}

// Prepares the window before it is shown. The order matters: the listed window before the
// captions, the registry subkey before the window settings, the zoom and settings before the
// templates that are sized by them, and the stored place last.
void Form1::load() {
  QApplication::clipboard()->clear();
  // Stays set until activate() ends, so that the sizes passed through during the start are not
  // stored over the user's place.
  m_bStarting = -1;
  // Created with the untitled caption, label 1 and a blank. It may be missing, so set_caption
  // tests it before use.
  listed_ = form::FormWindow::create(GetLabelName(1) + " ", this);
  if (listed_)
    connect(listed_.get(), &form::FormWindow::messagePosted, this,
            [this](uint32_t message, uint64_t wparam, int64_t) { take_system_message(message, wparam); });
  SetFormCaptions();
  // Must come before read_view_settings, whose values lie under this subkey.
  ReadFaxSubkey();
  m_bCanRedraw = -1;
  // The zoom is kept twice, as a factor and in quarters: 0.5 is 2 quarters. The page of 1728 by
  // 2340 is thus first shown as 864 by 1170 pixels.
  page_.zoom = 0.5;
  page_.previous_zoom = 0.5;
  page_.zoom_quarters = 2;
  page_.page_length = 2340;
  page_.page_width = 1728;
  preview_menu_->menuAction()->setVisible(false);
  page_.background_path.clear();
  page_.background.reset();
  page_.paper_entry = 0;
  read_view_settings();
  const double dpi = logicalDpiX();
  resize(form::twips_to_pixels(kLoadWidthTwips, dpi), form::twips_to_pixels(kLoadHeightTwips, dpi));
  page_.selection_code = -1;
  set_page_templates();
  // A fresh page counts as unchanged, so closing it at once asks nothing.
  g_bSaved = kTrue;
  page_.sheet_length = page_.page_length;
  RedrawPage();
  status_panel_->clear();
  // The same entries that FileOpen disables after loading a sheet. The loops also reach the text
  // submenus, through the names given to their menu entries.
  for (int i = 0; i < 4; ++i) action(entry_name("smenu4", i))->setEnabled(false);
  for (int i = 6; i < 10; ++i) action(entry_name("menu66", i))->setEnabled(false);
  // The stored place, fitted to this screen.
  const form::Rect saved{static_cast<int>(form::GetUserRegistryDword("MainLeft", 0)),
                         static_cast<int>(form::GetUserRegistryDword("MainTop", 0)),
                         static_cast<int>(form::GetUserRegistryDword("MainWidth", kDefaultWidthTwips)),
                         static_cast<int>(form::GetUserRegistryDword("MainHeight", kDefaultHeightTwips))};
  const auto to_pixels = [dpi](int twips) { return form::twips_to_pixels(twips, dpi); };
  form::place_frame(*this,
                    {to_pixels(saved.left), to_pixels(saved.top), to_pixels(saved.width), to_pixels(saved.height)},
                    {0, 0, to_pixels(kDefaultWidthTwips), to_pixels(kDefaultHeightTwips)});
  sync_controls();
}

// Runs after the window is shown and again each time it becomes active. The command-line sheet is
// loaded on the first run only, because its name is cleared when taken.
void Form1::activate() {
  if (!g_strCommandFile.empty()) {
    g_strSheetName = g_strCommandFile;
    write_open_file_name(g_strCommandFile);
    // Cleared before loading: a message box shown by the load can make the window active again,
    // and that activation must not load the sheet a second time.
    g_strCommandFile.clear();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_strOpenSheetName = g_strSheetName;
    // A name that is no sheet file name is handed on as an empty path, not looked up in the
    // folder.
    LoadSheetFile(IsSheetFileName(m_strOpenSheetName) ? SheetFilePath(m_strOpenSheetName) : "");
    // A name that opened nothing is not the window's: a second start must
    // find this window by its untitled caption.
    if (m_strOpenSheetName.empty()) write_open_file_name("");
    WithDatabase([this] { GetSheetRegistration(m_strOpenSheetName); }, this);
    set_caption();
    RedrawPage();
    QApplication::restoreOverrideCursor();
    // Set after the load, so that filling the page does not count as a change.
    g_bSaved = kTrue;
  }
  // From here on resizeEvent stores the window's place.
  m_bStarting = 0;
}

void Form1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A window that never becomes active (no window manager) is activated once
  // it is shown.
  QTimer::singleShot(0, this, [this] { activate(); });
}

void Form1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The event comes both when the window gains and when it loses activation; only the gain counts.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) activate();
}

// The stored name and the window caption are the two halves by which a second start finds this
// editor, so a change of the open sheet has to update both.
void Form1::write_open_file_name(const std::string& name) {
  profile::write_string(SettingFilePath(), "CoverSheet", "OpenFileName", name);
}

void Form1::query_unload() {
  RemoveWorkFile(SheetFilePath(std::string(coversheet::kPreviewFileName)));
  write_open_file_name("");
  // A minimized or maximized window keeps the place stored last, so the next start opens at the
  // normal size.
  if (!isMinimized() && !isMaximized()) store_placement();
  StoreWindowSetting("GridSize", page_.grid_entry());
  // When neither unit is checked nothing is written, and the stored value stays.
  for (int i = 0; i < 2; ++i)
    if (action(entry_name("ssmenu8", i))->isChecked()) {
      StoreWindowSetting("ScaleUnit", i);
      break;
    }
  StoreWindowSetting("StatusBar", action("smenu3(2)")->isChecked() ? 1 : 0);
  StoreWindowSetting("DateFormat", g_DateFormatNo);
}

void Form1::take_system_message(uint32_t message, uint64_t wparam) {
  // While a modal dialog is open, system messages are dropped, so the window cannot be closed or
  // resized beneath it.
  if (QApplication::activeModalWidget() != nullptr) return;
  // The low four bits of a system command are the system's own.
  const uint64_t command = message == form::kWmSysCommand ? wparam & 0xFFF0u : 0;
  // For a message that is no system command, command is 0 and matches none of the codes. Closing
  // goes through close(), so the unsaved-change question is asked here as well.
  if (message == zep::messages::kWmClose || command == form::kScClose)
    close();
  else if (command == form::kScMaximize)
    showMaximized();
  else if (command == form::kScMinimize)
    showMinimized();
}

// The place is stored in twips, which do not depend on the resolution: 640 pixels at 96 dpi are
// stored as 9600, and load() turns them into 960 pixels at 144 dpi.
void Form1::store_placement() {
  const double dpi = logicalDpiX();
  const form::Rect place = form::frame_of(*this);
  StoreWindowSetting("MainLeft", form::pixels_to_twips(place.left, dpi));
  StoreWindowSetting("MainTop", form::pixels_to_twips(place.top, dpi));
  StoreWindowSetting("MainWidth", form::pixels_to_twips(place.width, dpi));
  StoreWindowSetting("MainHeight", form::pixels_to_twips(place.height, dpi));
}

void Form1::closeEvent(QCloseEvent* event) {
  query_unload();
  // Cancel keeps the window, No closes without saving, and Yes closes only after a save that
  // succeeded. FileSave opens the save-as dialog for a page without a name, so a cancel there also
  // keeps the window.
  if (g_bSaved == kFalse) {
    QApplication::beep();
    form::MessageRequest question = messages::UnsavedChanges();
    question.owner = this;
    const form::MessageAnswer answer = form::show_message(question);
    if (answer == form::MessageAnswer::Cancel) {
      event->ignore();
      return;
    }
    // A save that was cancelled or failed keeps the window and the page.
    if (answer == form::MessageAnswer::Yes && !FileSave()) {
      event->ignore();
      return;
    }
  }
  event->accept();
}

void Form1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  lay_out();
  // Sizes taken on during the start, or by minimizing and maximizing, are not the user's chosen
  // place and are not stored.
  if (m_bStarting == 0 && !isMinimized() && !isMaximized()) store_placement();
}

// The layout (18.102): the page box at (16, 16) as large as the page shows
// or the window allows, the rulers along its top and left, the scroll bars
// along its right and bottom, scroll maxima so that a bar's maximum plus the
// box's extent is the shown page's extent.
void Form1::lay_out() {
  QWidget* client = centralWidget();
  // isVisibleTo answers whether the bar would show once the window does. isVisible would be false
  // for every bar before the window is shown, and the layout would come out without it.
  const bool status = statusBar()->isVisibleTo(this);
  geometry::LayoutInput in;
  in.inner_width = client->width();
  const int status_height = status ? statusBar()->sizeHint().height() : 0;
  // The central widget ends above the status bar. The bar's height is added back because the
  // layout takes the whole inner height and is told the bar's share separately.
  in.inner_height = client->height() + status_height;
  in.status_visible = status;
  in.status_height = status_height;
  in.page_width = page_.page_width * page_.zoom;
  in.page_length = page_.page_length * page_.zoom;
  const geometry::Layout layout = geometry::lay_out_page(in);
  // When no layout is possible the widgets stay where they were.
  if (!layout.laid_out) return;
  const QRect box(kPageOrigin, kPageOrigin, layout.box_width, layout.box_height);
  page_box_->setGeometry(box);
  cover_box_->setGeometry(box);
  // QRect::right() is the last pixel inside the box, so 1 is added to stand beside it: a box from
  // 16 with width 600 has right() 615, and the bar starts at 616.
  vscroll_->setGeometry(box.right() + 1, box.top(), kScrollBarThickness, box.height());
  hscroll_->setGeometry(box.left(), box.bottom() + 1, box.width(), kScrollBarThickness);
  ruler_top_->setGeometry(kPageOrigin, 0, box.width(), kRulerThickness);
  ruler_left_->setGeometry(0, kPageOrigin, kRulerThickness, box.height());
  // Lowering a maximum can lower the value and send valueChanged. The guard holds that back until
  // both bars have their new limits, and the comparison further down then moves the page once.
  scroll_guard_ = true;
  hscroll_->setMaximum(layout.hmax);
  vscroll_->setMaximum(layout.vmax);
  hscroll_->setPageStep(layout.hlarge);
  vscroll_->setPageStep(layout.vlarge);
  scroll_guard_ = false;
  // A maximum below the value lowers the value, which moves the page.
  if (hscroll_->value() != page_.hscroll || vscroll_->value() != page_.vscroll)
    set_scroll(hscroll_->value(), vscroll_->value());
  status_panel_->setMinimumWidth(std::max(0, width() - 20));
  RedrawPage();
}

// The one way to scroll: the request is limited to the bars' range, page_ takes the position, and
// then the bars, frame widgets and rulers follow it. A request of 500 with a maximum of 300 ends
// at 300.
void Form1::set_scroll(int h, int v) {
  page_.scroll_to(std::clamp(h, 0, std::max(0, hscroll_->maximum())),
                  std::clamp(v, 0, std::max(0, vscroll_->maximum())));
  sync_scroll_bars();
  sync_frames();
  ruler_top_->update();
  ruler_left_->update();
  RedrawPage();
}

void Form1::sync_scroll_bars() {
  // The bars only mirror the page here; the guard keeps their signals from calling set_scroll.
  scroll_guard_ = true;
  hscroll_->setValue(page_.hscroll);
  vscroll_->setValue(page_.vscroll);
  scroll_guard_ = false;
}

// update() only asks for a repaint, and Qt joins several requests into one, so callers may call
// this freely. The flag turns away a call made while another is running.
void Form1::RedrawPage() {
  if (m_bCanRedraw == 0) return;
  m_bCanRedraw = 0;
  page_box_->update();
  m_bCanRedraw = -1;
}

// Answers null when the frame has no widget, as for lines and rectangles.
FrameWidget* Form1::frame_widget(ElementRef frame) const {
  const auto found = frames_.find({static_cast<int>(frame.set), frame.index});
  return found == frames_.end() ? nullptr : found->second;
}

// One widget over each placed text or image frame, at its shown place; the
// focused free-text frame shows its edit box. Widgets of frames that are
// gone are taken away.
void Form1::sync_frames() {
  // Widgets still in use move from frames_ to kept, so whatever is left in frames_ after the loop
  // belongs to frames that are gone. Reusing a widget also keeps its keyboard focus.
  std::map<std::pair<int, int>, FrameWidget*> kept;
  for (const PageElement* e : page_.page_order()) {
    if (!SheetPage::is_placed(*e) || e->set == ObjectSet::Line1 || e->set == ObjectSet::Shape3) continue;
    const std::pair<int, int> key{static_cast<int>(e->set), e->index};
    FrameWidget* widget = nullptr;
    if (const auto found = frames_.find(key); found != frames_.end()) {
      widget = found->second;
      frames_.erase(found);
    } else {
      // A child of the page box, so its geometry is relative to the box's corner and it is clipped
      // at the box's edge.
      widget = new FrameWidget(e->ref(), *this, page_box_);
    }
    const PageRect shown = page_.shown_rect(e->box());
    widget->setGeometry(static_cast<int>(geometry::nearest(shown.left)), static_cast<int>(geometry::nearest(shown.top)),
                        std::max(0, static_cast<int>(geometry::nearest(shown.width))),
                        std::max(0, static_cast<int>(geometry::nearest(shown.height))));
    widget->show();
    if (page_.focus == e->ref() && e->set == ObjectSet::Text4)
      widget->show_edit_box(*e, page_.zoom);
    else
      widget->hide_edit_box();
    kept.emplace(key, widget);
  }
  // Hiding a focused widget makes Qt move the focus. The flag stops the focus handler from acting
  // on that move and changing page_.focus in the middle of the update.
  syncing_focus_ = true;
  for (auto& [key, widget] : frames_) {
    widget->hide();
    // Deleted later, not at once, because this may run from within an event of the very widget
    // that goes.
    widget->deleteLater();
  }
  syncing_focus_ = false;
  frames_ = std::move(kept);
}

QString Form1::status_text() const { return status_panel_->text(); }

// Brings the menus, scroll bars and frame widgets in line with page_, which holds the real state.
// setChecked does not send triggered, so none of the menu commands run from here.
void Form1::sync_controls() {
  sync_scroll_bars();
  for (int i = 0; i < kRecipientFields; ++i)
    action(entry_name("ssmenu1", i))->setChecked(page_.field_on(ObjectSet::Text1, i));
  for (int i = 0; i < kSenderFields; ++i)
    action(entry_name("ssmenu2", i))->setChecked(page_.field_on(ObjectSet::Text2, i));
  action("smenu2(13)")->setChecked(page_.comment_on());
  action("smenu2(14)")->setChecked(page_.subject_on());
  action("smenu2(7)")->setEnabled(page_.date_entry_enabled);
  action("smenu2(8)")->setEnabled(page_.free_text_entry_enabled);
  for (int i = 0; i < 4; ++i) action(entry_name("ssmenu5", i))->setChecked(page_.paper_entry == i);
  // The factors 1, 0.5 and 0.25 are exact in binary, so comparing with == works; anything but 1
  // and 0.5 checks the last entry.
  const int zoom_entry = page_.zoom == 1.0 ? 0 : page_.zoom == 0.5 ? 1 : 2;
  for (int i = 0; i < 3; ++i) action(entry_name("ssmenu6", i))->setChecked(zoom_entry == i);
  for (int i = 0; i < 4; ++i) action(entry_name("ssmenu4", i))->setChecked(page_.grid_entry() == i);
  sync_frames();
  RedrawPage();
}

void Form1::after_page_change() {
  sync_controls();
  RedrawPage();
}

}  // namespace zep::vessik

// The person entry dialog (see frm_personal_data.h).
#include "zep/brennow/frm_personal_data.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTabBar>

#include <charconv>
#include <optional>
#include <vector>

#include "zep/addressbook/devices.h"
#include "zep/addressbook/services.h"
#include "zep/brennow/form_launch.h"
#include "zep/brennow/program_state.h"
#include "zep/brennow/dialog_text.h"
#include "zep/brennow/twips_place.h"
#include "zep/form/common_procedures.h"
#include "zep/form/dialogs.h"
#include "zep/form/geometry.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"

namespace zep::brennow {

namespace {

namespace ab = addressbook;

// Boxes 0 to 3 come before the second page and 4 to 9 are on it. show_tab, return_to and the Enter
// order rely on this split, and the indexes also address kBoxPlaces, the column names in
// LoadPersonalData and the texts in SavePersonalData.
constexpr int kFirstPageTwoBox = 4;  // Text2(0) in entry_boxes() order
constexpr int kNameBox = 0;
constexpr int kReadingBox = 1;
constexpr int kFaxBox = 2;
constexpr int kInnerFaxBox = 3;  // Text1(3): never shown, always empty
constexpr int kTelephoneBox = 8;
constexpr int kExtensionBox = 9;
constexpr int kFaxCheckItems = 4;
// Also stands for a stored faxcheck that is not 0, 1 or 2.
constexpr int kLastFaxCheckItem = 3;
constexpr int kLockedDeviceType = 0;
constexpr int kFreeSlotType = 99;
constexpr int kUnassignedStatus = 5;
constexpr int kFirstTab = 0;
constexpr int kSecondTab = 1;

// Caption label and place (top in twips, width in twips) of each box, in
// entry_boxes() order.
struct BoxPlace {
  const char* caption_control;
  int caption_label;
  int top;
  int width;
};
// Must keep step with entry_boxes(). A surplus row does not compile, but a missing one is filled
// with zeros, giving a box of no width and a null caption name.
constexpr BoxPlace kBoxPlaces[ab::kEntryBoxCount] = {
    {"Label1(0)", 22, 340, 4215},  {"Label1(1)", 23, 800, 4215},  {"Label1(3)", 24, 1260, 3375},
    {"Label1(2)", 26, 4080, 1215}, {"Label2(0)", 27, 350, 4215},  {"Label2(1)", 28, 750, 4215},
    {"Label2(2)", 29, 1150, 4215}, {"Label2(3)", 30, 1550, 4215}, {"Label2(4)", 31, 1950, 3375},
    {"Label2(5)", 32, 2350, 3375},
};

QString caption_label(int number) { return label_qtext(number) + label_qtext(kLabelCaptionColon); }
std::string text_of(const QLineEdit* box) { return box->text().toStdString(); }

// A text passed in wins over the label number; CheckInputData uses this for a message joined from
// two labels and passes 0 as the number.
form::MessageAnswer ask(int text_label, form::MessageIcon icon, form::MessageButtons buttons,
                        QWidget* owner, std::string text = {}) {
  return form::show_message({.text = text.empty() ? ab::GetLabelName(text_label) : text,
                             .caption = ab::GetLabelName(kLabelEntryMessageTitle),
                             .icon = icon,
                             .buttons = buttons,
                             .owner = owner});
}

void warn(int text_label, QWidget* owner) {
  ask(text_label, form::MessageIcon::Warning, form::MessageButtons::Ok, owner);
}

// Input-method modes as Qt hints: "off" asks for Latin input only; the
// native full-width mode leaves the input method free; half-width katakana,
// which no hint names, asks for plain input without predictive conversion.
Qt::InputMethodHints hints_for(ab::ImeMode mode) {
  switch (mode) {
    case ab::ImeMode::Off: return Qt::ImhLatinOnly | Qt::ImhNoPredictiveText;
    case ab::ImeMode::FullWidthNative: return Qt::ImhNone;
    case ab::ImeMode::HalfWidthKatakana: return Qt::ImhNoPredictiveText;
    case ab::ImeMode::NotSet: break;
  }
  return Qt::ImhNone;
}

// Pads to two digits: 7 gives "Device07", 12 gives "Device12".
std::string device_section_key(int number) {
  const std::string digits = std::to_string(number);
  return (digits.size() < 2 ? "Device0" : "Device") + digits;
}

// The whole text must be a number: "2" gives 2, while "2x", " 2", an empty text and a value too
// large for 64 bits give nullopt.
std::optional<int64_t> whole_number(std::string_view text) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// The order matters: the widgets must exist before the layout hides some of them, and event_stop_
// must be set before loading fills the boxes, or box_changed would judge stored texts as if they
// were typed.
FrmPersonalData::FrmPersonalData(QWidget* owner) : QDialog(owner) {
  setObjectName("frmPersonalData");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  country_ = ab::GetCountryCode();
  build();
  // Loading: change tracking stays off until the dialog is shown.
  event_stop_ = true;
  // Cleared before the lists are filled, not after. For a new person the fax check list goes from
  // -1 to 0 and sets the flag again, so OK on an untouched new entry runs the checks instead of
  // closing.
  data_change_ = false;
  SetCountryLayout();
  InitPersonalData();
  show_tab(kFirstTab);
}

void FrmPersonalData::build() {
  setWindowTitle(label_qtext(kLabelEntryCaption));
  fix_client_twips(this, 7530, 4530);
  tabs_ = new QTabBar(this);
  tabs_->setObjectName("TabStrip1");
  // The first tab added becomes current and emits currentChanged. That signal is connected at the
  // end of build(), because show_tab reaches into boxes and lists that do not exist yet here.
  tabs_->addTab(label_qtext(20));
  tabs_->addTab(label_qtext(21));
  tabs_->setDrawBase(true);
  place_twips(tabs_, 120, 120, 7335, 360);
  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::StyledPanel);
  place_twips(panel, 120, 450, 7335, 3525);
  page_one_ = new QWidget(this);
  page_one_->setObjectName("Frame1(0)");
  place_twips(page_one_, 240, 480, 7095, 3375);
  page_two_ = new QWidget(this);
  page_two_->setObjectName("Frame1(1)");
  place_twips(page_two_, 240, 480, 7095, 3375);
  for (int i = 0; i < ab::kEntryBoxCount; ++i) {
    const ab::EntryBox& rule = ab::entry_boxes()[i];
    const BoxPlace& place = kBoxPlaces[i];
    // The inner fax box belongs to neither page, so the dialog itself is its parent.
    QWidget* parent = i == kInnerFaxBox ? static_cast<QWidget*>(this)
                      : rule.page == 1  ? page_one_
                                        : page_two_;
    boxes_[i] = new QLineEdit(parent);
    boxes_[i]->setObjectName(rule.control);
    // Routes the keys to key_press and the gain of focus to box_focused.
    boxes_[i]->installEventFilter(this);
    captions_[i] = new QLabel(caption_label(place.caption_label), parent);
    captions_[i]->setObjectName(place.caption_control);
    if (i == kInnerFaxBox) {
      place_twips(boxes_[i], 240, place.top, place.width, 270);
      place_twips(captions_[i], 1560, place.top, 2040, 255);
    } else {
      place_twips(boxes_[i], 2520, place.top, place.width, 270);
      place_twips(captions_[i], 360, place.top + 30, 2100, 255);
    }
    // The index is captured by value so that the handler still knows its box after the loop.
    connect(boxes_[i], &QLineEdit::textChanged, this, [this, i] { box_changed(i); });
  }
  // Hidden but still part of the data: SavePersonalData writes its text to naisenfax.
  boxes_[kInnerFaxBox]->hide();
  captions_[kInnerFaxBox]->hide();
  build_page_one();
  build_page_two();
  ok_ = new QPushButton(label_qtext(35), this);
  ok_->setObjectName("Command1(0)");
  place_twips(ok_, 4320, 4080, 1455, 375);
  cancel_ = new QPushButton(label_qtext(36), this);
  cancel_->setObjectName("Command1(1)");
  place_twips(cancel_, 5880, 4080, 1455, 375);
  // Enter moves between the boxes; it never presses a button.
  ok_->setAutoDefault(false);
  cancel_->setAutoDefault(false);
  connect(ok_, &QPushButton::clicked, this, [this] { ok(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
  connect(tabs_, &QTabBar::currentChanged, this, [this](int tab) { show_tab(tab); });
}

void FrmPersonalData::build_page_one() {
  fax_frame_ = new QGroupBox(label_qtext(44), page_one_);
  fax_frame_->setObjectName("Frame2");
  place_twips(fax_frame_, 360, 1680, 6615, 1455);
  // Builds a list with its caption inside the fax frame. The list is returned and the caption
  // comes back through the reference, because SetCountryLayout and others work on members, not on
  // names.
  const auto combo = [this](const char* name, const char* caption_name, int caption, int top,
                            QLabel*& caption_widget) {
    auto* list = new QComboBox(fax_frame_);
    list->setObjectName(name);
    list->setEditable(false);
    // Needed for the Enter order, which runs through the lists as well as the boxes.
    list->installEventFilter(this);
    place_twips(list, 2400, top, 3615, 300);
    caption_widget = new QLabel(caption_label(caption), fax_frame_);
    caption_widget->setObjectName(caption_name);
    place_twips(caption_widget, 240, top + 30, 2040, 255);
    return list;
  };
  fax_check_ = combo("Combo2", "Label1(4)", 25, 420, fax_check_caption_);
  device_ = combo("Combo3", "Label1(5)", 42, 900, device_caption_);
  // A selection the dialog makes itself counts as a change here too.
  connect(fax_check_, &QComboBox::currentIndexChanged, this, [this] { data_change_ = true; });
  connect(device_, &QComboBox::currentIndexChanged, this, [this] { data_change_ = true; });
}

void FrmPersonalData::build_page_two() {
  honorific_ = new QComboBox(page_two_);
  honorific_->setObjectName("Combo1");
  honorific_->setEditable(false);
  honorific_->installEventFilter(this);
  place_twips(honorific_, 2520, 2760, 1815, 300);
  honorific_caption_ = new QLabel(caption_label(34), page_two_);
  honorific_caption_->setObjectName("Label2(7)");
  place_twips(honorific_caption_, 360, 2790, 2100, 255);
  // Unlike the two fax lists this one respects event_stop_, so choosing the stored honorific while
  // loading is no change.
  connect(honorific_, &QComboBox::currentIndexChanged, this, [this] {
    if (!event_stop_) data_change_ = true;
  });
}

// Hiding does not empty a control. A reading or honorific stored for the person is still loaded
// and written back unchanged in a country that does not show it.
void FrmPersonalData::SetCountryLayout() {
  const ab::CountryLayout layout = ab::layout_for(country_);
  if (!layout.reading_shown) {
    boxes_[kReadingBox]->hide();
    captions_[kReadingBox]->hide();
  }
  if (!layout.honorific_shown) {
    honorific_->hide();
    honorific_caption_->hide();
  }
}

// The lists come first because LoadPersonalData looks for the stored honorific and device among
// their items. An id of 0 in g_lngTourokuId means a new person.
void FrmPersonalData::InitPersonalData() {
  SetKeisyouList();
  SetFaxCheckList();
  SetDeviceList();
  if (g_lngTourokuId != 0)
    LoadPersonalData(g_lngTourokuId);
  else
    ClearPersonalData();
}

void FrmPersonalData::SetKeisyouList() {
  form::OpenedRecordset query;
  // Without the honorifics the dialog still works: the list stays empty, and LoadPersonalData adds
  // the person's own.
  if (!ab::OpenRecordsetWithMessage(query, "SELECT keisyou FROM mstKeisyou", {}, false)) return;
  // Filling selects nothing: the list starts without a chosen item.
  const QSignalBlocker quiet(honorific_);
  // The blank item lets the user take an honorific away again.
  honorific_->addItem("");
  for (db::Recordset& rows = *query.recordset; !rows.eof(); rows.move_next())
    honorific_->addItem(QString::fromStdString(rows.get_text(0)));
  // Adding the first item to an empty combo box selects it, so the selection is undone here.
  honorific_->setCurrentIndex(-1);
}

void FrmPersonalData::SetFaxCheckList() {
  const QSignalBlocker quiet(fax_check_);
  // The item's index is the value stored in faxcheck, so the labels 38 to 41 must stay in this
  // order.
  for (int item = 0; item < kFaxCheckItems; ++item) fax_check_->addItem(label_qtext(38 + item));
  fax_check_->setCurrentIndex(-1);
}

// Item 0 is the default device, and both loading and saving rely on that index. For an existing
// person with registered devices the final choice is left to LoadPersonalData.
void FrmPersonalData::SetDeviceList() {
  {
    const QSignalBlocker quiet(device_);
    device_->addItem(label_qtext(ab::kLabelDefaultDevice));
    device_->setCurrentIndex(-1);
  }
  const std::string dev_ini = ab::GetDeviceRegistryPath();
  const int32_t registered = form::GetIniInt("Configuration", "RegisteredDevices", dev_ini, 0);
  const bool new_person = g_lngTourokuId == 0;
  if (registered <= 0) {
    // An existing person keeps the fax check list unselected until the stored value is loaded.
    if (new_person) fax_check_->setCurrentIndex(0);
    device_->setCurrentIndex(0);
    return;
  }
  const auto key = [&dev_ini](int k, const char* name) {
    return form::GetIniString(device_section_key(k), name, dev_ini, "");
  };
  const auto number = [&dev_ini](int k, const char* name) {
    return form::GetIniInt(device_section_key(k), name, dev_ini, 0);
  };
  // The one device of a PC that faxes only through its own device: the
  // list is locked to it.
  if (form::GetNetworkNorbelSetting() == 0 &&
      form::GetIniInt("Configuration", "Device", dev_ini, 0) == 1) {
    for (int k = 1; k <= registered; ++k) {
      // The search takes the first device of this type that has a display name; others are passed
      // over.
      if (number(k, "Type") != kLockedDeviceType || key(k, "DisplayName").empty()) continue;
      device_->addItem(QString::fromStdString(key(k, "DisplayName")));
      // A disabled list is also skipped by Enter, see key_press. The palette change below gives it
      // the button colour, so that it looks locked.
      device_->setEnabled(false);
      QPalette palette = device_->palette();
      palette.setColor(QPalette::Base, palette.color(QPalette::Button));
      device_->setPalette(palette);
      device_->setCurrentIndex(1);
      break;
    }
  }
  for (int k = 1; k <= registered; ++k) {
    // Skipped slots make list positions differ from device numbers: if slot 1 is free and slot 2
    // is in use, slot 2 can stand at index 1. For that reason SavePersonalData finds the section
    // by display name and not by index.
    if (number(k, "Type") == kFreeSlotType || number(k, "Status") == kUnassignedStatus) continue;
    const std::string name = key(k, "DisplayName");
    if (!name.empty()) device_->addItem(QString::fromStdString(name));
  }
  if (new_person) {
    fax_check_->setCurrentIndex(0);
    device_->setCurrentIndex(0);
  }
}

// Runs with event_stop_ set, so the texts go in unchecked. If the query fails or finds no row, the
// boxes stay empty.
void FrmPersonalData::LoadPersonalData(int32_t id) {
  form::OpenedRecordset query;
  if (!ab::OpenRecordsetWithMessage(query, "SELECT * FROM datBrennow WHERE tourokuid = ?", {id},
                                    false))
    return;
  db::Recordset& row = *query.recordset;
  // The id stays in g_lngTourokuId, so a later save takes the UPDATE path, finds no row and
  // reports that.
  if (row.eof()) {
    form::WriteTraceLog("[LoadPersonalData] no person " + std::to_string(id));
    return;
  }
  // Column of each box in entry_boxes() order; nullptr marks the inner fax box, which is not read
  // from the row.
  static constexpr const char* kColumns[ab::kEntryBoxCount] = {
      "name",    "kananame", "gaisenfax", nullptr, "companyname",
      "syozoku", "yakusyoku", "address",  "gaisentel", "naisentel"};
  // A null column leaves its box empty.
  for (int i = 0; i < ab::kEntryBoxCount; ++i)
    if (kColumns[i] != nullptr && !row.is_null(kColumns[i]))
      boxes_[i]->setText(QString::fromStdString(row.get_text(kColumns[i])));
  if (!row.is_null("faxcheck")) {
    // "2" selects item 2; "3", "7", "-1" and "abc" all select item 3. A null faxcheck is not
    // handled here and leaves the list without a choice.
    const std::optional<int64_t> check = whole_number(row.get_text("faxcheck"));
    fax_check_->setCurrentIndex(check && *check >= 0 && *check < kLastFaxCheckItem
                                    ? static_cast<int>(*check)
                                    : kLastFaxCheckItem);
  }
  const std::string honorific = row.get_text("keisyou");
  if (!honorific.empty()) {
    int item = honorific_->findText(QString::fromStdString(honorific), Qt::MatchExactly);
    // An honorific no longer offered stays the person's: it is listed too.
    if (item < 0) {
      honorific_->addItem(QString::fromStdString(honorific));
      item = honorific_->count() - 1;
    }
    honorific_->setCurrentIndex(item);
  }
  const std::string device = row.get_text("DeviceId");
  if (device == ab::kDefaultDeviceId) {
    device_->setCurrentIndex(0);
  } else if (!device.empty()) {
    // The row holds the device's section, while the list shows display names, so the section is
    // translated before the search. A name that is not listed is added, which keeps the stored
    // device visible. An empty DeviceId selects nothing.
    const QString name = QString::fromStdString(ab::GetDeviceDisplayName(device));
    int item = device_->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (item < 0) {
      device_->addItem(name);
      item = device_->count() - 1;
    }
    device_->setCurrentIndex(item);
  }
}

void FrmPersonalData::ClearPersonalData() {
  for (QLineEdit* box : boxes_) box->clear();
}

void FrmPersonalData::show_tab(int tab) {
  const bool first = tab == kFirstTab;
  page_one_->setVisible(first);
  page_two_->setVisible(!first);
  // With the first tab, boxes 0 to 3 are enabled and 4 to 9 disabled; with the second it is the
  // reverse. Disabling keeps the focus from moving to a box on the hidden page.
  for (int i = 0; i < ab::kEntryBoxCount; ++i)
    boxes_[i]->setEnabled((i < kFirstPageTwoBox) == first);
  honorific_->setEnabled(!first);
}

// setCurrentIndex emits nothing when the tab is already current, so show_tab is called directly
// then; otherwise the currentChanged signal calls it.
void FrmPersonalData::select_tab(int tab) {
  if (tabs_->currentIndex() == tab)
    show_tab(tab);
  else
    tabs_->setCurrentIndex(tab);
}

void FrmPersonalData::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Activation: change tracking on. The byte limits are the box rules',
  // applied by the key filter and the change rule; Qt's own character limit
  // stays off, so a longer text loaded from the database is shown whole.
  event_stop_ = false;
}

void FrmPersonalData::keyPressEvent(QKeyEvent* event) {
  // QDialog would reject on Escape by itself; going through cancel() sets g_intCancelFlag as well.
  if (event->key() == Qt::Key_Escape) {
    cancel();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool FrmPersonalData::eventFilter(QObject* watched, QEvent* event) {
  auto* control = qobject_cast<QWidget*>(watched);
  // A key that key_press uses up ends here and never reaches the control.
  if (control != nullptr && event->type() == QEvent::KeyPress &&
      key_press(control, static_cast<QKeyEvent*>(event)))
    return true;
  // Focus is only observed: the event still goes on to the control.
  if (event->type() == QEvent::FocusIn)
    for (int i = 0; i < ab::kEntryBoxCount; ++i)
      if (watched == boxes_[i]) box_focused(i);
  return QDialog::eventFilter(watched, event);
}

// Enter moves on, Ctrl+A selects the box's text, and a box at its byte
// limit takes no further character unless part of its text is selected to
// be replaced. True: the key is used up.
bool FrmPersonalData::key_press(QWidget* control, QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Enter circles within a page. Page one runs name, reading if shown, fax number, fax check,
  // device if enabled, and back to name; page two runs boxes 4 to 9, the honorific if shown, and
  // back to 4. The key is used up even when no next control is found, so it does not reach the
  // dialog.
  if (enter) {
    QWidget* next = nullptr;
    const auto box_index = [this](QWidget* w) {
      for (int i = 0; i < ab::kEntryBoxCount; ++i)
        if (boxes_[i] == w) return i;
      return -1;
    };
    const int index = box_index(control);
    const ab::CountryLayout layout = ab::layout_for(country_);
    if (index == kNameBox)
      next = layout.reading_shown ? boxes_[kReadingBox] : boxes_[kFaxBox];
    else if (index == kReadingBox)
      next = boxes_[kFaxBox];
    else if (index == kFaxBox)
      next = fax_check_;
    else if (control == fax_check_)
      next = device_->isEnabled() ? static_cast<QWidget*>(device_) : boxes_[kNameBox];
    else if (control == device_)
      next = boxes_[kNameBox];
    else if (index >= kFirstPageTwoBox && index < kExtensionBox)
      next = boxes_[index + 1];
    else if (index == kExtensionBox)
      next = layout.honorific_shown ? static_cast<QWidget*>(honorific_) : boxes_[kFirstPageTwoBox];
    else if (control == honorific_)
      next = boxes_[kFirstPageTwoBox];
    if (next != nullptr) next->setFocus(Qt::TabFocusReason);
    return true;
  }
  auto* box = qobject_cast<QLineEdit*>(control);
  // The lists handle their other keys themselves.
  if (box == nullptr) return false;
  if (event->key() == Qt::Key_A && event->modifiers() == Qt::ControlModifier) {
    form::EditSelectAll(box);
    return true;
  }
  if (event->key() == Qt::Key_Backspace || event->text().isEmpty()) return false;
  // The search needs no end test: the filter sits on the ten boxes and on three lists that are not
  // editable, so a line edit arriving here is one of boxes_.
  int index = 0;
  while (boxes_[index] != box) ++index;
  // With a limit of 20, a full box with 4 bytes selected keeps 16 and takes the key; with nothing
  // selected it keeps 20 and the key is swallowed.
  const int limit = ab::entry_boxes()[index].byte_limit;
  const int kept = form::GetByteLength(text_of(box)) -
                   form::GetByteLength(box->selectedText().toStdString());
  // The incoming character is not counted: the change rule catches a
  // character that takes the text beyond the limit.
  return kept >= limit;
}

void FrmPersonalData::box_focused(int index) {
  // Hints are set for these two country values alone; elsewhere the box keeps what it had.
  if (country_ == 81 || country_ == 86) {
    const ab::ImeMode mode = ab::ime_mode_for(ab::entry_boxes()[index], country_);
    if (mode != ab::ImeMode::NotSet) boxes_[index]->setInputMethodHints(hints_for(mode));
  }
  // One saved text serves all boxes, because the user edits the one that has the focus. It is what
  // box_changed puts back when an edit is refused.
  saved_text_ = text_of(boxes_[index]);
}

void FrmPersonalData::box_changed(int index) {
  if (event_stop_) return;
  // Set before the text is judged, so an edit that is then put back counts as a change too.
  data_change_ = true;
  QLineEdit* box = boxes_[index];
  const std::string text = text_of(box);
  const ab::EntryBox& rule = ab::entry_boxes()[index];
  if (rule.number_box) {
    std::string ignored;
    // An empty number passes without a check, so that the user can clear the box.
    if (!text.empty() && !ab::CheckFaxNumber(text, ignored, ab::kFaxNumberValidate, "")) {
      // The put-back is a change of its own, which the rule then accepts.
      box->setText(QString::fromStdString(saved_text_));
      return;
    }
  } else if (form::GetByteLength(text) > rule.byte_limit) {
    // The saved text may itself exceed the limit when it was loaded from the database, so the
    // put-back must not be judged by this rule again.
    event_stop_ = true;
    box->setText(QString::fromStdString(saved_text_));
    event_stop_ = false;
    return;
  }
  // The accepted text becomes the one to fall back on at the next refused edit.
  saved_text_ = text;
}

void FrmPersonalData::return_to(int index) {
  // The tab comes first: a box on the other page is disabled and could not take the focus.
  select_tab(index < kFirstPageTwoBox ? kFirstTab : kSecondTab);
  boxes_[index]->setFocus(Qt::OtherFocusReason);
}

bool FrmPersonalData::CheckFaxNumbers() {
  // Stops at the first bad number, so the user gets one message and lands in the box it is about.
  for (int index : {kFaxBox, kTelephoneBox, kExtensionBox}) {
    std::string ignored;
    if (ab::CheckFaxNumber(text_of(boxes_[index]), ignored, ab::kFaxNumberValidate, "")) continue;
    warn(kLabelBadNumber, this);
    return_to(index);
    return false;
  }
  return true;
}

// Required entries are tested before the reading, so the question about an empty reading is not
// asked for an entry that would be refused anyway.
bool FrmPersonalData::CheckInputData() {
  switch (ab::check_required(text_of(boxes_[kNameBox]), text_of(boxes_[kFaxBox]))) {
    case ab::RequiredEntry::NameMissing:
      warn(kLabelRequiredMissing, this);
      return_to(kNameBox);
      return false;
    case ab::RequiredEntry::FaxNumberMissing:
      warn(kLabelRequiredMissing, this);
      return_to(kFaxBox);
      return false;
    case ab::RequiredEntry::Complete: break;
  }
  switch (ab::check_reading(country_, text_of(boxes_[kReadingBox]))) {
    case ab::ReadingVerdict::Accepted: return true;
    // OK accepts the person without a reading; the other answer leaves the switch like the two bad
    // readings do and returns to the reading box.
    case ab::ReadingVerdict::EmptyAsk:
      if (ask(0, form::MessageIcon::Information, form::MessageButtons::OkCancel, this,
              ab::GetLabelName(kLabelReadingEmpty) + "\r\n" +
                  ab::GetLabelName(kLabelReadingEmptyMore)) == form::MessageAnswer::Ok)
        return true;
      break;
    case ab::ReadingVerdict::BadFirst: warn(kLabelReadingBadFirst, this); break;
    case ab::ReadingVerdict::BadCharacter: warn(kLabelReadingBadCharacter, this); break;
  }
  return_to(kReadingBox);
  return false;
}

// True when no other person has the number. The person's own row is left out by id, so an
// unchanged number does not count against itself. A failed query gives false too, and ok() then
// asks the duplicate question.
bool FrmPersonalData::CheckFaxDuplicate(const std::string& number) {
  form::OpenedRecordset query;
  // The number compares exactly: case and blanks count.
  if (!ab::OpenRecordsetWithMessage(
          query,
          "SELECT count(*) FROM datBrennow WHERE tourokuid <> ? AND gaisenfax = ? COLLATE BINARY",
          {g_lngTourokuId, number}, false))
    return false;
  return query.recordset->get_int(0) == 0;
}

// Must run while event_stop_ is set, as it is in ok(); otherwise the shortened texts would pass
// through box_changed as edits.
void FrmPersonalData::TrimInputData() {
  for (QLineEdit* box : boxes_) {
    const std::string text = text_of(box);
    if (!text.empty()) box->setText(QString::fromStdString(trim_blanks(text)));
  }
}

void FrmPersonalData::ok() {
  // Stays set while the entry is checked and saved. Each path that keeps the dialog open has to
  // clear it, or later typing would be neither checked nor counted as a change.
  event_stop_ = true;
  // OK without a change ends like Cancel: nothing is checked or written.
  if (!data_change_) {
    g_intCancelFlag = -1;
    done(QDialog::Rejected);
    return;
  }
  if (!CheckFaxNumbers()) {
    event_stop_ = false;
    return;
  }
  // The question is put only when the duplicate check fails; the user may still save a number that
  // another person has.
  if (!CheckFaxDuplicate(text_of(boxes_[kFaxBox])) &&
      ask(kLabelDuplicateFax, form::MessageIcon::Information, form::MessageButtons::OkCancel,
          this) != form::MessageAnswer::Ok) {
    return_to(kFaxBox);
    event_stop_ = false;
    return;
  }
  // The save reports its own problems, so the dialog just stays open here.
  if (!SavePersonalData()) {
    event_stop_ = false;
    return;
  }
  accept();
}

void FrmPersonalData::cancel() {
  g_intCancelFlag = -1;
  done(QDialog::Rejected);
}

// Checks, trims, works out folder and device, then writes everything in one UpdateDatabase call.
// False means that the person was not saved and the entry stays as it is on the screen.
bool FrmPersonalData::SavePersonalData() {
  const int faxcheck = fax_check_->currentIndex();
  if (!CheckInputData()) return false;
  TrimInputData();
  // Taken after the trimming, so that leading blanks cannot decide the folder.
  const int16_t folder =
      ab::GetIndexFolder(country_, text_of(boxes_[kNameBox]), text_of(boxes_[kReadingBox]));
  std::optional<std::string> device;  // nullopt: undetermined
  if (device_->currentIndex() == 0) {
    device = ab::kDefaultDeviceId;
  } else {
    // Looks up the section behind the shown name. Without one the user is asked, and OK goes on
    // with device left as nullopt: an UPDATE then leaves DeviceId out and keeps the stored value,
    // while an INSERT writes an empty text.
    const std::string section = ab::GetDeviceSection(device_->currentText().toStdString());
    if (!section.empty())
      device = section;
    else if (ask(kLabelDeviceUnknown, form::MessageIcon::Information,
                 form::MessageButtons::OkCancel, this) != form::MessageAnswer::Ok)
      return false;
  }
  // The values stay here while the statements' parameters name them.
  std::array<std::string, ab::kEntryBoxCount> texts;
  for (int i = 0; i < ab::kEntryBoxCount; ++i) texts[i] = text_of(boxes_[i]);
  const auto text = [&texts](int index) -> const std::string& { return texts[index]; };
  const std::string empty;
  const std::string device_id = device.value_or("");
  const std::string honorific = honorific_->currentText().toStdString();
  const int32_t id = g_lngTourokuId;
  const int16_t group = g_intCurrentGroupId;
  // For a new person the callback replaces this with the id it picks; the group entry and
  // g_lngTourokuId use it afterwards.
  int32_t saved = id;
  bool person_missing = false;
  const int16_t result = ab::UpdateDatabase(
      [&](db::Database& database) {
        person_missing = false;
        if (id != 0) {
          // The placeholders and the values below must stay in the same order. DeviceId is
          // optional and stands just before the WHERE, so its value goes between the country and
          // the id: 17 values with a device, 16 without.
          const std::string sql =
              std::string("UPDATE datBrennow SET foldaid = ?, companyname = ?, syozoku = ?, "
                          "name = ?, kananame = ?, keisyou = ?, yakusyoku = ?, address = ?, "
                          "gaisentel = ?, naisentel = ?, gaisenfax = ?, naisenfax = ?, "
                          "faxcheck = ?, mailaddress = ?, countryno = ?") +
              (device ? ", DeviceId = ?" : "") + " WHERE tourokuid = ?";
          std::vector<db::Param> values = {
              folder,    text(4),  text(5),  text(kNameBox), text(kReadingBox), honorific,
              text(6),   text(7),  text(kTelephoneBox), text(kExtensionBox),  text(kFaxBox),
              text(kInnerFaxBox), faxcheck, empty, country_};
          if (device) values.emplace_back(device_id);
          values.emplace_back(id);
          form::WriteTraceLog("[SavePersonalData] " + ab::statement_trace_text(sql, std::span<const db::Param>(values)));
          // A person deleted meanwhile is a statement that failed.
          person_missing = database.execute(sql, std::span<const db::Param>(values)) == 0;
          // Leaving here also skips the group entry, so a person who no longer exists is not added
          // to a group.
          if (person_missing) return;
        } else {
          // The id is picked in the same callback that inserts the row, on the same database
          // object.
          saved = ab::FreePersonId(database);
          // Names no columns, so the 17 values follow the table's own order, which differs from
          // the UPDATE: the id is second, after the folder.
          const std::string sql =
              "INSERT INTO datBrennow VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
          const std::vector<db::Param> values = {
              folder,  saved,   text(4), text(5),       text(kNameBox),      text(kReadingBox),
              honorific, text(6), text(7), text(kTelephoneBox), text(kExtensionBox),
              text(kFaxBox), text(kInnerFaxBox), faxcheck, empty, country_,
              device_id};
          form::WriteTraceLog("[SavePersonalData] " + ab::statement_trace_text(sql, std::span<const db::Param>(values)));
          database.execute(sql, std::span<const db::Param>(values));
        }
        // Zero means that no group is current. Otherwise the person is entered in the group within
        // the same update, after the person's own row has been written.
        if (group != 0) {
          form::WriteTraceLog("[AddGroupMember] " + std::to_string(saved) + ", " +
                              std::to_string(group));
          database.execute("INSERT INTO datGroup VALUES (?, ?)", {saved, group});
        }
      },
      false);
  // The callback ends normally when the person is gone, so the result still says done, and the
  // message has to be shown here.
  if (result == ab::kUpdateDone && person_missing) {
    form::show_message({.text = ab::GetLabelName(ab::kLabelDatabaseUnusable),
                        .caption = ab::GetLabelName(ab::kLabelCaption),
                        .icon = form::MessageIcon::Warning,
                        .buttons = form::MessageButtons::Ok,
                        .owner = this});
    return false;
  }
  if (result != ab::kUpdateDone) return false;
  // Set after success only: a failed insert leaves 0, and the next OK tries an insert again.
  g_lngTourokuId = saved;
  return true;
}

// Returns when the dialog closes. The outcome is left in the globals: g_lngTourokuId holds the
// saved person's id, and g_intCancelFlag is -1 after Cancel, Escape or an OK without changes.
void ShowPersonalData(QWidget* owner) {
  FrmPersonalData dialog(owner);
  dialog.exec();
}

}  // namespace zep::brennow

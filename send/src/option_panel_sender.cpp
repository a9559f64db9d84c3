// The options dialog's dialling prefixes (Norbel.cfg [Environment]), sender
// data (the datBrennow row whose tourokuid is 0) and PIN code, and the rules
// of their text boxes (see option_panel.h).
//
// Byte limits count UTF-8 bytes and are kept by the key and change handlers,
// not by a widget maximum: a longer stored value is shown and saved whole,
// and may be shortened, but no key or paste makes a box longer than its
// limit. Number boxes take only the fax-number characters.
//
// The PIN is kept sealed (zep/secret_codec.h, the device manager's key). A
// value stored in clear by an older version reads as it is and is sealed at
// the next save; a sealed value this installation's key cannot open is kept
// as it is until a PIN is typed. The PIN is never traced.
#include <QApplication>
#include <algorithm>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>

#include "zep/form/geometry.h"
#include "zep/form/common_procedures.h"
#include "zep/form/record_access.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/profile.h"
#include "zep/secret_codec.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/option_panel.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

constexpr const char* kEnvironment = "Environment";
constexpr const char* kPrefixKeys[] = {"localghassinno", "longghassinno", "nhassinno"};
constexpr const char* kSenderColumns[] = {"companyname", "syozoku",   "name",      "yakusyoku", "address",
                                          "gaisentel",   "naisentel", "gaisenfax", "naisenfax"};
constexpr int kSenderLimits[] = {64, 32, 32, 32, 64, 36, 36, 36, 36};
constexpr int kPrefixLimit = 5;
constexpr int kPinLimit = 36;
constexpr int kPrefixBuffer = 50;
constexpr int kPinBuffer = 40;

std::string trimmed(const QString& text) { return text.trimmed().toStdString(); }

int bytes_of(const QString& text) { return form::GetByteLength(text.toStdString()); }

}  // namespace

// ---- Box rules -------------------------------------------------------------------

void OptionPanel::connect_text_boxes() {
  std::vector<QLineEdit*> boxes(text2_.begin(), text2_.end());
  boxes.insert(boxes.end(), text3_.begin(), text3_.end());
  boxes.push_back(text4_);
  for (QLineEdit* box : boxes) {
    box->installEventFilter(this);
    previous_texts_.emplace_back(box, std::string());
    connect(box, &QLineEdit::textChanged, this, [this, box] { Text_Change(box); });
  }
  for (int i = 0; i < 3; ++i)
    connect(option2_[static_cast<std::size_t>(i)], &QRadioButton::toggled, this, [this, i](bool on) {
      if (on) Option2_Click(i);
    });
}

namespace {

struct BoxRule {
  int limit = 0;
  bool number = false;
  bool byte_check = false;
  bool enter_moves = false;
  bool pin = false;
};

}  // namespace

// What the rules of a box are, by the array it belongs to.
static BoxRule rule_of(const OptionPanel& panel, const QLineEdit* box) {
  for (int i = 0; i < 3; ++i)
    if (panel.Text2(i) == box) return {kPrefixLimit, true, false, true, false};
  for (int i = 0; i < kSenderBoxes; ++i)
    if (panel.Text3(i) == box) return {kSenderLimits[i], i >= 5, i < 5, true, false};
  return {kPinLimit, true, false, false, true};
}

void OptionPanel::Text_GotFocus(QLineEdit* box) {
  const BoxRule rule = rule_of(*this, box);
  if (!rule.pin) SetBoxInputMethod(box, rule.number);
  if (rule.number) program_state().g_strSavedText = box->text().toStdString();
}

bool OptionPanel::Text_KeyPress(QLineEdit* box, QKeyEvent* event) {
  const BoxRule rule = rule_of(*this, box);
  if (event->matches(QKeySequence::SelectAll)) {
    form::EditSelectAll(box);
    return true;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (rule.enter_moves) {
      // The next box of the same array, from the last back to the first.
      QLineEdit* next = nullptr;
      for (std::size_t i = 0; i < text2_.size(); ++i)
        if (text2_[i] == box) next = text2_[(i + 1) % text2_.size()];
      for (std::size_t i = 0; i < text3_.size(); ++i)
        if (text3_[i] == box) next = text3_[(i + 1) % text3_.size()];
      if (next != nullptr) next->setFocus();
    }
    return true;
  }
  if (event->key() == Qt::Key_Backspace) return false;
  const QString typed = event->text();
  if (typed.isEmpty() || !typed.front().isPrint()) return false;
  if (bytes_of(box->text()) - bytes_of(box->selectedText()) >= rule.limit) return true;
  if (rule.pin) {
    for (const QChar c : typed)
      if (!c.isDigit() && c != '-' && c != '*' && c != '#') return true;
    for (const QChar c : typed)
      if (c.unicode() > 0x7F) return true;
  }
  return false;
}

void OptionPanel::Text_Change(QLineEdit* box) {
  auto previous = std::find_if(previous_texts_.begin(), previous_texts_.end(),
                               [box](const auto& entry) { return entry.first == box; });
  const std::string before = previous->second;
  previous->second = box->text().toStdString();
  ProgramState& s = program_state();
  if (s.g_bOptionLoading) return;
  const BoxRule rule = rule_of(*this, box);
  if (rule.byte_check) {
    // A change that makes the text longer than the limit is undone; a longer
    // stored text may still be shortened.
    const int now = bytes_of(box->text());
    if (now > rule.limit && now > form::GetByteLength(before)) {
      s.g_bOptionLoading = true;
      box->setText(QString::fromStdString(before));
      s.g_bOptionLoading = false;
      return;
    }
  }
  if (rule.number && !box->text().isEmpty() && !CheckFaxNumberBox(box)) return;
  s.g_strSavedText = box->text().toStdString();
  EnableApply();
}

// ---- Dialling prefixes --------------------------------------------------------------

void OptionPanel::LoadDialPrefixes() {
  const std::string norbel = form::GetSettingFilePath();
  for (int i = 0; i < 3; ++i)
    text2_[static_cast<std::size_t>(i)]->setText(
        QString::fromStdString(profile::get_string(norbel, kEnvironment, kPrefixKeys[i], "", kPrefixBuffer)));
}

void OptionPanel::SaveDialPrefixes() {
  const std::string norbel = form::GetSettingFilePath();
  for (int i = 0; i < 3; ++i)
    profile::write_string(norbel, kEnvironment, kPrefixKeys[i], trimmed(text2_[static_cast<std::size_t>(i)]->text()));
}

// ---- Sender data ---------------------------------------------------------------------

void OptionPanel::LoadSenderData() {
  form::OpenedRecordset row;
  m_bSenderLoaded = form::OpenRecordsetRetry(row,
                                             "SELECT companyname, syozoku, name, yakusyoku, address, gaisentel,"
                                             " naisentel, gaisenfax, naisenfax FROM datBrennow WHERE tourokuid = 0",
                                             {}, form::GetDatabaseFilePath()) == form::kOpenDone;
  if (!m_bSenderLoaded || row.recordset->eof()) return;
  for (int i = 0; i < kSenderBoxes; ++i)
    text3_[static_cast<std::size_t>(i)]->setText(QString::fromStdString(row.recordset->get_text(kSenderColumns[i])));
}

void OptionPanel::SaveSenderData() {
  // The row could not be read at the load: the empty boxes stand for nothing
  // and must not be written over it.
  if (!m_bSenderLoaded) return;
  const std::string path = form::GetDatabaseFilePath();
  std::vector<std::string> values;
  for (QLineEdit* box : text3_) values.push_back(trimmed(box->text()));
  const std::vector<db::Param> row(values.begin(), values.end());
  // The look for the row and its insert or update in one write transaction:
  // a row made or deleted by another program in between is seen.
  std::optional<db::Database> database;
  const bool saved =
      form::CheckPathExists(path) &&
      form::RetryStep({}, "[frmOptionPanel] Opening the database", [&] { database = db::Database::open(path); }) &&
      form::RetryStep({}, "[frmOptionPanel] Saving the sender data", [&] {
        db::Transaction transaction(*database);
        bool exists = false;
        {
          db::Recordset found = database->open_recordset("SELECT 1 FROM datBrennow WHERE tourokuid = 0");
          exists = !found.eof();
        }
        if (exists)
          database->execute(
              "UPDATE datBrennow SET companyname = ?, syozoku = ?, name = ?, yakusyoku = ?, address = ?,"
              " gaisentel = ?, naisentel = ?, gaisenfax = ?, naisenfax = ? WHERE tourokuid = 0",
              db::Params(row));
        else
          database->execute(
              "INSERT INTO datBrennow (foldaid, tourokuid, companyname, syozoku, name, kananame, yakusyoku, address,"
              " gaisentel, naisentel, gaisenfax, naisenfax, faxcheck, countryno, DeviceId)"
              " VALUES (0, 0, ?, ?, ?, '', ?, ?, ?, ?, ?, ?, '0', -1, '')",
              db::Params(row));
        transaction.commit();
      });
  database.reset();
  if (!saved) ShowAddressDatabaseWarning();
}

// ---- PIN -------------------------------------------------------------------------------

void OptionPanel::LoadPinCode() {
  const std::string norbel = form::GetSettingFilePath();
  const std::string stored = profile::get_string(norbel, kEnvironment, "PinCode", "");
  const SecretCodec codec(form::GetSettingPath());
  std::optional<std::string> pin = codec.Open(stored);
  m_bPinUnopened = !pin.has_value();
  m_strSealedPin = m_bPinUnopened ? stored : std::string();
  // A clear value of an older file is read as its buffer held it.
  if (pin && !SecretCodec::IsProtected(stored)) pin = LeftByteCount(*pin, kPinBuffer - 1);
  text4_->setText(QString::fromStdString(pin.value_or("")).trimmed());
  const int32_t place = form::GetIniInt(kEnvironment, "PinCodeflg", norbel, 0);
  if (place >= 0 && place <= 2) option2_[static_cast<std::size_t>(place)]->setChecked(true);
  if (option2_[0]->isChecked()) {
    text4_->setEnabled(false);
    SetBoxColour(text4_, false);
  }
}

void OptionPanel::SavePinCode() {
  const std::string norbel = form::GetSettingFilePath();
  const std::string pin = trimmed(text4_->text());
  if (!(m_bPinUnopened && pin.empty())) {
    const std::optional<std::string> sealed = SecretCodec(form::GetSettingPath()).Protect(pin);
    if (sealed) {
      profile::write_string(norbel, kEnvironment, "PinCode", *sealed);
      m_bPinUnopened = false;
      m_strSealedPin.clear();
    } else {
      // No key: the stored value stays; nothing goes into the file in clear.
      form::WriteTraceLog("FAILURE- [SavePinCode] The PIN code cannot be sealed");
    }
  }
  // A stored place that no button shows stays until a button is chosen.
  for (int i = 0; i < 3; ++i)
    if (option2_[static_cast<std::size_t>(i)]->isChecked()) {
      profile::write_string(norbel, kEnvironment, "PinCodeflg", std::to_string(i));
      break;
    }
}

void OptionPanel::Option2_Click(int index) {
  const bool usable = index != 0;
  text4_->setEnabled(usable);
  SetBoxColour(text4_, usable);
  EnableApply();
}

}  // namespace zep::tollan

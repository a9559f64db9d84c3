// Dialog 102 of the double-click settings program (see double_click_dialog.h).
#include "zep/ambrel/double_click_dialog.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <string>

#include "zep/form/dialogs.h"
#include "zep/form/form_windows.h"
#include "zep/form/geometry.h"
#include "zep/text.h"

namespace zep::ambrel {

namespace {

// The edit box's text as Browse takes it: 259 bytes and the terminating zero.
constexpr std::size_t kBrowseTextLimit = 259;
constexpr int kChoiceCount = 4;

QString qtext(const std::string& text) { return QString::fromStdString(text); }

QRect pixels(const UnitRect& rect) {
  return {form::dialog_units_to_pixels_x(rect.x), form::dialog_units_to_pixels_y(rect.y),
          form::dialog_units_to_pixels_x(rect.width), form::dialog_units_to_pixels_y(rect.height)};
}

}  // namespace

DoubleClickDialog::DoubleClickDialog(const std::filesystem::path& folder, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QString::number(kDialogId));
  CreateControls();
  // 1. Texts, and the property a second start looks for.
  texts_ = ReadMenuTexts(folder);
  window_ = form::FormWindow::create(texts_.caption, this);
  if (window_) window_->set_property(texts_.instance_name, 1);
  // 2-5. Which choices the installation has, and the stored one moved to one
  //      it has.
  files_ = FindSettingFiles(folder);
  available_ = ReadAvailability(files_);
  const StoredChoice stored = ReadStoredChoice(files_);
  setup_mode_ = AdjustMode(stored.mode, available_);
  // 6. Font, texts, the radio of the mode (none for a mode without one).
  setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  SetTexts();
  if (QRadioButton* checked = Radio(setup_mode_)) checked->setChecked(true);
  // 7-9. The rows of the missing choices taken away.
  ApplyLayout(LayoutFor(available_.scanner, available_.fax));
  Radio(kModeScanner)->setEnabled(available_.scanner);
  Radio(kModeFax)->setEnabled(available_.fax);
  // 10.
  app_name_->setText(qtext(stored.app_name));
  EnableProgramPath(setup_mode_ == kModeOther);
}

DoubleClickDialog::~DoubleClickDialog() = default;

void DoubleClickDialog::CreateControls() {
  // The frame first, so that the radios lie above it.
  frame_ = new QGroupBox(this);
  frame_->setObjectName(QString::number(kIdFrame));
  for (int32_t mode = 0; mode < kChoiceCount; ++mode) {
    radios_[mode] = new QRadioButton(this);
    radios_[mode]->setObjectName(QString::number(kIdScanner + mode));
    connect(radios_[mode], &QRadioButton::clicked, this, [this, mode] { OnModeClicked(mode); });
  }
  app_name_ = new QLineEdit(this);
  app_name_->setObjectName(QString::number(kIdAppName));
  browse_ = new QPushButton(this);
  browse_->setObjectName(QString::number(kIdBrowse));
  browse_->setAutoDefault(false);
  connect(browse_, &QPushButton::clicked, this, [this] { OnBrowse(); });
  ok_ = new QPushButton(this);
  ok_->setObjectName(QString::number(kIdOk));
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, [this] { OnOk(); });
  cancel_ = new QPushButton(this);
  cancel_->setObjectName(QString::number(kIdCancel));
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void DoubleClickDialog::SetTexts() {
  setWindowTitle(qtext(texts_.caption));
  frame_->setTitle(qtext(" " + texts_.title + " "));
  const std::string* choices[kChoiceCount] = {&texts_.scanner, &texts_.fax, &texts_.exit, &texts_.other};
  for (int32_t mode = 0; mode < kChoiceCount; ++mode) radios_[mode]->setText(qtext(*choices[mode]));
  browse_->setText(qtext(texts_.browse));
  ok_->setText(qtext(texts_.ok));
  cancel_->setText(qtext(texts_.cancel));
}

void DoubleClickDialog::ApplyLayout(const DoubleClickLayout& layout) {
  setFixedSize(form::dialog_units_to_pixels_x(layout.width), form::dialog_units_to_pixels_y(layout.height));
  for (const ControlPlace& place : layout.controls) {
    QWidget* control = findChild<QWidget*>(QString::number(place.id), Qt::FindDirectChildrenOnly);
    control->setGeometry(pixels(place.rect));
    control->setVisible(place.shown);
  }
  // The template's Browse button holds its text only in some fonts: it is
  // widened to its text by the font's metrics, leftwards, keeping its right
  // edge in line with the frame, and the edit box before it gives up the
  // room, keeping the template's gap.
  const int missing = form::button_width_needed(*browse_) - browse_->width();
  if (missing > 0) {
    browse_->setGeometry(browse_->geometry().adjusted(-missing, 0, 0, 0));
    app_name_->setGeometry(app_name_->geometry().adjusted(0, 0, -missing, 0));
  }
}

void DoubleClickDialog::EnableProgramPath(bool enabled) {
  app_name_->setEnabled(enabled);
  browse_->setEnabled(enabled);
}

QRadioButton* DoubleClickDialog::Radio(int32_t mode) const {
  return mode >= 0 && mode < kChoiceCount ? radios_[mode] : nullptr;
}

void DoubleClickDialog::OnModeClicked(int32_t mode) { EnableProgramPath(mode == kModeOther); }

void DoubleClickDialog::OnBrowse() {
  // Qt's chooser leaves the current folder as it was, so nothing needs
  // restoring afterwards.
  const std::string text = app_name_->text().toStdString();
  const ChooserStart start = SplitProgramPath(text::utf8_cut(text, kBrowseTextLimit));
  form::FileChoiceRequest request;
  request.filters = {{texts_.app_file, "*"}};
  request.executables_only = true;
  request.start_folder = start.folder;
  request.file_name = start.file_name;
  request.owner = this;
  std::string chosen;
  if (form::ChooseOpenFile(request, chosen)) app_name_->setText(qtext(chosen));
}

void DoubleClickDialog::OnOk() {
  int32_t mode = setup_mode_;
  for (int32_t choice = 0; choice < kChoiceCount; ++choice)
    if (radios_[choice]->isChecked()) mode = choice;
  const std::string app_name = app_name_->text().toStdString();
  if (mode == kModeOther && app_name.empty()) {
    form::MessageRequest request;
    request.text = texts_.input_error_message;
    request.caption = texts_.caption;
    request.icon = form::MessageIcon::Warning;
    request.owner = this;
    form::show_message(request);
    app_name_->setFocus();
    return;
  }
  // Without a known Hestor.Cfg nothing is written (see double_click_settings.h).
  WriteChoice(files_, mode, app_name);
  accept();
}

}  // namespace zep::ambrel

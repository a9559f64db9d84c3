// The 32-byte name box of the new-folder dialogs (see folder_name_box.h).
#include "zep/form/folder_name_box.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QTimer>

#include "zep/text.h"

namespace zep::form {

namespace {

int bytes_of(const QString& text) { return static_cast<int>(text.toUtf8().size()); }

}  // namespace

FolderNameBox::FolderNameBox(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, &FolderNameBox::on_change);
}

void FolderNameBox::set_create_button(QAbstractButton* button) {
  create_ = button;
  on_change(text());
}

void FolderNameBox::on_change(const QString& value) {
  const QByteArray bytes = value.toUtf8();
  if (bytes.size() > kMaxBytes) {
    const std::string_view kept = text::utf8_cut(std::string_view(bytes.constData(), bytes.size()),
                                                 kMaxBytes);
    // Setting the text raises the change again, which then finds it short.
    setText(QString::fromUtf8(kept.data(), static_cast<qsizetype>(kept.size())));
    return;
  }
  if (create_) create_->setEnabled(!value.trimmed().isEmpty());
}

void FolderNameBox::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // After the focus handling of the line edit, which places the caret.
  QTimer::singleShot(0, this, [this] { selectAll(); });
}

void FolderNameBox::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
    return;
  }
  const bool types_text = !event->text().isEmpty() && event->text().at(0).isPrint() &&
                          !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
  if (types_text && bytes_of(text()) - bytes_of(selectedText()) >= kMaxBytes) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

}  // namespace zep::form

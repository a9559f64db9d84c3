// The numbered messages as posted events (see dovrik_messages.h).
#include "zep/dovrik/dovrik_messages.h"

#include <QCoreApplication>

#include <memory>

namespace zep::dovrik {

QEvent::Type NumberedMessage::type() {
  static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
  return registered;
}

void PostNumbered(QObject* receiver, uint32_t number, uintptr_t wparam) {
  if (receiver == nullptr) return;
  // postEvent takes ownership of the event.
  QCoreApplication::postEvent(receiver, std::make_unique<NumberedMessage>(number, wparam).release());
}

}  // namespace zep::dovrik

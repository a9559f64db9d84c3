// The numbered messages between the device manager's frame and its list view
// (posted Qt events carrying the number and wParam), and the command numbers
// of the menus, which are also the actions' objectNames.
//
//   frame -> view: 1028 delete, 1029 properties, 1030 fax-server settings,
//                  1031 device search, 1032 search settings, 1033 rename,
//                  1035 refresh
//   view, searches, search settings -> frame: 1025-1027 menu state,
//                  1031 device search, 1034 row count, 1036 server settings on
//
// A post may come from any thread; the event is handled on the receiver's.
#pragma once

#include <QEvent>
#include <QObject>

#include <cstdint>

namespace zep::dovrik {

inline constexpr uint32_t kMsgLocalSelected = 1025;
inline constexpr uint32_t kMsgOtherSelected = 1026;
inline constexpr uint32_t kMsgNothingSelected = 1027;
inline constexpr uint32_t kMsgDelete = 1028;
inline constexpr uint32_t kMsgProperties = 1029;
inline constexpr uint32_t kMsgServerSettings = 1030;
inline constexpr uint32_t kMsgSearch = 1031;
inline constexpr uint32_t kMsgSearchSettings = 1032;
inline constexpr uint32_t kMsgRename = 1033;
inline constexpr uint32_t kMsgDeviceCount = 1034;
inline constexpr uint32_t kMsgRefresh = 1035;
inline constexpr uint32_t kMsgEnableServerSettings = 1036;

// Commands of menu 128, accelerator table 128 and context menu 148.
inline constexpr int kCmdDelete = 32771;
inline constexpr int kCmdRename = 32772;
inline constexpr int kCmdProperties = 32773;
inline constexpr int kCmdSearch = 32774;
inline constexpr int kCmdSearchSettings = 32775;
inline constexpr int kCmdServerSettings = 32776;
inline constexpr int kCmdContextDelete = 32777;
inline constexpr int kCmdContextRename = 32778;
inline constexpr int kCmdContextProperties = 32779;
inline constexpr int kCmdRefresh = 32787;
inline constexpr int kCmdExit = 57665;
inline constexpr int kCmdHelp = 57670;
inline constexpr int kCmdStatusBar = 59393;

// Dovrik.ini text 6, "the name is in use": the rename in the list and the
// sheets' name check show it.
inline constexpr int kTextNameUsed = 6;

// A numbered message as a posted event.
class NumberedMessage : public QEvent {
 public:
  static QEvent::Type type();
  NumberedMessage(uint32_t number, uintptr_t wparam) : QEvent(type()), number_(number), wparam_(wparam) {}
  uint32_t number() const { return number_; }
  uintptr_t wparam() const { return wparam_; }

 private:
  uint32_t number_;
  uintptr_t wparam_;
};

// Posts a numbered message to `receiver` (Qt takes the event).
void PostNumbered(QObject* receiver, uint32_t number, uintptr_t wparam = 0);

}  // namespace zep::dovrik

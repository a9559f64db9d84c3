// frmGetDevMessage, the device phone-book acquisition: a small modal
// progress window that, once shown, finds the phone-book file of every
// registered device, asks for fresh copies where it can (Trebon writes the
// directly connected device's DevPhone.csv; the sharing library, woken by
// its UpdateAdr event, writes the network-direct devices' DevPhoneNet.csv),
// then reads every line through the address book's merge
// (zep/addressbook/device_phone_book.h), which adds each number the book
// does not know yet. It closes itself when the run is over.
//
// Every phone-book file is copied onto one work file in the settings folder
// ("tmp_DevPhoneNet.csv") before it is counted and again before it is read,
// so its writer may replace it at any time; the work file is deleted after
// each pass. The run stops when the address book is full.
//
// Runs on the UI thread while modal; nothing of a run outlives it.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QLabel;
class QProgressBar;

namespace zep::brennow {

inline constexpr const char* kPhoneWorkFile = "tmp_DevPhoneNet.csv";
inline constexpr int kLabelPhoneBookCaption = 137;
inline constexpr int kLabelPhoneBookText = 138;
inline constexpr int32_t kProgressCap = 32767;

class FrmGetDevMessage : public QDialog {
  Q_OBJECT
 public:
  explicit FrmGetDevMessage(QWidget* parent = nullptr);

  // The wait that lets the full bar be seen before the window closes.
  void set_final_pause_ms(int ms) { final_pause_ms_ = ms; }

  void fit_label();
  void SetCaptions();
  // The whole run.
  void GetDevicePhoneStart();
  // Lines of the file (every line, empty ones too); 0 when it cannot be copied.
  int32_t GetDevPhoneDataCount(const std::string& path);
  // 1 when the address book became full, else 0.
  int32_t GetDevPhoneData(const std::string& path);
  // True when the directly connected device wrote its phone book.
  bool CreateDevFile();


 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Activate();
  void StepProgress();

  QLabel* label_ = nullptr;
  QProgressBar* bar_ = nullptr;
  bool activated_ = false;
  int final_pause_ms_ = 1000;
};

}  // namespace zep::brennow

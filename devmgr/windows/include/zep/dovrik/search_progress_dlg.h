// Dialog 147: the modal progress window of one device search. It starts the
// search thread when it runs (Run), steps its bar on each kSearchStepEvent, and
// closes only when the search thread reports its end (kMsgSearchDone): it
// has no close box, and its cancel button (1081) or Esc only asks the search
// to stop, which takes effect at the search's next check.
//
// The search thread reaches the window through SearchWindow: texts and
// message boxes go to the window thread by blocking queued calls, steps and
// the end as posted NumberedMessage events.
#pragma once

#include <QDialog>
#include <QEvent>

#include <cstdint>
#include <thread>

#include "zep/dovrik/device_search.h"
#include "zep/dovrik/dovrik_messages.h"

class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace zep::dovrik {

class SearchProgressDlg : public QDialog, private SearchWindow {
  Q_OBJECT
 public:
  SearchProgressDlg(QWidget* parent, DeviceListHost& host, SearchEnvironment environment = {});
  ~SearchProgressDlg() override;

  DeviceSearch& search() { return search_; }
  // Starts the search thread and runs the dialog modally until the search
  // has ended; the dialog's result (0) is not used.
  int Run();
  // Esc and the close request: the same as the cancel button.
  void reject() override;

 protected:
  bool event(QEvent* e) override;

 private:
  void cancel_search();

  // SearchWindow, called on the search threads.
  void SetTexts(const std::string& caption, const std::string& message, const std::string& cancel) override;
  void SetProgress(uint32_t range, uint32_t position) override;
  void PostStep() override;
  zep::form::MessageAnswer ShowBox(const std::string& text, zep::form::MessageButtons buttons) override;

  DeviceSearch search_;
  QPlainTextEdit* message_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  std::thread thread_;
};

// Runs a search in dialog 147 over the list view, modally; the refresh
// timer waits meanwhile.
void RunDeviceSearch(DeviceListHost& host, const SearchEnvironment& environment);

}  // namespace zep::dovrik

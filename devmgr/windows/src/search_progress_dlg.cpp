// The search progress dialog (see search_progress_dlg.h).
#include "zep/dovrik/search_progress_dlg.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "zep/dovrik/dialog_launch.h"
#include "zep/dovrik/list_host.h"

namespace zep::dovrik {

// Shows the progress of a device search in a modal dialog while the search itself runs on a worker
// thread that Run() starts. The search is handed the dialog and calls back from that thread, so
// SetTexts, SetProgress and ShowBox pass their work to the dialog's thread and wait for it, while
// PostStep just queues an event. The end of the search is an event too, on which event() joins the
// thread and closes the window.
SearchProgressDlg::SearchProgressDlg(QWidget* parent, DeviceListHost& host, SearchEnvironment environment)
    : QDialog(parent), search_(host, *this, std::move(environment)) {
  setObjectName("147");
  // No system menu and no close box: the window ends with its search.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  message_ = new QPlainTextEdit(this);
  message_->setObjectName("1108");
  message_->setReadOnly(true);
  message_->setFixedHeight(60);
  progress_ = new QProgressBar(this);
  progress_->setObjectName("1082");
  progress_->setTextVisible(false);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  cancel_ = new QPushButton(this);
  cancel_->setObjectName("1081");
  cancel_->setDefault(true);
  layout->addWidget(message_);
  layout->addWidget(progress_);
  layout->addWidget(cancel_, 0, Qt::AlignHCenter);
  setFixedWidth(320);
  connect(cancel_, &QPushButton::clicked, this, [this] { cancel_search(); });
}

SearchProgressDlg::~SearchProgressDlg() {
  // The thread's last act is posting the end; a dialog torn down before that
  // (never in the program, which waits for the end) still waits for it.
  if (thread_.joinable()) {
    search_.Cancel();
    thread_.join();
  }
}

// Events the thread posts before exec() stay queued until the loop runs, so starting it first
// loses none. The joinable check is needed because assigning to a joinable std::thread terminates
// the program.
int SearchProgressDlg::Run() {
  if (!thread_.joinable()) {
    thread_ = std::thread([this] {
      search_.DeviceFind();
      // Qt takes the event and deletes it after delivery.
      QCoreApplication::postEvent(this, std::make_unique<NumberedMessage>(kMsgSearchDone, 0).release());
    });
  }
  return exec();
}

bool SearchProgressDlg::event(QEvent* e) {
  if (e->type() == NumberedMessage::type()) {
    const auto* message = static_cast<NumberedMessage*>(e);
    if (message->number() == kMsgSearchStep) {
      if (progress_->value() < progress_->maximum()) progress_->setValue(progress_->value() + 1);
    } else if (message->number() == kMsgSearchDone) {
      // Joined before the dialog ends, so the destructor finds no thread left to wait for.
      if (thread_.joinable()) thread_.join();
      done(0);
    }
    return true;
  }
  return QDialog::event(e);
}

// Esc: the same as the cancel button; the window stays until the end.
void SearchProgressDlg::reject() { cancel_search(); }

// Only asks the search to stop. Esc still comes here after the button is greyed, so Cancel() can
// be called more than once.
void SearchProgressDlg::cancel_search() {
  search_.Cancel();
  cancel_->setEnabled(false);
}

void SearchProgressDlg::SetTexts(const std::string& caption, const std::string& message, const std::string& cancel) {
  QMetaObject::invokeMethod(
      this,
      [&] {
        // The captures by reference hold because the calling thread is blocked until this has run.
        setWindowTitle(QString::fromStdString(caption));
        message_->setPlainText(QString::fromStdString(message));
        cancel_->setText(QString::fromStdString(cancel));
      },
      Qt::BlockingQueuedConnection);
}

void SearchProgressDlg::SetProgress(uint32_t range, uint32_t position) {
  QMetaObject::invokeMethod(
      this,
      [&] {
        // QProgressBar counts in int, so a range of 3000000000 becomes 2147483647. A range of 0
        // gives 0..0, which Qt draws as a busy bar.
        const int top = static_cast<int>(std::min<uint32_t>(range, INT32_MAX));
        progress_->setRange(0, top);
        // Position 12 in a range of 10 is set as 10, as QProgressBar ignores values outside its
        // range.
        progress_->setValue(static_cast<int>(std::min<uint32_t>(position, static_cast<uint32_t>(top))));
      },
      Qt::BlockingQueuedConnection);
}

void SearchProgressDlg::PostStep() {
  QCoreApplication::postEvent(this, std::make_unique<NumberedMessage>(kMsgSearchStep, 0).release());
}

zep::form::MessageAnswer SearchProgressDlg::ShowBox(const std::string& text, zep::form::MessageButtons buttons) {
  zep::form::MessageAnswer answer = zep::form::MessageAnswer::Ok;
  QMetaObject::invokeMethod(
      this,
      [&] {
        zep::form::MessageRequest request;
        request.text = text;
        request.caption = windowTitle().toStdString();
        request.buttons = buttons;
        request.icon = buttons == zep::form::MessageButtons::YesNo ? zep::form::MessageIcon::Question
                                                                   : zep::form::MessageIcon::Warning;
        request.owner = this;
        // Runs on the dialog's thread; the worker reads the answer after the blocking call
        // returns.
        answer = zep::form::show_message(request);
      },
      Qt::BlockingQueuedConnection);
  return answer;
}

void RunDeviceSearch(DeviceListHost& host, const SearchEnvironment& environment) {
  host.StopRefreshTimer();
  {
    // The inner block destroys the dialog before the refresh timer starts again.
    SearchProgressDlg dialog(host.window(), host, environment);
    dialog.Run();
  }
  host.StartRefreshTimer();
}

void RunDeviceSearch(DeviceListHost& host) { RunDeviceSearch(host, SearchEnvironment{}); }

}  // namespace zep::dovrik

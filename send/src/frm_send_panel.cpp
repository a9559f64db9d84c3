// The send panel's frame (see frm_send_panel.h).
#include "zep/tollan/frm_send_panel.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "zep/form/common_procedures.h"
#include "zep/form/form_windows.h"
#include "zep/form/settings_paths.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/devices.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_print_message.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

SendPanel* g_panel = nullptr;

constexpr int kTimer1IntervalMs = 500;

QString label(const char* key) { return QString::fromStdString(GetLanguageText(key)); }

}  // namespace

SendPanel* current_send_panel() { return g_panel; }

SendPanel::SendPanel(QWidget* parent) : QMainWindow(parent) {
  g_panel = this;
  setObjectName("frmSendPanel");
  build_frame();
  const std::string caption = GetLanguageText("FormCaption");
  setWindowTitle(QString::fromStdString(caption));
  form_window_ = form::FormWindow::create(caption, this);
  if (form_window_)
    connect(form_window_.get(), &form::FormWindow::keyPosted, this, &SendPanel::OnKeyPosted);
}

SendPanel::~SendPanel() {
  UnloadPrintMessage();
  if (g_panel == this) g_panel = nullptr;
}

void SendPanel::build_frame() {
  auto* central = new QWidget(this);
  central->setObjectName("Frame1");
  auto* column = new QVBoxLayout(central);

  auto* input = new QFormLayout;
  const char* captions[] = {"DesignateLabel0", "DesignateLabel1", "DesignateLabel2"};
  for (int i = 0; i < 3; ++i) {
    text1_[static_cast<std::size_t>(i)] = new QLineEdit(central);
    text1_[static_cast<std::size_t>(i)]->setObjectName(QString("Text1(%1)").arg(i));
    input->addRow(label(captions[i]), text1_[static_cast<std::size_t>(i)]);
  }
  column->addLayout(input);

  send_list_ = new form::PairListModel(
      {label("ListColumn0"), label("ListColumn1"), label("ListColumn2")}, this);
  list_view1_ = new QTreeView(central);
  list_view1_->setObjectName("ListView1");
  list_view1_->setModel(send_list_);
  list_view1_->setRootIsDecorated(false);
  list_view1_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_view1_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_view1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_view1_->header()->setSectionResizeMode(QHeaderView::Interactive);
  column->addWidget(list_view1_, 1);

  label2_ = new QLabel("0", central);
  label2_->setObjectName("Label2");
  column->addWidget(label2_);

  text2_ = new QLineEdit(central);
  text2_->setObjectName("Text2");
  text2_->setText(label("DefaultSubject"));
  column->addWidget(text2_);
  text3_ = new QPlainTextEdit(central);
  text3_->setObjectName("Text3");
  text3_->setPlainText(label("DefaultComment"));
  column->addWidget(text3_, 1);
  setCentralWidget(central);

  timer1_ = new QTimer(this);
  timer1_->setObjectName("Timer1");
  timer1_->setInterval(kTimer1IntervalMs);
  connect(timer1_, &QTimer::timeout, this, &SendPanel::Timer1_Timer);
  resize(720, 560);
}

void SendPanel::load() {
  if (loaded_) return;
  loaded_ = true;
  ProgramState& s = program_state();
  LoadOptionSettings();
  GetComputerNameText();
  SetCoverSheetPaths(s.g_strOptionCoverSheetName);
  SetSortFieldName();
  GetDeviceCapability();
  form::CheckWshVersion();
  form::CheckMsxmlVersion();
  m_strDocumentFolder.clear();
}

void SendPanel::AddSendListItem(const Destination& destination) {
  send_list_->add(to_pair_row(destination));
  UpdateDestinationCount();
}

void SendPanel::UpdateDestinationCount() {
  label2_->setText(QString::number(send_list_->size()));
}

void SendPanel::ShowPrintMessage() {
  if (print_message_ == nullptr) {
    print_message_ = new FrmPrintMessage(this);
    connect(print_message_, &FrmPrintMessage::unloaded, this, [this] { print_message_ = nullptr; });
    // A user who closes the window gives up waiting for the document.
    connect(print_message_, &FrmPrintMessage::closedByUser, this, [this] {
      timer1_->stop();
      SetWindowEnable(1);
    });
  }
  print_message_->show();
  print_message_->raise();
}

void SendPanel::UnloadPrintMessage() {
  if (print_message_ == nullptr) return;
  FrmPrintMessage* window = print_message_;
  print_message_ = nullptr;
  window->Unload();
}

}  // namespace zep::tollan

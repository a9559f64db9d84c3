// frmSendCheckMessage: the send confirmation. It lists the send list's
// destinations five at a time and lets the user confirm only after the last
// page has been shown. Result in g_bSendCancel: True when it loads, False on
// OK; Cancel and the close box leave it True.
//
// Paging: the up-down UpDown1 holds minus the index of the first destination
// shown, from 0 (first page) down to -((n-1) - (n-1) mod 5), in steps of 5.
// The list ListView1 takes no key of its own: up and down arrows page
// (ListView1_UpDown), every other key is dropped.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;

namespace zep::form {
class PairListModel;
}

namespace zep::tollan {

inline constexpr int kVirtualKeyUp = 38;
inline constexpr int kVirtualKeyDown = 40;
inline constexpr int kConfirmPageRows = 5;

class FrmSendCheckMessage : public QDialog {
  Q_OBJECT
 public:
  // `send_list` is the panel's; `widths` the pixel widths of its first three
  // columns.
  FrmSendCheckMessage(const form::PairListModel& send_list, std::vector<int> widths,
                      QWidget* parent = nullptr);

  // Pages by a virtual key: 38 the previous page, 40 the next.
  void ListView1_UpDown(int key_ascii);
  int updown_value() const { return value_; }
  int updown_min() const { return minimum_; }
  int top_index() const { return m_nTopIndex; }

  QTreeWidget* ListView1() const { return list_; }
  QPushButton* Command1() const { return ok_; }
  QPushButton* Command2() const { return cancel_; }
  QToolButton* UpDownUp() const { return up_; }
  QToolButton* UpDownDown() const { return down_; }
  QLabel* Label2() const { return label2_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowPage();
  void size_list_to_page();

  const form::PairListModel& send_list_;
  int m_nTopIndex = 0;
  int m_nDestinationCount = 0;
  int value_ = 0;
  int minimum_ = 0;
  QTreeWidget* list_ = nullptr;
  QLabel* label2_ = nullptr;
  QLineEdit* text1_ = nullptr;
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace zep::tollan

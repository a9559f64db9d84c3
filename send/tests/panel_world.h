// The send panel's in-process tests: a TollanWorld with the address
// database made, a device counted in dev.ini (so the first activation asks
// for none) but none listed, stand-ins for the scheduler (zep/Hestor), the sibling programs
// (Ravelle, Brennow, Vessik, Dovrik in the Directory Path) and the document
// opener, each of which appends its folder and arguments to "Hestor.record"
// beside itself and ends. The scheduler is not started by the load unless a
// test sets "Hestor Of Starting" to 0.
#pragma once

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <deque>
#include <functional>

#include <memory>
#include <string>
#include <vector>

#include "qt_pump.h"
#include "tollan_world.h"
#include "zep/db.h"
#include "zep/form/settings_paths.h"
#include "zep/registry.h"
#include "zep/tollan/fax_document.h"
#include "zep/tollan/frm_send_panel.h"

namespace zep::tollan::testing {

// Answers the modal dialogs that open, one after the other, by clicking the
// named button of each (after `fill`, when given, has set its boxes).
class DialogAnswers {
 public:
  struct Answer {
    std::string button;
    std::function<void(QWidget*)> fill;
  };
  DialogAnswers() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
  }
  void add(std::string button, std::function<void(QWidget*)> fill = {}) {
    answers_.push_back({std::move(button), std::move(fill)});
  }
  int shown = 0;

 private:
  void poll() {
    // A dialog is marked once answered (a later one may take its address).
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr || dialog->property("answered").isValid() || answers_.empty()) return;
    dialog->setProperty("answered", true);
    ++shown;
    Answer answer = answers_.front();
    answers_.pop_front();
    if (answer.fill) answer.fill(dialog);
    if (auto* button = dialog->findChild<QPushButton*>(QString::fromStdString(answer.button))) button->click();
  }
  QTimer timer_;
  std::deque<Answer> answers_;
};

inline constexpr const char* kSiblings[] = {"Ravelle", "Brennow", "Vessik", "Dovrik", "opener"};

struct Person {
  int id;
  std::string name;
  std::string fax;
  std::string company = "";
  int folder = 102;
  std::string reading = "";
  std::string device = "Default";
};

class PanelWorld : public TollanWorld {
 protected:
  void SetUp() override {
    TollanWorld::SetUp();
    root_.make_database();
    root_.install_scheduler_stand_in();
    for (const char* program : kSiblings) fs::copy_file(build_bin() / "hestor_stand_in", root_.bin() / program);
    ::setenv("ZEP_DOCUMENT_OPENER", (root_.bin() / "opener").c_str(), 1);
    root_.set("Configuration", "Hestor Of Starting", "1");
    root_.set("Option", "CoverSheetFileName", "");
    // A device counted (no offer at the first activation), none listed (no
    // phone book to fetch).
    root_.temp().write("faxdata/dev.ini", "[Configuration]\nRegisteredDevices=0\nDevice=1\n");
    root_.temp().write("bin/VessikLabel.ini",
                       "[PhoneLabelName]\nname1000=Address Book\nname1037=Book Full Title\nname1350=Book Full\n");
  }
  void TearDown() override {
    panel_.reset();
    ::unsetenv("ZEP_DOCUMENT_OPENER");
    // Every stand-in the code under test started has ended by itself.
    EXPECT_TRUE(all_ended(root_.path() / "zep" / "Hestor"));
    for (const char* program : kSiblings) EXPECT_TRUE(all_ended(root_.bin() / program));
    TollanWorld::TearDown();
  }

  // The panel, loaded (and made again after reset()).
  SendPanel& panel() {
    if (!panel_) {
      CheckStartSettings();  // the start-up's globals, as Main sets them
      panel_ = std::make_unique<SendPanel>();
      panel_->load();
    }
    return *panel_;
  }
  // Shown and past its first activation.
  SendPanel& shown_panel() {
    SendPanel& p = panel();
    p.show();
    p.activateWindow();
    EXPECT_TRUE(zep::testing::pump_until([&] { return !p.loading(); }, 5000));
    return p;
  }

  db::Database database() const { return db::Database::open(root_.database()); }
  void add_person(const Person& p) const {
    database().execute(
        "INSERT INTO datBrennow (tourokuid, foldaid, Name, gaisenfax, CompanyName, kananame, DeviceId, "
        "FaxCheck, countryno) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 1)",
        {p.id, p.folder, p.name, p.fax, p.company, p.reading, p.device});
  }
  void add_folder(int id, const std::string& name, int country = 1) const {
    database().execute("INSERT INTO datFolda (foldaid, foldaname, countrycode) VALUES (?, ?, ?)",
                       {id, name, country});
  }
  void add_member(int group, int id) const {
    database().execute("INSERT INTO datGroup (foldaid, tourokuid) VALUES (?, ?)", {group, id});
  }

  // The stand-ins' record lines ("cwd=... stdout=... arg=..."), once `count`
  // have come.
  std::vector<std::string> records(const fs::path& folder, std::size_t count) const {
    std::vector<std::string> lines;
    zep::testing::pump_until(
        [&] {
          lines.clear();
          std::istringstream in(read_all(folder / "Hestor.record"));
          for (std::string line; std::getline(in, line);) lines.push_back(line);
          return lines.size() >= count;
        },
        count == 0 ? 300 : 20000);
    return lines;
  }

  // The address list's fax numbers (column 1 of the twin), in list order.
  std::vector<std::string> listed_numbers() {
    std::vector<std::string> out;
    for (int i = 0; i < panel().address_list().size(); ++i) out.push_back(panel().address_list().row(i).twin[1]);
    return out;
  }
  std::vector<std::string> send_numbers() {
    std::vector<std::string> out;
    for (const Destination& d : destinations_of(panel().send_list())) out.push_back(d.number);
    return out;
  }
  // The texts of the tree's nodes in their positions.
  std::vector<std::string> node_texts() {
    std::vector<std::string> out;
    for (int p = 1; panel().node_at(p) != nullptr; ++p) out.push_back(panel().node_at(p)->text(0).toStdString());
    return out;
  }
  // A click on a node (press and release over it).
  void click_node(int position, bool right = false) {
    QTreeWidget* tree = panel().TreeView1();
    QTreeWidgetItem* node = panel().node_at(position);
    ASSERT_NE(node, nullptr);
    tree->scrollToItem(node);
    const QRect r = tree->visualItemRect(node);
    panel().TreeView1_MouseUp(r.center().y(), right);
  }

  std::unique_ptr<SendPanel> panel_;
};

}  // namespace zep::tollan::testing

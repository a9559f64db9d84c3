// The sheet registration dialog of the cover-sheet tab (see kqt_db_set.h).
#include "zep/tollan/kqt_db_set.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <filesystem>

#include "zep/cover_sheet_library.h"
#include "zep/form/record_access.h"
#include "zep/tollan/address_database.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/option_panel.h"
#include "zep/tollan/program_state.h"

namespace zep::tollan {

namespace {

constexpr int kKindCharacters = 32;

QString label(const char* key) { return QString::fromStdString(GetLanguageText(key)); }

bool ends_with_no_case(const std::string& name, const std::string& ending) {
  if (ending.empty() || name.size() <= ending.size()) return false;
  return std::equal(ending.rbegin(), ending.rend(), name.rbegin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                std::tolower(static_cast<unsigned char>(b)); });
}

enum class Outcome { kRegistered, kAlreadyRegistered };

// One try, in one write transaction: the test for a row of the exact name,
// then the insert.
Outcome register_sheet(db::Database& database, const std::string& file, int folder, const std::string& kind) {
  db::Transaction transaction(database);
  {
    db::Recordset same =
        database.open_recordset(cover_library::WhereSheetName("SELECT 1 FROM datVessik"), {file});
    if (!same.eof()) return Outcome::kAlreadyRegistered;
  }
  cover_library::InsertSheetRow(database, file, folder, kind);
  transaction.commit();
  return Outcome::kRegistered;
}

}  // namespace

KqtDBSet::KqtDBSet(QWidget* parent) : QDialog(parent) {
  setObjectName("frmKqtDBSet");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setModal(true);
  setWindowTitle(label("CoverSheet1"));
  const char* captions[][2] = {{"Label1(2)", "CoverSheet6"}, {"Label1(0)", "CoverSheet5"},
                               {"Label1(3)", "CoverSheet7"}, {"Label1(4)", "CoverSheet8"}};
  QLabel* labels[4];
  for (int i = 0; i < 4; ++i) {
    labels[i] = new QLabel(label(captions[i][1]), this);
    labels[i]->setObjectName(captions[i][0]);
  }
  text2_ = new QLineEdit(QString::fromStdString(program_state().g_strCoverSheetPath), this);
  text2_->setObjectName("Text2");
  text2_->setReadOnly(true);
  for (int i = 0; i < 4; ++i) {
    auto* combo = new QComboBox(this);
    combo->setObjectName(QString("Combo1(%1)").arg(i));
    if (i >= 2) combo->hide();
    combo1_[static_cast<std::size_t>(i)] = combo;
  }
  text1_ = new QLineEdit(this);
  text1_->setObjectName("Text1");
  text1_->setMaxLength(kKindCharacters);
  command1_[0] = new QPushButton(label("CoverSheet9"), this);
  command1_[0]->setObjectName("Command1(0)");
  command1_[0]->setDefault(true);
  command1_[1] = new QPushButton(label("CoverSheet10"), this);
  command1_[1]->setObjectName("Command1(1)");
  connect(command1_[0], &QPushButton::clicked, this, [this] { Register(); });
  connect(command1_[1], &QPushButton::clicked, this, &QDialog::reject);

  auto* grid = new QGridLayout(this);
  grid->addWidget(labels[0], 0, 0);
  grid->addWidget(text2_, 0, 1);
  grid->addWidget(labels[1], 1, 0);
  grid->addWidget(combo1_[0], 1, 1);
  grid->addWidget(labels[2], 2, 0);
  grid->addWidget(combo1_[1], 2, 1);
  grid->addWidget(labels[3], 3, 0);
  grid->addWidget(text1_, 3, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(command1_[0]);
  buttons->addWidget(command1_[1]);
  grid->addLayout(buttons, 4, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  setMinimumWidth(460);

  fill_files();
  fill_folders();
}

void KqtDBSet::fill_files() {
  combo1_[0]->clear();
  combo1_[3]->clear();
  std::optional<db::Database>& database = fax_database();
  std::vector<std::string> registered;
  if (database) {
    form::RetryStep({}, "[frmKqtDBSet] Reading the registered sheets", [&] {
      registered.clear();
      for (db::Recordset rows = database->open_recordset("SELECT Kqtname FROM datVessik ORDER BY rowid");
           !rows.eof(); rows.move_next())
        registered.push_back(QString::fromStdString(rows.get_text("Kqtname")).trimmed().toStdString());
    });
  }
  for (const std::string& name : registered) combo1_[3]->addItem(QString::fromStdString(name));
  // The sheet files of the folder by name, as the folder lists them.
  std::vector<std::string> files;
  const std::string ending = GetLanguageText("CoverSheet11");
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(program_state().g_strCoverSheetPath, ec))
    if (entry.is_regular_file(ec) && ends_with_no_case(entry.path().filename().string(), ending))
      files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    const std::string name = QString::fromStdString(file).trimmed().toStdString();
    if (std::find(registered.begin(), registered.end(), name) == registered.end())
      combo1_[0]->addItem(QString::fromStdString(file));
  }
  if (combo1_[0]->count() == 0) {
    combo1_[0]->addItem(label("Message66"));
    command1_[0]->setEnabled(false);
  }
  combo1_[0]->setCurrentIndex(0);
}

void KqtDBSet::fill_folders() {
  combo1_[1]->clear();
  combo1_[2]->clear();
  std::optional<db::Database>& database = fax_database();
  if (database) {
    form::RetryStep({}, "[frmKqtDBSet] Reading the folders", [&] {
      combo1_[1]->clear();
      combo1_[2]->clear();
      for (db::Recordset rows = database->open_recordset(
               "SELECT foldaid, foldaname FROM datFolda WHERE foldaid > 0 AND foldaid < 100 AND countrycode = ?"
               " ORDER BY foldaid",
               {static_cast<int>(program_state().g_CountryCode)});
           !rows.eof(); rows.move_next()) {
        combo1_[1]->addItem(QString::fromStdString(rows.get_text("foldaname")));
        combo1_[2]->addItem(QString::number(rows.get_int("foldaid")));
      }
    });
  }
  if (combo1_[1]->count() == 0) {
    combo1_[1]->addItem(label("Message67"));
    command1_[0]->setEnabled(false);
  }
  combo1_[1]->setCurrentIndex(0);
}

void KqtDBSet::Register() {
  const std::string file = combo1_[0]->currentText().toStdString();
  const int folder = combo1_[2]->itemText(combo1_[1]->currentIndex()).toInt();
  const std::string kind = text1_->text().toStdString();
  std::optional<db::Database>& database = fax_database();
  std::optional<Outcome> outcome;
  if (database)
    form::RetryStep({}, "[frmKqtDBSet] Registering a sheet",
                    [&] { outcome = register_sheet(*database, file, folder, kind); });
  if (!outcome) {
    ShowLabelMessage("Message65", "CoverSheet1", form::MessageIcon::None);
    return;
  }
  if (*outcome == Outcome::kAlreadyRegistered) {
    ShowLabelMessage("Message64", "CoverSheet1", form::MessageIcon::None);
    return;
  }
  accept();
}

}  // namespace zep::tollan

// The send program's label texts against the shipped label file
// (dist/bin/Language.ini, section NorbelLabelName): the keys a list names
// that the file lacks, and every text a window shows, so that a test can
// tell that none of them reads "LOSS" (a key the file lacks).
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QWidget>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "zep/profile.h"

namespace zep::tollan::testing {

inline std::filesystem::path shipped_label_file() {
  return std::filesystem::path(std::string(ZEP_SOURCE_DIR)) / "dist/bin/Language.ini";
}

// The keys of `keys` that the shipped label file lacks, in their order.
inline std::vector<std::string> unshipped_labels(std::initializer_list<const char*> keys) {
  std::vector<std::string> missing;
  for (const char* key : keys)
    if (!zep::profile::find_string(shipped_label_file(), "NorbelLabelName", key)) missing.emplace_back(key);
  return missing;
}

// Every text `window` shows: its title, the texts and tips of its buttons,
// its labels, boxes, group titles, combo items, tab texts, list headers and
// the titles and entries of its menus (the pop-ups and hidden ones too).
inline std::vector<std::string> shown_texts(QWidget& window) {
  std::vector<std::string> texts{window.windowTitle().toStdString()};
  const auto add = [&](const QString& text) { texts.push_back(text.toStdString()); };
  for (auto* w : window.findChildren<QAbstractButton*>()) {
    add(w->text());
    add(w->toolTip());
  }
  for (auto* w : window.findChildren<QLabel*>()) add(w->text());
  for (auto* w : window.findChildren<QLineEdit*>()) add(w->text());
  for (auto* w : window.findChildren<QPlainTextEdit*>()) add(w->toPlainText());
  for (auto* w : window.findChildren<QGroupBox*>()) add(w->title());
  for (auto* w : window.findChildren<QComboBox*>())
    for (int i = 0; i < w->count(); ++i) add(w->itemText(i));
  for (auto* w : window.findChildren<QTabBar*>())
    for (int i = 0; i < w->count(); ++i) add(w->tabText(i));
  for (auto* w : window.findChildren<QAbstractItemView*>())
    if (w->model() != nullptr)
      for (int i = 0; i < w->model()->columnCount(); ++i) add(w->model()->headerData(i, Qt::Horizontal).toString());
  for (auto* w : window.findChildren<QMenu*>()) {
    add(w->title());
    for (QAction* action : w->actions()) add(action->text());
  }
  return texts;
}

}  // namespace zep::tollan::testing

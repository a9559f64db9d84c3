// The precompiled header of the test programs that drive windows: the
// common one and the Qt Widgets classes most of them use.
#pragma once

#include "test_common.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QWidget>

// The send panel's start and close (see frm_send_panel.h): the load handler,
// InitSendPanel, the first activation and the close.
//
//   not loaded --load()--> loading (m_bLoading; the change handlers are
//   inert, no place is stored) --first Form_Activate()--> running
//   --close--> QueryUnload (options saved, work files removed under the
//   fax-document lock) --> Unload (places stored in the normal state)
//
// InitSendPanel's order matters: the options are read before anything uses
// them, the folders of country 1 move to the configured country before the
// tree is built from it, the columns exist before a list is filled, and the
// icon pane is sized last.
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <charconv>

#include "zep/addressbook/folder_rows.h"
#include "zep/addressbook/services.h"
#include "zep/form/common_procedures.h"
#include "zep/form/form_program.h"
#include "zep/form/geometry.h"
#include "zep/form/icon_pane.h"
#include "zep/form/list_controls.h"
#include "zep/form/settings_paths.h"
#include "zep/form/trace_log.h"
#include "zep/form/window_place.h"
#include "zep/paths.h"
#include "zep/profile.h"
#include "zep/tollan/cover_preview.h"
#include "zep/tollan/devices.h"
#include "zep/tollan/fax_document.h"
#include "zep/tollan/form_support.h"
#include "zep/tollan/frm_send_panel.h"
#include "zep/tollan/program_state.h"
#include "zep/tollan/send_checks.h"
#include "zep/tollan/settings.h"

namespace zep::tollan {

namespace {

constexpr int kCountryJapan = 81;
constexpr int kMaximumTrackPixels = 2048;
constexpr int kDesignWidth = 9480;
constexpr int kDesignHeight = 8220;

// A label that holds pixels: "LOSS" and any text that is no whole number
// give 0.
int label_pixels(const char* key) {
  const std::string text = GetLanguageText(key);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value > 0 ? value : 0;
}

// A registry place (REG_DWORD twips) read with a 16-bit default, widened
// with its sign.
int stored_twips(const char* name, int16_t def) {
  return static_cast<int32_t>(form::GetUserRegistryDword(name, static_cast<uint32_t>(static_cast<int32_t>(def))));
}

std::string placement_key() {
  return form::GetBravCtrlInitValue("fax_subkey") + "\\" + form::form_program().name;
}

void store_twips(const char* name, int twips) {
  form::SetRegistryDword(placement_key(), name, static_cast<uint32_t>(twips), registry::Root::CurrentUser);
}

}  // namespace

void SendPanel::load() {
  if (loaded_) return;
  loaded_ = true;
  run_command([this] {
    // 1-2. The trace line; the track sizes unless in debug mode.
    form::WriteTraceLog("Corvex Desktop -Started");
    if (!form::IsDebugMode())
      form::SetMinMaxHook(this, label_pixels("MainWindowMinWidth"), label_pixels("MainWindowMinHeght"),
                          kMaximumTrackPixels, kMaximumTrackPixels);
    // 3. The clipboard is emptied.
    QApplication::clipboard()->clear();
    // 4-5. Loading; the caption; the stored place.
    m_bLoading = true;
    setWindowTitle(QString::fromStdString(GetLanguageText("FormCaption")));
    apply_stored_place();
    // 6. Everything the window shows.
    InitSendPanel();
    // 7. The drag controls aligned with the areas they divide.
    geometry_.label8.top = geometry_.tree_view1.top;
    geometry_.label8.height = geometry_.tree_view1.height;
    geometry_.img_splitter.top = geometry_.tab_strip.top;
    geometry_.img_splitter.height = geometry_.tab_strip.height;
    geometry_.img_splitter2.left = geometry_.frame5.left + 80;
    geometry_.img_splitter2.width = geometry_.frame5.width - 80;
    apply_geometry();
    // 8. Nothing scrolled, no document folder yet.
    m_strDocumentFolder.clear();
    // 10-11. To the front; the first paint sets the focus.
    if (isVisible()) ForceForegroundWindow(this);
    m_bFirstPaint = true;
  });
}

// The stored outer place, made to fit this screen; the label's size when
// nothing is stored.
void SendPanel::apply_stored_place() {
  const std::optional<int16_t> label_width = label_twips(GetLanguageText("FromWidth"));
  const std::optional<int16_t> label_height = label_twips(GetLanguageText("FromHeight"));
  const int16_t default_width = label_width.value_or(kDesignWidth);
  const int16_t default_height = label_height.value_or(kDesignHeight);
  const form::Rect saved{stored_twips("MainLeft", 0), stored_twips("MainTop", 0),
                         stored_twips("MainWidth", default_width), stored_twips("MainHeight", default_height)};
  form::place_frame(
      *this, {to_pixels_x(saved.left), to_pixels_y(saved.top), to_pixels_x(saved.width), to_pixels_y(saved.height)},
      {0, 0, to_pixels_x(default_width), to_pixels_y(default_height)});
  // A hidden window gets its resize event only when shown; the layout runs
  // now, as the place is set.
  if (layout() != nullptr) layout()->activate();
  Form_Resize();
}

void SendPanel::InitSendPanel() {
  ProgramState& s = program_state();
  // 1. The combos' echo guard stays set until the first activation.
  s.g_bCoverSheetSelecting = true;
  s.g_bCoverSheetChanged = false;
  // 2. The options.
  LoadOptionSettings();
  // 3. The journal's HTML saving works when both checks pass.
  const bool html = form::CheckWshVersion() && form::CheckMsxmlVersion();
  profile::write_string(form::GetSettingFilePath(), "LogDataSaveOption", "HtmlMakeNG", html ? "0" : "1");
  // 4. The scheduler, unless it is started otherwise.
  const std::string zep_folder = form::GetZepDirectoryPath();
  const std::string scheduler = paths::join(zep_folder, "Hestor");
  if (FileExists(scheduler)) {
    if (GetConfigurationInt("Hestor Of Starting", 0) == 0)
      ShellProgram(scheduler, {"-n"}, zep_folder, ProgramKind::Service);
    EnterDirectoryPath();
  } else {
    ShowLabelMessage("Message56", "MessageCaption20", form::MessageIcon::Warning);
  }
  // 5. The devices' phone books, fresh from the devices.
  if (s.g_nGetDevPhone == 1) GetDevicePhoneStart(0, 1);
  // 6. What the registered devices can do.
  GetDeviceCapability();
  // 7-9. The tree of the configured country, its shipped folders moved to it.
  m_ExpandedNodes.clear();
  m_bLoading = true;
  if (s.g_CountryCode != kCountryJapan &&
      addressbook::MoveDefaultCountryFolders(s.g_CountryCode, true) != addressbook::kUpdateDone)
    ShowLabelMessage("Message11", "FormCaption", form::MessageIcon::Warning);
  LoadAddressTree(0);
  if (QTreeWidgetItem* first = node_at(1)) {
    tree_filling_ = true;
    tree_->setCurrentItem(first);
    tree_filling_ = false;
    form::set_node_image(first, form::kImageOpen);
    m_strSelectedNodeText = first->text(0).toStdString();
  }
  if (QTreeWidgetItem* second = node_at(2)) second->setExpanded(true);
  // 10. Columns, boxes, fonts.
  InitListColumns();
  ClearText1();
  InitCoverSheetFonts();
  // 11. Every entry in the sort order.
  SetSortFieldName();
  s.g_SelectedFolderId = addressbook::kFolderRootId;
  m_SelectedFolderId = addressbook::kFolderRootId;
  m_lRememberedFolderId = addressbook::kFolderRootId;
  FillAddressList("SELECT * FROM datBrennow WHERE tourokuid > 0 ORDER BY " + s.g_strSortField, {}, 0);
  // 12-13. The computer's name; the captions.
  GetComputerNameText();
  SetPanelCaptions();
  // 14. The cover-sheet choice.
  SetCoverSheetPaths(s.g_strOptionCoverSheetName);
  SetCoverSheetList(combo1_, label9_, s.g_strCoverSheetName, 1);
  SetFontData(this, s.g_strCoverSheetName);
  if (!s.g_strCoverSheetName.empty()) WriteCoverSheetFont();
  // 15. The direct-input tab with the options applied.
  m_iSelectedTab = kDirectInputTab;
  frame4_[1]->hide();
  command2_[0]->setEnabled(false);
  command2_[1]->setEnabled(false);
  TabStrip1_Init();
  // 16-17. The page count; the icon pane.
  SetStatusBar();
  SizeIconArea();
}

void SendPanel::SizeIconArea() {
  // The pane reads IconAreaWidth and IconAreaHeight and stacks its cells.
  geometry_.picture1.width = icon_pane_->geometry_twips().pane_width;
}

void SendPanel::InitCoverSheetFonts() {
  ProgramState& s = program_state();
  const auto font_of = [](const QFont& font) {
    CoverSheetFont out;
    out.Size = static_cast<int16_t>(std::lround(font.pointSizeF() * 2));
    out.Bold = font.bold();
    out.Italic = font.italic();
    out.Name = font.family().toStdString();
    out.Strikethrough = font.strikeOut();
    out.Underline = font.underline();
    return out;
  };
  s.g_SubjectFont = font_of(text2_->font());
  s.g_CommentFont = font_of(text3_->font());
  option1_[0]->setChecked(true);
  s.g_bCoverSheetUsable = true;
}

void SendPanel::SetPanelCaptions() {
  const auto text = [](const std::string& key) { return QString::fromStdString(GetLanguageText(key)); };
  setWindowTitle(text("FormCaption"));
  tab_strip_->setTabText(0, text("PhoneCommand2"));
  tab_strip_->setTabText(1, text("PhoneCommand0"));
  label1_->setText(text("ReceiverLabel0"));
  label2_->setText("0");
  for (int i = 0; i < 4; ++i) {
    label3_[static_cast<std::size_t>(i)]->setText(text("DesignateLabel" + std::to_string(i)));
    option1_[static_cast<std::size_t>(i)]->setText(text("CallType" + std::to_string(i)));
  }
  label4_[0]->setText(text("OptionLabel0"));
  label6_->setText(text("OptionLabel2"));
  text2_->setText(text("DefaultSubject"));
  text3_->setPlainText(text("DefaultComment"));
  label11_->setText(text("Tag0"));
  for (QAction* action : actions_) {
    const QVariant key = action->property("caption_key");
    if (key.isValid()) action->setText(text(key.toString().toStdString()));
  }
  for (QMenu* menu : menuBar()->findChildren<QMenu*>()) {
    const QVariant key = menu->property("caption_key");
    if (key.isValid()) menu->setTitle(text(key.toString().toStdString()));
  }
}

void SendPanel::SetInputLimits() {
  // The byte limits live in the boxes' key and change handlers
  // (direct_input.cpp); the loading state ends here.
  m_bLoading = false;
}

void SendPanel::Form_Activate() {
  ProgramState& s = program_state();
  s.g_bCoverSheetSelecting = false;
  if (!m_bLoading) return;
  run_command([this, &s] {
    SetInputLimits();
    if (s.g_bCommandTiff && !s.g_WindowView.bPreviewWindow && s.g_AutoPreview) ShowPreviewWindow();
    if (s.g_bStartFromOtherApp && !s.g_WindowView.bPreviewWindow && s.g_AutoPreview) ShowPreviewWindow();
    if (GetDeviceCount() == 0 &&
        ShowLabelMessage("Message88", "FormCaption", form::MessageIcon::Information,
                         form::MessageButtons::OkCancel) == form::MessageAnswer::Ok) {
      EnterDirectoryPath();
      ShellProgramIfExists(paths::join(form::GetDirectoryPath(), "Dovrik"), {}, form::GetDirectoryPath());
    }
  });
}

void SendPanel::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) Form_Activate();
}

void SendPanel::closeEvent(QCloseEvent* event) {
  QueryUnload();
  Unload();
  event->accept();
}

void SendPanel::QueryUnload() {
  SaveOptionSettings();
  // The work files go under the fax-document lock, which waits for a
  // printer still writing the document.
  {
    TiffLock lock = TiffLock::take();
    DeleteFaxTempFiles(0);
  }
  EnterDirectoryPath();
}

void SendPanel::Unload() {
  // Every other window of the program goes first, the latest one first.
  UnloadPersonalCard();
  UnloadPrintMessage();
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (*it != this && (*it)->isVisible()) (*it)->close();
  if (!isMinimized() && !isMaximized()) {
    store_splitter_places();
    store_window_place();
  }
  form::WriteTraceLog("Corvex Desktop -Unload");
}

void SendPanel::store_window_place() {
  const form::Rect outer = form::frame_of(*this);
  store_twips("MainLeft", to_twips_x(outer.left));
  store_twips("MainTop", to_twips_y(outer.top));
  store_twips("MainWidth", to_twips_x(outer.width));
  store_twips("MainHeight", to_twips_y(outer.height));
}

void SendPanel::store_splitter_places() {
  store_twips("SplitterVertical", geometry_.img_splitter.left);
  store_twips("SplitterSide", geometry_.img_splitter2.top);
  store_twips("SplitterVertical2", geometry_.label8.left);
}

}  // namespace zep::tollan

// The viewer checks of the scan side: whether the image viewer Lorvic is
// installed with a high enough version, where it lies, whether the configured
// scan application is that viewer, and the scan mode chosen at start when
// Hestor.cfg has none yet.
//
// Nothing is cached: the viewer is looked up afresh at every call (registry,
// settings files, version file), since an install may change while the
// scheduler runs. A file's product version is the first line of
// "<file>.version" beside it.
//
// Callers: the hand-off (scan_handoff.h), the receive callback, the window
// commands and the program launcher; the init message applies the default mode.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "zep/system_table.h"

namespace zep::scheduler {

inline constexpr const char* kLorvicSection = "Lorvic";
inline constexpr const char* kScanApplicationModeKey = "Scanner Application Mode";
inline constexpr const char* kStartScanApplicationKey = "Start Scanner Application";

// Scan modes (ScanApplicationMode).
inline constexpr int32_t kScanModeDocumentManager = 0;
inline constexpr int32_t kScanModeApplication = 1;
inline constexpr int32_t kScanModeFolder = 2;
inline constexpr int32_t kScanModeRemoteCopy = 3;
inline constexpr int32_t kScanModeViewerRequest = 4;

// LorvicAvailable: `program_folder` holds the scheduler's BravCtrl.cfg, whose
// zep_subkey names the Setting Path (Hestor.cfg) and the Directory Path (the
// BravCtrl.cfg naming lorvic_subkey). True when "<viewer folder>/<Lorvic Exec
// Name>" is a file whose product version is not below "Lorvic Version".
bool LorvicAvailable(const std::filesystem::path& program_folder);

// LorvicPath: "<Directory Path of lorvic_subkey>/<Lorvic Exec Name>" (Hestor.cfg
// of the table's SettingPath, BravCtrl.cfg of `program_folder`); nullopt when
// lorvic_subkey is empty or its key cannot be read.
std::optional<std::string> LorvicPath(const ZEP_SYSTEM_TABLE& table, const std::filesystem::path& program_folder);

// ScannerApplicationIsLorvic: 1 when [ZEP Control] "Start Scanner
// Application" equals `viewer_path` byte for byte, else 0.
int32_t ScannerApplicationIsLorvic(const ZEP_SYSTEM_TABLE& table, const std::string& viewer_path);

// FileProductVersionAtLeast: true when the first line of "<file>.version" is
// not below `required`, compared as text ignoring case (not as numbers);
// false when there is no version file.
bool FileProductVersionAtLeast(const std::string& required, const std::filesystem::path& file);

// The scan mode at start (init message): when `hestor_cfg` has no "Scanner
// Application Mode", the viewer (mode 1, with "Start Scanner Application" set
// to it), else the document manager when it is available (0), else the folder
// (2), written and set in the table; a stored 0 while the document manager is
// not available is rewritten to 2 (the table keeps its value until the next
// reload). The availability is the import routine's test without a file.
void ApplyDefaultScanMode(ZEP_SYSTEM_TABLE& table, const std::filesystem::path& program_folder,
                          const std::filesystem::path& hestor_cfg);

}  // namespace zep::scheduler

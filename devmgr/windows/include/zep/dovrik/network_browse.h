// The network as the device manager browses it on Linux: the top of the
// network holds this PC's workgroup alone (Samba's "workgroup"), and the PCs
// of that workgroup are the host folders under the network root, where an
// administrator mounts the other PCs' shares. A share "\\host\share" is
// logged in to when its mapped folder can be read; the password is not
// sent anywhere (the share's mount carries the credentials), and logging
// out does nothing.
// Callers: the fax-server PC search (on its threads) and the workgroup
// chooser (on the window thread). Nothing here keeps state.
#pragma once

#include <string>
#include <vector>

#include "zep/devmgr/shared_services.h"

namespace zep::dovrik {

// Share login results, as the system's connection call numbers them.
inline constexpr int kShareConnected = 0;
inline constexpr int kShareAccessDenied = 5;
inline constexpr int kShareBadNetPath = 53;
inline constexpr int kShareBadNetName = 67;
inline constexpr int kShareInvalidPassword = 86;
inline constexpr int kShareLogonFailure = 1326;

// The workgroups (or domains) at the top of the network.
std::vector<std::string> EnumerateWorkgroups(const zep::devmgr::WorkgroupSource& source);
// The remote names ("\\" and the PC name) of the PCs of `workgroup`, in name
// order; none for a workgroup that is not this PC's.
std::vector<std::string> EnumerateComputers(const std::string& workgroup, const zep::devmgr::WorkgroupSource& source);

// kShareConnected when the folder of `share` ("\\host\share") can be read;
// kShareAccessDenied (EACCES), kShareBadNetName (missing, not a folder, or a
// text that names no folder), else the errno.
int ConnectShare(const std::string& share);

}  // namespace zep::dovrik

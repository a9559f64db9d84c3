// What the delivery pass needs of the device choice beside the exported
// steps: the folder a device's Path text names on this file system, and the
// text fields of a DeliveryDeviceRecord.
#pragma once

#include <filesystem>
#include <string>

#include "zep/scheduler/delivery.h"

namespace zep::scheduler::delivery {

// The folder a Path text names: a "\\host\share$" text through the network
// path mapping (empty when it names no folder), any other text as it is.
std::filesystem::path device_folder(const std::string& path_text);

std::string device_id(const DeliveryDeviceRecord& device);
std::string device_path(const DeliveryDeviceRecord& device);
void set_device_id(DeliveryDeviceRecord& device, const std::string& id);
void set_device_path(DeliveryDeviceRecord& device, const std::string& path);

// "Auto" and "Priority": the choices that go through the candidate list.
bool is_rotation_request(const std::string& requested);

}  // namespace zep::scheduler::delivery

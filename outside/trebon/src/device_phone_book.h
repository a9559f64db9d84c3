// The directly connected device's phone book, fetched through the device
// command service into "<fax data folder>/DevPhone.csv" for the address
// book's import (ZepGetAddressNote). Called from trebon.cpp only.
#pragma once

#include <cstdint>
#include <string>

namespace zep::trebon {

// Results, as ZepGetAddressNote answers them.
inline constexpr int32_t kPhoneBookWritten = 0;
inline constexpr int32_t kPhoneBookBusy = -2;      // the service refused the command for now (busy reply)
inline constexpr int32_t kPhoneBookNoAnswer = -3;  // the service or the device did not answer in time
inline constexpr int32_t kPhoneBookNoDevice = -100;  // no service to be had, or the device refused

int32_t fetch_device_phone_book(const std::string& program_folder, const std::string& fax_data_folder);

}  // namespace zep::trebon

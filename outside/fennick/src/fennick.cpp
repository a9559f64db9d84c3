// Fennick.so: MD5 of a text as lower-case hex (libcrypto). Callers compare the
// 32 digits exactly, so the case of the digits is part of the contract.
#include "zep/fennick.h"

#include <openssl/evp.h>

#include <cstring>

#include "zep/api.h"

extern "C" ZEP_API int32_t Fennick(const char* text, char digest[32]) {
  try {
    if (text == nullptr || digest == nullptr) return FENNICK_BAD_ARGUMENT;
    unsigned char raw[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text, std::strlen(text), raw, &length, EVP_md5(), nullptr) != 1 ||
        length != 16)
      return FENNICK_FAILED;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (unsigned int i = 0; i < length; ++i) {
      digest[2 * i] = kDigits[raw[i] >> 4];
      digest[2 * i + 1] = kDigits[raw[i] & 0x0F];
    }
    return FENNICK_OK;
  } catch (...) {
    return FENNICK_FAILED;
  }
}

// Export marker of libzepplatform.so. The library is built with hidden
// visibility; every declaration that other binaries use carries ZEP_API.
#pragma once

#define ZEP_API __attribute__((visibility("default")))

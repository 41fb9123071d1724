#include "utils/platform/random.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>

namespace talven::platform {

void secure_random_bytes(std::span<std::byte> out) {
  NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(out.size()),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status != 0) {
    std::fputs("talven: the system random source failed\n", stderr);
    std::abort();
  }
}

}  // namespace talven::platform

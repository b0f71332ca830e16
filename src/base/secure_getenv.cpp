// glibc has secure_getenv; another Linux libc tells through the auxiliary
// vector, macOS and the BSDs through issetugid.
#include "base/secure_getenv.h"

#include <stdlib.h>
#if defined(__linux__) && !defined(__GLIBC__)
#include <sys/auxv.h>
#elif !defined(__linux__)
#include <unistd.h>
#endif

namespace quire {

const char* secureGetenv(const char* name) {
#if defined(__GLIBC__)
  return ::secure_getenv(name);
#elif defined(__linux__)
  return ::getauxval(AT_SECURE) != 0 ? nullptr : ::getenv(name);
#else
  return ::issetugid() != 0 ? nullptr : ::getenv(name);
#endif
}

}  // namespace quire

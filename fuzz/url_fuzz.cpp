// URL forming over arbitrary story kinds: either an error or a URL that can
// go on the wire as it is (no blank, control or non-ASCII byte).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view kind(reinterpret_cast<const char*>(data), size);
  quire::Result<std::string> r = quire::api::storiesURL(kind);
  if (!r.ok()) {
    if (r.error().message().rfind("parse \"", 0) != 0) std::abort();
    return 0;
  }
  for (const char c : r.value()) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7f) std::abort();
  }
  if (r.value().rfind(quire::api::baseURL, 0) != 0) std::abort();
  return 0;
}

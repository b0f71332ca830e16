// stripHTML over arbitrary text: no crash, and a text without "<" and "&"
// comes back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/html.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string out = quire::text::stripHTML(in);
  if (in.find_first_of("<&") == std::string_view::npos && out != in) std::abort();
  // Once decoded, a removed span never leaves a "<" that has a ">" after it.
  const size_t lt = out.find('<');
  if (lt != std::string::npos && out.find('>', lt) != std::string::npos) std::abort();
  return 0;
}

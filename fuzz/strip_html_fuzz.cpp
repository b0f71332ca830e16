// stripHTML over arbitrary text: no crash; a text without "<" and "&" comes
// back unchanged; without "&", no "<" that has a ">" after it survives; and
// the text with its "&", "<" and ">" escaped comes back exactly as it was.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/html.h"

namespace {

std::string escaped(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (const char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string out = quire::text::stripHTML(in);
  if (in.find_first_of("<&") == std::string_view::npos && out != in) std::abort();
  // With nothing to decode, the removal ran to its end.
  if (in.find('&') == std::string_view::npos) {
    const size_t lt = out.find('<');
    if (lt != std::string::npos && out.find('>', lt) != std::string::npos) std::abort();
  }
  // Escaped signs are the author's text, never markup.
  if (quire::text::stripHTML(escaped(in)) != in) std::abort();
  return 0;
}

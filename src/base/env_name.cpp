#include "base/env_name.h"

#include <cstddef>

#include "base/unicode.h"
#include "base/utf8.h"

namespace quire {

std::string envVarName(std::string_view prefix, std::string_view suffix) {
  std::string joined;
  joined.reserve(prefix.size() + 1 + suffix.size());
  joined.append(prefix).append("_").append(suffix);
  // Each character is upper-cased where it stands (a byte that is not valid
  // UTF-8 being U+FFFD), as toUpper would, without building the upper-cased
  // text: every character that does not end up in A-Z, 0-9 or "_" becomes
  // one "_" anyway. The request command forms four names per answer.
  std::string out;
  out.reserve(joined.size());
  for (size_t i = 0; i < joined.size();) {
    const utf8::Decoded d = utf8::decode(joined, i);
    const char32_t c = d.valid ? unicode::simpleUpper(d.rune) : utf8::kReplacement;
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    out += keep ? static_cast<char>(c) : '_';
    i += d.width;
  }
  return out;
}

}  // namespace quire

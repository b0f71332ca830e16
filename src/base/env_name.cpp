/*
 * Joins two parts with an underscore into an upper-case name limited to A-Z, 0-9 and _.
 */
#include "base/env_name.h"

#include "base/unicode.h"
#include "base/utf8.h"

namespace quire {

std::string envVarName(std::string_view prefix, std::string_view suffix) {
  // Upper-casing comes first, or lower-case letters would turn into underscores below. "app" and
  // "log-dir" give APP_LOG_DIR.
  const std::string upper = unicode::toUpper(std::string(prefix) + "_" + std::string(suffix));
  std::string out;
  for (size_t i = 0; i < upper.size();) {
    const utf8::Decoded d = utf8::decode(upper, i);
    const char32_t c = d.rune;
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    out += keep ? static_cast<char>(c) : '_';
    i += d.width;
  }
  return out;
}

}  // namespace quire

// ASCII-only helpers for protocol text (header names, JSON keys), where the
// Unicode rules of unicode.h are not wanted or not needed.
#pragma once

#include <string_view>

namespace quire::ascii {

constexpr char toLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// a and b are equal when A to Z are taken as a to z.
constexpr bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (toLower(a[i]) != toLower(b[i])) return false;
  }
  return true;
}

}  // namespace quire::ascii

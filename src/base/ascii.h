// ASCII-only helpers for protocol text (header names, JSON keys, URLs,
// numbers in text), where the Unicode rules of unicode.h are not wanted or
// not needed. Every byte of 0x80 and above is a byte like any other: never
// a letter, a digit or a blank.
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

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when every byte of s is a digit 0 to 9, and so for the empty text
// too: a caller that needs at least one digit checks for emptiness itself.
constexpr bool allDigits(std::string_view s) {
  for (char c : s) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// The value of a hexadecimal digit (either case), or -1 for any other byte.
constexpr int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool isHexDigit(char c) { return hexValue(c) >= 0; }

// s without the spaces, tabs, carriage returns and line feeds at its ends;
// empty when it holds nothing else.
constexpr std::string_view trimBlanks(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t begin = s.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(kBlanks) - begin + 1);
}

}  // namespace quire::ascii

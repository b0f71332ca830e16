// Unicode character properties and case mappings, from tables generated at
// build time from the Unicode Character Database (src/base/gen_unicode_tables.py).
// The string functions work one code point at a time on UTF-8 text; a byte
// that is not valid UTF-8 becomes U+FFFD in the result of a mapping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quire::unicode {

// The general category of a code point; Cn for unassigned ones and for
// anything past U+10FFFF.
// clang-format off
enum class Category : uint8_t {
  Cn, Lu, Ll, Lt, Lm, Lo, Mn, Me, Mc, Nd, Nl, No, Zs, Zl, Zp, Cc, Cf, Co, Cs,
  Pd, Ps, Pe, Pc, Po, Sm, Sc, Sk, So, Pi, Pf
};
// clang-format on

// The Unicode version the tables were made from, as {major, minor, update}.
struct Version {
  int major, minor, update;
};
Version tableVersion();

// One code point at a time; a code point without a mapping (or past
// U+10FFFF) maps to itself.
Category category(char32_t c);
// Simple (one-to-one) upper-case mapping.
char32_t simpleUpper(char32_t c);
// Simple lower-case mapping.
char32_t simpleLower(char32_t c);
// Simple case folding (the common and simple entries, without the Turkic ones).
char32_t simpleFold(char32_t c);

// Unicode simple upper-case mapping of every character.
std::string toUpper(std::string_view s);
// Unicode simple lower-case mapping of every character.
std::string toLower(std::string_view s);
// True when a and b are equal under Unicode simple case folding.
bool equalFold(std::string_view a, std::string_view b);

// Printable as %q sees it: letters, marks, numbers, punctuation, symbols
// and the ASCII space.
bool isPrint(char32_t c);
// The White_Space property (includes ASCII blanks, U+0085, U+00A0).
bool isSpace(char32_t c);

// s without the white space at its end.
std::string_view trimRightSpace(std::string_view s);
// s without the white space at both ends.
std::string_view trimSpace(std::string_view s);

}  // namespace quire::unicode

// UTF-8 decoding with the one rule every module shares: a byte that does not
// start a valid, shortest-form encoding of a scalar value (U+0000..U+10FFFF,
// surrogates excluded) decodes as U+FFFD with a width of one byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quire::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t rune;  // kReplacement for an invalid byte
  size_t width;   // 1..4; 1 for an invalid byte; 0 only at the end of input
  bool valid;     // false when the byte at the position is not valid UTF-8
};

// Decodes the character that starts at s[pos]. pos must be < s.size().
Decoded decode(std::string_view s, size_t pos);

// Appends the UTF-8 encoding of c; values that are not scalar values
// (surrogates, > U+10FFFF) are written as U+FFFD.
void append(std::string& out, char32_t c);

// True when every byte of s belongs to valid UTF-8.
bool isValid(std::string_view s);

// The length of the longest prefix of s of at most maxBytes bytes that ends
// between two characters: a valid encoding that would cross maxBytes is
// left out whole. An invalid byte counts as a character of its own.
size_t wholePrefixLength(std::string_view s, size_t maxBytes);

}  // namespace quire::utf8

// Unicode character properties and case mappings (backed by ICU). Every
// function works one code point at a time on UTF-8 text; a byte that is not
// valid UTF-8 becomes U+FFFD in the result of a mapping.
#pragma once

#include <string>
#include <string_view>

namespace quire::unicode {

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

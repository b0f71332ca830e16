// The text syntax of flag values: integers and booleans.
//
// A rejected text gives an error whose message is the conversion's name, a
// colon, "parsing ", the whole text as %q shows it, a colon and the reason:
//   parse int: parsing "abc": invalid syntax
//   parse int: parsing "9223372036854775808": value out of range
//   parse bool: parsing "yes": invalid syntax
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace quire::cli {

// An optional sign, then a number whose base follows from its start: "0x"
// hexadecimal, "0o" octal, "0b" binary (a two-character prefix counts only
// when something follows it), a leading "0" octal, else decimal. An
// underscore may separate digits, or a prefix (the octal "0" included) from
// a digit. The value must fit in a signed 64-bit integer.
Result<int64_t> parseInt(std::string_view text);

// "1", "t", "T", "TRUE", "true", "True" and "0", "f", "F", "FALSE",
// "false", "False"; nothing else.
Result<bool> parseBool(std::string_view text);

}  // namespace quire::cli

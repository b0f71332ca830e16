#include "cli/values.h"

#include <string>

#include "base/quote.h"

namespace quire::cli {
namespace {

Error conversionError(std::string_view conversion, std::string_view text, std::string_view reason) {
  std::string message(conversion);
  message += ": parsing ";
  message += quote(text);
  message += ": ";
  message += reason;
  return Error(std::move(message));
}

// The value of c as a digit in base, or -1 when it is not one.
int digitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') {
    v = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    v = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    v = c - 'A' + 10;
  }
  return v < base ? v : -1;
}

}  // namespace

Result<int64_t> parseInt(std::string_view text) {
  const auto syntaxError = [&] { return conversionError("parse int", text, "invalid syntax"); };

  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return syntaxError();

  // The base and whether the digits follow a prefix, which lets them start
  // with an underscore.
  int base = 10;
  bool afterPrefix = false;
  if (s.size() >= 3 && s[0] == '0') {
    switch (s[1]) {
      case 'x':
      case 'X':
        base = 16;
        break;
      case 'o':
      case 'O':
        base = 8;
        break;
      case 'b':
      case 'B':
        base = 2;
        break;
      default:
        break;
    }
    if (base != 10) {
      s.remove_prefix(2);
      afterPrefix = true;
    }
  }
  if (base == 10 && s.size() >= 2 && s[0] == '0') {
    base = 8;
    s.remove_prefix(1);
    afterPrefix = true;
  }

  // First the syntax, in full: a text that is not a number is reported as
  // such even when its digits would also overflow.
  bool previousIsDigitOrPrefix = afterPrefix;
  bool sawDigit = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_') {
      const bool nextIsDigit = i + 1 < s.size() && digitValue(s[i + 1], base) >= 0;
      if (!previousIsDigitOrPrefix || !nextIsDigit) return syntaxError();
      previousIsDigitOrPrefix = false;
      continue;
    }
    if (digitValue(s[i], base) < 0) return syntaxError();
    previousIsDigitOrPrefix = true;
    sawDigit = true;
  }
  if (!sawDigit) return syntaxError();

  // Then the magnitude, against the limit of the sign.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t magnitude = 0;
  for (const char c : s) {
    if (c == '_') continue;
    const auto d = static_cast<uint64_t>(digitValue(c, base));
    if (magnitude > (limit - d) / static_cast<uint64_t>(base)) {
      return conversionError("parse int", text, "value out of range");
    }
    magnitude = magnitude * static_cast<uint64_t>(base) + d;
  }
  if (!negative) return static_cast<int64_t>(magnitude);
  // -2^63 has no positive counterpart; negate in unsigned arithmetic.
  return static_cast<int64_t>(~magnitude + 1);
}

Result<bool> parseBool(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" ||
      text == "True") {
    return true;
  }
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" ||
      text == "False") {
    return false;
  }
  return conversionError("parse bool", text, "invalid syntax");
}

}  // namespace quire::cli

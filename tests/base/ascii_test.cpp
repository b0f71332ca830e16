#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quire {
namespace {

// The empty text has no byte that is not a digit; callers that need one
// digit at least (a NO_PROXY prefix length) say so themselves. Other
// scripts' digits (ARABIC-INDIC DIGIT THREE, d9 a3) are not ASCII digits.
TEST(Ascii, AllDigits) {
  const struct {
    std::string_view in;
    bool want;
  } cases[] = {
      {"", true},    {"0", true},   {"0123456789", true}, {"12a", false},      {" 1", false},
      {"1 ", false}, {"-1", false}, {"+1", false},        {"\xd9\xa3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii::allDigits(c.in), c.want) << c.in;
}

// -1 for every byte that is not a hexadecimal digit: callers that scan
// digits stop there instead of taking a wrong value.
TEST(Ascii, HexValue) {
  const std::string digits = "0123456789abcdefABCDEF";
  const int want[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (size_t i = 0; i < digits.size(); ++i) {
    EXPECT_EQ(ascii::hexValue(digits[i]), want[i]) << digits[i];
    EXPECT_TRUE(ascii::isHexDigit(digits[i])) << digits[i];
  }
  for (char c : std::string("gG/:@`x \0\xff", 10)) {
    EXPECT_EQ(ascii::hexValue(c), -1) << static_cast<int>(c);
    EXPECT_FALSE(ascii::isHexDigit(c)) << static_cast<int>(c);
  }
}

TEST(Ascii, TrimBlanks) {
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"gzip", "gzip"},
      {" \tvalue \r\n", "value"},
      {"a b\t c", "a b\t c"},      // inner blanks stay
      {"\vx\f", "\vx\f"},          // only space, tab, CR and LF are blanks
      {"\xc2\xa0x", "\xc2\xa0x"},  // so is no other byte
  };
  for (const auto& c : cases) EXPECT_EQ(ascii::trimBlanks(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace quire

#include "base/utf8.h"

#include <gtest/gtest.h>

namespace quire::utf8 {
namespace {

TEST(Utf8, DecodeRejectsWhatIsNotShortestFormScalarValue) {
  const struct {
    std::string in;
    char32_t rune;
    size_t width;
  } cases[] = {
      {"a", 'a', 1},
      {"\xc3\xa9", 0xE9, 2},
      {"\xe2\x82\xac", 0x20AC, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xc0\xaf", kReplacement, 1},          // overlong
      {"\xe0\x80\xaf", kReplacement, 1},      // overlong
      {"\xed\xa0\x80", kReplacement, 1},      // surrogate
      {"\xf4\x90\x80\x80", kReplacement, 1},  // above U+10FFFF
      {"\xe2\x82", kReplacement, 1},          // cut short
      {"\x80", kReplacement, 1},              // stray continuation
      {"\xff", kReplacement, 1},
  };
  for (const auto& c : cases) {
    const Decoded d = decode(c.in, 0);
    EXPECT_EQ(d.rune, c.rune) << c.in;
    // A rejected sequence has width 1 however long it is, so "\xf4\x90\x80\x80" consumes one byte,
    // not four.
    EXPECT_EQ(d.width, c.width) << c.in;
  }
}

TEST(Utf8, AppendAndValidate) {
  std::string s;
  append(s, 0x1F600);
  // A surrogate cannot be encoded, so append writes the three bytes of U+FFFD, EF BF BD, and s
  // stays valid.
  append(s, 0xD800);
  EXPECT_EQ(s, "\xf0\x9f\x98\x80\xef\xbf\xbd");
  EXPECT_TRUE(isValid(s));
  // 0xC3 opens a two-byte sequence that the end of the string cuts off.
  EXPECT_FALSE(isValid("ab\xc3"));
}

TEST(Utf8, WholePrefixEndsBetweenCharacters) {
  const struct {
    std::string in;
    size_t maxBytes;
    size_t want;
  } cases[] = {
      {"abc", 4, 3},
      {"abcd", 4, 4},
      {"abcde", 0, 0},
      {"abc\xc3\xa9", 4, 3},      // a 2-byte character across the cut
      {"ab\xc3\xa9x", 4, 4},      // one that ends at the cut
      {"ab\xe2\x82\xac", 4, 2},   // 3 bytes, two of them after the cut
      {"abc\xe2\x82\xac", 4, 3},  // 3 bytes, all but one after it
      {"a\xe2\x82\xacz", 4, 4},
      {"a\xf0\x9f\x98\x80", 4, 1},    // 4 bytes, one before the cut
      {"abc\xf0\x9f\x98\x80", 4, 3},  // 4 bytes, one after it
      {"\xf0\x9f\x98\x80x", 3, 0},
      // An invalid byte is a character of one byte: nothing to keep whole.
      {"abc\xc3x", 4, 4},
      {"ab\xe2\x82x", 4, 4},
      {"a\x80\x80\x80\x80\x80", 4, 4},
      {"abc\xed\xa0\x80", 4, 4},  // a surrogate's encoding is not a character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wholePrefixLength(c.in, c.maxBytes), c.want) << c.in << " at " << c.maxBytes;
  }
}

}  // namespace
}  // namespace quire::utf8

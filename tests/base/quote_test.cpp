/*
 * Checks the three quoting functions: quote for a byte string, quoteRune for one code point and
 * quoteList for a list of strings. They differ in delimiter and in when they escape, which is what
 * the cases compare.
 */
#include "base/quote.h"

#include <gtest/gtest.h>

namespace quire {
namespace {

TEST(Quote, Text) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"lst", R"("lst")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"h\xc3\xa9 \xe2\x82\xac", "\"h\xc3\xa9 \xe2\x82\xac\""},  // printable non-ASCII stays
      {"\xff\xc3", R"("\xff\xc3")"},                               // invalid bytes
      {"\xc2\x85", R"("\u0085")"},                                 // C1 control
      {"\xe2\x80\xae", R"("\u202e")"},                             // bidi override (Cf)
      {"\xc2\xa0", R"("\u00a0")"},                                 // no-break space (Zs)
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},                     // tag character
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},                       // encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

TEST(Quote, Rune) {
  EXPECT_EQ(quoteRune('n'), "'n'");
  EXPECT_EQ(quoteRune('\''), R"('\'')");
  EXPECT_EQ(quoteRune('"'), R"('"')");
  EXPECT_EQ(quoteRune('\n'), R"('\n')");
  // The argument is a code point, not a byte: 0xC3 is U+00C3 and comes out as its UTF-8 form, C3
  // 83.
  EXPECT_EQ(quoteRune(0xC3), "'\xc3\x83'");
  EXPECT_EQ(quoteRune(0x7F), R"('\x7f')");
}

TEST(Quote, List) {
  EXPECT_EQ(quoteList({}), "[]");
  EXPECT_EQ(quoteList({"foo"}), "[`foo`]");
  EXPECT_EQ(quoteList({"foo", "bar"}), "[`foo` `bar`]");
  // Backquotes are used where the text can stand unescaped; a backquote or line feed switches that
  // element to double quotes. A tab does not, so the expected text holds a real tab, which must
  // not be turned into spaces.
  EXPECT_EQ(quoteList({"a`b", "t\tab", "x\ny"}), R"(["a`b" `t	ab` "x\ny"])");
  EXPECT_EQ(quoteList({"\xef\xbb\xbf", "\xff"}), R"(["\ufeff" "\xff"])");
}

}  // namespace
}  // namespace quire

/*
 * Checks case mapping, case-insensitive comparison, printability and trimming on UTF-8 text, with
 * cases beyond ASCII and some invalid bytes. The functions are tested separately and share no
 * state.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

namespace quire::unicode {
namespace {

TEST(Unicode, UpperUsesSimpleMappingAndReplacesInvalidBytes) {
  EXPECT_EQ(toUpper("top"), "TOP");
  EXPECT_EQ(toUpper("Best-1"), "BEST-1");
  EXPECT_EQ(toUpper("\xc3\xa9t\xc3\xa9"), "\xc3\x89T\xc3\x89");  // été
  // The literals are split because e is a hex digit and would otherwise be taken into the escape
  // before it.
  EXPECT_EQ(toUpper("stra\xc3\x9f" "e"), "STRA\xc3\x9f" "E");   // ß has no single-character upper case
  EXPECT_EQ(toUpper("\xc7\x85"), "\xc7\x84");                    // Dž title case -> DŽ
  EXPECT_EQ(toUpper("a\xff" "b"), "A\xef\xbf\xbd" "B");
  EXPECT_EQ(toUpper(""), "");
}

TEST(Unicode, Lower) {
  EXPECT_EQ(toLower("LIST"), "list");
  EXPECT_EQ(toLower("\xc3\x89"), "\xc3\xa9");
}

TEST(Unicode, EqualFold) {
  EXPECT_TRUE(equalFold("id", "ID"));
  EXPECT_TRUE(equalFold("iD", "Id"));
  // The two sides are one and three bytes long, so unequal byte lengths do not rule out a match.
  EXPECT_TRUE(equalFold("k", "\xe2\x84\xaa"));  // Kelvin sign folds to k
  EXPECT_FALSE(equalFold("id", "ids"));
  EXPECT_FALSE(equalFold("kids", "kid"));
  EXPECT_TRUE(equalFold("", ""));
}

TEST(Unicode, Printable) {
  EXPECT_TRUE(isPrint('a'));
  EXPECT_TRUE(isPrint(' '));
  EXPECT_TRUE(isPrint(0x20AC));
  EXPECT_FALSE(isPrint('\t'));
  // The no-break space is not printable although the ordinary space is.
  EXPECT_FALSE(isPrint(0xA0));
  EXPECT_FALSE(isPrint(0x200B));
  EXPECT_FALSE(isPrint(0x0378));  // unassigned
}

TEST(Unicode, Trim) {
  EXPECT_EQ(trimRightSpace("text \t\n\xe3\x80\x80"), "text");  // ideographic space
  EXPECT_EQ(trimRightSpace("  x  "), "  x");
  EXPECT_EQ(trimRightSpace("\n\n"), "");
  EXPECT_EQ(trimSpace(" \xc2\xa0x y\xc2\x85 "), "x y");
  // The invalid byte is no space, so trimming stops there and keeps it as it is, while toUpper
  // replaces such a byte.
  EXPECT_EQ(trimRightSpace("x\xff "), "x\xff");
}

}  // namespace
}  // namespace quire::unicode

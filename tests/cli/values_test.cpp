/*
 * Fixes which texts parseInt and parseBool accept as flag values and the exact messages for the
 * rest. Both return a Result, so the tests check ok() before they read the value or the error.
 * Integers are signed 64-bit with the base taken from the prefix, while booleans come from a short
 * list of exact words.
 */
#include "cli/values.h"

#include <gtest/gtest.h>

namespace quire::cli {
namespace {

// The sign is read before the prefix, so "-0x10" is -16. An underscore may stand between digits or
// directly after a prefix, as in "0x_1F", which is 31. The negative limit reaches one further from
// zero than the positive one.
TEST(ParseInt, Accepted) {
  const struct {
    const char* text;
    int64_t want;
  } cases[] = {
      {"0", 0},
      {"15", 15},
      {"+7", 7},
      {"-5", -5},
      {"010", 8},  // leading zero: octal
      {"00", 0},
      {"0x10", 16},
      {"0XfF", 255},
      {"-0x10", -16},
      {"0o17", 15},
      {"0O7", 7},
      {"0b101", 5},
      {"0B1", 1},
      {"1_000", 1000},
      {"0x_1F", 31},
      {"0_7", 7},
      {"0b1_0", 2},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"0x7fffffffffffffff", INT64_MAX},
      {"-0x8000000000000000", INT64_MIN},
  };
  for (const auto& c : cases) {
    const Result<int64_t> r = parseInt(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
    EXPECT_EQ(r.value(), c.want) << c.text;
  }
}

// An underscore needs a digit after it and a digit or prefix before it, which rules out "_1", "1_"
// and "1__0". Spaces are not trimmed. The range cases lie one step beyond the limits, or far
// beyond them.
TEST(ParseInt, Rejected) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "invalid syntax"},
      {"+", "invalid syntax"},
      {"-", "invalid syntax"},
      {"+-5", "invalid syntax"},
      {" 5", "invalid syntax"},
      {"5 ", "invalid syntax"},
      {"abc", "invalid syntax"},
      {"08", "invalid syntax"},  // octal has no 8
      {"0x", "invalid syntax"},  // a lone prefix is octal "0" then "x"
      {"0b", "invalid syntax"},
      {"0x_", "invalid syntax"},
      {"0b102", "invalid syntax"},
      {"0o8", "invalid syntax"},
      {"0xg", "invalid syntax"},
      {"1e3", "invalid syntax"},
      {"_1", "invalid syntax"},
      {"1_", "invalid syntax"},
      {"1__0", "invalid syntax"},
      {"0_", "invalid syntax"},
      {"0x1_", "invalid syntax"},
      {"9223372036854775808", "value out of range"},
      {"-9223372036854775809", "value out of range"},
      {"0x8000000000000000", "value out of range"},
      {"99999999999999999999999", "value out of range"},
      // Not a number at all, however long: syntax is judged first.
      {"99999999999999999999999x", "invalid syntax"},
  };
  for (const auto& c : cases) {
    const Result<int64_t> r = parseInt(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    // The text is put between the quotes unescaped, so a case with a quote or control character
    // does not belong in this table; the next test covers those.
    EXPECT_EQ(r.error().message(),
              std::string("parse int: parsing \"") + c.text + "\": " + c.reason);
  }
}

// The expected text is a raw string, so its \" and \n are the two-character escapes that the
// message must show in place of the quote and the line break.
TEST(ParseInt, QuotesTheTextInTheMessage) {
  EXPECT_EQ(parseInt("a\"b\n").error().message(), R"(parse int: parsing "a\"b\n": invalid syntax)");
}

// Besides the single characters, a word counts only in lower case, in capitals or with a first
// capital, so "tRUE" and "TRue" fail. A leading space fails as well.
TEST(ParseBool, Words) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    ASSERT_TRUE(parseBool(t).ok()) << t;
    EXPECT_TRUE(parseBool(t).value()) << t;
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    ASSERT_TRUE(parseBool(f).ok()) << f;
    EXPECT_FALSE(parseBool(f).value()) << f;
  }
  for (const char* bad : {"", "yes", "tRUE", "TRue", "2", " true", "on"}) {
    ASSERT_FALSE(parseBool(bad).ok()) << bad;
    EXPECT_EQ(parseBool(bad).error().message(),
              std::string("parse bool: parsing \"") + bad + "\": invalid syntax");
  }
}

}  // namespace
}  // namespace quire::cli

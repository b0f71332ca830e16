/*
 * Table-driven checks pin down, byte for byte, which characters two string functions rewrite as
 * visible escapes and which they pass through. Both tables probe the edges of the escaped ranges,
 * so U+2029 and U+206A stay raw beside escaped neighbours.
 */
#include "text/terminal.h"

#include <gtest/gtest.h>

#include <string>

namespace quire::text {
namespace {

TEST(InertControls, EscapesWhatCouldDriveATerminal) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", ""},
      {"plain ASCII, caf\u00e9, \u4e16\u754c, \U0001f600",
       "plain ASCII, caf\u00e9, \u4e16\u754c, \U0001f600"},
      {"line\nfeed\tand tab", "line\nfeed\tand tab"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"over\rwrite", "over\\x0dwrite"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x07\x08\x0b\x0c\x1f\x7f", "\\x07\\x08\\x0b\\x0c\\x1f\\x7f"},
      {"\u0080\u009b2J\u009f", "\\u0080\\u009b2J\\u009f"},
      {"\u00a0\u00ff", "\u00a0\u00ff"},
      {"a\u202ab\u202ec\u2066d\u2069e", "a\\u202ab\\u202ec\\u2066d\\u2069e"},
      {"\u2029\u2067\u206a", "\u2029\\u2067\u206a"},
      {"\xff\xfe", "\\xff\\xfe"},
      {"cut \xc3", "cut \\xc3"},
      {"\xe2\x82", "\\xe2\\x82"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xc2\x9b", "\\u009b"},
  };
  for (const auto& c : cases) EXPECT_EQ(inertControls(c.in), c.want) << c.in;
}

TEST(InertJSON, EscapesInsideStringsWhatTheJSONFormLeavesRaw) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", ""},
      {"{\n  \"id\": 1,\n  \"title\": \"caf\u00e9 \\u001b \\u003c\"\n}",
       "{\n  \"id\": 1,\n  \"title\": \"caf\u00e9 \\u001b \\u003c\"\n}"},
      {"\"a\u009b2Jb\u0080\u009f\u00a0\"", "\"a\\u009b2Jb\\u0080\\u009f\u00a0\""},
      {"\"\u202a\u202e\u2066\u2069\u2029\u2067\u206a\"",
       "\"\\u202a\\u202e\\u2066\\u2069\u2029\\u2067\u206a\""},
      {"\"del\x7f\"", "\"del\\u007f\""},
  };
  for (const auto& c : cases) EXPECT_EQ(inertJSON(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace quire::text

/*
 * Checks the exact text that toJSON gives for an item and for a list of items, and that decodeItem
 * reads an item's text back to an equal item. The layout tests fix the indentation, the field
 * order and which fields are left out; Escaping varies one string inside a constant frame.
 * RoundTrip then ties writer and reader together, so a change on one side that the other does not
 * follow fails there.
 */
#include "api/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/json_reader.h"

namespace quire::api {
namespace {

// An item with some fields set and the others left at their defaults. Story, Lists and RoundTrip
// share it, and the first two spell out its text, so a change here means changing both
// expectations.
Item story() {
  Item item;
  item.ID = 8863;
  item.Type = "story";
  item.By = "user";
  item.Kids = {101, 102};
  item.Score = 104;
  item.Title = "Hacker News";
  return item;
}

// Fields at their default, such as time, url and dead, leave no line at all, not a null or a 0.
TEST(JsonWriterTest, Story) {
  EXPECT_EQ(toJSON(story()),
            "{\n"
            "  \"id\": 8863,\n"
            "  \"type\": \"story\",\n"
            "  \"by\": \"user\",\n"
            "  \"kids\": [\n"
            "    101,\n"
            "    102\n"
            "  ],\n"
            "  \"score\": 104,\n"
            "  \"title\": \"Hacker News\"\n"
            "}");
}

TEST(JsonWriterTest, EveryFieldInOrder) {
  // The initializers follow the declaration order of Item's fields, so reordering the struct
  // breaks this line. Each value differs from its default, because a default one would be left
  // out; the negative numbers show that the test is for zero, not for being positive.
  const Item item{-1, true, "poll", "b", 2, "t", true, 3, 4, {5}, "u", -6, "ti", {7, 8}, 9};
  EXPECT_EQ(toJSON(item),
            "{\n"
            "  \"id\": -1,\n"
            "  \"deleted\": true,\n"
            "  \"type\": \"poll\",\n"
            "  \"by\": \"b\",\n"
            "  \"time\": 2,\n"
            "  \"text\": \"t\",\n"
            "  \"dead\": true,\n"
            "  \"parent\": 3,\n"
            "  \"poll\": 4,\n"
            "  \"kids\": [\n"
            "    5\n"
            "  ],\n"
            "  \"url\": \"u\",\n"
            "  \"score\": -6,\n"
            "  \"title\": \"ti\",\n"
            "  \"parts\": [\n"
            "    7,\n"
            "    8\n"
            "  ],\n"
            "  \"descendants\": 9\n"
            "}");
}

TEST(JsonWriterTest, ZeroItemKeepsIDAndType) {
  // id and type are the two fields written even when they are zero or empty.
  EXPECT_EQ(toJSON(Item{}), "{\n  \"id\": 0,\n  \"type\": \"\"\n}");
}

TEST(JsonWriterTest, Lists) {
  // An empty list has no line break inside its brackets, unlike one with elements.
  EXPECT_EQ(toJSON(std::vector<Item>{}), "[]");
  Item comment;
  comment.ID = 2;
  comment.Type = "comment";
  comment.Parent = 8863;
  EXPECT_EQ(toJSON(std::vector<Item>{story(), comment}),
            "[\n"
            "  {\n"
            "    \"id\": 8863,\n"
            "    \"type\": \"story\",\n"
            "    \"by\": \"user\",\n"
            "    \"kids\": [\n"
            "      101,\n"
            "      102\n"
            "    ],\n"
            "    \"score\": 104,\n"
            "    \"title\": \"Hacker News\"\n"
            "  },\n"
            "  {\n"
            "    \"id\": 2,\n"
            "    \"type\": \"comment\",\n"
            "    \"parent\": 8863\n"
            "  }\n"
            "]");
  EXPECT_EQ(toJSON(std::vector<Item>{Item{}}),
            "[\n  {\n    \"id\": 0,\n    \"type\": \"\"\n  }\n]");
}

TEST(JsonWriterTest, Escaping) {
  const std::string long8 = "0123456789abcdef";
  struct Case {
    std::string text;
    std::string json;  // between the quotes
  };
  const std::vector<Case> cases = {
      {"a<p>b & c", "a\\u003cp\\u003eb \\u0026 c"},
      {"<a href=\"x\">&#x27;</a>", "\\u003ca href=\\\"x\\\"\\u003e\\u0026#x27;\\u003c/a\\u003e"},
      {"\"\\", "\\\"\\\\"},
      {"\n\r\t\b\f", "\\n\\r\\t\\b\\f"},
      {std::string("\0\x01\x0b\x1f", 4), "\\u0000\\u0001\\u000b\\u001f"},
      {"/\x7f ~'", "/\x7f ~'"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC2\x85",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC2\x85"},
      {"\xE2\x80\xA8x\xE2\x80\xA9", "\\u2028x\\u2029"},
      {"a\xFF"
       "b",
       "a\\ufffdb"},
      {"a\xC3", "a\\ufffd"},
      {"\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {long8 + "<" + long8, long8 + "\\u003c" + long8},
  };
  for (const Case& c : cases) {
    Item item;
    // Type is written even when it is empty, so the text around the string under test is the same
    // for each row.
    item.Type = c.text;
    EXPECT_EQ(toJSON(item), "{\n  \"id\": 0,\n  \"type\": \"" + c.json + "\"\n}")
        << "text: " << c.text;
  }
}

TEST(JsonWriterTest, RoundTrip) {
  // The strings must be valid UTF-8: a stray byte would come back as U+FFFD and the items would
  // differ. The default item in the list below shows that left-out fields are read back as their
  // defaults.
  const Item item{INT64_MIN,
                  true,
                  "story",
                  "\xE2\x84\xAA user \xF0\x9F\x98\x80",
                  INT64_MAX,
                  "<p>a &amp; b\n\"q\" \\ \x01\x7f\xE2\x80\xA8\xE2\x80\xA9</p>",
                  true,
                  -1,
                  2,
                  {0, -3, INT64_MAX},
                  "https://example.com/?a=1&b=<2>",
                  104,
                  "Title\twith\ttabs",
                  {9},
                  71};
  const std::vector<Item> cases = {item, Item{}, story()};
  for (const Item& want : cases) {
    Result<Item> got = decodeItem(toJSON(want));
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got.value(), want) << toJSON(want);
  }
}

}  // namespace
}  // namespace quire::api

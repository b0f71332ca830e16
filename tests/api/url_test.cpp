/*
 * Checks how item and story-list URLs are built, and the exact error text when a story kind does
 * not make a valid one. storiesURL is driven by a table in which the kind lands in the middle of
 * the URL and can change how the rest is read. parseRequestURL is then called directly for input
 * that does not end in the fixed suffix.
 */
#include "api/url.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace quire::api {
namespace {

TEST(ItemURL, FormsPathFromSignedID) {
  EXPECT_EQ(itemURL(8863), "https://hacker-news.firebaseio.com/v0/item/8863.json");
  EXPECT_EQ(itemURL(0), "https://hacker-news.firebaseio.com/v0/item/0.json");
  EXPECT_EQ(itemURL(-5), "https://hacker-news.firebaseio.com/v0/item/-5.json");
  // The smallest int64 has no positive counterpart in the type, so code that wrote a minus sign
  // and negated the number would overflow here.
  EXPECT_EQ(itemURL(std::numeric_limits<int64_t>::min()),
            "https://hacker-news.firebaseio.com/v0/item/-9223372036854775808.json");
}

struct KindCase {
  std::string kind;
  std::string url;    // expected URL as sent, or empty when an error is expected
  std::string error;  // expected error text
};

// The suffix "stories.json" is added before the URL is read, so a kind can capture it: "?q=a b&x="
// moves it into the query, "#frag" drops it with the fragment, and "x%4" takes its s as the second
// digit, giving the bad escape "%4s". The fragment is cut first, then control characters are
// looked for, then escapes: "%zz\t" reports the control character, although the bad escape stands
// before it.
TEST(StoriesURL, KindIsInsertedThenReadAsURL) {
  const std::string v0 = "https://hacker-news.firebaseio.com/v0/";
  // The opening quote is left unclosed. Each error row adds the rest of the URL as quoted in the
  // message, without any fragment.
  const std::string parse = "parse \"https://hacker-news.firebaseio.com/v0/";
  const KindCase cases[] = {
      {"top", v0 + "topstories.json", ""},
      {"", v0 + "stories.json", ""},
      {"xyz", v0 + "xyzstories.json", ""},
      {"a b", v0 + "a%20bstories.json", ""},
      {"\"<>\\^`{|}[]", v0 + "%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5Dstories.json", ""},
      {"\xc3\xa9", v0 + "%C3%A9stories.json", ""},
      {"%41%2f", v0 + "%41%2fstories.json", ""},  // escapes kept as written
      {"/../x", v0 + "/../xstories.json", ""},    // no normalisation
      {"?q=a b&x=", v0 + "?q=a%20b&x=stories.json", ""},
      {"!$&'()*+,;=:@~", v0 + "!$&'()*+,;=:@~stories.json", ""},
      {"#frag", v0, ""},
      {"x#\x01%zz", v0 + "x", ""},  // the fragment is never read
      {"%zz", "", parse + "%zzstories.json\": invalid URL escape \"%zz\""},
      {"x%4", "", parse + "x%4stories.json\": invalid URL escape \"%4s\""},
      {"%zz#frag", "", parse + "%zz\": invalid URL escape \"%zz\""},
      // The three characters are three bytes; a cut UTF-8 sequence shows as \x.
      {"%\xc3\xa9", "", parse + "%\xc3\xa9stories.json\": invalid URL escape \"%\xc3\xa9\""},
      {"%\xe2\x82\xac", "",
       parse + "%\xe2\x82\xacstories.json\": invalid URL escape \"%\\xe2\\x82\""},
      {"a\nb", "", parse + "a\\nbstories.json\": invalid control character in URL"},
      {"\x7f", "", parse + "\\x7fstories.json\": invalid control character in URL"},
      {"%zz\t", "", parse + "%zz\\tstories.json\": invalid control character in URL"},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE("kind: " + c.kind);
    const Result<std::string> r = storiesURL(c.kind);
    // An empty url marks an error row, so a row that fills in neither text would be taken as
    // expecting a failure.
    if (c.url.empty()) {
      ASSERT_FALSE(r.ok()) << r.value();
      EXPECT_EQ(r.error().message(), c.error);
    } else {
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(r.value(), c.url);
    }
  }
}

// Here the escape is the last thing in the text, so the message shows just the characters that are
// left, "%" or "%4", instead of three.
TEST(ParseRequestURL, EscapeCutShortAtTheEnd) {
  EXPECT_EQ(parseRequestURL("https://h/x%").error().message(),
            "parse \"https://h/x%\": invalid URL escape \"%\"");
  EXPECT_EQ(parseRequestURL("https://h/x%4").error().message(),
            "parse \"https://h/x%4\": invalid URL escape \"%4\"");
  EXPECT_EQ(parseRequestURL("/relative").error().message(),
            "parse \"/relative\": missing protocol scheme");
}

}  // namespace
}  // namespace quire::api

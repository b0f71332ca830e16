/*
 * Runs runView against a scripted HTTP fake and a fake system, then compares the exact text on
 * stdout and stderr, the returned status and the URLs requested. A test registers bodies or
 * failures by item URL, wraps the fake in an api::Client, makes the run and reads back what the
 * two fakes recorded. Outputs are compared whole, so a change to one blank line or separator in
 * the view shows up in several tests.
 */
#include "commands/view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_http.h"
#include "fake_system.h"

namespace quire::commands {
namespace {

using quire::testing::FakeHttp;
using quire::testing::FakeSystem;
using quire::testing::itemURL;

// Holds the texts by value, because the FakeSystem that collected them is a local of runWith and
// is gone when a test looks at them.
struct Outcome {
  cli::RunStatus status;
  std::string out;
  std::string err;
};

Outcome runWith(FakeHttp& http, std::string_view arg, bool json = false, bool terminal = false) {
  FakeSystem sys(terminal);
  api::Client client(http);
  cli::RunStatus status = runView(arg, json, client, sys);
  return {std::move(status), sys.stdoutText(), sys.stderrText()};
}

// A reply {"by": by, "text": text} as a JSON body; text is plain ASCII here.
std::string reply(const std::string& by, const std::string& text) {
  return R"({"type": "comment", "by": ")" + by + R"(", "text": ")" + text + R"("})";
}

// Five of the seven replies are tried. The failed 202 uses up one of the five places, so four
// lines appear and 206 is not fetched in its stead; the header still counts all seven.
TEST(View, StoryWithSevenRepliesStreamsEachLineBeforeTheNextFetch) {
  FakeHttp http;
  http.serve(itemURL(100), R"({"id": 100, "type": "story", "title": "Example title",
      "text": "First paragraph.<p>Second paragraph.", "by": "alice", "score": 42,
      "kids": [201, 202, 203, 204, 205, 206, 207]})");
  http.serve(itemURL(201), reply("bob", "Agreed."));
  http.fail(itemURL(202), "Get \"" + itemURL(202) + "\": connection reset by peer");
  http.serve(itemURL(203),
             reply("carol", R"(See <a href=\"https://example.com/\">this link text</a>)"));
  http.serve(itemURL(204), R"({"by": "dave"})");
  // Converted, this is 120 e's, two newlines for the paragraph mark and 120 f's. The cut at 200
  // bytes leaves 200 - 120 - 2 = 78 f's before the dots.
  http.serve(itemURL(205), reply("erin", std::string(120, 'e') + "<p>" + std::string(120, 'f')));
  http.serve(itemURL(206), reply("frank", "not shown"));
  http.serve(itemURL(207), reply("gina", "not shown"));

  FakeSystem sys;
  std::vector<std::string> shownAtStart;
  // Must be in place before runView starts. It copies stdout as it stands when a fetch begins,
  // which lets the test compare the order of output and fetches.
  http.onStart([&](const std::string&) { shownAtStart.push_back(sys.stdoutText()); });
  api::Client client(http);
  const cli::RunStatus status = runView("100", false, client, sys);

  const std::string head =
      "\n--- STORY ---\n"
      "Example title\n"
      "\n"
      "First paragraph.\n"
      "\n"
      "Second paragraph.\n"
      "\n"
      "By: alice | Score: 42\n"
      "\n"
      "Comments (7):\n";
  const std::string bob = ">> bob: Agreed.\n";
  const std::string carol = ">> carol: See this link text\n";
  const std::string dave = ">> dave: \n";
  const std::string erin =
      ">> erin: " + std::string(120, 'e') + "\n\n" + std::string(78, 'f') + "...\n";
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(sys.stdoutText(), head + bob + carol + dave + erin);
  EXPECT_EQ(sys.stderrText(), "");
  EXPECT_EQ(http.requested(), (std::vector<std::string>{itemURL(100), itemURL(201), itemURL(202),
                                                        itemURL(203), itemURL(204), itemURL(205)}));
  // One fetch at a time, each reply's line already out when the next starts.
  EXPECT_EQ(http.pendingAtRun(), std::vector<size_t>(6, 1));
  // The first entry is empty because nothing is written before the item arrives. head + bob stands
  // for both 202 and 203, since the failed 202 added no line.
  EXPECT_EQ(shownAtStart,
            (std::vector<std::string>{"", head, head + bob, head + bob, head + bob + carol,
                                      head + bob + carol + dave}));
}

// Missing fields print as empty text or 0, but the text and URL blocks vanish with their blank
// line, and a missing or empty kids list leaves out the comment header. Tags and character
// references are converted in text and not in the title, where &amp; stays as sent.
TEST(View, ItemWithoutReplies) {
  const struct {
    const char* name;
    std::string body;
    std::string want;
  } cases[] = {
      {"null item", "null", "\n---  ---\n\n\nBy:  | Score: 0\n"},
      {"no text, URL or replies", R"({"type": "story", "title": "T", "by": "u", "score": 3})",
       "\n--- STORY ---\nT\n\nBy: u | Score: 3\n"},
      {"comment by its own id",
       R"({"type": "comment", "by": "u", "text": "a &amp; <i>b</i>", "url": "https://x/"})",
       "\n--- COMMENT ---\n\n\na & b\n\nURL: https://x/\n\nBy: u | Score: 0\n"},
      {"type upper-cased, title shown as sent",
       R"({"type": "PollOpt", "title": "a &amp; <b>", "score": -2, "kids": []})",
       "\n--- POLLOPT ---\na &amp; <b>\n\nBy:  | Score: -2\n"},
      {"non-ASCII type", R"({"type": "\u00e9t\u00e9"})",
       "\n--- \u00c9T\u00c9 ---\n\n\nBy:  | Score: 0\n"},
  };
  for (const auto& c : cases) {
    FakeHttp http;
    http.serve(itemURL(7), c.body);
    const Outcome run = runWith(http, "7");
    EXPECT_TRUE(run.status.ok()) << c.name;
    EXPECT_EQ(run.out, c.want) << c.name;
    EXPECT_EQ(http.requested().size(), 1u) << c.name;
  }
}

// The fetch count is 1 for the item plus the smaller of kids and 5: 3 kids give 4, and 12 give 6.
// The number in the comment header is not capped.
TEST(View, AtMostTheFirstFiveRepliesAreFetched) {
  const struct {
    int kids;
    size_t fetches;
  } cases[] = {{1, 2}, {3, 4}, {5, 6}, {6, 6}, {12, 6}};
  for (const auto& c : cases) {
    FakeHttp http;
    std::string kids;
    std::string lines;
    for (int k = 1; k <= c.kids; ++k) {
      kids += (k > 1 ? ", " : "") + std::to_string(k);
      http.serve(itemURL(k), reply("u" + std::to_string(k), "t"));
      if (k <= 5) lines += ">> u" + std::to_string(k) + ": t\n";
    }
    http.serve(itemURL(1000), R"({"type": "story", "kids": [)" + kids + "]}");
    const Outcome run = runWith(http, "1000");
    EXPECT_EQ(run.out, "\n--- STORY ---\n\n\nBy:  | Score: 0\n\nComments (" +
                           std::to_string(c.kids) + "):\n" + lines)
        << c.kids;
    EXPECT_EQ(http.requested().size(), c.fetches) << c.kids;
  }
}

// The cut is made after tags are dropped and references decoded, and it moves back to the start of
// a character that straddles byte 200. 199 x's and a two-byte character make 201 bytes, so the cut
// falls back to 199. After 196 x's a four-byte character ends exactly at 200 and is kept; the z
// behind it is lost.
TEST(View, ReplyExcerptIsCutBetweenCharactersAtTwoHundredBytesOfConvertedText) {
  const std::string x200(200, 'x');
  const struct {
    const char* name;
    std::string body;
    std::string line;
  } cases[] = {
      {"exactly 200 bytes", reply("u", x200), ">> u: " + x200 + "\n"},
      {"201 bytes", reply("u", x200 + "y"), ">> u: " + x200 + "...\n"},
      {"tags and references do not count", reply("u", "<i>" + x200.substr(1) + "</i>&amp;"),
       ">> u: " + x200.substr(1) + "&\n"},
      // A character that would cross byte 200 is left out whole.
      {"two-byte character across byte 200", reply("u", x200.substr(1) + "\\u00e9"),
       ">> u: " + x200.substr(1) + "...\n"},
      {"three-byte character, two bytes before the cut", reply("u", x200.substr(2) + "\\u20ac!"),
       ">> u: " + x200.substr(2) + "...\n"},
      {"three-byte character, one byte before the cut", reply("u", x200.substr(1) + "\\u20ac"),
       ">> u: " + x200.substr(1) + "...\n"},
      {"four-byte character across byte 200", reply("u", x200.substr(3) + "\\ud83d\\ude00"),
       ">> u: " + x200.substr(3) + "...\n"},
      {"four-byte character ending at byte 200", reply("u", x200.substr(4) + "\\ud83d\\ude00z"),
       ">> u: " + x200.substr(4) + "\xf0\x9f\x98\x80...\n"},
      {"200 bytes ending in a character, whole", reply("u", x200.substr(2) + "\\u00e9"),
       ">> u: " + x200.substr(2) + "\xc3\xa9\n"},
      {"starts with a paragraph mark", reply("u", "<p>x"), ">> u: \n\nx\n"},
      {"null reply", "null", ">> : \n"},
      {"deleted reply shown like any other", R"({"deleted": true, "dead": true, "by": "d"})",
       ">> d: \n"},
  };
  for (const auto& c : cases) {
    FakeHttp http;
    http.serve(itemURL(1), R"({"type": "story", "kids": [2]})");
    http.serve(itemURL(2), c.body);
    const Outcome run = runWith(http, "1");
    EXPECT_EQ(run.out, "\n--- STORY ---\n\n\nBy:  | Score: 0\n\nComments (1):\n" + c.line)
        << c.name;
  }
}

// Item 3 has no scripted answer. Neither reply adds a line or an error, the first failure does not
// stop the second fetch, and the header counts the ids listed, not the replies shown.
TEST(View, EveryReplyFailingLeavesTheHeaderAlone) {
  FakeHttp http;
  http.serve(itemURL(1), R"({"type": "story", "kids": [2, 3]})");
  http.serve(itemURL(2), "{\"by\": 5}");  // a kind mismatch
  const Outcome run = runWith(http, "1");
  EXPECT_TRUE(run.status.ok());
  EXPECT_EQ(run.out, "\n--- STORY ---\n\n\nBy:  | Score: 0\n\nComments (2):\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(http.requested().size(), 3u);
}

TEST(View, JsonIsTheRecordAsHeldWithOneFetch) {
  FakeHttp http;
  http.serve(itemURL(8863), R"({"id": 8863, "type": "story", "by": "dhouston",
      "text": "<p>x &amp; y", "kids": [1, 2], "score": 104, "title": "Hacker News"})");
  http.serve(itemURL(1), reply("u", "t"));
  const Outcome run = runWith(http, "8863", /*json=*/true);
  EXPECT_TRUE(run.status.ok());
  EXPECT_EQ(run.out,
            "{\n"
            "  \"id\": 8863,\n"
            "  \"type\": \"story\",\n"
            "  \"by\": \"dhouston\",\n"
            "  \"text\": \"\\u003cp\\u003ex \\u0026amp; y\",\n"
            "  \"kids\": [\n"
            "    1,\n"
            "    2\n"
            "  ],\n"
            "  \"score\": 104,\n"
            "  \"title\": \"Hacker News\"\n"
            "}\n");
  EXPECT_EQ(http.requested(), std::vector<std::string>{itemURL(8863)});
}

// In both modes the item is fetched before the first write, so a failure leaves stdout empty,
// without a half-drawn frame.
TEST(View, FailingItemFetchPrintsOnlyTheErrorLine) {
  for (const bool json : {false, true}) {
    FakeHttp http;
    http.fail(itemURL(9), "Get \"" + itemURL(9) + "\": EOF");
    const Outcome run = runWith(http, "9", json);
    EXPECT_EQ(run.status.kind(), cli::RunStatus::Kind::kFailed);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error: Get \"" + itemURL(9) + "\": EOF\n");
  }
}

// A run without failures first records what each write carries. The view is then repeated once per
// write, failing at that one, and stdout must hold exactly the earlier pieces joined.
TEST(View, AFailedWriteEndsTheRunAndNothingIsFetchedAfterIt) {
  const auto serve = [](FakeHttp& http) {
    http.serve(itemURL(1), R"({"type": "story", "title": "T", "text": "x", "url": "u",
        "kids": [2, 3, 4]})");
    for (const int id : {2, 3, 4}) http.serve(itemURL(id), reply("r", "t"));
  };
  FakeHttp wholeHttp;
  serve(wholeHttp);
  FakeSystem whole;
  api::Client wholeClient(wholeHttp);
  ASSERT_TRUE(runView("1", false, wholeClient, whole).ok());
  // Frame, title, text, URL, By line, comment header, three replies.
  const std::vector<std::string>& pieces = whole.writes();
  // The count fixes what the indexes below mean: writes 0 to 5 belong to the item and the comment
  // header, 6 to 8 to the replies.
  ASSERT_EQ(pieces.size(), 9u);

  for (size_t failing = 0; failing < pieces.size(); ++failing) {
    FakeHttp http;
    serve(http);
    FakeSystem sys;
    sys.failWritesFrom(failing, "No space left on device");
    api::Client client(http);
    const cli::RunStatus status = runView("1", false, client, sys);

    std::string before;
    for (size_t i = 0; i < failing; ++i) before += pieces[i];
    EXPECT_EQ(status.kind(), cli::RunStatus::Kind::kFailed) << failing;
    EXPECT_EQ(sys.stdoutText(), before) << failing;
    EXPECT_EQ(sys.stderrText(), "Error: write /dev/stdout: No space left on device\n") << failing;
    // The item, the replies whose lines were written and the one whose line failed.
    const size_t repliesFetched = failing < 6 ? 0 : failing - 5;
    EXPECT_EQ(http.requested().size(), 1 + repliesFetched) << failing;
  }

  FakeHttp http;
  serve(http);
  FakeSystem sys;
  sys.failWritesFrom(0, "Bad file descriptor");
  api::Client client(http);
  EXPECT_EQ(runView("1", /*json=*/true, client, sys).kind(), cli::RunStatus::Kind::kFailed);
  EXPECT_EQ(sys.stdoutText(), "");
  EXPECT_EQ(sys.stderrText(), "Error: write /dev/stdout: Bad file descriptor\n");
  EXPECT_EQ(http.requested().size(), 1u);
}

// An id is one optional sign and decimal digits within the signed 64-bit range. The number is what
// gets fetched, so +8863 and 008863 ask for the URL of 8863. A well-formed number beyond the range
// has a message of its own, however many digits it has.
TEST(View, ItemIDArgument) {
  const std::string notDecimal = ": must be a decimal integer";
  // Exactly one of url and error is set in a case, and the loop picks its checks by that. The
  // smallest id's URL is spelled out as text because C++ reads -9223372036854775808 as a minus
  // applied to a literal too big for long long.
  const struct {
    std::string arg;
    std::string url;    // the one fetch, or empty when the argument is refused
    std::string error;  // the command-line error otherwise
  } cases[] = {
      {"8863", itemURL(8863), ""},
      {"+8863", itemURL(8863), ""},
      {"008863", itemURL(8863), ""},
      {"-5", itemURL(-5), ""},
      {"0", itemURL(0), ""},
      {"-0", itemURL(0), ""},
      {"9223372036854775807", itemURL(9223372036854775807LL), ""},
      {"-9223372036854775808", quire::testing::kAPI + "/item/-9223372036854775808.json", ""},
      {"9223372036854775808", "", R"(invalid item ID "9223372036854775808": out of range)"},
      {"-9223372036854775809", "", R"(invalid item ID "-9223372036854775809": out of range)"},
      {"+000000000000000000000099999999999999999999", "",
       R"(invalid item ID "+000000000000000000000099999999999999999999": out of range)"},
      {"", "", R"(invalid item ID "")" + notDecimal},
      {"+", "", R"(invalid item ID "+")" + notDecimal},
      {"-", "", R"(invalid item ID "-")" + notDecimal},
      {" 1", "", R"(invalid item ID " 1")" + notDecimal},
      {"1 ", "", R"(invalid item ID "1 ")" + notDecimal},
      {"1_0", "", R"(invalid item ID "1_0")" + notDecimal},
      {"0x1", "", R"(invalid item ID "0x1")" + notDecimal},
      {"+-1", "", R"(invalid item ID "+-1")" + notDecimal},
      {"1e3", "", R"(invalid item ID "1e3")" + notDecimal},
      {"\xef\xbc\x91", "", "invalid item ID \"\xef\xbc\x91\"" + notDecimal},
      {"1\n", "", R"(invalid item ID "1\n")" + notDecimal},
  };
  for (const auto& c : cases) {
    FakeHttp http;
    if (!c.url.empty()) http.serve(c.url, "null");
    const Outcome run = runWith(http, c.arg, /*json=*/true);
    if (c.url.empty()) {
      EXPECT_EQ(run.status.kind(), cli::RunStatus::Kind::kUsageError) << c.arg;
      // The text travels in the status; runView itself prints nothing for a refused argument.
      EXPECT_EQ(run.status.message(), c.error) << c.arg;
      EXPECT_TRUE(http.requested().empty()) << c.arg;
      EXPECT_EQ(run.out + run.err, "") << c.arg;
    } else {
      EXPECT_TRUE(run.status.ok()) << c.arg;
      EXPECT_EQ(http.requested(), std::vector<std::string>{c.url}) << c.arg;
    }
  }
}

TEST(View, ControlsInServiceTextAreMadeVisibleOnlyOnATerminal) {
  for (const bool terminal : {false, true}) {
    FakeHttp http;
    http.serve(itemURL(1), R"({"type": "story", "title": "\u001b[2Jtitle",
        "text": "&#27;]52;c;x&#7;<p>\u202eok", "url": "https://e/\r", "by": "\u009bme",
        "kids": [2]})");
    http.serve(itemURL(2), R"({"by": "r\u001b", "text": "a&#x1b;b"})");
    const Outcome run = runWith(http, "1", false, terminal);
    // The last literal is split after \x1b because a hex escape in C++ takes as many hex digits as
    // follow, and the b of the text is one.
    const std::string want = terminal ? "\n--- STORY ---\n"
                                        "\\x1b[2Jtitle\n"
                                        "\n\\x1b]52;c;x\\x07\n\n\\u202eok\n"
                                        "\nURL: https://e/\\x0d\n"
                                        "\nBy: \\u009bme | Score: 0\n"
                                        "\nComments (1):\n"
                                        ">> r\\x1b: a\\x1bb\n"
                                      : "\n--- STORY ---\n"
                                        "\x1b[2Jtitle\n"
                                        "\n\x1b]52;c;x\x07\n\n\u202eok\n"
                                        "\nURL: https://e/\r\n"
                                        "\nBy: \u009bme | Score: 0\n"
                                        "\nComments (1):\n"
                                        ">> r\x1b: a\x1b"
                                        "b\n";
    EXPECT_EQ(run.out, want) << "terminal: " << terminal;
  }
}

TEST(View, JSONOnATerminalEscapesTheControlsThatJSONLeavesRaw) {
  for (const bool terminal : {false, true}) {
    FakeHttp http;
    http.serve(itemURL(1), R"({"id": 1, "type": "story", "by": "\u2066x\u007f",
        "text": "&#27;[2J\u0085"})");
    const Outcome run = runWith(http, "1", true, terminal);
    const std::string by = terminal ? "\\u2066x\\u007f" : "\u2066x\x7f";
    const std::string text = terminal ? "\\u0026#27;[2J\\u0085" : "\\u0026#27;[2J\u0085";
    EXPECT_EQ(run.out, "{\n  \"id\": 1,\n  \"type\": \"story\",\n  \"by\": \"" + by +
                           "\",\n  \"text\": \"" + text + "\"\n}\n")
        << "terminal: " << terminal;
  }
}

}  // namespace
}  // namespace quire::commands

/*
 * Runs the list handler against a fake HTTP client and a fake System, and checks its status, both
 * output streams and the requests it made. A test sets up the routes and the completion order
 * first, then runWith builds an api::Client over them and calls runList. The handler fetches the
 * ID list, then the items, and writes the result at the end. The fake completes requests only
 * inside run(), so the tests can tell requests started together from those started one after
 * another. FakeHttp belongs to the test and can still be asked about its requests after the run.
 */
#include "commands/list.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_http.h"
#include "fake_system.h"

namespace quire::commands {
namespace {

using quire::testing::FakeHttp;
using quire::testing::FakeSystem;
using quire::testing::itemURL;
using quire::testing::kAPI;

// Built during static initialization from kAPI, an inline variable that the included header
// defines earlier, so kAPI is ready by then.
const std::string kTopURL = kAPI + "/topstories.json";
// The header for the kind top, which is also what runs without a storyType print.
const std::string kHeader = "\n--- Hacker News: TOP STORIES ---\n";

// Holds copies, because the FakeSystem they come from ends with runWith.
struct Outcome {
  cli::RunStatus status;
  std::string out;
  std::string err;
  // The number of separate writes to stdout, not of bytes; writes to stderr are not counted.
  size_t writes;
};

Outcome runWith(FakeHttp& http, const ListOptions& options, bool terminal = false) {
  FakeSystem sys(terminal);
  api::Client client(http);
  cli::RunStatus status = runList(options, client, sys);
  return {std::move(status), sys.stdoutText(), sys.stderrText(), sys.writeCount()};
}

// The items differ where the output does: 12 has no URL and so gets no URL line, while 13 has a
// negative score, time 0 and a URL that is just a letter, all printed as they are. Item 14 lies
// beyond the largest count used with this set, so a fetch of it would show up in requested().
void serveStories(FakeHttp& http) {
  http.serve(kTopURL, "[11, 12, 13, 14]");
  http.serve(itemURL(11),
             R"({"id": 11, "type": "story", "by": "ann", "time": 1622538300, "score": 120,
                 "title": "First title", "url": "https://example.com/a"})");
  http.serve(itemURL(12), R"({"id": 12, "type": "story", "by": "bo", "time": 1622537981,
                             "score": 7, "title": "Second title"})");
  http.serve(itemURL(13), R"({"id": 13, "type": "story", "by": "cy", "time": 0, "score": -1,
                             "title": "Third", "url": "u"})");
  http.serve(itemURL(14), R"({"id": 14, "title": "never asked for"})");
}

TEST(List, PrintsInRankingOrderAfterEveryFetchCompletedInReverse) {
  FakeHttp http;
  serveStories(http);
  // Reversal works within one batch: the lone ID list is unaffected, while the items complete as
  // 13, 12, 11. Output written on completion would therefore come out backwards.
  http.setOrder(FakeHttp::Order::kReverse);
  const Outcome run = runWith(http, {.storyType = "top", .count = 3});

  EXPECT_TRUE(run.status.ok());
  EXPECT_EQ(run.out, kHeader +
                         "1. First title\n"
                         "   120 points by ann | 2021-06-01 09:05:00\n"
                         "   https://example.com/a\n"
                         "\n"
                         "2. Second title\n"
                         "   7 points by bo | 2021-06-01 08:59:41\n"
                         "\n"
                         "3. Third\n"
                         "   -1 points by cy | 1970-01-01 00:00:00\n"
                         "   u\n"
                         "\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.writes, 1u) << "the output is written in one piece at the end";
  // The id list alone, then all three item fetches in flight before the wait.
  EXPECT_EQ(http.requested(),
            (std::vector<std::string>{kTopURL, itemURL(11), itemURL(12), itemURL(13)}));
  // The first run() begins with the ID list waiting, the second with all three items. Fetching the
  // items one by one would give 1, 1, 1, 1 instead.
  EXPECT_EQ(http.pendingAtRun(), (std::vector<size_t>{1, 3}));
  EXPECT_FALSE(http.startedDuringRun());
}

// The printed number counts the items that arrived, not their place in the ranking: 2 and 3 fail,
// so item 4 is printed as number 2. A null body still decodes to an item, with an empty title and
// author, and takes a number of its own.
TEST(List, FailedFetchesLeaveNoGapAndNoMessage) {
  FakeHttp http;
  http.serve(kTopURL, "[1, 2, 3, 4]");
  http.serve(itemURL(1), R"({"title": "one", "score": 1, "by": "a"})");
  http.fail(itemURL(2), "Get \"" + itemURL(2) + "\": connection refused");
  http.serve(itemURL(3), "<html>503</html>");  // undecodable body
  http.serve(itemURL(4), "null");              // an all-zero item, not a failure
  http.setOrder(FakeHttp::Order::kReverse);
  const Outcome run = runWith(http, {.count = 4});

  EXPECT_TRUE(run.status.ok());
  EXPECT_EQ(run.out, kHeader +
                         "1. one\n"
                         "   1 points by a | 1970-01-01 00:00:00\n"
                         "\n"
                         "2. \n"
                         "   0 points by  | 1970-01-01 00:00:00\n"
                         "\n");
  EXPECT_EQ(run.err, "");
}

// An empty result is a success in both formats: text keeps its header and JSON is an empty array,
// never null. This holds even when every item fetch fails; only the ID list is essential.
TEST(List, EmptyResults) {
  const struct {
    const char* name;
    std::string idsBody;
    int64_t count;
    bool json;
    size_t itemFetches;
    std::string want;
  } cases[] = {
      {"count 0", "[1, 2]", 0, false, 0, kHeader},
      {"count 0, json", "[1, 2]", 0, true, 0, "[]\n"},
      {"empty list", "[]", 10, false, 0, kHeader},
      {"null list", "null", 10, false, 0, kHeader},
      {"null list, json", "null", 10, true, 0, "[]\n"},
      {"every fetch fails", "[1, 2]", 10, false, 2, kHeader},
      {"every fetch fails, json", "[1, 2]", 10, true, 2, "[]\n"},
  };
  for (const auto& c : cases) {
    FakeHttp http;
    http.serve(kTopURL, c.idsBody);  // items 1 and 2 have no route: they fail
    const Outcome run = runWith(http, {.count = c.count, .jsonOutput = c.json});
    EXPECT_TRUE(run.status.ok()) << c.name;
    EXPECT_EQ(run.out, c.want) << c.name;
    EXPECT_EQ(run.err, "") << c.name;
    // The 1 is the ID list, which is requested even for a count of 0.
    EXPECT_EQ(http.requested().size(), 1 + c.itemFetches) << c.name;
  }
}

// The count is an upper limit: with 1000 asked for and two IDs in the list, exactly two items are
// fetched.
TEST(List, CountLargerThanTheListFetchesEveryId) {
  FakeHttp http;
  http.serve(kTopURL, "[5, 6]");
  http.serve(itemURL(5), R"({"title": "five"})");
  http.serve(itemURL(6), R"({"title": "six"})");
  const Outcome run = runWith(http, {.count = 1000});
  EXPECT_EQ(http.requested(), (std::vector<std::string>{kTopURL, itemURL(5), itemURL(6)}));
  EXPECT_NE(run.out.find("1. five\n"), std::string::npos);
  EXPECT_NE(run.out.find("2. six\n"), std::string::npos);
}

// No header may precede the array, or the output would not parse as JSON. Item 12 has no URL, so
// its url key is left out rather than written as an empty string.
TEST(List, JsonIsTheArrayAloneInRankingOrder) {
  FakeHttp http;
  serveStories(http);
  http.setOrder(FakeHttp::Order::kReverse);
  const Outcome run = runWith(http, {.count = 2, .jsonOutput = true});
  EXPECT_EQ(run.out,
            "[\n"
            "  {\n"
            "    \"id\": 11,\n"
            "    \"type\": \"story\",\n"
            "    \"by\": \"ann\",\n"
            "    \"time\": 1622538300,\n"
            "    \"url\": \"https://example.com/a\",\n"
            "    \"score\": 120,\n"
            "    \"title\": \"First title\"\n"
            "  },\n"
            "  {\n"
            "    \"id\": 12,\n"
            "    \"type\": \"story\",\n"
            "    \"by\": \"bo\",\n"
            "    \"time\": 1622537981,\n"
            "    \"score\": 7,\n"
            "    \"title\": \"Second title\"\n"
            "  }\n"
            "]\n");
}

// The kind goes into the URL with its case kept, and only the header changes it: bEst requests
// bEststories.json but prints BEST.
TEST(List, StoryKindIsPassedOnUnchangedAndUpperCasedInTheHeader) {
  FakeHttp http;
  http.serve(kAPI + "/bEststories.json", "[]");
  const Outcome run = runWith(http, {.storyType = "bEst"});
  EXPECT_EQ(http.requested(), (std::vector<std::string>{kAPI + "/bEststories.json"}));
  EXPECT_EQ(run.out, "\n--- Hacker News: BEST STORIES ---\n");
}

// Unlike a failed item, a failed ID list ends the run. Stdout stays empty in JSON mode as well, so
// a reader does not mistake the failure for an empty array.
TEST(List, FailingIdListPrintsOnlyTheErrorLine) {
  for (const bool json : {false, true}) {
    FakeHttp http;
    http.fail(kTopURL, "Get \"" + kTopURL + "\": dial tcp: connection refused");
    const Outcome run = runWith(http, {.jsonOutput = json});
    EXPECT_EQ(run.status.kind(), cli::RunStatus::Kind::kFailed);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error: Get \"" + kTopURL + "\": dial tcp: connection refused\n");
    EXPECT_EQ(http.requested().size(), 1u);
  }
}

TEST(List, AFailedWriteIsAnErrorAfterEveryFetch) {
  for (const bool json : {false, true}) {
    FakeHttp http;
    serveStories(http);
    // Set up by hand, since runWith creates its own FakeSystem and offers no way to make its
    // writes fail.
    FakeSystem sys;
    sys.failWritesFrom(0, "No space left on device");
    api::Client client(http);
    const cli::RunStatus status =
        runList({.storyType = "top", .count = 3, .jsonOutput = json}, client, sys);
    EXPECT_EQ(status.kind(), cli::RunStatus::Kind::kFailed) << json;
    EXPECT_EQ(sys.stdoutText(), "") << json;
    EXPECT_EQ(sys.stderrText(), "Error: write /dev/stdout: No space left on device\n") << json;
    // The ID list and three items: the write comes last, so its failure cannot save any request.
    EXPECT_EQ(http.requested().size(), 4u) << json;
  }
}

TEST(List, NegativeCountIsACommandLineErrorBeforeAnyRequest) {
  FakeHttp http;
  // The routes would answer, so the empty request list below shows that the count is checked
  // before anything is fetched.
  serveStories(http);
  const Outcome run = runWith(http, {.count = -3});
  EXPECT_EQ(run.status.kind(), cli::RunStatus::Kind::kUsageError);
  EXPECT_EQ(run.status.message(),
            "invalid argument \"-3\" for \"-n, --number\" flag: must not be negative");
  EXPECT_EQ(run.out, "");
  // The message travels in the status and is not printed here; the dispatcher prints usage errors,
  // and a second copy would appear if the handler did so too.
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(http.requested().empty());
}

TEST(List, ControlsInServiceTextAreMadeVisibleOnlyOnATerminal) {
  const std::string title = "\x1b]0;owned\x07 title\r";
  for (const bool terminal : {false, true}) {
    FakeHttp http;
    http.serve(kTopURL, "[1]");
    http.serve(
        itemURL(1),
        R"({"title": "\u001b]0;owned\u0007 title\r", "by": "\u202eevil", "url": "x\u009b"})");
    const Outcome run = runWith(http, {}, terminal);
    const std::string want = terminal ? kHeader +
                                            "1. \\x1b]0;owned\\x07 title\\x0d\n"
                                            "   0 points by \\u202eevil | 1970-01-01 00:00:00\n"
                                            "   x\\u009b\n\n"
                                      : kHeader + "1. " + title +
                                            "\n"
                                            "   0 points by \u202eevil | 1970-01-01 00:00:00\n"
                                            "   x\u009b\n\n";
    EXPECT_EQ(run.out, want) << "terminal: " << terminal;
  }
}

// JSON requires an escape for U+001B, so it looks the same in both runs. U+009B and U+202E may
// stand raw in a JSON string and are escaped only for the terminal; either form decodes to the
// same title.
TEST(List, JSONOnATerminalEscapesTheControlsThatJSONLeavesRaw) {
  for (const bool terminal : {false, true}) {
    FakeHttp http;
    http.serve(kTopURL, "[1]");
    http.serve(itemURL(1), R"({"id": 1, "type": "story", "title": "\u009b2J\u202e\u001b"})");
    const Outcome run = runWith(http, {.jsonOutput = true}, terminal);
    const std::string title = terminal ? "\\u009b2J\\u202e\\u001b" : "\u009b2J\u202e\\u001b";
    EXPECT_EQ(run.out, "[\n  {\n    \"id\": 1,\n    \"type\": \"story\",\n    \"title\": \"" +
                           title + "\"\n  }\n]\n")
        << "terminal: " << terminal;
  }
}

}  // namespace
}  // namespace quire::commands

/*
 * Runs parseFlags directly on the flags of the list command, without the dispatcher. Parsing has
 * two results that are checked side by side: the values written into the storages bound to the
 * flags, and the returned positional words or error. Because parsing changes the storages and
 * marks flags as changed, each case builds its own ListFlags and starts from the defaults.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

#include "harness.h"

namespace quire::cli {
namespace {

using Words = std::vector<std::string>;

// The flags of list (json, number/n, type/t) plus the automatic help/h.
struct ListFlags {
  Storages storages;
  testing::HandlerLog log;
  // The order of the members matters: the tree is built from references to storages and log, so
  // both must be declared before it, and list is looked up in the finished tree. Destruction runs
  // the other way, so the tree goes before what it refers to.
  std::unique_ptr<Command> root = testing::programTree(storages, log);
  Command& list = *root->findCommand("list");
  // The error cases use -h, so the fixture has to add the help flag before anything is parsed.
  ListFlags() { list.defineHelpFlag(); }
};

TEST(ParseFlags, SetsStoragesAndKeepsPositionalWords) {
  // After a short flag a "=" is dropped if text follows it: "-n=15" gives 15, but "-t=" gives the
  // value "=". After a long name the "=" always separates, so "--type=" gives an empty value. The
  // first "--" is removed and a later one is kept as a word.
  const struct {
    Words words;
    int64_t count;
    std::string type;
    bool json;
    Words positional;
  } cases[] = {
      {{}, 10, "top", false, {}},
      {{"-n", "15"}, 15, "top", false, {}},
      {{"-n15"}, 15, "top", false, {}},
      {{"-n=15"}, 15, "top", false, {}},
      {{"--number", "15"}, 15, "top", false, {}},
      {{"--number=15"}, 15, "top", false, {}},
      {{"-n", "0x10"}, 16, "top", false, {}},
      {{"-n", "-5"}, -5, "top", false, {}},  // a value word is taken whatever it looks like
      {{"--number", "-5"}, -5, "top", false, {}},
      {{"-n", "5", "-n", "7"}, 7, "top", false, {}},  // the last occurrence wins
      {{"-tbest"}, 10, "best", false, {}},
      {{"-t="}, 10, "=", false, {}},
      {{"--type="}, 10, "", false, {}},
      {{"--type", "--json"}, 10, "--json", false, {}},
      {{"--json"}, 10, "top", true, {}},
      {{"--json=T"}, 10, "top", true, {}},
      {{"--json", "--json=false"}, 10, "top", false, {}},
      {{"--json", "false"}, 10, "top", true, {"false"}},  // a boolean never takes the next word
      {{"a", "-n", "3", "b", "", "-"}, 3, "top", false, {"a", "b", "", "-"}},
      {{"--", "-n", "3"}, 10, "top", false, {"-n", "3"}},
      {{"x", "--", "--", "y"}, 10, "top", false, {"x", "--", "y"}},
      {{"-test.anything"}, 10, "top", false, {}},
  };
  for (const auto& c : cases) {
    ListFlags f;
    const Result<ParsedWords> r = parseFlags(f.list.flags(), c.words);
    // The streamed message is evaluated when the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(r.ok()) << ::testing::PrintToString(c.words) << ": " << r.error().message();
    EXPECT_EQ(f.storages.count, c.count) << ::testing::PrintToString(c.words);
    EXPECT_EQ(f.storages.storyType, c.type) << ::testing::PrintToString(c.words);
    EXPECT_EQ(f.storages.jsonOutput, c.json) << ::testing::PrintToString(c.words);
    EXPECT_EQ(r.value().positional, c.positional) << ::testing::PrintToString(c.words);
  }
}

TEST(ParseFlags, Errors) {
  // Letters in a short group are read from left to right, and the message shows what is left of
  // the group: "-hx" fails as "x in -x". 9223372036854775808 is one more than the largest int64_t,
  // so it is out of range rather than a syntax error. For "-\xc3\xa9" the first byte is taken as
  // U+00C3 and printed as C3 83.
  const struct {
    Words words;
    std::string message;
  } cases[] = {
      {{"--foo"}, "unknown flag: --foo"},
      {{"--foo=1"}, "unknown flag: --foo"},
      {{"--Number", "5"}, "unknown flag: --Number"},  // names are exact
      {{"--num", "5"}, "unknown flag: --num"},        // no abbreviations
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-5"}, "unknown shorthand flag: '5' in -5"},
      {{"-hx"}, "unknown shorthand flag: 'x' in -x"},  // h is read first, then x fails
      {{"-h=x"},
       "invalid argument \"x\" for \"-h, --help\" flag: parse bool: parsing \"x\": invalid syntax"},
      {{"-\xc3\xa9"},
       "unknown shorthand flag: '\xc3\x83' in -\xc3\xa9"},  // the byte as a character
      {{"-n"}, "flag needs an argument: 'n' in -n"},
      {{"-hn"}, "flag needs an argument: 'n' in -n"},
      {{"--number"}, "flag needs an argument: --number"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-n", "abc"},
       "invalid argument \"abc\" for \"-n, --number\" flag: parse int: parsing \"abc\": invalid "
       "syntax"},
      {{"-n", ""},
       "invalid argument \"\" for \"-n, --number\" flag: parse int: parsing \"\": invalid syntax"},
      {{"-n="},
       "invalid argument \"=\" for \"-n, --number\" flag: parse int: parsing \"=\": invalid "
       "syntax"},
      {{"-n", "9223372036854775808"},
       "invalid argument \"9223372036854775808\" for \"-n, --number\" flag: parse int: parsing "
       "\"9223372036854775808\": value out of range"},
      {{"--json=yes"},
       "invalid argument \"yes\" for \"--json\" flag: parse bool: parsing \"yes\": invalid syntax"},
      {{"--json="},
       "invalid argument \"\" for \"--json\" flag: parse bool: parsing \"\": invalid syntax"},
  };
  for (const auto& c : cases) {
    ListFlags f;
    const Result<ParsedWords> r = parseFlags(f.list.flags(), c.words);
    // Must stop on an unexpected success, because the next line reads the error.
    ASSERT_FALSE(r.ok()) << ::testing::PrintToString(c.words);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(ParseFlags, EarlierFlagsKeepTheirValuesAfterAFailure) {
  ListFlags f;
  // Values are stored as the words are read and are not undone on failure. "-n", "3" and "--json"
  // take effect, "--bogus" stops the parse, and "-n", "9" is not reached, so the count is 3.
  ASSERT_FALSE(parseFlags(f.list.flags(), {"-n", "3", "--json", "--bogus", "-n", "9"}).ok());
  EXPECT_EQ(f.storages.count, 3);
  EXPECT_TRUE(f.storages.jsonOutput);
}

TEST(ParseFlags, MarksChangedAndReportsTheTerminator) {
  ListFlags f;
  const Result<ParsedWords> r = parseFlags(f.list.flags(), {"-n", "3", "--", "--json"});
  ASSERT_TRUE(r.ok());
  // The terminator is not among the positional words, so this field is how a caller learns that it
  // was there.
  EXPECT_TRUE(r.value().terminated);
  EXPECT_TRUE(f.list.flags().find("number")->changed());
  // "--json" stands after the terminator and counts as a plain word, so the flag stays unchanged.
  EXPECT_FALSE(f.list.flags().find("json")->changed());
  EXPECT_FALSE(f.list.flags().find("type")->changed());
}

}  // namespace
}  // namespace quire::cli

// Byte-exact help, usage and error output of the program's own tree.
#include <gtest/gtest.h>

#include <cstring>

#include "harness.h"

namespace quire::cli {
namespace {

using testing::runProgram;

// Expected standard output of the root help, compared byte for byte. CommandErrorsGetTheUsageBlock
// takes the part from the first "Usage:" onwards as the root's usage block, so the description
// above that heading must not contain the same text.
constexpr const char* kRootHelp =
    "quire-cli is a high-performance command-line interface for browsing Hacker News.\n"
    "It fetches stories and comments in parallel using the concurrency of C++,\n"
    "making it ideal for developers and AI agents who need quick access to tech news and "
    "discussions.\n"
    "\n"
    "Usage:\n"
    "  quire [command]\n"
    "\n"
    "Examples:\n"
    "  quire list --number 20\n"
    "  quire view 8863\n"
    "  quire list --type new --json\n"
    "\n"
    "Available Commands:\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  help        Help about any command\n"
    "  list        List stories from Hacker News\n"
    "  view        View details of a specific item (story or comment)\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for quire\n"
    "\n"
    "Use \"quire [command] --help\" for more information about a command.\n";

// Below the description and its blank line this is the same text as kListUsage, so a change to the
// flags or examples of list has to be made in both constants.
constexpr const char* kListHelp =
    "Fetch a list of stories from the Hacker News front page, new stories, or best stories.\n"
    "\n"
    "Usage:\n"
    "  quire list [flags]\n"
    "\n"
    "Examples:\n"
    "  quire list -n 15\n"
    "  quire list -t best\n"
    "  quire list --json\n"
    "\n"
    "Flags:\n"
    "  -h, --help          help for list\n"
    "      --json          Output in JSON format\n"
    "  -n, --number int    Number of stories (default 10)\n"
    "  -t, --type string   Type of stories (top, new, best) (default \"top\")\n";

// Serves as the tail of the expected view help and as the block printed after a view error, so one
// edit changes what both kinds of test expect.
constexpr const char* kViewUsage =
    "Usage:\n"
    "  quire view [id] [flags]\n"
    "\n"
    "Examples:\n"
    "  quire view 8863\n"
    "  quire view 8863 --json\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for view\n"
    "      --json   Output in JSON format\n";

// The block that follows an error in list. It ends in a single newline; the blank line that closes
// the error output is added by the test.
constexpr const char* kListUsage =
    "Usage:\n"
    "  quire list [flags]\n"
    "\n"
    "Examples:\n"
    "  quire list -n 15\n"
    "  quire list -t best\n"
    "  quire list --json\n"
    "\n"
    "Flags:\n"
    "  -h, --help          help for list\n"
    "      --json          Output in JSON format\n"
    "  -n, --number int    Number of stories (default 10)\n"
    "  -t, --type string   Type of stories (top, new, best) (default \"top\")\n";

// The root's usage when it has not been given its help flag.
constexpr const char* kRootUsageWithoutFlags =
    "Usage:\n"
    "  quire [command]\n"
    "\n"
    "Examples:\n"
    "  quire list --number 20\n"
    "  quire view 8863\n"
    "  quire list --type new --json\n"
    "\n"
    "Available Commands:\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  help        Help about any command\n"
    "  list        List stories from Hacker News\n"
    "  view        View details of a specific item (story or comment)\n"
    "\n"
    "Use \"quire [command] --help\" for more information about a command.\n";

// One run of the program and what it must produce. The words leave out the program name, so an
// empty list stands for a bare call.
struct Expected {
  std::vector<std::string> words;
  std::string out, err;
  int exit;
};

// Fits only runs that end in help or an error, because it also requires that no handler was
// called. A test in which a command does run has to call runProgram itself, as
// HelpFalseRunsTheCommand does.
void expectRun(const Expected& e) {
  const auto run = runProgram(e.words);
  // Many cases go through the same four checks, so the words are added to each failure to tell
  // which case broke.
  const std::string line = ::testing::PrintToString(e.words);
  EXPECT_EQ(run->sys.stdoutText, e.out) << line;
  EXPECT_EQ(run->sys.stderrText, e.err) << line;
  EXPECT_EQ(run->exitStatus, e.exit) << line;
  // The text and status checks would miss a command that ran silently next to correct help output;
  // the handler log catches it.
  EXPECT_TRUE(run->handlers.calls.empty()) << line;
}

// Position matters for the help flag. With "-h list" the lookup stays at the root, since list
// could be the value of -h, so the root's help appears and not that of list. Likewise a name
// behind "--" does not select a command.
TEST(Help, RootHelpAndItsSynonyms) {
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {}, {"-h"}, {"--help"}, {"help"}, {"--", "list"}, {"-h", "list"}, {"--help", "list"}}) {
    expectRun({words, kRootHelp, "", 0});
  }
}

// The flag after the command and the help command with a topic must give identical bytes, on
// standard output and with status 0.
TEST(Help, CommandHelp) {
  expectRun({{"list", "--help"}, kListHelp, "", 0});
  expectRun({{"list", "-h"}, kListHelp, "", 0});
  expectRun({{"help", "list"}, kListHelp, "", 0});
  // Help wins over the positional check and over other flags.
  const std::string viewHelp =
      "Fetch and display the full details, including text and top-level comments, of a "
      "specific Hacker News item ID.\n\n" +
      std::string(kViewUsage);
  expectRun({{"view", "--help"}, viewHelp, "", 0});
  // Two ids without -h are an argument count error with status 1; with -h the count does not
  // matter and the status is 0.
  expectRun({{"view", "-h", "1", "2"}, viewHelp, "", 0});
  expectRun({{"view", "--json", "--help=true"}, viewHelp, "", 0});
}

// The parsed value of the flag decides, not its presence: with "=false" the command goes on, and
// the single word 7 meets its one-argument rule.
TEST(Help, HelpFalseRunsTheCommand) {
  const auto run = runProgram({"view", "--help=false", "7"});
  // Comparing the whole log shows that view was called exactly once and that no other handler ran.
  EXPECT_EQ(run->handlers.calls, std::vector<std::string>{"view"});
  EXPECT_EQ(run->exitStatus, 0);
}

TEST(Help, HelpOfHelp) {
  expectRun({{"help", "help"},
             "Help provides help for any command in the application.\n"
             "Simply type quire help [path to command] for full details.\n"
             "\n"
             "Usage:\n"
             "  quire help [command] [flags]\n"
             "\n"
             "Flags:\n"
             "  -h, --help   help for help\n",
             "",
             0});
}

// Differs from an unknown command: "foo" alone exits with 1 and points to --help, while "help foo"
// exits with 0 and prints the root's usage, still on standard error.
TEST(Help, UnknownTopicGoesToStandardErrorWithStatusZero) {
  expectRun({{"help", "foo"},
             "",
             "Unknown help topic [`foo`]\n" + std::string(kRootUsageWithoutFlags),
             0});
  // Each topic word gets its own backquotes, with a space between them, inside one pair of
  // brackets.
  expectRun({{"help", "foo", "bar"},
             "",
             "Unknown help topic [`foo` `bar`]\n" + std::string(kRootUsageWithoutFlags),
             0});
}

// When no command is found there is no usage block, only the line that points to --help. A message
// with suggestions already ends in a newline, so the newline added after it makes a blank line
// before "Run"; the message for "foo" has no such ending and gets no blank line.
TEST(Errors, LookupErrorsGetTheRunLine) {
  expectRun({{"lst"},
             "",
             "Error: unknown command \"lst\" for \"quire\"\n"
             "\n"
             "Did you mean this?\n"
             "\tlist\n"
             "\n"
             "Run 'quire --help' for usage.\n",
             1});
  expectRun({{"foo"},
             "",
             "Error: unknown command \"foo\" for \"quire\"\nRun 'quire --help' for usage.\n",
             1});
}

// Once a command is found, its own usage follows the error. A separate word is not taken as the
// value of --json, so "8863 --json false" counts as two arguments. In "-hx" the bad letter x wins
// over the help already asked for, and the message names only the rest, "-x". For "--json list"
// the word list passes as the flag's value, which leaves the root as the target.
TEST(Errors, CommandErrorsGetTheUsageBlock) {
  const struct {
    std::vector<std::string> words;
    // Holds the message without the "Error: " prefix and the line end, which the loop adds.
    std::string message;
    const char* usage;
  } cases[] = {
      {{"view"}, "accepts 1 arg(s), received 0", kViewUsage},
      {{"view", "1", "2"}, "accepts 1 arg(s), received 2", kViewUsage},
      {{"view", "8863", "--json", "false"}, "accepts 1 arg(s), received 2", kViewUsage},
      {{"view", "-5"}, "unknown shorthand flag: '5' in -5", kViewUsage},
      {{"list", "--foo"}, "unknown flag: --foo", kListUsage},
      {{"list", "-hx"}, "unknown shorthand flag: 'x' in -x", kListUsage},
      {{"list", "-n"}, "flag needs an argument: 'n' in -n", kListUsage},
      // The root is the target here, so its usage has its help flag.
      {{"--json", "list"}, "unknown flag: --json", std::strstr(kRootHelp, "Usage:")},
  };
  for (const auto& c : cases) {
    // The usage text ends in a newline and one more is added here, so the output closes with a
    // blank line.
    expectRun({c.words, "", "Error: " + c.message + "\n" + c.usage + "\n", 1});
  }
}

// The help command parses its flags before it looks at the topic. Although list has a --json flag,
// help has none, so the error comes with the usage of help.
TEST(Errors, FlagsOfTheHelpCommandAreParsedFirst) {
  expectRun({{"help", "list", "--json"},
             "",
             "Error: unknown flag: --json\n"
             "Usage:\n"
             "  quire help [command] [flags]\n"
             "\n"
             "Flags:\n"
             "  -h, --help   help for help\n"
             "\n",
             1});
}

}  // namespace
}  // namespace quire::cli

// The completion request command, run as the scripts run it.
#include "cli/complete_request.h"

#include <gtest/gtest.h>

#include "base/env_name.h"
#include "harness.h"

namespace quire::cli {
namespace {

using testing::runProgram;
using Words = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

// Each candidate is one line of name, tab and description. The directive line that ends the output
// is left out, so a test appends it: kRootCandidates plus ":4\n" is the whole of stdout. The
// request command itself is not offered, so a hidden command that starts to show up breaks these
// tests.
constexpr const char* kRootCandidates =
    "completion\tGenerate the autocompletion script for the specified shell\n"
    "help\tHelp about any command\n"
    "list\tList stories from Hacker News\n"
    "view\tView details of a specific item (story or comment)\n";
// Shared by "completion" and "help completion", which must offer the same words.
constexpr const char* kShellCandidates =
    "bash\tGenerate the autocompletion script for bash\n"
    "fish\tGenerate the autocompletion script for fish\n"
    "powershell\tGenerate the autocompletion script for powershell\n"
    "zsh\tGenerate the autocompletion script for zsh\n";
// The directive in words on stderr must agree with the number on stdout: this one goes with ":4",
// where the shell is not to offer file names, and kDefault with ":0", where it may.
constexpr const char* kNoFile = "Completion ended with directive: NoFileCompletion\n";
constexpr const char* kDefault = "Completion ended with directive: Default\n";

struct Case {
  // The last word is the one being completed, and an empty string stands for a word not yet begun.
  // The words before it are taken as finished and choose the command.
  Words words;  // after the program's name
  // Both are compared whole, so an extra or missing line on either stream fails the case.
  std::string out, err;
};

// Runs each case by itself with the same env. Status 0 is required even where err holds an error,
// so a request that is expected to fail needs its own test.
void expectCases(const std::vector<Case>& cases, const Env& env = {}) {
  for (const Case& c : cases) {
    const auto run = runProgram(c.words, env);
    // The cases share one set of assertions, so the words go into the message to tell which one
    // failed.
    const std::string line = ::testing::PrintToString(c.words);
    EXPECT_EQ(run->sys.stdoutText, c.out) << line;
    EXPECT_EQ(run->sys.stderrText, c.err) << line;
    EXPECT_EQ(run->exitStatus, 0) << line;
    // Completing a command line must not run the command it names.
    EXPECT_TRUE(run->handlers.calls.empty()) << line;
  }
}

// An empty last word brings every candidate and "v" only those that begin with it. "x" matches
// nothing and still ends with ":4". An unknown name after "help" gives an empty list without an
// error, unlike an unknown command in first place. For list and view the arguments are left to the
// shell with ":0".
TEST(CompleteRequest, CommandNames) {
  expectCases({
      {{"__complete", ""}, std::string(kRootCandidates) + ":4\n", kNoFile},
      {{"__complete", "v"},
       "view\tView details of a specific item (story or comment)\n:4\n",
       kNoFile},
      {{"__complete", "x"}, ":4\n", kNoFile},
      {{"__complete", "help", ""}, std::string(kRootCandidates) + ":4\n", kNoFile},
      {{"__complete", "help", "l"}, "list\tList stories from Hacker News\n:4\n", kNoFile},
      {{"__complete", "help", "completion", ""}, std::string(kShellCandidates) + ":4\n", kNoFile},
      {{"__complete", "help", "bogus", ""}, ":4\n", kNoFile},
      {{"__complete", "completion", ""}, std::string(kShellCandidates) + ":4\n", kNoFile},
      {{"__complete", "completion", "bash", ""}, ":4\n", kNoFile},
      {{"__complete", "list", ""}, ":0\n", kDefault},
      {{"__complete", "view", ""}, ":0\n", kDefault},
      {{"__complete", "view", "8863", ""}, ":0\n", kDefault},
  });
}

// "--" brings long names only, while "-" brings the short form too, right after its long one. A
// flag already on the line is not offered again: after "--json" the list goes from --help to
// --number.
TEST(CompleteRequest, FlagNames) {
  expectCases({
      {{"__complete", "list", "--"},
       "--help\thelp for list\n--json\tOutput in JSON format\n--number\tNumber of stories\n"
       "--type\tType of stories (top, new, best)\n:4\n",
       kNoFile},
      {{"__complete", "list", "-"},
       "--help\thelp for list\n-h\thelp for list\n--json\tOutput in JSON format\n"
       "--number\tNumber of stories\n-n\tNumber of stories\n"
       "--type\tType of stories (top, new, best)\n-t\tType of stories (top, new, best)\n:4\n",
       kNoFile},
      {{"__complete", "list", "--json", "--"},
       "--help\thelp for list\n--number\tNumber of stories\n"
       "--type\tType of stories (top, new, best)\n:4\n",
       kNoFile},
      {{"__complete", "list", "--n"}, "--number\tNumber of stories\n:4\n", kNoFile},
      {{"__complete", "view", "-"},
       "--help\thelp for view\n-h\thelp for view\n--json\tOutput in JSON format\n:4\n",
       kNoFile},
      {{"__complete", "completion", "zsh", "--"},
       "--help\thelp for zsh\n--no-descriptions\tdisable completion descriptions\n:4\n",
       kNoFile},
      // After "--" every word is positional: no flag names.
      {{"__complete", "list", "--", "-"}, ":0\n", kDefault},
  });
}

// A value is recognised both as the word after its flag and behind "=", and in both spellings the
// answer is ":0" with no candidates. A help flag among the finished words leaves nothing to
// complete, hence ":4".
TEST(CompleteRequest, FlagValuesFallBackToFiles) {
  expectCases({
      {{"__complete", "list", "-n", ""}, ":0\n", kDefault},
      {{"__complete", "list", "--number", "1"}, ":0\n", kDefault},
      {{"__complete", "list", "--type="}, ":0\n", kDefault},
      {{"__complete", "list", "-t=b"}, ":0\n", kDefault},
      // An incomplete value does not fail the parse.
      {{"__complete", "list", "-n", "0x"}, ":0\n", kDefault},
      // --json takes no value from the next word: that word is positional.
      {{"__complete", "list", "--json", ""}, ":0\n", kDefault},
      {{"__complete", "list", "--help", ""}, ":4\n", kNoFile},
      {{"__complete", "view", "-h", "1", ""}, ":4\n", kNoFile},
      // A value is never completed with command names, not even on the
      // commands that complete their words with them.
      {{"__complete", "help", "--help="}, ":0\n", kDefault},
      {{"__complete", "help", "-h=l"}, ":0\n", kDefault},
      {{"__complete", "completion", "-h="}, ":0\n", kDefault},
  });
}

// The explanation goes to stderr, because the scripts read candidates from stdout, which holds
// just ":0". The parse errors quote the finished words without the one being completed: "-n abc"
// followed by an empty word is reported as [-n abc]. "--bogus=" is itself the last word, so it
// fails in the flag lookup and has a different message.
TEST(CompleteRequest, ErrorsGoToStandardErrorAndStillEndWithStatusZero) {
  expectCases({
      {{"__complete", "bogus", ""},
       ":0\n",
       "[Debug] [Error] unable to find a command for arguments: [bogus]\n" + std::string(kDefault)},
      {{"__complete", "list", "--bogus="},
       ":0\n",
       "[Debug] [Error] Subcommand 'list' does not support flag 'bogus'\n" + std::string(kDefault)},
      {{"__complete", "list", "-x", ""},
       ":0\n",
       // The unknown flag stays among the words, and their parse fails first.
       "[Debug] [Error] Error while parsing flags from args [-x]: unknown shorthand flag: 'x' in "
       "-x\n" +
           std::string(kDefault)},
      {{"__complete", "list", "-n", "abc", ""},
       ":0\n",
       "[Debug] [Error] Error while parsing flags from args [-n abc]: invalid argument \"abc\" "
       "for \"-n, --number\" flag: parse int: parsing \"abc\": invalid syntax\n" +
           std::string(kDefault)},
      {{"__complete", "list", "--bogus", "x", ""},
       ":0\n",
       "[Debug] [Error] Error while parsing flags from args [--bogus x]: unknown flag: --bogus\n" +
           std::string(kDefault)},
      // After "--" an unknown flag is just a word.
      {{"__complete", "list", "--", "--bogus="}, ":0\n", kDefault},
  });
}

// Descriptions can be turned off by the request's name or by either of two variables. An empty
// variable counts as unset: with the program's own one empty and the parser-wide one "F", the
// second decides and the bare names come out.
TEST(CompleteRequest, Descriptions) {
  const std::string bare = "completion\nhelp\nlist\nview\n:4\n";
  expectCases({{{"__completeNoDesc", ""}, bare, kNoFile}});
  const struct {
    Env env;
    bool descriptions;
  } cases[] = {
      {{{"QUIRE_COMPLETION_DESCRIPTIONS", "false"}}, false},
      {{{"QUIRE_COMPLETION_DESCRIPTIONS", "0"}}, false},
      {{{"QUIRE_COMPLETION_DESCRIPTIONS", "true"}}, true},
      {{{"QUIRE_COMPLETION_DESCRIPTIONS", "no"}}, true},  // not a boolean word: ignored
      {{{"CLIKIT_COMPLETION_DESCRIPTIONS", "F"}}, false},
      {{{"QUIRE_COMPLETION_DESCRIPTIONS", ""}, {"CLIKIT_COMPLETION_DESCRIPTIONS", "F"}}, false},
      // The program's own variable, when set, hides the parser-wide one.
      {{{"QUIRE_COMPLETION_DESCRIPTIONS", "true"}, {"CLIKIT_COMPLETION_DESCRIPTIONS", "F"}}, true},
  };
  for (const auto& c : cases) {
    expectCases({{{"__complete", ""},
                  c.descriptions ? kRootCandidates + std::string(":4\n") : bare,
                  kNoFile}},
                c.env);
  }
  // Nothing turns descriptions back on for __completeNoDesc, not even the
  // request command named again among the words being completed.
  expectCases({{{"__completeNoDesc", ""}, bare, kNoFile}},
              {{"QUIRE_COMPLETION_DESCRIPTIONS", "1"}});
  // The finished word "__complete" selects the request command, so "-" lists that command's own
  // flags, still without descriptions.
  expectCases({{{"__completeNoDesc", "__complete", "-"}, "--help\n-h\n:4\n", kNoFile}});
}

// An empty word counts as an argument, so only a request with nothing after its name gets here.
// Unlike a fault in the line being completed, this is a misuse of the request itself: status 1,
// the usage on stderr and nothing on stdout.
TEST(CompleteRequest, MissingArgumentIsACommandError) {
  const auto run = runProgram({"__complete"});
  EXPECT_EQ(run->exitStatus, 1);
  EXPECT_EQ(run->sys.stdoutText, "");
  EXPECT_EQ(run->sys.stderrText,
            "Error: requires at least 1 arg(s), only received 0\n"
            "Usage:\n"
            "  quire __complete [command-line]\n"
            "\n"
            "Aliases:\n"
            "  __complete, __completeNoDesc\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for __complete\n"
            "\n");
}

// No word comes before it, so the flag is looked up on the root command, whose description names
// the program.
TEST(CompleteRequest, FlagsOfTheRequestItselfAreNotParsed) {
  const auto run = runProgram({"__complete", "--help"});
  EXPECT_EQ(run->exitStatus, 0);
  // "--help" is the word being completed, not a request for help.
  EXPECT_EQ(run->sys.stdoutText, "--help\thelp for quire\n:4\n");
}

// The file receives the error line alone, whereas stderr has the same line followed by the
// directive in words.
TEST(CompleteRequest, DebugFileGetsTheErrorLineFirst) {
  const std::string line = "[Debug] [Error] unable to find a command for arguments: [bogus]\n";
  {
    auto run = runProgram({"__complete", "bogus", ""}, {{"BASH_COMP_DEBUG_FILE", "/tmp/d.log"}});
    // Stops the test here when nothing was appended, since the next lines index the first entry.
    ASSERT_EQ(run->sys.appends.size(), 1u);
    EXPECT_EQ(run->sys.appends[0].path, "/tmp/d.log");
    EXPECT_EQ(run->sys.appends[0].data, line);
    EXPECT_EQ(run->sys.stderrText, line + kDefault);
  }
  {
    // Empty means unset; a request without an error writes nothing.
    auto empty = runProgram({"__complete", "bogus", ""}, {{"BASH_COMP_DEBUG_FILE", ""}});
    EXPECT_TRUE(empty.get()->sys.appends.empty());
    auto fine = runProgram({"__complete", ""}, {{"BASH_COMP_DEBUG_FILE", "/tmp/d.log"}});
    EXPECT_TRUE(fine->sys.appends.empty());
  }
}

// The append's outcome is decided before the run, so the fake is set up by
// hand here.
std::unique_ptr<testing::Run> runWithAppendResult(System::AppendResult result) {
  auto run = std::make_unique<testing::Run>();
  run->sys.env = {{"BASH_COMP_DEBUG_FILE", "/nope/d.log"}};
  run->sys.appendResult = result;
  run->sys.appendError = "write /nope/d.log: no space left on device";
  run->root = testing::programTree(run->storages, run->handlers);
  // Calls execute directly and turns its result into the status that the tests compare: 0 for ok,
  // 1 otherwise.
  run->exitStatus =
      execute(*run->root, {"__complete", "bogus", ""}, run->sys, testing::fakeScript).ok() ? 0 : 1;
  return run;
}

// The fake carries an error text here too, but it must not show: the output is the same as with no
// debug file at all.
TEST(CompleteRequest, DebugFileThatCannotBeOpenedIsSkipped) {
  const auto run = runWithAppendResult(System::AppendResult::kOpenFailed);
  EXPECT_EQ(run->exitStatus, 0);
  EXPECT_EQ(run->sys.stdoutText, ":0\n");
  EXPECT_EQ(
      run->sys.stderrText,
      "[Debug] [Error] unable to find a command for arguments: [bogus]\n" + std::string(kDefault));
}

// The debug line is missing from stderr and ":0" from stdout, so the append has to come before
// both writes. A change that prints first would leave a partial answer in front of the error.
TEST(CompleteRequest, FailedDebugWriteEndsTheRun) {
  const auto run = runWithAppendResult(System::AppendResult::kWriteFailed);
  EXPECT_EQ(run->exitStatus, 1);
  EXPECT_EQ(run->sys.stdoutText, "");
  EXPECT_EQ(run->sys.stderrText, "Error: write /nope/d.log: no space left on device\n");
}

// A tree whose extra command offers help-message lines and untidy
// candidates, which none of the program's commands do.
std::string completeDemo(const Env& env) {
  testing::Run run;
  run.sys.env = env;
  run.root = testing::programTree(run.storages, run.handlers);
  auto demo = std::make_unique<Command>("demo", "demo");
  demo->run = [](Command&, const std::vector<std::string>&) { return RunStatus::Ok(); };
  // The candidates cover one case each: a help message, outer blanks with a second line, a tab
  // with no description after it, and a plain word.
  demo->argCompleter = [](Command&, const std::vector<std::string>&, std::string_view) {
    return ArgCompletion{{"_activeHelp_ type an id", " b \tdesc\nsecond line ", "c\t", "d"},
                         kDirectiveKeepOrder};
  };
  // The tree takes ownership and leaves demo null, so its callbacks have to be set before this.
  run.root->add(std::move(demo));
  EXPECT_TRUE(execute(*run.root, {"__complete", "demo", ""}, run.sys, testing::fakeScript).ok());
  // The completer's directive must reach the end of the output unchanged, here as KeepOrder and as
  // ":32" on stdout.
  EXPECT_EQ(run.sys.stderrText, "Completion ended with directive: KeepOrder\n");
  return run.sys.stdoutText;
}

TEST(CompleteRequest, CandidateLinesAreTidiedAndHelpMessagesCanBeDropped) {
  // " b \tdesc\nsecond line " is cut at the line feed and trimmed at both ends, which keeps the
  // blank before the tab. "c\t" loses its tab.
  const std::string tidy = "b \tdesc\nc\nd\n:32\n";
  EXPECT_EQ(completeDemo({}), "_activeHelp_ type an id\n" + tidy);
  EXPECT_EQ(completeDemo({{"QUIRE_ACTIVE_HELP", "1"}}), "_activeHelp_ type an id\n" + tidy);
  EXPECT_EQ(completeDemo({{"QUIRE_ACTIVE_HELP", "0"}}), tidy);
  // Unlike with descriptions, the program's own variable does not hide the parser-wide one: a "0"
  // in either drops the help messages.
  EXPECT_EQ(completeDemo({{"QUIRE_ACTIVE_HELP", "1"}, {"CLIKIT_ACTIVE_HELP", "0"}}), tidy);
  // Without descriptions the text is cut at the tab and trimmed after that, so "b " becomes "b".
  // The help message has no tab and stays whole.
  EXPECT_EQ(completeDemo({{"QUIRE_COMPLETION_DESCRIPTIONS", "0"}}),
            "_activeHelp_ type an id\nb\nc\nd\n:32\n");
}

TEST(CompleteRequest, EnvironmentVariableNames) {
  EXPECT_EQ(envVarName("quire", "COMPLETION_DESCRIPTIONS"), "QUIRE_COMPLETION_DESCRIPTIONS");
  EXPECT_EQ(envVarName("quire", "ACTIVE_HELP"), "QUIRE_ACTIVE_HELP");
  EXPECT_EQ(envVarName("CLIKIT", "ACTIVE_HELP"), "CLIKIT_ACTIVE_HELP");
  EXPECT_EQ(envVarName("my-tool.v2", "X"), "MY_TOOL_V2_X");
  EXPECT_EQ(envVarName("\xc3\xa9t\xc3\xa9", "X"), "_T__X");  // one "_" per character
  EXPECT_EQ(envVarName("\xff", "X"), "__X");
  // Characters whose upper case is ASCII (dotless i, long s) are kept; a
  // sequence is never completed across the "_".
  EXPECT_EQ(envVarName("\xc4\xb1x", "\xc5\xbfy"), "IX_SY");
  // Three underscores: one for the stray byte that ends the first part, the joining one, and one
  // for the stray byte that begins the second.
  EXPECT_EQ(envVarName("a\xc3", "\xa9x"), "A___X");
}

// The number is a set of bits and each set bit adds its name, lowest first: 6 is 2 + 4 and gives
// two names, 63 sets six bits and gives six. Zero has no bits and needs a name of its own.
TEST(CompleteRequest, DirectiveNames) {
  EXPECT_EQ(directiveText(0), "Default");
  EXPECT_EQ(directiveText(4), "NoFileCompletion");
  EXPECT_EQ(directiveText(6), "NoSpace, NoFileCompletion");
  EXPECT_EQ(directiveText(63),
            "Error, NoSpace, NoFileCompletion, FilterFileExtensions, FilterDirectories, KeepOrder");
}

}  // namespace
}  // namespace quire::cli

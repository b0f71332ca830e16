// Running the handlers: the words and storages they get, and what their
// answers make of the run.
#include <gtest/gtest.h>

#include "harness.h"

namespace quire::cli {
namespace {

using testing::runProgram;
using Words = std::vector<std::string>;

// Each row is one full run that must end with status 0 and an empty stderr; the handler log and
// the storages are then read back from the finished Run. -n works on either side of the command
// name, and a repeated flag keeps its last value: -n 5 -n 7 leaves 7. After -- the words -n and 3
// are positional, so count stays at 10.
TEST(Dispatch, HandlersSeeTheFinalStoragesAndPositionalWords) {
  const struct {
    Words words;
    std::string handler;
    Words args;
    // 10, top and false are what the storages hold when no flag sets them.
    int64_t count;
    std::string type;
    bool json;
  } cases[] = {
      {{"list"}, "list", {}, 10, "top", false},
      {{"list", "-n", "3"}, "list", {}, 3, "top", false},
      {{"-n", "5", "list"}, "list", {}, 5, "top", false},
      {{"-n5", "list"}, "list", {}, 5, "top", false},
      {{"list", "a", "b", "c"}, "list", {"a", "b", "c"}, 10, "top", false},
      {{"list", "view"}, "list", {"view"}, 10, "top", false},
      {{"list", "--type", "new", "--json"}, "list", {}, 10, "new", true},
      {{"list", "-n", "5", "-n", "7"}, "list", {}, 7, "top", false},
      {{"list", "--", "-n", "3"}, "list", {"-n", "3"}, 10, "top", false},
      {{"list", "-test.anything"}, "list", {}, 10, "top", false},
      {{"view", "8863"}, "view", {"8863"}, 10, "top", false},
      {{"view", "8863", "--json"}, "view", {"8863"}, 10, "top", true},
      {{"--", "x"}, "", {}, 10, "top", false},  // the root shows help
      {{"view", "--", "-5"}, "view", {"-5"}, 10, "top", false},
  };
  for (const auto& c : cases) {
    const auto run = runProgram(c.words);
    const std::string line = ::testing::PrintToString(c.words);
    EXPECT_EQ(run->exitStatus, 0) << line << run->sys.stderrText;
    EXPECT_EQ(run->sys.stderrText, "") << line;
    // Comparing the whole call list also catches a handler that runs twice. An empty name becomes
    // an empty list, as for -- x, where args stays empty too because no handler recorded the x.
    EXPECT_EQ(run->handlers.calls, c.handler.empty() ? Words{} : Words{c.handler}) << line;
    EXPECT_EQ(run->handlers.args, c.args) << line;
    EXPECT_EQ(run->storages.count, c.count) << line;
    EXPECT_EQ(run->storages.storyType, c.type) << line;
    EXPECT_EQ(run->storages.jsonOutput, c.json) << line;
  }
}

TEST(Dispatch, AUsageErrorFromAHandlerIsACommandError) {
  const auto run =
      runProgram({"view", "abc"}, {}, RunStatus::UsageError("invalid item ID \"abc\""));
  EXPECT_EQ(run->handlers.calls, Words{"view"});
  EXPECT_EQ(run->exitStatus, 1);
  EXPECT_EQ(run->sys.stdoutText, "");
  EXPECT_EQ(run->sys.stderrText.substr(0, run->sys.stderrText.find("Usage:")),
            "Error: invalid item ID \"abc\"\n");
  EXPECT_NE(run->sys.stderrText.find("  quire view [id] [flags]\n"), std::string::npos);
  EXPECT_EQ(run->sys.stderrText.substr(run->sys.stderrText.size() - 2), "\n\n");
}

// Failed means that the handler has already reported its error, as runList does, so only the exit
// status is left to set. With a usage error the message is left to the dispatcher.
TEST(Dispatch, AFailedHandlerPrintsNothingMore) {
  const auto run = runProgram({"list"}, {}, RunStatus::Failed());
  EXPECT_EQ(run->exitStatus, 1);
  EXPECT_EQ(run->sys.stdoutText, "");
  EXPECT_EQ(run->sys.stderrText, "");
}

// The rows are an unknown flag, view without its ID, an unknown command and an unknown flag after
// a valid one. The handlers would answer Ok, so the status 1 comes from the command line checks.
TEST(Dispatch, NoHandlerRunsAfterACommandLineError) {
  for (const Words& words :
       {Words{"list", "--foo"}, Words{"view"}, Words{"lst"}, Words{"list", "-n", "1", "-x"}}) {
    const auto run = runProgram(words);
    EXPECT_TRUE(run->handlers.calls.empty()) << ::testing::PrintToString(words);
    EXPECT_EQ(run->exitStatus, 1) << ::testing::PrintToString(words);
    EXPECT_EQ(run->sys.stdoutText, "") << ::testing::PrintToString(words);
  }
}

TEST(Dispatch, TheRequestCommandExistsOnlyWhenInvoked) {
  // Hidden from help, and gone from the tree when not invoked.
  const auto help = runProgram({});
  EXPECT_EQ(help->sys.stdoutText.find("__complete"), std::string::npos);
  EXPECT_EQ(help->root->findCommand("__complete"), nullptr);
  const auto request = runProgram({"__complete", ""});
  EXPECT_NE(request->root->findCommand("__complete"), nullptr);
  // A word after a value-taking unknown flag is not a command.
  const auto skipped = runProgram({"-x", "__complete", "a"});
  // -x takes __complete as its value, which leaves a as the command word; the tree has no such
  // command, hence the status 1.
  EXPECT_EQ(skipped->root->findCommand("__complete"), nullptr);
  EXPECT_EQ(skipped->exitStatus, 1);
  // The second name, after a flag and its value, selects it as well: the
  // request answers (its parse of -x fails) instead of the lookup failing.
  const auto second = runProgram({"-x", "1", "__completeNoDesc", ""});
  // Here 1 is the value of -x, so __completeNoDesc is the command word, and the command it selects
  // is found under its first name.
  EXPECT_NE(second->root->findCommand("__complete"), nullptr);
  EXPECT_EQ(second->exitStatus, 0);
  EXPECT_EQ(second->sys.stdoutText, ":0\n");
}

}  // namespace
}  // namespace quire::cli

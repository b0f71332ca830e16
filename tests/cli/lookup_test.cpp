/*
 * Checks how the words of a command line are resolved to a command of the tree before any flag is
 * parsed. findTarget yields the command with its remaining words, or an error with the full
 * message; lookUpTarget must agree with it, but shows failure only as a null command. Both are run
 * on the same rows, each with a fresh Tree that has the help and completion commands installed.
 * firstNonOptionWord is tested on its own, because its guess at which words are flag values
 * depends on the command whose flags it consults.
 */
#include "cli/lookup.h"

#include <gtest/gtest.h>

#include "cli/help_command.h"
#include "harness.h"

namespace quire::cli {
namespace {

using Words = std::vector<std::string>;

// The program's tree as the dispatcher sees it at lookup time.
struct Tree {
  // The members before root must stay before it: its initializer passes storages and log by
  // reference, and members are initialized in declaration order. They are destroyed in reverse, so
  // the tree goes before the objects it was built with.
  Storages storages;
  testing::HandlerLog log;
  testing::FakeSystem sys;
  std::unique_ptr<Command> root = testing::programTree(storages, log);
  Tree() {
    installHelpCommand(*root, sys);
    // The fake generator takes the place of the real script text, which these tests do not look
    // at.
    installCompletionCommand(*root, sys, testing::fakeScript);
  }
};

// The command's own names are taken out of the words and the rest keeps its order: -n 5 list gives
// list with -n 5. Names are followed down the tree, so completion bash x uses up two words. When
// no command word is found, as in --json list, the root is the target and keeps every word. Empty
// words are passed over in the search but stay in the result.
TEST(FindTarget, FindsTheCommandAndItsWords) {
  const struct {
    Words words;
    std::string path;
    Words rest;
  } cases[] = {
      {{}, "quire", {}},
      {{"list"}, "quire list", {}},
      {{"list", "-n", "3"}, "quire list", {"-n", "3"}},
      {{"list", "a", "b"}, "quire list", {"a", "b"}},
      {{"list", "view"}, "quire list", {"view"}},  // view is no subcommand of list
      {{"-n", "5", "list"}, "quire list", {"-n", "5"}},
      {{"--number=5", "list"}, "quire list", {"--number=5"}},
      {{"-n5", "list"}, "quire list", {"-n5"}},
      {{"-h", "list"}, "quire", {"-h", "list"}},  // -h may take list as its value
      {{"--help", "list"}, "quire", {"--help", "list"}},
      {{"--json", "list"}, "quire", {"--json", "list"}},
      {{"--", "list"}, "quire", {"--", "list"}},
      {{"", "view", "", "8863"}, "quire view", {"", "", "8863"}},
      {{"view", "--json", "view"}, "quire view", {"--json", "view"}},
      {{"completion", "bash", "x"}, "quire completion bash", {"x"}},
      {{"completion", "foo"}, "quire completion", {"foo"}},
      {{"help", "list"}, "quire help", {"list"}},
      // The value of an unknown flag is passed over when removing the name.
      {{"-x", "list", "list"}, "quire list", {"-x", "list"}},
  };
  for (const auto& c : cases) {
    Tree t;
    const Result<Target> r = findTarget(*t.root, c.words);
    ASSERT_TRUE(r.ok()) << ::testing::PrintToString(c.words) << ": " << r.error().message();
    EXPECT_EQ(r.value().command->path(), c.path) << ::testing::PrintToString(c.words);
    EXPECT_EQ(r.value().words, c.rest) << ::testing::PrintToString(c.words);
    // The second lookup gets the same tree and words, so the first one must leave both unchanged.
    const Target looked = lookUpTarget(*t.root, c.words);
    ASSERT_NE(looked.command, nullptr) << ::testing::PrintToString(c.words);
    EXPECT_EQ(looked.command->path(), c.path) << ::testing::PrintToString(c.words);
    EXPECT_EQ(looked.words, c.rest) << ::testing::PrintToString(c.words);
  }
}

// Names are suggested when they are within an edit distance of 2, ignoring case, or begin with the
// typed word. So lie offers both list and view at two edits each, listxyz is three edits from list
// and gets nothing, and comp finds completion as a prefix. In --json view 8863 the root does not
// know --json, which therefore takes view as its value and leaves 8863 as the unknown command.
TEST(FindTarget, UnknownCommandsAtTheRoot) {
  const struct {
    Words words;
    // The whole message; it ends in a newline only when suggestions follow.
    std::string message;
  } cases[] = {
      {{"lst"}, "unknown command \"lst\" for \"quire\"\n\nDid you mean this?\n\tlist\n"},
      {{"LIST"}, "unknown command \"LIST\" for \"quire\"\n\nDid you mean this?\n\tlist\n"},
      {{"lsit"}, "unknown command \"lsit\" for \"quire\"\n\nDid you mean this?\n\tlist\n"},
      {{"c"}, "unknown command \"c\" for \"quire\"\n\nDid you mean this?\n\tcompletion\n"},
      {{"comp"}, "unknown command \"comp\" for \"quire\"\n\nDid you mean this?\n\tcompletion\n"},
      {{"new"}, "unknown command \"new\" for \"quire\"\n\nDid you mean this?\n\tview\n"},
      {{"lie"}, "unknown command \"lie\" for \"quire\"\n\nDid you mean this?\n\tlist\n\tview\n"},
      // Two bytes longer or shorter than a name is still within the distance.
      {{"listxx"}, "unknown command \"listxx\" for \"quire\"\n\nDid you mean this?\n\tlist\n"},
      {{"ew"}, "unknown command \"ew\" for \"quire\"\n\nDid you mean this?\n\tview\n"},
      {{"listxyz"}, "unknown command \"listxyz\" for \"quire\""},
      {{"foo"}, "unknown command \"foo\" for \"quire\""},
      {{"hel"}, "unknown command \"hel\" for \"quire\""},  // help is never suggested
      {{"--json", "view", "8863"}, "unknown command \"8863\" for \"quire\""},
      {{"a\"b"}, "unknown command \"a\\\"b\" for \"quire\""},
  };
  for (const auto& c : cases) {
    Tree t;
    const Result<Target> r = findTarget(*t.root, c.words);
    ASSERT_FALSE(r.ok()) << ::testing::PrintToString(c.words);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(lookUpTarget(*t.root, c.words).command, nullptr) << ::testing::PrintToString(c.words);
  }
}

TEST(FindTarget, HiddenCommandsAreNotSuggested) {
  Tree t;
  auto hidden = std::make_unique<Command>("lisp", "hidden");
  hidden->hidden = true;
  // lisp is one edit from lis and can be run, so neither distance nor a missing handler explains
  // its absence from the suggestions.
  hidden->run = [](Command&, const std::vector<std::string>&) { return RunStatus::Ok(); };
  t.root->add(std::move(hidden));
  const Result<Target> r = findTarget(*t.root, {"lis"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "unknown command \"lis\" for \"quire\"\n\nDid you mean this?\n\tlist\n");
}

// Traced on the root, -n takes 5, the empty word is skipped and list is the answer. A word with =
// in it, such as --x=1, carries its own value, so the b after it is found. A bare -- ends the scan
// with no result.
TEST(FirstNonOptionWord, UsesOnlyTheCommandsOwnFlags) {
  Tree t;
  // The cases hold plain pointers into this tree, which owns the commands and outlives them.
  Command& list = *t.root->findCommand("list");
  struct Case {
    const Command* cmd;
    Words words;
    const char* first;  // nullptr: none
  };
  const Case cases[] = {
      // On list --json stands alone, so "x" is a non-option word; on the
      // root --json is unknown and takes "x" as its value.
      {&list, {"--json", "x", "y"}, "x"},
      {t.root.get(), {"--json", "x", "y"}, "y"},
      // With fewer than two words after a value-taking flag the scan ends.
      {t.root.get(), {"--json", "x"}, nullptr},
      {t.root.get(), {"-n", "5", "", "list", "x"}, "list"},
      {t.root.get(), {"-=", "--x=1", "b"}, "b"},
      {t.root.get(), {"--", "list"}, nullptr},
  };
  for (const Case& c : cases) {
    const std::string* first = firstNonOptionWord(*c.cmd, c.words);
    if (c.first == nullptr) {
      EXPECT_EQ(first, nullptr) << ::testing::PrintToString(c.words);
      continue;
    }
    // The word itself, not a copy.
    ASSERT_NE(first, nullptr) << ::testing::PrintToString(c.words);
    // An equal string elsewhere in memory would pass the text comparison below, so the two bounds
    // check that the pointer lies inside the vector.
    EXPECT_GE(first, c.words.data()) << ::testing::PrintToString(c.words);
    EXPECT_LT(first, c.words.data() + c.words.size()) << ::testing::PrintToString(c.words);
    EXPECT_EQ(*first, c.first) << ::testing::PrintToString(c.words);
  }
}

}  // namespace
}  // namespace quire::cli

// Finding the target command among the words of a command line.
//
// Only the flags a command already has count while its words are scanned:
// a flag word that may take a value skips the word after it, and an unknown
// flag is taken to need one. So "quire -n 5 list" finds list, and
// "quire -h list" stays at the root (-h is not yet defined there).
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/command.h"

namespace quire::cli {

// The first word that is neither a flag nor the value a flag of cmd would
// take, up to a "--": an element of words; nullptr when there is none.
const std::string* firstNonOptionWord(const Command& cmd, const std::vector<std::string>& words);

struct Target {
  Command* command;
  std::vector<std::string> words;  // the command line less the command names
};

// Descends from root while the first non-option word names a subcommand.
// Fails at the root when words remain there but name no command:
//   unknown command "lst" for "quire"\n\nDid you mean this?\n\tlist\n
// Records on each command passed the word that selected it.
Result<Target> findTarget(Command& root, std::vector<std::string> words);

// The same lookup for callers that need no error text (the suggestions
// cost an edit distance per command): command is nullptr where findTarget
// fails.
Target lookUpTarget(Command& root, std::vector<std::string> words);

}  // namespace quire::cli

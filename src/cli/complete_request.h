// The hidden completion request command, run by the completion scripts on
// every completion attempt:
//
//   quire __complete WORD... CURRENT
//
// prints one candidate per line ("value\tdescription", or the value alone
// as __completeNoDesc), then ":<directive>", and on standard error the line
// "Completion ended with directive: <names>". Errors are reported on
// standard error as "[Debug] [Error] <message>" and still end with status 0.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/system.h"
#include "cli/command.h"

namespace quire::cli {

inline constexpr std::string_view kRequestCommand = "__complete";
inline constexpr std::string_view kRequestCommandNoDesc = "__completeNoDesc";
// Stands in for the program's name in the parser-wide variables
// CLIKIT_COMPLETION_DESCRIPTIONS and CLIKIT_ACTIVE_HELP.
inline constexpr std::string_view kParserEnvPrefix = "CLIKIT";

struct CompletionAnswer {
  std::vector<std::string> candidates;  // before descriptions are dropped
  Directive directive = kDirectiveDefault;
  std::optional<Error> error;  // reported before the directive is printed
};

// Answers a request: args are the words after the request command, the
// last one being the word under the cursor (args must not be empty).
// Flags given in args are parsed into their storages on the way.
CompletionAnswer answerCompletion(Command& root, const std::vector<std::string>& args);

// Adds the request command to root only when the lookup over words ends
// at it, so that it exists only in the runs that invoke it. Its handler
// writes to sys, which must outlive the tree.
void installRequestCommand(Command& root, const std::vector<std::string>& words, System& sys);

}  // namespace quire::cli

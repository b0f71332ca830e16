/*
 * Runs one command line from start to end. The built-in commands are installed first so that the
 * lookup can find them; the lookup then yields a target and its remaining words, and executeTarget
 * parses, checks and runs. Its outcome comes back as an Execution, which execute turns into output
 * and a Status.
 */
#include "cli/dispatch.h"

#include "cli/complete_request.h"
#include "cli/flags.h"
#include "cli/help.h"
#include "cli/help_command.h"
#include "cli/lookup.h"
#include "cli/report.h"

namespace quire::cli {
namespace {

// Separates an error still to be printed (kError) from one the handler has already printed
// (kFailed), so that no failure is reported twice.
struct Execution {
  enum class Kind { kDone, kHelp, kError, kFailed } kind;
  std::string message;  // for kError
};

// Help wins over every check after flag parsing: "quire view --help" shows
// help although view got no id.
Execution executeTarget(Command& target, std::vector<std::string> words) {
  // Must come before parsing, or --help would be an unknown flag.
  target.defineHelpFlag();

  std::vector<std::string> positional;
  if (target.noFlagParsing) {
    // The handler gets the words untouched, including those that look like flags.
    positional = std::move(words);
  } else {
    Result<ParsedWords> parsed = parseFlags(target.flags(), words);
    // A parse failure comes before help: `quire view --bogus --help` reports the unknown flag.
    if (!parsed.ok()) return {Execution::Kind::kError, parsed.error().message()};
    positional = std::move(parsed.value().positional);
  }
  const Flag* help = target.flags().find("help");
  // The kind is checked because a command may define a "help" flag of another type.
  if (help != nullptr && help->kind() == FlagKind::kBool && help->valueText() == "true") {
    return {Execution::Kind::kHelp, ""};
  }
  // Returns before the argument rule, so extra words after such a command still lead to help and
  // success.
  if (!target.runnable()) return {Execution::Kind::kHelp, ""};

  if (target.argRule) {
    if (Status s = target.argRule(target, positional); !s.ok()) {
      return {Execution::Kind::kError, s.message()};
    }
  }
  const RunStatus status = target.run(target, positional);
  switch (status.kind()) {
    case RunStatus::Kind::kOk:
      return {Execution::Kind::kDone, ""};
    case RunStatus::Kind::kUsageError:
      return {Execution::Kind::kError, status.message()};
    case RunStatus::Kind::kFailed:
      break;
  }
  return {Execution::Kind::kFailed, ""};
}

}  // namespace

Status execute(Command& root, const std::vector<std::string>& words, System& sys,
               const ScriptGenerator& scripts) {
  installHelpCommand(root, sys);
  installRequestCommand(root, words, sys);
  installCompletionCommand(root, sys, scripts);

  Result<Target> found = findTarget(root, words);
  if (!found.ok()) {
    reportLookupError(root, found.error(), sys);
    return found.error();
  }
  Command& target = *found.value().command;
  const Execution result = executeTarget(target, std::move(found.value().words));
  switch (result.kind) {
    case Execution::Kind::kDone:
      return Status();
    case Execution::Kind::kHelp:
      sys.out(helpText(target));
      return Status();
    case Execution::Kind::kError:
      reportCommandError(target, Error(result.message), sys);
      return Status::Failure(result.message);
    case Execution::Kind::kFailed:
      break;
  }
  // The handler has printed its own error line.
  return Status::Failure("");
}

}  // namespace quire::cli

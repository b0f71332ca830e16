#include "cli/complete_request.h"

#include "base/env_name.h"
#include "base/unicode.h"
#include "cli/flags.h"
#include "cli/lookup.h"
#include "cli/values.h"

namespace quire::cli {
namespace {

constexpr std::string_view kActiveHelpMarker = "_activeHelp_ ";

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// A word list as the messages show it: "[a b c]".
std::string bracketed(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += " ";
    out += words[i];
  }
  return out + "]";
}

// "--x..." or "-x..." with x not a dash: a word that names a flag.
bool looksLikeFlag(std::string_view w) {
  return (w.size() >= 3 && startsWith(w, "--")) || (w.size() >= 2 && w[0] == '-' && w[1] != '-');
}

// Whether the word under the cursor is a flag's value, decided before the
// flags are parsed, so that an incomplete value cannot fail the parse.
struct ValueCheck {
  bool isValue = false;
  std::optional<Error> unknownFlag;
};

ValueCheck checkFlagValue(const Command& cmd, std::vector<std::string>& words,
                          std::string& current) {
  ValueCheck check;
  if (cmd.noFlagParsing) return check;
  const std::string original = current;

  std::string name;
  if (startsWith(current, "-")) {
    const size_t eq = current.find('=');
    if (eq == std::string::npos) return check;  // a flag name is being typed
    name = startsWith(current, "--") && eq >= 2 ? current.substr(2, eq - 2)
                                                : current.substr(eq - 1, 1);
    current = current.substr(eq + 1);
  }

  // "--number <TAB>": the previous word may be the flag whose value this is.
  std::optional<std::string> previous;
  if (name.empty() && !words.empty()) {
    const std::string& w = words.back();
    if (looksLikeFlag(w) && w.find('=') == std::string::npos) {
      name = startsWith(w, "--") ? w.substr(2) : w.substr(w.size() - 1);
      previous = w;
      words.pop_back();
    }
  }
  if (name.empty()) return check;

  const Flag* flag = name.size() == 1 ? cmd.flags().findShorthand(name[0]) : cmd.flags().find(name);
  if (flag == nullptr) {
    check.unknownFlag =
        Error("Subcommand '" + std::string(cmd.name()) + "' does not support flag '" + name + "'");
    if (previous) words.push_back(*previous);
    current = original;
    return check;
  }
  if (previous && !flag->noValueDefault().empty()) {
    // A flag that stands alone (--json) takes no value from the next word.
    words.push_back(*previous);
    return check;
  }
  check.isValue = true;
  return check;
}

CompletionAnswer failed(std::string message) {
  CompletionAnswer answer;
  answer.error = Error(std::move(message));
  return answer;
}

// The candidates as printed: without descriptions when they are off, first
// line only, trimmed; help-message lines dropped when asked.
std::string renderCandidates(const std::vector<std::string>& candidates, bool descriptions,
                             bool activeHelp) {
  std::string out;
  for (const std::string& candidate : candidates) {
    if (!activeHelp && startsWith(candidate, kActiveHelpMarker)) continue;
    std::string_view line = candidate;
    if (!descriptions) line = line.substr(0, line.find('\t'));
    line = line.substr(0, line.find('\n'));
    out += unicode::trimSpace(line);
    out += "\n";
  }
  return out;
}

bool descriptionsWanted(const Command& request, const System& sys) {
  if (request.calledAs() == kRequestCommandNoDesc) return false;
  constexpr std::string_view suffix = "COMPLETION_DESCRIPTIONS";
  std::optional<std::string> value = sys.getenv(envVarName(request.root().name(), suffix));
  if (!value || value->empty()) value = sys.getenv(envVarName(kParserEnvPrefix, suffix));
  if (!value) return true;
  const Result<bool> parsed = parseBool(*value);
  return parsed.ok() ? parsed.value() : true;
}

bool activeHelpWanted(const Command& request, const System& sys) {
  const auto off = [&](const std::string& name) { return sys.getenv(name) == "0"; };
  return !off(envVarName(kParserEnvPrefix, "ACTIVE_HELP")) &&
         !off(envVarName(request.root().name(), "ACTIVE_HELP"));
}

RunStatus runRequest(Command& request, const std::vector<std::string>& args, System& sys) {
  // Read before the lookup over args, which names the request command again
  // when they do.
  const bool descriptions = descriptionsWanted(request, sys);
  const bool activeHelp = activeHelpWanted(request, sys);
  const CompletionAnswer answer = answerCompletion(request.root(), args);

  if (answer.error) {
    const std::string line = "[Debug] [Error] " + answer.error->message() + "\n";
    // The debug file gets the line first; one that cannot be opened is
    // skipped, but a failed write ends the run.
    if (const auto path = sys.getenv("BASH_COMP_DEBUG_FILE"); path && !path->empty()) {
      std::string writeError;
      if (sys.appendToFile(*path, line, &writeError) == System::AppendResult::kWriteFailed) {
        sys.err("Error: " + writeError + "\n");
        return RunStatus::Failed();
      }
    }
    sys.err(line);
  }
  sys.out(renderCandidates(answer.candidates, descriptions, activeHelp) + ":" +
          std::to_string(answer.directive) + "\n");
  sys.err("Completion ended with directive: " + directiveText(answer.directive) + "\n");
  return RunStatus::Ok();
}

}  // namespace

CompletionAnswer answerCompletion(Command& root, const std::vector<std::string>& args) {
  std::string current = args.back();
  std::vector<std::string> words(args.begin(), args.end() - 1);

  Target found = lookUpTarget(root, words);
  if (found.command == nullptr) {
    return failed("unable to find a command for arguments: " + bracketed(words));
  }
  Command& cmd = *found.command;
  words = std::move(found.words);
  cmd.defineHelpFlag();

  const ValueCheck value = checkFlagValue(cmd, words, current);

  ParsedWords parsed;
  if (cmd.noFlagParsing) {
    parsed.positional = words;
  } else {
    Result<ParsedWords> r = parseFlags(cmd.flags(), words);
    if (!r.ok()) {
      return failed("Error while parsing flags from args " + bracketed(words) + ": " +
                    r.error().message());
    }
    parsed = std::move(r.value());
  }
  // After "--" every word is positional: no flag names or values then.
  const bool flagCompletion = !parsed.terminated;
  if (value.unknownFlag && flagCompletion) return failed(value.unknownFlag->message());

  CompletionAnswer answer;
  if (const Flag* help = cmd.flags().find("help"); help != nullptr && help->changed()) {
    answer.directive = kDirectiveNoFileCompletion;
    return answer;
  }

  if (startsWith(current, "-") && current.find('=') == std::string::npos && !value.isValue &&
      flagCompletion) {
    for (const Flag* f : cmd.flags().visibleSorted()) {
      if (f->changed()) continue;
      const std::string longForm = "--" + f->name();
      if (startsWith(longForm, current)) answer.candidates.push_back(longForm + "\t" + f->usage());
      if (f->shorthand() != '\0') {
        const std::string shortForm = std::string("-") + f->shorthand();
        if (startsWith(shortForm, current)) {
          answer.candidates.push_back(shortForm + "\t" + f->usage());
        }
      }
    }
    const bool singleWithEquals =
        answer.candidates.size() == 1 && answer.candidates.front().back() == '=';
    answer.directive = singleWithEquals ? kDirectiveNoSpace : kDirectiveNoFileCompletion;
    return answer;
  }

  // No flag of this program has a value completer: a flag's value gets no
  // candidates, not even from a command's own completer, and the shell
  // falls back to file names.
  if (value.isValue && flagCompletion) return answer;
  if (!value.isValue && parsed.positional.empty() && !cmd.flags().anyChanged()) {
    for (const Command* sub : cmd.sortedCommands()) {
      if (!sub->isAvailable() && sub != cmd.helpCommand()) continue;
      if (startsWith(sub->name(), current)) {
        answer.candidates.push_back(std::string(sub->name()) + "\t" + sub->shortText);
      }
      answer.directive = kDirectiveNoFileCompletion;
    }
  }
  if (cmd.argCompleter) {
    ArgCompletion more = cmd.argCompleter(cmd, parsed.positional, current);
    answer.candidates.insert(answer.candidates.end(), more.candidates.begin(),
                             more.candidates.end());
    answer.directive = more.directive;
  }
  return answer;
}

void installRequestCommand(Command& root, const std::vector<std::string>& words, System& sys) {
  // The lookup ends at the request command exactly when the first word it
  // takes at the root names it: the root's flags, which decide that word,
  // are the same with or without the command, and the command has no
  // subcommands to go on to. So it is built only for the runs that invoke
  // it.
  const std::string* first = firstNonOptionWord(root, words);
  if (first == nullptr || (*first != kRequestCommand && *first != kRequestCommandNoDesc)) return;

  auto request =
      std::make_unique<Command>(std::string(kRequestCommand) + " [command-line]",
                                "Request shell completion choices for the specified command-line");
  request->aliases = {std::string(kRequestCommandNoDesc)};
  request->hidden = true;
  request->noFlagsInUseLine = true;
  request->noFlagParsing = true;
  request->argRule = [](const Command&, const std::vector<std::string>& args) -> Status {
    if (!args.empty()) return Status();
    return Status::Failure("requires at least 1 arg(s), only received 0");
  };
  request->run = [&sys](Command& cmd, const std::vector<std::string>& args) {
    return runRequest(cmd, args, sys);
  };
  root.add(std::move(request));
}

}  // namespace quire::cli

#include "cli/help_command.h"

#include "base/quote.h"
#include "cli/help.h"
#include "cli/lookup.h"

namespace quire::cli {
namespace {

// Shows the help of the command the words lead to. An unknown topic is not
// a failure of the run: the line and the root's usage go to standard error
// and the status stays 0.
RunStatus runHelp(Command& help, const std::vector<std::string>& args, System& sys) {
  Command& root = help.root();
  const Target found = lookUpTarget(root, args);
  if (found.command == nullptr) {
    sys.err("Unknown help topic " + quoteList(args) + "\n");
    sys.err(usageBlock(root));
    return RunStatus::Ok();
  }
  Command& topic = *found.command;
  topic.defineHelpFlag();
  sys.out(helpText(topic));
  return RunStatus::Ok();
}

// Candidates for "quire help <TAB>": the commands below the words typed.
ArgCompletion completeHelp(Command& help, const std::vector<std::string>& args,
                           std::string_view current) {
  ArgCompletion result;
  result.directive = kDirectiveNoFileCompletion;
  const Target found = lookUpTarget(help.root(), args);
  if (found.command == nullptr) return result;
  const Command& cmd = *found.command;
  for (const Command* sub : cmd.sortedCommands()) {
    if (!sub->isAvailable() && sub != cmd.helpCommand()) continue;
    if (sub->name().compare(0, current.size(), current) != 0) continue;
    result.candidates.push_back(std::string(sub->name()) + "\t" + sub->shortText);
  }
  return result;
}

}  // namespace

void installHelpCommand(Command& root, System& sys) {
  if (Command* old = root.findCommand("help")) root.remove(*old);

  auto help = std::make_unique<Command>("help [command]", "Help about any command");
  help->longText = "Help provides help for any command in the application.\nSimply type " +
                   std::string(root.name()) + " help [path to command] for full details.";
  help->run = [&sys](Command& cmd, const std::vector<std::string>& args) {
    return runHelp(cmd, args, sys);
  };
  help->argCompleter = completeHelp;
  root.setHelpCommand(&root.add(std::move(help)));
}

}  // namespace quire::cli

// The command record and the command tree.
//
// A parent owns its subcommands; the tree is built once at start-up and
// lives for the whole run. Handlers, rules and completers are called with
// the command they belong to.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/directive.h"
#include "cli/flag.h"
#include "cli/run_status.h"

namespace quire::cli {

class Command;

// Called with the command and its positional words once its flags are
// parsed.
using RunHandler = std::function<RunStatus(Command& cmd, const std::vector<std::string>& args)>;
// Checks the positional words; an error's message is shown as a command
// error.
using ArgRule = std::function<Status(const Command& cmd, const std::vector<std::string>& args)>;

// What a command offers for its positional words during a completion
// request.
struct ArgCompletion {
  std::vector<std::string> candidates;  // "value" or "value\tdescription"
  Directive directive = kDirectiveDefault;
};
using ArgCompleter = std::function<ArgCompletion(Command& cmd, const std::vector<std::string>& args,
                                                 std::string_view current)>;

class Command {
 public:
  Command(std::string use, std::string shortText)
      : use(std::move(use)), shortText(std::move(shortText)) {}
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // The record's fields.
  std::string use;                   // "view [id]": the name, then the argument placeholder
  std::string shortText;             // one line, shown in the parent's command list
  std::string longText;              // top of the help; the short text when empty
  std::string examples;              // verbatim, each line indented by the text itself
  std::vector<std::string> aliases;  // further names that select the command
  RunHandler run;                    // absent: the command only shows help
  ArgRule argRule;                   // absent: the default rule of the lookup
  ArgCompleter argCompleter;         // absent: no candidates for positional words
  bool hidden = false;               // never listed, suggested or completed
  bool noFlagsInUseLine = false;     // no " [flags]" after the use line
  bool noFlagParsing = false;        // every word is a positional word

  FlagTable& flags() { return flags_; }
  const FlagTable& flags() const { return flags_; }

  // The use line up to its first space; valid while use is unchanged.
  std::string_view name() const;
  // The parent's path, a space and the name; the root's path is its name.
  std::string path() const;
  // True when word is the name or one of the aliases.
  bool isNamed(std::string_view word) const;
  // The name by which the last lookup selected this command (empty when it
  // was not selected by a word).
  const std::string& calledAs() const { return calledAs_; }
  void setCalledAs(std::string word) { calledAs_ = std::move(word); }

  // Tree. Subcommands keep the order in which they were added.
  Command& add(std::unique_ptr<Command> child);
  // Takes child out of the tree; nullptr when it is not a subcommand.
  std::unique_ptr<Command> remove(const Command& child);
  const std::vector<std::unique_ptr<Command>>& commands() const { return commands_; }
  // The subcommands in ascending byte order of name.
  std::vector<Command*> sortedCommands() const;
  Command* findCommand(std::string_view word) const;  // by name or alias
  Command* parent() const { return parent_; }
  Command& root();
  const Command& root() const;

  // The automatic help command of this command (only the root has one).
  Command* helpCommand() const { return helpCommand_; }
  void setHelpCommand(Command* help) { helpCommand_ = help; }

  bool runnable() const { return static_cast<bool>(run); }
  // Not hidden, not its parent's help command, and runnable or with an
  // available subcommand.
  bool isAvailable() const;
  bool hasAvailableSubcommands() const;
  // Shown in the parent's command list: available, or named "help".
  bool isListed() const;
  // The width to which names are padded in the parent's list: the larger
  // of 11 and the longest name among the parent's subcommands.
  size_t namePadding() const;

  // Defines the boolean --help (-h when that shorthand is free) with usage
  // "help for <name>", unless a flag named help exists already.
  void defineHelpFlag();

 private:
  FlagTable flags_;
  std::vector<std::unique_ptr<Command>> commands_;
  Command* parent_ = nullptr;
  Command* helpCommand_ = nullptr;
  std::string calledAs_;
  bool helpStorage_ = false;  // the storage of the automatic --help flag
};

}  // namespace quire::cli

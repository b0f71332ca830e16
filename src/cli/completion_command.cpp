/*
 * Builds the `completion` command with one subcommand per shell and hangs it on the root. The work
 * here happens while the tree is set up: help texts are filled in, rules attached and handlers
 * created, but no script is generated. That waits until a handler runs, after the dispatcher has
 * parsed the flags, because the handler reads the shared --no-descriptions value at that moment.
 * The handler then passes the shell, the root's name and the flag to the generator and writes the
 * result to sys.
 */
#include "cli/completion_command.h"

#include <memory>

#include "base/quote.h"

namespace quire::cli {
namespace {

// Replaces every "%[1]s" in format with name.
std::string withName(std::string_view format, const std::string& name) {
  // The search moves through format and never through out, so a name that held the placeholder
  // itself would not be expanded again. With name "quire" and "\t%[1]s completion zsh", the match
  // is at 1: the tab is copied, "quire" appended, and the search goes on from 6.
  static constexpr std::string_view kPlaceholder = "%[1]s";
  std::string out;
  size_t from = 0;
  for (size_t at; (at = format.find(kPlaceholder, from)) != std::string_view::npos;) {
    out.append(format.substr(from, at - from));
    out += name;
    from = at + kPlaceholder.size();
  }
  // Copies the text after the last match, or the whole format when there was no match.
  out.append(format.substr(from));
  return out;
}

constexpr std::string_view kCompletionLong =
    "Generate the autocompletion script for %[1]s for the specified shell.\n"
    "See each sub-command's help for details on how to use the generated script.\n";

constexpr std::string_view kBashLong =
    "Generate the autocompletion script for the bash shell.\n"
    "\n"
    "This script depends on the 'bash-completion' package.\n"
    "If it is not installed already, you can install it via your OS's package manager.\n"
    "\n"
    "To load completions in your current shell session:\n"
    "\n"
    "\tsource <(%[1]s completion bash)\n"
    "\n"
    "To load completions for every new session, execute once:\n"
    "\n"
    "#### Linux:\n"
    "\n"
    "\t%[1]s completion bash > /etc/bash_completion.d/%[1]s\n"
    "\n"
    "#### macOS:\n"
    "\n"
    "\t%[1]s completion bash > $(brew --prefix)/etc/bash_completion.d/%[1]s\n"
    "\n"
    "You will need to start a new shell for this setup to take effect.\n";

// The "[1]" in "${fpath[1]}" is zsh's own subscript. It survives withName because only the full
// "%[1]s" matches, so for quire the path reads "${fpath[1]}/_quire".
constexpr std::string_view kZshLong =
    "Generate the autocompletion script for the zsh shell.\n"
    "\n"
    "If shell completion is not already enabled in your environment you will need\n"
    "to enable it.  You can execute the following once:\n"
    "\n"
    "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n"
    "\n"
    "To load completions in your current shell session:\n"
    "\n"
    "\tsource <(%[1]s completion zsh)\n"
    "\n"
    "To load completions for every new session, execute once:\n"
    "\n"
    "#### Linux:\n"
    "\n"
    "\t%[1]s completion zsh > \"${fpath[1]}/_%[1]s\"\n"
    "\n"
    "#### macOS:\n"
    "\n"
    "\t%[1]s completion zsh > $(brew --prefix)/share/zsh/site-functions/_%[1]s\n"
    "\n"
    "You will need to start a new shell for this setup to take effect.\n";

constexpr std::string_view kFishLong =
    "Generate the autocompletion script for the fish shell.\n"
    "\n"
    "To load completions in your current shell session:\n"
    "\n"
    "\t%[1]s completion fish | source\n"
    "\n"
    "To load completions for every new session, execute once:\n"
    "\n"
    "\t%[1]s completion fish > ~/.config/fish/completions/%[1]s.fish\n"
    "\n"
    "You will need to start a new shell for this setup to take effect.\n";

constexpr std::string_view kPowerShellLong =
    "Generate the autocompletion script for powershell.\n"
    "\n"
    "To load completions in your current shell session:\n"
    "\n"
    "\t%[1]s completion powershell | Out-String | Invoke-Expression\n"
    "\n"
    "To load completions for every new session, add the output of the above command\n"
    "to your powershell profile.\n";

// Offers no candidates and tells the shell not to fall back to file names, since neither
// `completion` nor its subcommands take a file.
ArgCompletion noFileCompletion(Command&, const std::vector<std::string>&, std::string_view) {
  return ArgCompletion{{}, kDirectiveNoFileCompletion};
}

// One row of the table that drives the loop below. The views point at string literals, so they
// stay valid for the whole run.
struct ShellEntry {
  Shell shell;
  std::string_view name;
  std::string_view longFormat;
};

}  // namespace

void installCompletionCommand(Command& root, System& sys, ScriptGenerator scripts) {
  // A command of that name already on the root wins, and nothing is added or changed.
  if (root.findCommand("completion") != nullptr) return;
  const std::string rootName(root.name());

  // Only the subcommands get a handler. The dispatcher answers a target that is not runnable with
  // its help text.
  auto completion = std::make_unique<Command>(
      "completion", "Generate the autocompletion script for the specified shell");
  completion->longText = withName(kCompletionLong, rootName);
  completion->argCompleter = noFileCompletion;

  // One storage for the --no-descriptions flag of all four subcommands; the
  // handlers share its ownership, so it lives as long as they do.
  auto noDescriptions = std::make_shared<bool>(false);

  static constexpr ShellEntry kShells[] = {
      {Shell::kBash, "bash", kBashLong},
      {Shell::kZsh, "zsh", kZshLong},
      {Shell::kFish, "fish", kFishLong},
      {Shell::kPowerShell, "powershell", kPowerShellLong},
  };
  for (const ShellEntry& entry : kShells) {
    auto sub = std::make_unique<Command>(
        std::string(entry.name),
        "Generate the autocompletion script for " + std::string(entry.name));
    sub->longText = withName(entry.longFormat, rootName);
    // Keeps fullUseLine from adding " [flags]" for bash; the other three get it because
    // --no-descriptions is a visible flag.
    sub->noFlagsInUseLine = entry.shell == Shell::kBash;
    sub->argCompleter = noFileCompletion;
    // Rejects any positional word: `quire completion bash foo` ends with unknown command "foo" for
    // "quire completion bash".
    sub->argRule = [](const Command& cmd, const std::vector<std::string>& args) -> Status {
      if (args.empty()) return Status();
      return Status::Failure("unknown command " + quote(args.front()) + " for " +
                             quote(cmd.path()));
    };
    // sys is captured by reference, while the generator, the shared flag storage and the shell
    // value are copied into the handler.
    sub->run = [&sys, scripts, noDescriptions, shell = entry.shell](
                   Command& cmd, const std::vector<std::string>&) {
      // The script is built whole and written in one piece; a failed write
      // fails the command.
      const std::string script = scripts(shell, cmd.root().name(), !*noDescriptions);
      // UsageError makes the dispatcher report the message against this command and return a
      // failure.
      if (Status written = sys.outChecked(script); !written.ok()) {
        return RunStatus::UsageError(written.message());
      }
      return RunStatus::Ok();
    };
    // The flag keeps only a raw pointer; the handler's shared pointer keeps the bool alive. Each
    // pass writes false into the same bool again, which is harmless because parsing starts only
    // after the tree is built.
    sub->flags().addBool("no-descriptions", '\0', noDescriptions.get(), false,
                         "disable completion descriptions");
    completion->add(std::move(sub));
  }
  root.add(std::move(completion));
}

}  // namespace quire::cli

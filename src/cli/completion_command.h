// The `completion` command and its four shell subcommands, which print a
// completion script for bash, zsh, fish or PowerShell.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/system.h"
#include "cli/command.h"
#include "cli/completion_scripts.h"

namespace quire::cli {

// Produces the script for a shell; the program passes completionScript.
using ScriptGenerator =
    std::function<std::string(Shell shell, std::string_view rootName, bool descriptions)>;

// Appends `completion` to root unless root has a command of that name
// already. The handlers write to sys and call scripts; both must outlive
// the tree.
void installCompletionCommand(Command& root, System& sys, ScriptGenerator scripts);

}  // namespace quire::cli

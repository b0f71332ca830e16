// The dispatcher: runs one command line against the command tree.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "base/system.h"
#include "cli/command.h"
#include "cli/completion_command.h"

namespace quire::cli {

// Adds the help and completion commands to root, finds the target among
// words (the process arguments less the program name), parses its flags,
// checks its positional words and runs its handler, or shows its help.
// Everything the user sees is written to sys here; the caller only turns
// an error into exit status 1. sys and scripts must outlive the tree.
// The tree serves one run: it is built afresh for the next.
Status execute(Command& root, const std::vector<std::string>& words, System& sys,
               const ScriptGenerator& scripts);

}  // namespace quire::cli

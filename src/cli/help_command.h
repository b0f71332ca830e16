// The automatic `help` command: "quire help list" shows the help of list.
#pragma once

#include "base/system.h"
#include "cli/command.h"

namespace quire::cli {

// Appends a fresh help command to root's subcommands (an older one is
// removed first) and makes it root's help command. Its handler writes to
// sys, which must outlive the tree.
void installHelpCommand(Command& root, System& sys);

}  // namespace quire::cli

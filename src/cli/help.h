// Help text, usage block and flag block of a command. Layouts are fixed:
// no terminal width is consulted and no line is wrapped.
#pragma once

#include <string>

#include "cli/command.h"

namespace quire::cli {

// The parent's path and the use line, then " [flags]" when the command has
// a visible flag, the text holds no "[flags]" yet and the switch allows it:
// "quire view [id] [flags]".
std::string fullUseLine(const Command& cmd);

// The usage text, then " (default ...)" unless the default is the kind's
// zero value: `Number of stories (default 10)`, `... (default "top")`.
std::string flagDescription(const Flag& flag);

// One line per visible flag, in name order, the usage texts aligned in one
// column: "  -n, --number int    Number of stories (default 10)\n".
std::string flagBlock(const FlagTable& flags);

// "Usage:" with the use line, the examples, the command list, the flags and
// the pointer to further help, each only where it applies; ends with one
// line break.
std::string usageBlock(const Command& cmd);

// The long (else short) text without trailing white space and an empty
// line, then the usage block when the command is runnable or has
// subcommands.
std::string helpText(const Command& cmd);

}  // namespace quire::cli

// How command-line errors reach the user: always on standard error, the
// line "Error: <message>" first.
#pragma once

#include "base/result.h"
#include "base/system.h"
#include "cli/command.h"

namespace quire::cli {

// A failed lookup: the error line, then "Run '<path> --help' for usage.".
void reportLookupError(const Command& at, const Error& error, System& sys);

// A failed execution of target: the error line, the target's usage block
// and an empty line.
void reportCommandError(const Command& target, const Error& error, System& sys);

}  // namespace quire::cli

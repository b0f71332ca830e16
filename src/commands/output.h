// How the run handlers write their results: a write to standard output that
// fails ends the run with an error, so that a full disk or a closed stream
// is never taken for success.
#pragma once

#include <string_view>

#include "base/system.h"

namespace quire::commands {

// Writes data to standard output. On a failure, writes "Error: write
// /dev/stdout: <reason>" to standard error and returns false: the handler
// then writes and fetches nothing more and returns cli::RunStatus::Failed().
bool writeOutput(System& sys, std::string_view data);

}  // namespace quire::commands

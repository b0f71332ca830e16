/*
 * Formats command-line errors for standard error, pointing to --help after a failed lookup but
 * printing the whole usage block after a failed command.
 */
#include "cli/report.h"

#include "cli/help.h"

namespace quire::cli {

void reportLookupError(const Command& at, const Error& error, System& sys) {
  sys.err("Error: " + error.message() + "\n");
  sys.err("Run '" + at.path() + " --help' for usage.\n");
}

void reportCommandError(const Command& target, const Error& error, System& sys) {
  sys.err("Error: " + error.message() + "\n");
  sys.err(usageBlock(target) + "\n");
}

}  // namespace quire::cli

#include "commands/output.h"

#include <string>

#include "base/result.h"

namespace quire::commands {

bool writeOutput(System& sys, std::string_view data) {
  const Status written = sys.outChecked(data);
  if (written.ok()) return true;
  // Not a command-line error: no usage block follows.
  sys.err("Error: " + written.message() + "\n");
  return false;
}

}  // namespace quire::commands

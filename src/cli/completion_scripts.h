// The four shell completion scripts. The scripts live in the repository as
// real script files (scripts/quire.bash, .zsh, .fish, .ps1) which the build
// embeds; the generator inserts the program's name and the request command
// word into them.
#pragma once

#include <string>
#include <string_view>

namespace quire::cli {

enum class Shell { kBash, kZsh, kFish, kPowerShell };

// The script for shell, for the program named rootName ("quire"). With
// descriptions false the script requests candidates with __completeNoDesc
// instead of __complete.
std::string completionScript(Shell shell, std::string_view rootName, bool descriptions);

}  // namespace quire::cli

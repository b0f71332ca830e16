// Prints one completion script, so that the shell tests can load the
// scripts for a stand-in program without the real binary:
//   quire_script_gen bash|zsh|fish|powershell NAME [--no-descriptions]
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/completion_scripts.h"

int main(int argc, char** argv) {
  using quire::cli::Shell;
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s SHELL NAME [--no-descriptions]\n", argv[0]);
    return 2;
  }
  const std::string_view name = argv[1];
  Shell shell;
  if (name == "bash") {
    shell = Shell::kBash;
  } else if (name == "zsh") {
    shell = Shell::kZsh;
  } else if (name == "fish") {
    shell = Shell::kFish;
  } else if (name == "powershell") {
    shell = Shell::kPowerShell;
  } else {
    std::fprintf(stderr, "unknown shell %s\n", argv[1]);
    return 2;
  }
  const bool descriptions = !(argc == 4 && std::string_view(argv[3]) == "--no-descriptions");
  const std::string script = quire::cli::completionScript(shell, argv[2], descriptions);
  return std::fwrite(script.data(), 1, script.size(), stdout) == script.size() ? 0 : 1;
}

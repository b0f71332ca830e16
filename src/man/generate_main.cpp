// The build's man page generator: builds the program's command tree as a
// run sees it and writes the manual page from it.
//
//   quire-manpage VERSION DATE OUTPUT
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/system.h"
#include "cli/completion_command.h"
#include "cli/completion_scripts.h"
#include "cli/help_command.h"
#include "cli/program_tree.h"
#include "man/man_page.h"

namespace {

void defineHelpFlags(quire::cli::Command& cmd) {
  cmd.defineHelpFlag();
  for (const auto& sub : cmd.commands()) defineHelpFlags(*sub);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quire;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s VERSION DATE OUTPUT\n", argc > 0 ? argv[0] : "quire-manpage");
    return 2;
  }

  // The handlers only make list and view runnable, as they are in the
  // program; the generator never calls them.
  cli::Storages storages;
  const auto notRun = [](cli::Command&, const std::vector<std::string>&) {
    return cli::RunStatus::Ok();
  };
  const auto root = cli::buildProgram(storages, notRun, notRun);
  // What the dispatcher adds to every run, and the --help flag that each
  // command gets when it is the target.
  cli::installHelpCommand(*root, realSystem());
  cli::installCompletionCommand(*root, realSystem(), cli::completionScript);
  defineHelpFlags(*root);

  const std::string page = man::manPage(*root, man::PageInfo{argv[1], argv[2]});
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << page;
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
    return 1;
  }
  return 0;
}

// The program's own command tree: the root `quire` with `list` and `view`,
// their texts, and their flags bound to the three storages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/command.h"

namespace quire::cli {

// Written by the flags, read by the run handlers; must outlive the tree.
struct Storages {
  int64_t count = 0;
  bool jsonOutput = false;
  std::string storyType;
};

// Builds the tree; defining the flags writes their defaults (count 10,
// storyType "top", jsonOutput false). listRun and viewRun become the run
// handlers of list and view.
std::unique_ptr<Command> buildProgram(Storages& storages, RunHandler listRun, RunHandler viewRun);

}  // namespace quire::cli

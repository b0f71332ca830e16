// The manual page of the program, quire(1), written from its command tree so
// that its commands, options, defaults and descriptions are those of the
// help output.
#pragma once

#include <string>

#include "cli/command.h"

namespace quire::man {

struct PageInfo {
  std::string version;  // "0.1.0", shown in the page's footer
  std::string date;     // "2026-12-16", the date of the page's title line
};

// The page in roff with the man macros. root must be the tree as a run sees
// it: the help and completion commands installed and every command's --help
// flag defined. Commands and options are taken from the tree (the listed
// commands in name order, depth first, and their visible flags); the
// sections around them are fixed text.
std::string manPage(const cli::Command& root, const PageInfo& info);

}  // namespace quire::man

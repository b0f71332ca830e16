// Parsing a command's flags out of its words.
//
// Flags and positional words may be mixed in any order; "--" ends the
// flags. Long flags: --name, --name=value, --name value. Shorthand groups:
// -abc (booleans in a row), -n5, -n=5, -n 5. A value word is taken whatever
// it looks like (--number -5). The first failure ends parsing; flags set by
// earlier words keep their new values.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/flag.h"

namespace quire::cli {

struct ParsedWords {
  std::vector<std::string> positional;
  bool terminated = false;  // a "--" ended the flags
};

// Errors, with the texts the user sees:
//   bad flag syntax: ---x
//   unknown flag: --foo
//   unknown shorthand flag: 'x' in -xyz
//   flag needs an argument: --number
//   flag needs an argument: 'n' in -n
//   invalid argument "abc" for "-n, --number" flag: parse int: ...
Result<ParsedWords> parseFlags(FlagTable& flags, const std::vector<std::string>& words);

}  // namespace quire::cli

// Names of environment variables formed from a program's name.
#pragma once

#include <string>
#include <string_view>

namespace quire {

// prefix, "_" and suffix, upper-cased, with every character other than
// A-Z, 0-9 and "_" replaced by "_": ("quire", "ACTIVE_HELP") gives
// QUIRE_ACTIVE_HELP.
std::string envVarName(std::string_view prefix, std::string_view suffix);

}  // namespace quire

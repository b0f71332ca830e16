// "Did you mean this?" for a word that names no subcommand.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cli/command.h"

namespace quire::cli {

// Levenshtein distance over bytes: single-byte insertions, deletions and
// substitutions, each costing 1.
size_t editDistance(std::string_view a, std::string_view b);

// The available subcommands of cmd, in the order they were added, whose
// names are at most two edits from typed or begin with it, both compared
// after Unicode lower-casing. Empty without a suggestion; otherwise
// "\n\nDid you mean this?\n" and a tab, the name and a line break for each.
std::string suggestionBlock(const Command& cmd, std::string_view typed);

}  // namespace quire::cli

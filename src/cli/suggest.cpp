#include "cli/suggest.h"

#include <algorithm>
#include <vector>

#include "base/unicode.h"

namespace quire::cli {
namespace {

constexpr size_t kSuggestionDistance = 2;

}  // namespace

size_t editDistance(std::string_view a, std::string_view b) {
  // One row of the classic table at a time.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous row's value at j - 1, which row no longer has once that cell is
    // overwritten.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const size_t substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string suggestionBlock(const Command& cmd, std::string_view typed) {
  const std::string lowerTyped = unicode::toLower(typed);
  std::string block;
  for (const auto& sub : cmd.commands()) {
    if (!sub->isAvailable()) continue;
    const std::string lowerName = unicode::toLower(sub->name());
    // The distance is at least the difference in length, so a word much
    // longer or shorter than the name is not compared byte by byte.
    const size_t gap = std::max(lowerTyped.size(), lowerName.size()) -
                       std::min(lowerTyped.size(), lowerName.size());
    if ((gap <= kSuggestionDistance &&
         editDistance(lowerTyped, lowerName) <= kSuggestionDistance) ||
        lowerName.compare(0, lowerTyped.size(), lowerTyped) == 0) {
      block.append("\t").append(sub->name()).append("\n");
    }
  }
  if (block.empty()) return "";
  return "\n\nDid you mean this?\n" + block;
}

}  // namespace quire::cli

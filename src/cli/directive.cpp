/*
 * Turns a directive's bits into readable names by walking a table in ascending bit order, which
 * fixes the order of the output: 36 is 4 + 32 and gives "NoFileCompletion, KeepOrder".
 */
#include "cli/directive.h"

#include <array>
#include <string_view>
#include <utility>

namespace quire::cli {

std::string directiveText(Directive directive) {
  static constexpr std::array<std::pair<Directive, std::string_view>, 6> kNames{{
      {kDirectiveError, "Error"},
      {kDirectiveNoSpace, "NoSpace"},
      {kDirectiveNoFileCompletion, "NoFileCompletion"},
      {kDirectiveFilterFileExtensions, "FilterFileExtensions"},
      {kDirectiveFilterDirectories, "FilterDirectories"},
      {kDirectiveKeepOrder, "KeepOrder"},
  }};
  std::string text;
  for (const auto& [bit, name] : kNames) {
    if ((directive & bit) == 0) continue;
    if (!text.empty()) text += ", ";
    text += name;
  }
  // Also reached when only unnamed bits are set, so 64 reads "Default" too.
  if (text.empty()) return "Default";
  return text;
}

}  // namespace quire::cli

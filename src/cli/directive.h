// The completion directive: a set of bits that tells a completion script
// how to use the candidates printed before it.
#pragma once

#include <string>

namespace quire::cli {

using Directive = unsigned;

inline constexpr Directive kDirectiveDefault = 0;
inline constexpr Directive kDirectiveError = 1;
inline constexpr Directive kDirectiveNoSpace = 2;
inline constexpr Directive kDirectiveNoFileCompletion = 4;
inline constexpr Directive kDirectiveFilterFileExtensions = 8;
inline constexpr Directive kDirectiveFilterDirectories = 16;
inline constexpr Directive kDirectiveKeepOrder = 32;

// The names of the set bits in ascending order of value, joined by ", "
// ("NoSpace, NoFileCompletion"), or "Default" when no bit is set. Bits
// above KeepOrder have no name and are left out.
std::string directiveText(Directive directive);

}  // namespace quire::cli

// Decoding of HTML character references in text content, one level deep:
// numeric references (decimal or hexadecimal, with or without ";") and the
// named references of the HTML standard's table, longest name first, legacy
// names also without ";". An "&" that begins no reference stays as written.
// Pure and thread-safe: the name table is constant data.
#pragma once

#include <string>
#include <string_view>

namespace quire::text {

// Appends the decoded form of s to out (which must not hold s). Linear in
// s: every "&" costs at most a few lookups of bounded length.
void decodeCharRefs(std::string_view s, std::string& out);

}  // namespace quire::text

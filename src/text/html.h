// HTML-to-text conversion of item text: "<p>" becomes two line feeds, the
// italic and bold tags go, every span from a "<" to the next ">" is removed,
// then character references are decoded once by the HTML standard's rules.
// An escaped "<" or ">" is therefore text: it comes out as the sign itself.
// Pure and thread-safe; never fails.
#pragma once

#include <string>
#include <string_view>

namespace quire::text {

std::string stripHTML(std::string_view s);

}  // namespace quire::text

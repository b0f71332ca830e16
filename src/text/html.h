// HTML-to-text conversion of item text: "<p>" becomes two line feeds, the
// italic and bold tags go, character references are decoded once by the HTML
// standard's rules, then every span from a "<" to the next ">" is removed.
// Pure and thread-safe; never fails.
#pragma once

#include <string>
#include <string_view>

namespace quire::text {

std::string stripHTML(std::string_view s);

}  // namespace quire::text

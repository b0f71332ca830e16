// Making service-provided text harmless for a terminal. Titles, authors,
// URLs and item text come from the service and may carry escape sequences,
// directly or through decoded references such as "&#27;".
#pragma once

#include <string>
#include <string_view>

namespace quire::text {

// s with every character that could drive a terminal written out visibly:
// C0 controls other than line feed and tab (carriage return included) and
// DEL as "\x" and two lower-case hex digits; C1 controls U+0080..U+009F and
// the bidirectional overrides and isolates U+202A..U+202E, U+2066..U+2069 as
// "\u" and four lower-case hex digits; each byte that is not valid UTF-8 as
// "\x" and its two hex digits. Everything else is copied unchanged.
std::string inertControls(std::string_view s);

// json, a text in the indented JSON form, with the characters that the form
// writes unchanged inside its strings but that could drive a terminal (DEL,
// the C1 controls U+0080..U+009F, the bidirectional overrides and isolates
// U+202A..U+202E, U+2066..U+2069) written as "\u" escapes with four
// lower-case hex digits: the same JSON value, harmless on a terminal. Such
// characters never occur in JSON's own syntax, only inside strings, where an
// escape stands for the same character.
std::string inertJSON(std::string_view json);

}  // namespace quire::text

// The quoted forms used in messages.
//
// quote(s) is %q: s between double quotes; backslash before '"' and '\\';
// \a \b \f \n \r \t \v for those controls; \xNN for other control bytes,
// DEL and bytes that are not valid UTF-8; \uNNNN / \UNNNNNNNN for other
// non-printable characters; printable non-ASCII characters unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quire {

std::string quote(std::string_view s);

// %q applied to one character: between single quotes, with the same
// escapes, the single quote escaped instead of the double quote.
std::string quoteRune(char32_t c);

// %#q applied to a list of words: "[", the words joined by single spaces,
// "]"; each word between back quotes, or as quote() gives it when it holds a
// back quote, a control character other than tab, DEL, invalid UTF-8 or
// U+FEFF.
std::string quoteList(const std::vector<std::string>& words);

}  // namespace quire

// Text turned into roff, the source language of manual pages, so that
// man(1), groff and mandoc show it as written.
#pragma once

#include <string>
#include <string_view>

namespace quire::man {

// A fragment of running text for a filled paragraph (no line breaks): a
// backslash becomes \e, a hyphen that starts a word or follows another
// hyphen (the -n and --json of an option) becomes \-, the ASCII minus sign
// that can be copied into a shell, and a hyphen inside a word (command-line)
// stays a hyphen. Characters beyond ASCII are written as \[uXXXX]. A
// fragment that begins with a dot or an apostrophe, which roff would read as
// a request at the start of a line, is guarded with \&, so the result may
// stand anywhere on a line.
std::string prose(std::string_view text);

// A fragment of literal text (an option name, a command line): like prose,
// but every hyphen becomes \-.
std::string code(std::string_view text);

}  // namespace quire::man

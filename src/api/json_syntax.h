// The syntax check run over a whole body before anything is decoded.
//
// Accepts exactly one JSON value (RFC 8259) with optional space, tab, line
// feed or carriage return around it, with at most kMaxDepth arrays and
// objects open at once. The error is the first fault met from the start of
// the text, in the exact words the user sees: "invalid character 'x'
// <context>", "unexpected end of JSON input" or "invalid character '['
// exceeded max depth". Pure function; safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace quire::api::json {

inline constexpr int kMaxDepth = 10000;

Status checkSyntax(std::string_view text);

// A byte as the syntax errors show it, single quotes included: ' and \ get
// a backslash, other printable ASCII stands as it is, control bytes and DEL
// take \a \b \f \n \r \t \v or \xNN, and a byte of 0x80 or more is the
// Latin-1 character of that value, written in UTF-8.
std::string quoteByte(unsigned char c);

}  // namespace quire::api::json

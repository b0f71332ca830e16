// URL references: reading one into its parts, resolving a relative reference
// against a base, and writing a URL in the form in which it is sent.
//
// Shared by the URL former (request URLs), the HTTP client (Location headers,
// Referer) and proxy selection (proxy values). Pure functions; no state.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace quire::http {

// The parts of a URL reference as written (escapes kept, nothing decoded).
// A fragment is never part of it: callers cut the text at the first "#".
struct URLRef {
  std::string scheme;  // lower-cased; empty for a relative reference
  bool hasAuthority = false;
  bool hasUserinfo = false;
  std::string userinfo;  // between "//" and the last "@" of the authority
  std::string host;      // an IPv6 literal keeps its brackets
  std::string port;      // digits only, possibly empty; without the ":"
  std::string path;
  bool hasQuery = false;
  std::string query;  // without the "?"
};

// The text before the first "#" (all of it when there is none).
std::string_view withoutFragment(std::string_view text);

// Reads a URL reference (text already cut at "#"). The error carries only the
// reason, e.g. `invalid URL escape "%zz"`, `invalid control character in URL`,
// `invalid port ":x" after host`; callers add their own prefix.
Result<URLRef> readURLRef(std::string_view text);

// Resolves ref against an absolute base by the rules of RFC 3986 section 5.2
// (dot segments of the merged path removed).
URLRef resolveURLRef(const URLRef& base, const URLRef& ref);

// The URL as it goes on the wire: path and query bytes that may not stand
// there (blanks, controls, non-ASCII, '"', '<', '>', '\\', '^', '`', '{',
// '|', '}', '[', ']') percent-encoded with upper-case hex; existing escapes
// and everything else kept as written.
std::string toRequestText(const URLRef& url);

// Hostname without brackets and lower-cased, the form in which hosts are
// compared.
std::string comparableHost(std::string_view host);

// Percent-decodes text whose escapes have been checked by readURLRef.
std::string percentDecode(std::string_view text);

}  // namespace quire::http

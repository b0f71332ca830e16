/*
 * Splits URL text into its parts, resolves one reference against another and writes the result
 * back as request text. readURLRef checks control characters and escapes up front and leaves the
 * escapes undecoded, so path and query can pass through resolveURLRef and toRequestText without
 * being escaped twice. It does not split off a fragment: callers cut that with withoutFragment
 * first. Separate flags keep a part that is present but empty apart from one that is absent.
 */
#include "http/url_ref.h"

#include <string>

#include "base/ascii.h"
#include "base/quote.h"

namespace quire::http {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSchemeText(std::string_view s) {
  if (s.empty() || !isAlpha(s[0])) return false;
  for (char c : s) {
    if (!isAlpha(c) && !ascii::isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Bytes that stand unescaped in a path or query on the wire: the unreserved
// and sub-delimiter characters of RFC 3986 plus ":", "@", "/", "?" and "%"
// (every "%" has been checked to start an escape).
bool keptOnWire(unsigned char b) {
  // Bytes from 0x80 up match nothing here and are escaped, as are the space and '#'.
  if (isAlpha(static_cast<char>(b)) || ascii::isDigit(static_cast<char>(b))) return true;
  switch (b) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
    case '?':
    case '%':
      return true;
    default:
      return false;
  }
}

// Works byte by byte and keeps '%', so "a b%20" becomes "a%20b%20" and not "a%20b%2520".
void appendEscaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (keptOnWire(b)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
}

Status readAuthority(std::string_view authority, URLRef& ref) {
  ref.hasAuthority = true;
  std::string_view hostport = authority;
  // The last '@' ends the userinfo, so an earlier one stays part of it: "u:p@q@host" has userinfo
  // "u:p@q".
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    ref.hasUserinfo = true;
    ref.userinfo = std::string(authority.substr(0, at));
    hostport = authority.substr(at + 1);
  }
  std::string_view portText;
  if (!hostport.empty() && hostport[0] == '[') {
    const size_t close = hostport.find(']');
    if (close == std::string_view::npos) return Status::Failure("missing ']' in host");
    // The brackets stay in host, so toRequestText can write it back unchanged; comparableHost
    // takes them off.
    ref.host = std::string(hostport.substr(0, close + 1));
    portText = hostport.substr(close + 1);
    if (!portText.empty() && portText[0] != ':') {
      return Status::Failure("invalid port " + quote(portText) + " after host");
    }
  } else if (const size_t colon = hostport.rfind(':'); colon != std::string_view::npos) {
    ref.host = std::string(hostport.substr(0, colon));
    portText = hostport.substr(colon);
  } else {
    ref.host = std::string(hostport);
  }
  if (!portText.empty()) {
    // "host:" is a host with an empty port, as RFC 3986 allows.
    if (!ascii::allDigits(portText.substr(1))) {
      return Status::Failure("invalid port " + quote(portText) + " after host");
    }
    // Digits are the only check. Length and range are not limited, so code that converts the port
    // must bound it first, as routeFor does.
    ref.port = std::string(portText.substr(1));
  }
  return Status::OK();
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view in) {
  // Segments move from in to out with their leading slash. For /a/b/../c, out grows to /a/b, the
  // ".." takes it back to /a, and /c makes it /a/c.
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      const size_t slash = out.rfind('/');
      // At the root there is nothing left to remove, so /../x becomes /x.
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // Searching from 1 skips the segment's own slash, so len is at least 1 and the loop ends.
      const size_t next = in.find('/', 1);
      const size_t len = next == std::string_view::npos ? in.size() : next;
      out.append(in.substr(0, len));
      in.remove_prefix(len);
    }
  }
  return out;
}

// Replaces what follows the last slash of base's path: /x/y with "z" gives /x/z. Dot segments stay
// in the result for the caller to remove.
std::string mergePaths(const URLRef& base, std::string_view refPath) {
  if (base.hasAuthority && base.path.empty()) return "/" + std::string(refPath);
  const size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return std::string(refPath);
  return base.path.substr(0, slash + 1) + std::string(refPath);
}

}  // namespace

std::string_view withoutFragment(std::string_view text) { return text.substr(0, text.find('#')); }

Result<URLRef> readURLRef(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return Error("invalid control character in URL");
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // Also catches an escape cut off by the end of the text, such as "%4"; the quoted piece is
    // then shorter than three bytes.
    if (i + 2 >= text.size() || !ascii::isHexDigit(text[i + 1]) ||
        !ascii::isHexDigit(text[i + 2])) {
      // The cut counts bytes, like every cut of text in this program.
      return Error("invalid URL escape " + quote(text.substr(i, 3)));
    }
  }

  URLRef ref;
  std::string_view rest = text;
  // A colon ends a scheme only when no '/' or '?' comes before it: "a/b:c" is all path, while
  // "host:80" reads as scheme "host" and path "80".
  const size_t firstSpecial = text.find_first_of(":/?");
  if (firstSpecial != std::string_view::npos && text[firstSpecial] == ':') {
    const std::string_view scheme = text.substr(0, firstSpecial);
    if (scheme.empty()) return Error("missing protocol scheme");
    if (!isSchemeText(scheme)) {
      return Error("first path segment in URL cannot contain colon");
    }
    for (char c : scheme) ref.scheme.push_back(ascii::toLower(c));
    rest.remove_prefix(firstSpecial + 1);
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t end = rest.find_first_of("/?");
    const std::string_view authority = rest.substr(0, end);
    if (Status s = readAuthority(authority, ref); !s.ok()) return s.error();
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }

  const size_t q = rest.find('?');
  ref.path = std::string(rest.substr(0, q));
  if (q != std::string_view::npos) {
    ref.hasQuery = true;
    ref.query = std::string(rest.substr(q + 1));
  }
  return ref;
}

URLRef resolveURLRef(const URLRef& base, const URLRef& ref) {
  if (!ref.scheme.empty()) {
    URLRef target = ref;
    target.path = removeDotSegments(ref.path);
    return target;
  }
  URLRef target = base;
  if (ref.hasAuthority) {
    target.hasAuthority = true;
    target.hasUserinfo = ref.hasUserinfo;
    target.userinfo = ref.userinfo;
    target.host = ref.host;
    target.port = ref.port;
    target.path = removeDotSegments(ref.path);
    target.hasQuery = ref.hasQuery;
    target.query = ref.query;
    return target;
  }
  // An empty path keeps base's path, and its query too unless ref has one; a bare "?" counts as an
  // empty query and replaces it.
  if (ref.path.empty()) {
    if (ref.hasQuery) {
      target.hasQuery = true;
      target.query = ref.query;
    }
    return target;
  }
  target.path = ref.path[0] == '/' ? removeDotSegments(ref.path)
                                   : removeDotSegments(mergePaths(base, ref.path));
  // A reference with a path never inherits base's query.
  target.hasQuery = ref.hasQuery;
  target.query = ref.query;
  return target;
}

std::string toRequestText(const URLRef& url) {
  std::string out;
  if (!url.scheme.empty()) {
    out += url.scheme;
    out += ':';
  }
  if (url.hasAuthority) {
    out += "//";
    if (url.hasUserinfo) {
      appendEscaped(out, url.userinfo);
      out += '@';
    }
    out += url.host;
    if (!url.port.empty()) {
      out += ':';
      out += url.port;
    }
  }
  // Host and port were written as they stand; only userinfo, path and query go through escaping.
  appendEscaped(out, url.path);
  if (url.hasQuery) {
    out += '?';
    appendEscaped(out, url.query);
  }
  return out;
}

std::string comparableHost(std::string_view host) {
  // inet_pton would refuse the brackets. "[]" comes out empty, which readProxyValue treats as no
  // host.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  std::string out;
  out.reserve(host.size());
  for (char c : host) out.push_back(ascii::toLower(c));
  return out;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is copied as it is. The output is not scanned again,
    // so "%2541" gives "%41", not "A".
    if (text[i] == '%' && i + 2 < text.size() && ascii::isHexDigit(text[i + 1]) &&
        ascii::isHexDigit(text[i + 2])) {
      out.push_back(
          static_cast<char>(ascii::hexValue(text[i + 1]) * 16 + ascii::hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace quire::http

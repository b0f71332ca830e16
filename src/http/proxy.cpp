/*
 * Decides for each request URL whether it goes direct or through a proxy, using settings captured
 * beforehand. fromEnvironment keeps the proxy values as raw text and only splits and lower-cases
 * the exception list. routeFor reads the request URL, applies the CGI refusal, then the direct
 * cases, and only then has readProxyValue parse the proxy value. The matching helpers expect a
 * host that is already lower-cased, without brackets and without a trailing dot.
 */
#include "http/proxy.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>

#include "base/ascii.h"
#include "base/quote.h"
#include "http/fetch_error.h"
#include "http/url_ref.h"

namespace quire::http {
namespace {

// A literal address: 4 bytes for IPv4, 16 for IPv6.
struct Address {
  std::array<unsigned char, 16> bytes{};
  size_t size = 0;
};

// IPv4 is tried first, and size then tells the families apart, so callers check size before bytes.
// inet_pton takes no brackets, so an IPv6 host must come without them.
std::optional<Address> parseAddress(const std::string& text) {
  Address a;
  if (inet_pton(AF_INET, text.c_str(), a.bytes.data()) == 1) {
    a.size = 4;
    return a;
  }
  if (inet_pton(AF_INET6, text.c_str(), a.bytes.data()) == 1) {
    a.size = 16;
    return a;
  }
  return std::nullopt;
}

std::string withoutTrailingDot(std::string s) {
  if (s.size() > 1 && s.back() == '.') s.pop_back();
  return s;
}

// The caller has checked that cidr holds a '/'. A malformed part, a different address family or a
// prefix longer than the address gives no match rather than an error.
bool inRange(const Address& host, const std::string& cidr) {
  const size_t slash = cidr.find('/');
  const std::string bitsText = cidr.substr(slash + 1);
  const std::optional<Address> network = parseAddress(cidr.substr(0, slash));
  if (!network || network->size != host.size || bitsText.empty() || !ascii::allDigits(bitsText) ||
      bitsText.size() > 3) {
    return false;
  }
  const int bits = std::stoi(bitsText);
  if (bits > static_cast<int>(host.size * 8)) return false;
  for (int i = 0; i < bits; ++i) {
    const int mask = 0x80 >> (i % 8);
    if ((host.bytes[i / 8] & mask) != (network->bytes[i / 8] & mask)) return false;
  }
  return true;
}

// One NO_PROXY entry (lower-cased, trimmed, not "*") against a comparable
// host and the request's port.
bool entryMatches(const std::string& entry, const std::string& host, int port) {
  // entry[0] below needs a non-empty entry; fromEnvironment drops empty ones. An entry without a
  // port, or with nothing after its colon, matches on every port.
  std::string hostPart = entry;
  std::string portPart;
  if (entry[0] == '[') {
    const size_t close = entry.find(']');
    if (close == std::string::npos) return false;
    hostPart = entry.substr(1, close - 1);
    const std::string rest = entry.substr(close + 1);
    if (rest.starts_with(":")) {
      portPart = rest.substr(1);
    } else {
      hostPart += rest;  // "[fe80::]/10"
    }
  } else if (const size_t colon = entry.rfind(':');
             colon != std::string::npos && entry.find(':') == colon) {
    // One colon: host name or IPv4 with a port. IPv6 has two or more.
    hostPart = entry.substr(0, colon);
    portPart = entry.substr(colon + 1);
  }
  if (!portPart.empty()) {
    if (!ascii::allDigits(portPart) || portPart.size() > 5 || std::stoi(portPart) != port) {
      return false;
    }
  }

  const std::optional<Address> hostAddress = parseAddress(host);
  if (hostPart.find('/') != std::string::npos) {
    return hostAddress && inRange(*hostAddress, hostPart);
  }
  // Comparing bytes rather than text lets ::1 match 0:0:0:0:0:0:0:1.
  if (const std::optional<Address> address = parseAddress(hostPart)) {
    return hostAddress && hostAddress->size == address->size &&
           std::memcmp(hostAddress->bytes.data(), address->bytes.data(), address->size) == 0;
  }
  std::string name = withoutTrailingDot(hostPart);
  // "*.example.com" becomes ".example.com", and the host must be longer than that, so example.com
  // itself does not match.
  if (name.starts_with("*.")) name.erase(0, 1);
  if (name.starts_with(".")) {
    return host.size() > name.size() && host.ends_with(name);
  }
  // The added dot keeps example.com from matching badexample.com.
  return host == name || host.ends_with("." + name);
}

bool isLoopback(const std::string& host) {
  if (host == "localhost") return true;
  const std::optional<Address> a = parseAddress(host);
  if (!a) return false;
  if (a->size == 4) return a->bytes[0] == 127;
  static constexpr std::array<unsigned char, 16> kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0,
                                                               0, 0, 0, 0, 0, 0, 0, 1};
  return a->bytes == kLoopback6;
}

std::string firstSet(const ProxySettings::Lookup& lookup, VariableNames names) {
  if (std::optional<std::string> v = lookup(names.upper); v && !v->empty()) return *v;
  if (std::optional<std::string> v = lookup(names.lower); v && !v->empty()) return *v;
  return "";
}

// The proxy value as a route; nullopt when the value cannot be read as a URL
// (then the request goes direct).
std::optional<Result<ProxyRoute>> readProxyValue(const std::string& value, bool httpsRequest,
                                                 std::string_view requestURL) {
  // Without the prefix, "proxy.example:3128" would be read as scheme "proxy.example" with path
  // "3128".
  const std::string text = value.find("://") == std::string::npos ? "http://" + value : value;
  const Result<URLRef> ref = readURLRef(withoutFragment(text));
  if (!ref.ok() || !ref.value().hasAuthority || comparableHost(ref.value().host).empty()) {
    return std::nullopt;
  }
  const URLRef& proxy = ref.value();
  std::string_view scheme;
  std::string_view defaultPort;
  if (proxy.scheme == "http") {
    scheme = "http", defaultPort = "80";
  } else if (proxy.scheme == "https") {
    scheme = "https", defaultPort = "443";
  } else if (proxy.scheme == "socks5" || proxy.scheme == "socks5h") {
    scheme = "socks5h", defaultPort = "1080";  // the proxy resolves the host
  } else {
    // Only the scheme is quoted, as the value may hold a password.
    return Result<ProxyRoute>(
        Error(requestErrorText(requestURL, "unsupported proxy scheme " + quote(proxy.scheme))));
  }
  ProxyRoute route;
  route.url = std::string(scheme) + "://" + proxy.host + ":" +
              (proxy.port.empty() ? std::string(defaultPort) : proxy.port);
  route.tunnel = httpsRequest && scheme != "socks5h";
  if (proxy.hasUserinfo) {
    route.hasCredentials = true;
    // The split is at the first colon and comes before decoding, so an escaped colon can stand in
    // the user name: "a%3Ab:c" gives "a:b" and "c".
    const size_t colon = proxy.userinfo.find(':');
    route.username = percentDecode(proxy.userinfo.substr(0, colon));
    if (colon != std::string::npos)
      route.password = percentDecode(proxy.userinfo.substr(colon + 1));
  }
  return Result<ProxyRoute>(std::move(route));
}

}  // namespace

ProxySettings ProxySettings::fromEnvironment(const Lookup& lookup) {
  ProxySettings s;
  s.httpsProxy_ = firstSet(lookup, kHttpsProxyVariable);
  s.httpProxy_ = firstSet(lookup, kHttpProxyVariable);
  const std::optional<std::string> method = lookup(kCgiVariable);
  s.cgi_ = method && !method->empty();
  const std::string noProxy = firstSet(lookup, kNoProxyVariable);
  size_t start = 0;
  // At the last entry comma equals the size, so start moves past it and the loop ends. Empty
  // entries, as from a trailing comma, are dropped.
  while (start <= noProxy.size()) {
    const size_t comma = std::min(noProxy.find(',', start), noProxy.size());
    std::string entry(ascii::trimBlanks(std::string_view(noProxy).substr(start, comma - start)));
    for (char& c : entry) c = ascii::toLower(c);
    if (entry == "*") {
      s.allDirect_ = true;
    } else if (!entry.empty()) {
      s.noProxy_.push_back(std::move(entry));
    }
    start = comma + 1;
  }
  return s;
}

Result<ProxyRoute> ProxySettings::routeFor(std::string_view requestURL) const {
  const Result<URLRef> ref = readURLRef(withoutFragment(requestURL));
  if (!ref.ok()) return Error(requestErrorText(requestURL, ref.error().message()));
  const URLRef& url = ref.value();
  const bool https = url.scheme == "https";
  if (!https && url.scheme != "http") return ProxyRoute{};

  // Must stay ahead of the NO_PROXY and loopback checks below: neither "*" nor a localhost URL
  // lifts the refusal.
  if (!https && cgi_ && !httpProxy_.empty()) {
    return Error(requestErrorText(requestURL,
                                  "refusing to use the http proxy variable in a CGI environment "
                                  "(REQUEST_METHOD is set)"));
  }
  const std::string& value = https ? httpsProxy_ : httpProxy_;
  if (value.empty() || allDirect_) return ProxyRoute{};

  const std::string host = withoutTrailingDot(comparableHost(url.host));
  if (isLoopback(host)) return ProxyRoute{};
  // -1 equals no entry's port, so an overlong port matches only entries without one, and stoi gets
  // at most five digits.
  const int port = url.port.empty()      ? (https ? 443 : 80)
                   : url.port.size() > 5 ? -1
                                         : std::stoi(url.port);
  for (const std::string& entry : noProxy_) {
    if (entryMatches(entry, host, port)) return ProxyRoute{};
  }
  std::optional<Result<ProxyRoute>> route = readProxyValue(value, https, requestURL);
  if (!route) return ProxyRoute{};
  return std::move(*route);
}

std::vector<std::string> ProxySettings::secrets() const {
  std::vector<std::string> out;
  for (const std::string* value : {&httpsProxy_, &httpProxy_}) {
    // The true and the empty URL affect only tunnel and the error text, neither of which is read
    // here.
    std::optional<Result<ProxyRoute>> route = readProxyValue(*value, true, "");
    if (route && route->ok() && !route->value().password.empty()) {
      out.push_back(route->value().password);
    }
  }
  return out;
}

}  // namespace quire::http

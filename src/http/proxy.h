// Proxy selection from the environment.
//
// The variables are read once (ProxySettings::fromEnvironment) and kept for
// the whole run. For an https URL HTTPS_PROXY is used, else https_proxy when
// that is unset or empty; for an http URL HTTP_PROXY, else http_proxy.
// NO_PROXY (else no_proxy) lists what is reached directly: comma-separated
// entries, blanks trimmed, case ignored:
//   *                      every host
//   example.com            the host and its subdomains
//   .example.com           only subdomains (so does *.example.com)
//   10.1.2.3, ::1          that address
//   10.0.0.0/8, fe80::/10  addresses in that range (literal addresses only)
// each optionally followed by ":port" (then only that port; the URL's port
// defaults to 443 for https, 80 for http). localhost and loopback addresses
// are always direct. A proxy value without "://" is read as http://value; a
// value that cannot be read as a URL is ignored (direct).
//
// CGI rule: with REQUEST_METHOD set and an http proxy variable set, every
// request to an http URL fails, whatever NO_PROXY says (the variable may have
// come from a request header).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quire::http {

// The names of a variable read in two spellings: the upper-case one counts
// when it is set and not empty, else the lower-case one.
struct VariableNames {
  const char* upper;
  const char* lower;
};
inline constexpr VariableNames kHttpsProxyVariable{"HTTPS_PROXY", "https_proxy"};
inline constexpr VariableNames kHttpProxyVariable{"HTTP_PROXY", "http_proxy"};
inline constexpr VariableNames kNoProxyVariable{"NO_PROXY", "no_proxy"};
// Set and not empty: the process runs as a CGI script (the CGI rule above).
inline constexpr const char* kCgiVariable = "REQUEST_METHOD";

// How one request is sent. Direct when url is empty.
struct ProxyRoute {
  std::string url;       // for the transport: scheme://host:port; socks5 as socks5h
  std::string username;  // percent-decoded
  std::string password;  // percent-decoded; never to appear in a message
  bool hasCredentials = false;
  bool tunnel = false;  // CONNECT through an http(s) proxy (for https URLs)

  bool direct() const { return url.empty(); }
};

class ProxySettings {
 public:
  using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

  // Reads HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy, NO_PROXY,
  // no_proxy and REQUEST_METHOD through lookup, once.
  static ProxySettings fromEnvironment(const Lookup& lookup);

  // The route for a request to requestURL (an absolute URL as it is sent).
  // Errors are request errors with their full text, "Get \"<url>\": ...".
  Result<ProxyRoute> routeFor(std::string_view requestURL) const;

  // Every proxy password of the settings, for scrubbing messages.
  std::vector<std::string> secrets() const;

 private:
  std::string httpsProxy_;
  std::string httpProxy_;
  bool cgi_ = false;
  bool allDirect_ = false;
  std::vector<std::string> noProxy_;
};

}  // namespace quire::http

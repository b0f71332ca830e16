// The HTTP client's decisions about one answer: reading its head line by
// line, and whether it is the answer, a redirect to follow, or a failure.
// Pure functions; the transport calls them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quire::http {

// At most this many requests per fetch: the first and nine redirected ones.
inline constexpr int kMaxRequestsPerFetch = 10;

// The status code of a status line ("HTTP/1.1 301 Moved", "HTTP/2 200"),
// nullopt when line is not one.
std::optional<int> statusOfLine(std::string_view line);

// The value of a header line whose name equals name without regard to ASCII
// case, blanks and the line break trimmed; nullopt for other lines.
std::optional<std::string> headerValue(std::string_view line, std::string_view name);

// True for a line that ends a head (empty but for its line break).
bool isEndOfHead(std::string_view line);

// 301, 302, 303, 307 and 308.
bool isRedirectStatus(int status);

struct NextStep {
  enum class Kind { kAnswer, kFollow, kFail };
  Kind kind = Kind::kAnswer;
  std::string url;      // kFollow: the next request's URL, as it is sent
  std::string referer;  // kFollow: the Referer to send; empty for none
  std::string error;    // kFail: the request error's full text
};

// What to do with the answer to request number requestNumber (1-based) of a
// fetch, sent to requestURL, with status and its Location header (nullopt
// when absent). An empty Location counts as absent.
NextStep nextStep(std::string_view requestURL, int requestNumber, int status,
                  const std::optional<std::string>& location);

}  // namespace quire::http

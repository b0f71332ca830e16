// Texts of the HTTP client's errors, as the user sees them.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quire::http {

// "Get \"<url>\": <cause>" (the URL in quoted form).
std::string requestErrorText(std::string_view url, std::string_view cause);

// A transport's error text made fit for a message: line breaks and blanks at
// the ends dropped, inner line breaks turned into spaces, and every secret
// (proxy passwords) replaced by "***". fallback is used when text is empty.
std::string cleanCause(std::string_view text, std::string_view fallback,
                       const std::vector<std::string>& secrets);

// Read errors (the body's own failures, after the answer's head arrived).
inline constexpr std::string_view kUnexpectedEOF = "unexpected EOF";
inline constexpr std::string_view kBadGzip = "gzip: invalid data";
inline constexpr std::string_view kStreamReset = "http2: stream reset by the server";
inline constexpr std::string_view kBodyTooLarge = "response body exceeds 64 MiB";
inline constexpr std::string_view kBodyStalled =
    "response body stalled: no data received for 30 seconds";

// The read error of a fetch whose body has not come in whole when the
// fetch's time is up: "response body timeout: not received in full within
// 60 seconds".
std::string bodyTimeoutText(std::chrono::seconds limit);
// The read error of a body that would take the bodies held at once past the
// budget: "response bodies held at once exceed 256 MiB".
std::string bodyBudgetText(size_t budgetBytes);

// Causes of request errors that the client detects itself.
inline constexpr std::string_view kRequestStalled =
    "request stalled: no data received for 30 seconds";
inline constexpr std::string_view kTLSHandshakeTimeout =
    "TLS handshake timeout: not completed within 10 seconds";
// A fetch whose time is up before the answer's head: "request timeout: no
// answer within 60 seconds".
std::string requestTimeoutCause(std::chrono::seconds limit);

}  // namespace quire::http

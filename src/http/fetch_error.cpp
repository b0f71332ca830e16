/*
 * Builds error strings from their arguments alone, keeping no state; cleanCause prepares a raw
 * transport text, and requestErrorText wraps a cause with its URL.
 */
#include "http/fetch_error.h"

#include "base/ascii.h"
#include "base/quote.h"

namespace quire::http {

std::string requestErrorText(std::string_view url, std::string_view cause) {
  return "Get " + quote(url) + ": " + std::string(cause);
}

std::string cleanCause(std::string_view text, std::string_view fallback,
                       const std::vector<std::string>& secrets) {
  const std::string_view trimmed = ascii::trimBlanks(text);
  // The fallback passes through the same line-break and secret replacement as a real text.
  std::string out(trimmed.empty() ? fallback : trimmed);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  for (const std::string& secret : secrets) {
    // An empty secret would match at every position, so the loop below would never end.
    if (secret.empty()) continue;
    // Resuming three characters on skips the mask just written, so a secret such as "*" cannot
    // match inside it forever.
    for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3)) {
      out.replace(at, secret.size(), "***");
    }
  }
  return out;
}

std::string requestTimeoutCause(std::chrono::seconds limit) {
  return "request timeout: no answer within " + std::to_string(limit.count()) + " seconds";
}

std::string bodyTimeoutText(std::chrono::seconds limit) {
  return "response body timeout: not received in full within " + std::to_string(limit.count()) +
         " seconds";
}

std::string bodyBudgetText(size_t budgetBytes) {
  constexpr size_t kMiB = size_t{1} << 20;
  // Only exact multiples are shown in MiB: 268435456 gives "256 MiB", 1500000 gives "1500000
  // bytes".
  const std::string size = budgetBytes % kMiB == 0 ? std::to_string(budgetBytes / kMiB) + " MiB"
                                                   : std::to_string(budgetBytes) + " bytes";
  return "response bodies held at once exceed " + size;
}

}  // namespace quire::http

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
  std::string out(trimmed.empty() ? fallback : trimmed);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3)) {
      out.replace(at, secret.size(), "***");
    }
  }
  return out;
}

}  // namespace quire::http

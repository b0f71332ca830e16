/*
 * Classifies an answer's head one line at a time, then turns its status and Location into the next
 * step. nextStep has three outcomes: the answer stands, another request follows with its URL and
 * Referer, or the fetch fails with a full error text. Nothing is kept between calls, so the caller
 * counts the requests and passes the number in.
 */
#include "http/redirect.h"

#include "base/ascii.h"
#include "base/quote.h"
#include "http/fetch_error.h"
#include "http/url_ref.h"

namespace quire::http {

std::optional<int> statusOfLine(std::string_view line) {
  if (!line.starts_with("HTTP/")) return std::nullopt;
  const size_t space = line.find(' ');
  // Three characters must follow the space; "HTTP/2 200" just fits, with the space at 6 and a
  // length of 10.
  if (space == std::string_view::npos || line.size() < space + 4) return std::nullopt;
  int status = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (!ascii::isDigit(line[i])) return std::nullopt;
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

std::optional<std::string> headerValue(std::string_view line, std::string_view name) {
  // The first colon splits, so those inside the value, as in a URL, stay.
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || !ascii::equalFold(line.substr(0, colon), name)) {
    return std::nullopt;
  }
  return std::string(ascii::trimBlanks(line.substr(colon + 1)));
}

bool isEndOfHead(std::string_view line) { return line == "\r\n" || line == "\n"; }

bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

NextStep nextStep(std::string_view requestURL, int requestNumber, int status,
                  const std::optional<std::string>& location) {
  NextStep step;
  if (!isRedirectStatus(status) || !location || location->empty()) return step;

  const Result<URLRef> ref = readURLRef(withoutFragment(*location));
  if (!ref.ok()) {
    step.kind = NextStep::Kind::kFail;
    step.error = requestErrorText(requestURL, "failed to parse Location header " +
                                                  quote(*location) + ": " + ref.error().message());
    return step;
  }
  // The tenth request may still bring an answer, but not a redirect. An unreadable Location is
  // reported ahead of this limit.
  if (requestNumber >= kMaxRequestsPerFetch) {
    step.kind = NextStep::Kind::kFail;
    step.error = requestErrorText(*location, "stopped after 10 redirects");
    return step;
  }
  // The request URL was read when it was sent, so it reads again.
  URLRef base = readURLRef(withoutFragment(requestURL)).value();
  step.kind = NextStep::Kind::kFollow;
  // A request path of /x/y with Location "../z" gives /z on the same host.
  step.url = toRequestText(resolveURLRef(base, ref.value()));
  // Read back for its scheme: a step from https to http gets no Referer.
  const URLRef next = readURLRef(step.url).value();
  if (!(base.scheme == "https" && next.scheme == "http")) {
    // Credentials in the previous URL never travel on.
    base.hasUserinfo = false;
    base.userinfo.clear();
    step.referer = toRequestText(base);
  }
  return step;
}

}  // namespace quire::http

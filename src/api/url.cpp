/*
 * Builds request URLs under the fixed API root. A stories URL contains caller text, so it goes
 * through parseRequestURL, which drops the fragment, parses the rest, insists on a scheme and
 * returns the request form.
 */
#include "api/url.h"

#include <string>

#include "base/quote.h"
#include "http/url_ref.h"

namespace quire::api {

using http::readURLRef;
using http::toRequestText;
using http::URLRef;
using http::withoutFragment;

std::string itemURL(int64_t id) {
  // An integer adds only digits and perhaps a minus sign, so nothing needs escaping or parsing.
  return std::string(baseURL) + "/item/" + std::to_string(id) + ".json";
}

Result<std::string> storiesURL(std::string_view storyType) {
  const std::string text = std::string(baseURL) + "/" + std::string(storyType) + "stories.json";
  return parseRequestURL(text);
}

Result<std::string> parseRequestURL(std::string_view text) {
  // The fragment is never sent, and the error names the text without it.
  const std::string_view sent = withoutFragment(text);
  Result<URLRef> ref = readURLRef(sent);
  if (!ref.ok()) return Error("parse " + quote(sent) + ": " + ref.error().message());
  if (ref.value().scheme.empty()) {
    return Error("parse " + quote(sent) + ": missing protocol scheme");
  }
  return toRequestText(ref.value());
}

}  // namespace quire::api

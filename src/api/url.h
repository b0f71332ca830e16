// Request URLs. The formatted text is read as a URL: "/", "?", "#" and "%"
// keep their meaning, bytes that may not stand in a path or query are
// percent-encoded, nothing is normalised ("/../" is sent as is). A text that
// cannot be read as a URL gives the URL error the user sees, for example
//   parse "https://.../v0/%zzstories.json": invalid URL escape "%zz"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quire::api {

// The root of the API; a constant.
inline constexpr std::string_view baseURL = "https://hacker-news.firebaseio.com/v0";

// "%s/item/%d.json"
std::string itemURL(int64_t id);
// "%s/%sstories.json", the kind inserted unchanged, then read as a URL.
// On success: the URL as it is sent (escaped, fragment dropped).
Result<std::string> storiesURL(std::string_view storyType);

// Reads text as an absolute http(s) URL; gives the URL as it is sent or
// the URL error. Shared by storiesURL and tests.
Result<std::string> parseRequestURL(std::string_view text);

}  // namespace quire::api

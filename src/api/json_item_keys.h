// The JSON keys of the Item fields, in the fields' declared order. The
// reader matches member keys against them; the writer emits them.
#pragma once

#include <array>
#include <string_view>

namespace quire::api::json {

enum class ItemField {
  ID,
  Deleted,
  Type,
  By,
  Time,
  Text,
  Dead,
  Parent,
  Poll,
  Kids,
  URL,
  Score,
  Title,
  Parts,
  Descendants,
};

inline constexpr std::array<std::string_view, 15> kItemKeys = {
    "id",   "deleted", "type", "by",    "time",  "text",  "dead",        "parent",
    "poll", "kids",    "url",  "score", "title", "parts", "descendants",
};

inline constexpr std::string_view itemKey(ItemField f) { return kItemKeys[static_cast<size_t>(f)]; }

}  // namespace quire::api::json

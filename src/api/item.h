// The record of one Hacker News item and the id list of a story kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quire::api {

// Fields in the service's order, which is also the key order of the JSON
// output. Every field may hold its zero value; an all-zero Item is valid.
struct Item {
  int64_t ID = 0;
  bool Deleted = false;
  std::string Type;
  std::string By;
  int64_t Time = 0;
  std::string Text;  // HTML
  bool Dead = false;
  int64_t Parent = 0;
  int64_t Poll = 0;
  std::vector<int64_t> Kids;
  std::string URL;
  int64_t Score = 0;
  std::string Title;
  std::vector<int64_t> Parts;
  int64_t Descendants = 0;

  bool operator==(const Item&) const = default;
};

// Item ids in the service's ranking order.
using IDList = std::vector<int64_t>;

}  // namespace quire::api

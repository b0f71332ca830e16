// The indented JSON form in which items are printed: two spaces per level,
// fields in declared order with zero values left out (id and type always
// written), <, >, &, U+2028 and U+2029 escaped, invalid UTF-8 as \ufffd.
// No line break follows the closing brace or bracket.
#pragma once

#include <string>
#include <vector>

#include "api/item.h"

namespace quire::api {

std::string toJSON(const Item& item);
std::string toJSON(const std::vector<Item>& items);  // "[]" when empty

}  // namespace quire::api

// Reading the service's JSON into an Item or an id list.
//
// The whole body is validated for syntax first (one value, at most 10000
// arrays and objects open at once); a syntax error wins over everything
// else. Then the value is decoded; the first kind mismatch in body order is
// the error, after decoding has gone on to the end. Error texts are the
// exact texts the user sees. Thread-safe: no shared mutable state.
#pragma once

#include <string_view>

#include "api/item.h"
#include "base/result.h"

namespace quire::api {

// Object or null (null gives an all-zero Item).
Result<Item> decodeItem(std::string_view body);
// Array of integers or null (null gives an empty list).
Result<IDList> decodeIDList(std::string_view body);

}  // namespace quire::api

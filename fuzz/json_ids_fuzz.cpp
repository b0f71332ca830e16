// The JSON reader over arbitrary bodies read as an id list.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  quire::Result<quire::api::IDList> r = quire::api::decodeIDList(body);
  if (!r.ok() && r.error().message().empty()) std::abort();
  return 0;
}

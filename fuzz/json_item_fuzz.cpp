// The JSON reader over arbitrary bodies read as an item: it must return a
// record or an error, and a record's texts are always valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api/json_reader.h"
#include "base/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  quire::Result<quire::api::Item> r = quire::api::decodeItem(body);
  if (r.ok()) {
    const auto& item = r.value();
    for (const std::string* s : {&item.Type, &item.By, &item.Text, &item.URL, &item.Title}) {
      if (!quire::utf8::isValid(*s)) std::abort();
    }
  } else if (r.error().message().empty()) {
    std::abort();
  }
  return 0;
}

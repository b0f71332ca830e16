// Whatever the reader accepts, the writer writes back into a body that the
// reader turns into the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api/json_reader.h"
#include "api/json_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  quire::Result<quire::api::Item> first = quire::api::decodeItem(body);
  if (!first.ok()) return 0;
  const std::string written = quire::api::toJSON(first.value());
  quire::Result<quire::api::Item> second = quire::api::decodeItem(written);
  if (!second.ok() || !(second.value() == first.value())) std::abort();
  if (quire::api::toJSON(second.value()) != written) std::abort();
  return 0;
}

// Runs the fetch operations over the real HTTPS client, for the end-to-end
// tests of the HTTP client:
//   fetch_driver item <id>         the item in the indented JSON form
//   fetch_driver stories <kind>    the id list, one id per line
//   fetch_driver items <id>...     all fetched at once; one line per id in
//                                  the given order: "ok <id> <ID>" or
//                                  "error <id>: <text>"
//   fetch_driver each <id>...      the same, fetched one after another
// Options before the mode give the client other limits than the program's:
//   --fetch-limit SECONDS          the time of one whole fetch
//   --body-budget BYTES            the bytes of bodies held at once
// A failure prints "Error: <text>" on standard error (for items: any
// failure) and exits with 1.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/json_writer.h"
#include "http/client_limits.h"
#include "http/curl_client.h"
#include "http/http_client.h"

namespace {

using quire::Result;
using quire::api::Item;

std::optional<int64_t> parseID(const char* text) {
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0') return std::nullopt;
  return v;
}

void put(const std::string& s, FILE* f) { std::fwrite(s.data(), 1, s.size(), f); }

int usage() {
  put("usage: fetch_driver [--fetch-limit SECONDS] [--body-budget BYTES] item <id> | stories "
      "<kind> | items <id>... | each <id>...\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  quire::http::ClientLimits limits;
  bool ownLimits = false;
  while (argc >= 3 && std::string(argv[1]).starts_with("--")) {
    const std::string option = argv[1];
    const std::optional<int64_t> value = parseID(argv[2]);
    if (!value || *value <= 0) return usage();
    if (option == "--fetch-limit") {
      limits.fetch = std::chrono::seconds(*value);
    } else if (option == "--body-budget") {
      limits.bodyBudget = static_cast<size_t>(*value);
    } else {
      return usage();
    }
    ownLimits = true;
    argc -= 2;
    argv += 2;
  }
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  quire::api::Client client(ownLimits ? quire::http::newCurlHttpClient(limits)
                                      : quire::http::defaultHttpClient());

  if (mode == "item" && argc == 3) {
    const std::optional<int64_t> id = parseID(argv[2]);
    if (!id) return usage();
    const Result<Item> item = client.getItem(*id);
    if (!item.ok()) {
      put("Error: " + item.error().message() + "\n", stderr);
      return 1;
    }
    put(quire::api::toJSON(item.value()) + "\n", stdout);
    return 0;
  }
  if (mode == "stories" && argc == 3) {
    const Result<quire::api::IDList> ids = client.getStories(argv[2]);
    if (!ids.ok()) {
      put("Error: " + ids.error().message() + "\n", stderr);
      return 1;
    }
    for (int64_t id : ids.value()) put(std::to_string(id) + "\n", stdout);
    return 0;
  }
  if (mode == "items" || mode == "each") {
    std::vector<int64_t> ids;
    for (int i = 2; i < argc; ++i) {
      const std::optional<int64_t> id = parseID(argv[i]);
      if (!id) return usage();
      ids.push_back(*id);
    }
    std::vector<std::optional<Result<Item>>> results(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      client.startGetItem(ids[i], [&results, i](Result<Item> r) { results[i] = std::move(r); });
      if (mode == "each") client.wait();
    }
    client.wait();
    int status = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
      const std::string id = std::to_string(ids[i]);
      if (!results[i]) {
        put("error " + id + ": no result delivered\n", stdout);
        status = 1;
      } else if (results[i]->ok()) {
        put("ok " + id + " " + std::to_string(results[i]->value().ID) + "\n", stdout);
      } else {
        put("error " + id + ": " + results[i]->error().message() + "\n", stdout);
        status = 1;
      }
    }
    if (status != 0) put("Error: some items failed\n", stderr);
    return status;
  }
  return usage();
}

/*
 * Fetches items and id lists by chaining URL forming, an HTTP get and JSON decoding, handing on an
 * error in place of a value. The blocking calls start one fetch, then run the HTTP client until it
 * completes.
 */
#include "api/client.h"

#include <utility>

#include "api/json_reader.h"
#include "api/url.h"

namespace quire::api {

void Client::startGetItem(int64_t id, std::function<void(Result<Item>)> done) {
  http_.startGet(itemURL(id), [done = std::move(done)](Result<std::string> body) {
    if (!body.ok()) {
      done(body.error());
      return;
    }
    done(decodeItem(body.value()));
  });
}

void Client::wait() { http_.run(); }

Result<Item> Client::getItem(int64_t id) {
  Result<Item> result = Error("");
  // The callback writes to a local through a reference, so it must have run before this function
  // returns; wait() ensures that.
  startGetItem(id, [&result](Result<Item> r) { result = std::move(r); });
  wait();
  return result;
}

Result<IDList> Client::getStories(std::string_view storyType) {
  Result<std::string> url = storiesURL(storyType);
  if (!url.ok()) return url.error();
  Result<IDList> result = Error("");
  http_.startGet(url.value(), [&result](Result<std::string> body) {
    result = body.ok() ? decodeIDList(body.value()) : Result<IDList>(body.error());
  });
  wait();
  return result;
}

}  // namespace quire::api

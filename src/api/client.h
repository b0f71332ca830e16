// The two fetch operations of the Hacker News API.
//
// Each returns its result or an error, never both; errors are passed on as
// the URL former, the HTTP client or the JSON reader produced them.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "api/item.h"
#include "base/result.h"
#include "http/http_client.h"

namespace quire::api {

class Client {
 public:
  // http must outlive the Client.
  explicit Client(http::HttpClient& http) : http_(http) {}

  Result<Item> getItem(int64_t id);
  Result<IDList> getStories(std::string_view storyType);

  // Starts getItem(id) without waiting; done runs inside wait().
  void startGetItem(int64_t id, std::function<void(Result<Item>)> done);
  // Waits until every started fetch has completed.
  void wait();

 private:
  http::HttpClient& http_;
};

}  // namespace quire::api

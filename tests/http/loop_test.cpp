// The client's loop as callers see it: callbacks run inside run(), never
// inside startGet, and a callback may start requests and wait for them in a
// run() of its own. The fetches here fail before any connection (a scheme
// the client does not speak), so no network is needed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/client_limits.h"
#include "http/curl_client.h"
#include "http/http_client.h"

namespace quire::http {
namespace {

TEST(Loop, CallbacksRunInsideRunAndMayNestOne) {
  HttpClient& client = newCurlHttpClient(ClientLimits{});
  std::vector<std::string> calls;
  auto note = [&calls](const std::string& name) {
    return [&calls, name](Result<std::string> r) {
      calls.push_back(name + ": " + (r.ok() ? "ok" : r.error().message()));
    };
  };
  client.startGet("ftp://a.example/", [&](Result<std::string> r) {
    note("a")(std::move(r));
    client.startGet("ftp://b.example/", note("b"));
    client.run();  // nested: c and b are delivered here, before a's callback goes on
    calls.push_back("a: after its run");
  });
  client.startGet("gopher://c.example/", note("c"));
  EXPECT_TRUE(calls.empty()) << calls.front();
  client.run();
  EXPECT_EQ(calls, (std::vector<std::string>{
                       R"(a: Get "ftp://a.example/": unsupported protocol scheme "ftp")",
                       R"(c: Get "gopher://c.example/": unsupported protocol scheme "gopher")",
                       R"(b: Get "ftp://b.example/": unsupported protocol scheme "ftp")",
                       "a: after its run",
                   }));
  client.run();  // nothing left: returns at once, calls nothing again
  EXPECT_EQ(calls.size(), 4u);
}

}  // namespace
}  // namespace quire::http

#include "http/proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quire::http {
namespace {

using Env = std::map<std::string, std::string>;

ProxySettings settingsOf(const Env& env) {
  return ProxySettings::fromEnvironment(
      [&env](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
      });
}

constexpr const char* kDirect = "";
constexpr const char* kAPI = "https://hacker-news.firebaseio.com/v0/item/1.json";

struct RouteCase {
  const char* name;
  Env env;
  const char* url;
  const char* proxy;  // expected transport proxy URL; kDirect for direct
};

TEST(ProxySettings, ChoosesProxyOrDirect) {
  const Env p = {{"HTTPS_PROXY", "http://proxy:3128"}};
  auto with = [&p](const char* noProxy) {
    Env e = p;
    e["NO_PROXY"] = noProxy;
    return e;
  };
  const RouteCase cases[] = {
      {"no variables", {}, kAPI, kDirect},
      {"upper case wins",
       {{"HTTPS_PROXY", "http://a:1"}, {"https_proxy", "http://b:2"}},
       kAPI,
       "http://a:1"},
      {"empty upper falls back",
       {{"HTTPS_PROXY", ""}, {"https_proxy", "http://b:2"}},
       kAPI,
       "http://b:2"},
      {"https URL ignores HTTP_PROXY", {{"HTTP_PROXY", "http://a:1"}}, kAPI, kDirect},
      {"http URL uses HTTP_PROXY",
       {{"HTTP_PROXY", "http://a:1"}},
       "http://example.com/",
       "http://a:1"},
      {"http URL falls back to http_proxy",
       {{"http_proxy", "a:1"}},
       "http://example.com/",
       "http://a:1"},
      {"no scheme means http",
       {{"HTTPS_PROXY", "proxy.corp:8080"}},
       kAPI,
       "http://proxy.corp:8080"},
      {"default port http", {{"HTTPS_PROXY", "http://proxy"}}, kAPI, "http://proxy:80"},
      {"https proxy", {{"HTTPS_PROXY", "https://proxy"}}, kAPI, "https://proxy:443"},
      {"socks5 resolves remotely",
       {{"HTTPS_PROXY", "SOCKS5://proxy"}},
       kAPI,
       "socks5h://proxy:1080"},
      {"ipv6 proxy", {{"HTTPS_PROXY", "http://[fd00::1]:8"}}, kAPI, "http://[fd00::1]:8"},
      {"unreadable value ignored", {{"HTTPS_PROXY", "http://proxy:%zz"}}, kAPI, kDirect},
      {"bad port ignored", {{"HTTPS_PROXY", "http://proxy:port"}}, kAPI, kDirect},
      {"control character ignored", {{"HTTPS_PROXY", "http://pro\nxy"}}, kAPI, kDirect},
      {"empty host ignored", {{"HTTPS_PROXY", "http://"}}, kAPI, kDirect},
      {"localhost direct", p, "https://localhost:8443/x", kDirect},
      {"127/8 direct", p, "https://127.9.9.9/x", kDirect},
      {"::1 direct", p, "https://[::1]/x", kDirect},
      {"other address proxied", p, "https://10.0.0.1/x", "http://proxy:3128"},
      {"star", with("*"), kAPI, kDirect},
      {"star among others is not everything", with("a.com, *x"), kAPI, "http://proxy:3128"},
      {"host covers itself", with("hacker-news.firebaseio.com"), kAPI, kDirect},
      {"host covers subdomains", with("firebaseio.com"), kAPI, kDirect},
      {"trimmed, case ignored", with(" x.org ,  FireBaseIO.com "), kAPI, kDirect},
      {"suffix must match on a dot", with("baseio.com"), kAPI, "http://proxy:3128"},
      {"leading dot: subdomains", with(".firebaseio.com"), kAPI, kDirect},
      {"leading dot: not itself", with(".firebaseio.com"), "https://firebaseio.com/",
       "http://proxy:3128"},
      {"star dot: not itself", with("*.firebaseio.com"), "https://firebaseio.com/",
       "http://proxy:3128"},
      {"star dot: subdomains", with("*.firebaseio.com"), kAPI, kDirect},
      {"matching port", with("firebaseio.com:443"), kAPI, kDirect},
      {"other port", with("firebaseio.com:8443"), kAPI, "http://proxy:3128"},
      {"explicit URL port", with("h.net:8443"), "https://h.net:8443/", kDirect},
      {"address", with("10.1.2.3"), "https://10.1.2.3/", kDirect},
      {"address with port", with("10.1.2.3:443"), "https://10.1.2.3/", kDirect},
      {"address, other", with("10.1.2.3"), "https://10.1.2.4/", "http://proxy:3128"},
      {"cidr v4", with("10.0.0.0/8"), "https://10.200.0.1/", kDirect},
      {"cidr v4 outside", with("10.0.0.0/8"), "https://11.0.0.1/", "http://proxy:3128"},
      {"cidr without a length", with("10.0.0.0/"), "https://10.0.0.1/", "http://proxy:3128"},
      {"cidr, length not a number", with("10.0.0.0/x"), "https://10.0.0.1/", "http://proxy:3128"},
      {"empty port: any port", with("10.1.2.3:"), "https://10.1.2.3:8443/", kDirect},
      {"cidr not for names", with("10.0.0.0/8"), kAPI, "http://proxy:3128"},
      {"v6 address", with("fd00::5"), "https://[fd00:0::5]/", kDirect},
      {"v6 bracketed with port", with("[fd00::5]:443"), "https://[fd00::5]/", kDirect},
      {"v6 bracketed other port", with("[fd00::5]:80"), "https://[fd00::5]/", "http://proxy:3128"},
      {"cidr v6", with("fd00::/8"), "https://[fdff::1]/", kDirect},
      {"cidr v6 outside", with("fd00::/8"), "https://[fe00::1]/", "http://proxy:3128"},
      {"lower-case no_proxy",
       {{"HTTPS_PROXY", "http://p:1"}, {"no_proxy", "firebaseio.com"}},
       kAPI,
       kDirect},
      {"upper NO_PROXY wins",
       {{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "x.org"}, {"no_proxy", "firebaseio.com"}},
       kAPI,
       "http://p:1"},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<ProxyRoute> r = settingsOf(c.env).routeFor(c.url);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r.value().url, c.proxy);
  }
}

TEST(ProxySettings, CredentialsAreDecodedAndTunnelChosenByScheme) {
  const ProxySettings s = settingsOf(
      {{"HTTPS_PROXY", "http://us%40r:p%3Ass@proxy:3128"}, {"HTTP_PROXY", "http://proxy:3128"}});
  const Result<ProxyRoute> https = s.routeFor(kAPI);
  ASSERT_TRUE(https.ok());
  EXPECT_TRUE(https.value().hasCredentials);
  EXPECT_EQ(https.value().username, "us@r");
  EXPECT_EQ(https.value().password, "p:ss");
  EXPECT_TRUE(https.value().tunnel);
  EXPECT_EQ(s.secrets(), std::vector<std::string>{"p:ss"});

  const Result<ProxyRoute> http = s.routeFor("http://example.com/");
  ASSERT_TRUE(http.ok());
  EXPECT_FALSE(http.value().hasCredentials);
  EXPECT_FALSE(http.value().tunnel);  // plain http goes to the proxy as a request

  const Result<ProxyRoute> socks = settingsOf({{"HTTPS_PROXY", "socks5://u@s:9"}}).routeFor(kAPI);
  ASSERT_TRUE(socks.ok());
  EXPECT_FALSE(socks.value().tunnel);
  EXPECT_EQ(socks.value().username, "u");
  EXPECT_EQ(socks.value().password, "");
}

TEST(ProxySettings, RequestErrors) {
  const std::string cgi =
      "refusing to use the http proxy variable in a CGI environment (REQUEST_METHOD is set)";
  struct {
    const char* name;
    Env env;
    const char* url;
    std::string error;  // empty: no error expected
  } cases[] = {
      {"cgi refuses http",
       {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://evil:1"}},
       "http://example.com/x",
       "Get \"http://example.com/x\": " + cgi},
      {"cgi ignores NO_PROXY and localhost",
       {{"REQUEST_METHOD", "GET"}, {"http_proxy", "evil:1"}, {"NO_PROXY", "*"}},
       "http://localhost/",
       "Get \"http://localhost/\": " + cgi},
      {"cgi leaves https alone",
       {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://evil:1"}},
       kAPI,
       ""},
      {"cgi needs a proxy variable", {{"REQUEST_METHOD", "GET"}}, "http://example.com/", ""},
      {"empty REQUEST_METHOD is no CGI",
       {{"REQUEST_METHOD", ""}, {"HTTP_PROXY", "p:1"}},
       "http://example.com/",
       ""},
      {"unsupported proxy scheme",
       {{"HTTPS_PROXY", "ftp://u:secret@p:21"}},
       kAPI,
       std::string("Get \"") + kAPI + "\": unsupported proxy scheme \"ftp\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<ProxyRoute> r = settingsOf(c.env).routeFor(c.url);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << r.error().message();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

}  // namespace
}  // namespace quire::http

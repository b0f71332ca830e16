#include "http/url_ref.h"

#include <gtest/gtest.h>

#include <string>

namespace quire::http {
namespace {

TEST(ReadURLRef, SplitsPartsAndRejectsMalformedAuthorities) {
  const Result<URLRef> full = readURLRef("HTTPS://u:p@[::1]:8443/a/b?c?d");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full.value().scheme, "https");
  EXPECT_EQ(full.value().userinfo, "u:p");
  EXPECT_EQ(full.value().host, "[::1]");
  EXPECT_EQ(full.value().port, "8443");
  EXPECT_EQ(full.value().path, "/a/b");
  EXPECT_EQ(full.value().query, "c?d");

  // A colon with no digits after it is a host with an empty port.
  const Result<URLRef> emptyPort = readURLRef("http://h:/x");
  ASSERT_TRUE(emptyPort.ok()) << emptyPort.error().message();
  EXPECT_EQ(emptyPort.value().host, "h");
  EXPECT_EQ(emptyPort.value().port, "");

  const struct {
    const char* text;
    const char* reason;
  } bad[] = {
      {"http://[::1/x", "missing ']' in host"},
      {"http://h:8o/", "invalid port \":8o\" after host"},
      {"http://[::1]x/", "invalid port \"x\" after host"},
      {":x", "missing protocol scheme"},
      {"1a:b", "first path segment in URL cannot contain colon"},
  };
  for (const auto& c : bad) {
    const Result<URLRef> r = readURLRef(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.reason) << c.text;
  }
}

// Resolution examples of RFC 3986 section 5.4.
TEST(ResolveURLRef, FollowsTheStandardExamples) {
  const URLRef base = readURLRef("http://a/b/c/d;p?q").value();
  const struct {
    const char* ref;
    const char* target;
  } cases[] = {
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"./g/.", "http://a/b/c/g/"},
      {"g/../h", "http://a/b/c/h"},
      {"https://x:1/y/../z", "https://x:1/z"},
      {"a b", "http://a/b/c/a%20b"},
  };
  for (const auto& c : cases) {
    const Result<URLRef> ref = readURLRef(c.ref);
    ASSERT_TRUE(ref.ok()) << c.ref;
    EXPECT_EQ(toRequestText(resolveURLRef(base, ref.value())), c.target) << c.ref;
  }
}

}  // namespace
}  // namespace quire::http

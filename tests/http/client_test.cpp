// The HTTP client's decisions that need no network: reading an answer's head,
// following redirects, and the texts of its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "http/answer.h"
#include "http/body_budget.h"
#include "http/body_buffer.h"
#include "http/fetch_error.h"
#include "http/gzip_decoder.h"
#include "http/redirect.h"

namespace quire::http {
namespace {

// A line with a malformed code, or one that merely contains a status line, gives nullopt. Header
// names match whole and without regard to case. A header without a value gives an empty string,
// while a different header gives nullopt.
TEST(AnswerHead, StatusLinesAndHeaders) {
  EXPECT_EQ(statusOfLine("HTTP/1.1 301 Moved Permanently\r\n"), 301);
  EXPECT_EQ(statusOfLine("HTTP/2 200 \r\n"), 200);
  EXPECT_EQ(statusOfLine("HTTP/1.0 100\r\n"), 100);
  EXPECT_EQ(statusOfLine("HTTP/1.1 2x0 OK\r\n"), std::nullopt);
  EXPECT_EQ(statusOfLine("location: HTTP/1.1 301\r\n"), std::nullopt);

  EXPECT_EQ(headerValue("Location: /a b \r\n", "location"), "/a b");
  EXPECT_EQ(headerValue("location:\t/x\r\n", "Location"), "/x");
  EXPECT_EQ(headerValue("Location:\r\n", "Location"), "");
  EXPECT_EQ(headerValue("X-Location: /x\r\n", "Location"), std::nullopt);
  EXPECT_EQ(headerValue("Content-Location: /x\r\n", "Location"), std::nullopt);

  EXPECT_TRUE(isEndOfHead("\r\n"));
  EXPECT_FALSE(isEndOfHead("a\r\n"));
}

// 300, 304, 305 and 306 are answers even when they carry a Location; being a 3xx status is not
// enough to be followed.
TEST(NextStep, RedirectStatusesNeedALocation) {
  for (int status : {200, 204, 300, 304, 305, 306, 404, 500}) {
    EXPECT_EQ(nextStep("https://h/a", 1, status, "/b").kind, NextStep::Kind::kAnswer) << status;
  }
  for (int status : {301, 302, 303, 307, 308}) {
    const NextStep s = nextStep("https://h/a", 1, status, "/b");
    EXPECT_EQ(s.kind, NextStep::Kind::kFollow) << status;
    EXPECT_EQ(s.url, "https://h/b");
    // No Location, or an empty one: the redirect itself is the answer.
    EXPECT_EQ(nextStep("https://h/a", 1, status, std::nullopt).kind, NextStep::Kind::kAnswer);
    EXPECT_EQ(nextStep("https://h/a", 1, status, "").kind, NextStep::Kind::kAnswer);
  }
}

// The Location is resolved against the URL that sent it. From /v0/a?q, ../b#frag climbs out of
// /v0/ to /b, and neither the old query nor the new fragment is carried along. User and password
// stay in the resolved URL of a relative Location but are removed from the Referer.
TEST(NextStep, ResolvesAndSetsReferer) {
  const struct {
    const char* from;
    const char* location;
    const char* url;
    const char* referer;
  } cases[] = {
      {"https://h/v0/item/1.json", "2.json", "https://h/v0/item/2.json",
       "https://h/v0/item/1.json"},
      {"https://h/v0/a?q", "../b#frag", "https://h/b", "https://h/v0/a?q"},
      {"https://h/a", "//other:8443/x y", "https://other:8443/x%20y", "https://h/a"},
      {"https://h/a", "http://plain/x", "http://plain/x", ""},  // no Referer https -> http
      {"http://plain/x", "https://h/a", "https://h/a", "http://plain/x"},
      {"https://u:p@h/a", "/b", "https://u:p@h/b", "https://h/a"},
  };
  for (const auto& c : cases) {
    const NextStep s = nextStep(c.from, 3, 302, c.location);
    ASSERT_EQ(s.kind, NextStep::Kind::kFollow) << c.location;
    EXPECT_EQ(s.url, c.url);
    EXPECT_EQ(s.referer, c.referer);
  }
}

TEST(NextStep, TenthRedirectAndBadLocationFail) {
  EXPECT_EQ(nextStep("https://h/9", 9, 301, "/10").kind, NextStep::Kind::kFollow);
  // This error names the Location just as it came, unresolved, whereas the errors for an
  // unreadable Location name the URL that sent it.
  const NextStep limit = nextStep("https://h/10", 10, 301, "/r/11?\xc3\xa9");
  ASSERT_EQ(limit.kind, NextStep::Kind::kFail);
  EXPECT_EQ(limit.error, "Get \"/r/11?\xc3\xa9\": stopped after 10 redirects");

  const NextStep bad = nextStep("https://h/a", 2, 302, "/x%zz");
  ASSERT_EQ(bad.kind, NextStep::Kind::kFail);
  EXPECT_EQ(bad.error,
            "Get \"https://h/a\": failed to parse Location header \"/x%zz\": "
            "invalid URL escape \"%zz\"");
  EXPECT_EQ(nextStep("https://h/a", 2, 302, "http://[::1/").error,
            "Get \"https://h/a\": failed to parse Location header \"http://[::1/\": "
            "missing ']' in host");
  EXPECT_EQ(nextStep("https://h/a", 2, 302, "\x01").error,
            "Get \"https://h/a\": failed to parse Location header \"\\x01\": "
            "invalid control character in URL");
}

// cleanCause trims the cause, takes the fallback if nothing is left and puts *** for each
// occurrence of a secret. A CR and an LF inside become a space each, which keeps the error on one
// line. An empty secret has to be ignored, since an empty string matches at every position.
TEST(FetchErrorText, RequestErrorsAreQuotedAndScrubbed) {
  EXPECT_EQ(requestErrorText("https://h/a\"b", "refused"), "Get \"https://h/a\\\"b\": refused");
  EXPECT_EQ(cleanCause("Failed to connect\n", "fallback", {}), "Failed to connect");
  EXPECT_EQ(cleanCause("  \n", "Couldn't connect to server", {}), "Couldn't connect to server");
  EXPECT_EQ(cleanCause("bad s3cret and s3cret\r\nagain", "", {"s3cret"}), "bad *** and ***  again");
  EXPECT_EQ(cleanCause("x", "", {""}), "x");
}

// Turns each two digits into one byte, so "1f8b" gives 0x1f and 0x8b; a last odd digit is dropped.
// Zero bytes survive, because the string grows by push_back.
std::string fromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// gzip of {"id": 1} and of " [2]".
const std::string kMember1 = fromHex("1f8b0800000000000203ab56ca4c51b25230ac05008540d45609000000");
// With the 29 bytes of the first member this makes a stream of 53. Gzip members may follow one
// another, and their outputs are joined.
const std::string kMember2 = fromHex("1f8b08000000000002035388368a05004bc8351904000000");

TEST(GzipDecoder, DecodesInPiecesAndAcrossMembers) {
  // Pieces of 1 byte split header, data and trailer at every place, and 100 takes the whole stream
  // at once. In pieces of 3 no feed ends at byte 29, so complete() first turns true at byte 53.
  for (size_t piece : {1, 3, 100}) {
    GzipDecoder d;
    std::string out;
    const std::string in = kMember1 + kMember2;
    for (size_t at = 0; at < in.size(); at += piece) {
      ASSERT_EQ(d.feed(std::string_view(in).substr(at, piece), out, 1000),
                GzipDecoder::Outcome::kOk);
      const size_t fed = std::min(at + piece, in.size());
      EXPECT_EQ(d.complete(), fed == kMember1.size() || fed == in.size()) << fed;
    }
    EXPECT_TRUE(d.complete());
    EXPECT_EQ(out, "{\"id\": 1} [2]");
  }
}

// A stream that just stops is no error to feed, which cannot know that nothing more will come. It
// returns kOk, and the caller finds the cut by asking complete() once the body has ended.
TEST(GzipDecoder, CutDamagedAndOversizedStreams) {
  GzipDecoder empty;
  EXPECT_TRUE(empty.complete());  // no body at all

  GzipDecoder cut;
  std::string out;
  ASSERT_EQ(cut.feed(std::string_view(kMember1).substr(0, 20), out, 1000),
            GzipDecoder::Outcome::kOk);
  EXPECT_FALSE(cut.complete());

  GzipDecoder noTrailer;  // the body is whole, the checksum and length are not
  out.clear();
  ASSERT_EQ(noTrailer.feed(std::string_view(kMember1).substr(0, kMember1.size() - 4), out, 1000),
            GzipDecoder::Outcome::kOk);
  EXPECT_FALSE(noTrailer.complete());

  std::string damaged = kMember1;
  // Byte 10 is the first after the gzip header. Its bits 1 and 2 hold the type of the first
  // deflate block, and setting both gives type 3.
  damaged[10] = static_cast<char>(damaged[10] | 0x06);  // reserved block type
  GzipDecoder bad;
  out.clear();
  EXPECT_EQ(bad.feed(damaged, out, 1000), GzipDecoder::Outcome::kDamaged);

  std::string wrongCRC = kMember1;
  // The trailer is 8 bytes, checksum then length, so this flips a bit of the checksum: the data
  // still decodes, but the final check fails.
  wrongCRC[kMember1.size() - 8] ^= 1;
  GzipDecoder crc;
  out.clear();
  EXPECT_EQ(crc.feed(wrongCRC, out, 1000), GzipDecoder::Outcome::kDamaged);

  GzipDecoder plain;
  out.clear();
  EXPECT_EQ(plain.feed("{\"id\": 1}", out, 1000), GzipDecoder::Outcome::kDamaged);

  GzipDecoder trailingGarbage;
  out.clear();
  EXPECT_EQ(trailingGarbage.feed(kMember1 + "xxxxxxxxxxxx", out, 1000),
            GzipDecoder::Outcome::kDamaged);

  GzipDecoder limited;
  out.clear();
  // The decoded text is 9 bytes long, so it exceeds a limit of 8 and just meets one of 9, which is
  // allowed.
  EXPECT_EQ(limited.feed(kMember1, out, 8), GzipDecoder::Outcome::kTooLarge);
  GzipDecoder exact;
  out.clear();
  EXPECT_EQ(exact.feed(kMember1, out, 9), GzipDecoder::Outcome::kOk);
}

// What the header and body callbacks hand over, in libcurl's order.
TEST(Answer, FinalHeadDecidesRedirectAndCoding) {
  // The 100 head is thrown away together with its Location, and the next status line starts
  // afresh. Of the two Location lines in the final head, the first counts.
  Answer a;
  EXPECT_TRUE(a.takeHeaderLine("HTTP/1.1 100 Continue\r\n"));
  EXPECT_FALSE(a.takeHeaderLine("Location: /interim\r\n"));
  a.takeHeaderLine("\r\n");
  EXPECT_FALSE(a.headDone());  // an interim head is not the answer
  EXPECT_TRUE(a.takeHeaderLine("HTTP/1.1 302 Found\r\n"));
  a.takeHeaderLine("Location: /next\r\n");
  a.takeHeaderLine("Location: /ignored\r\n");
  a.takeHeaderLine("\r\n");
  EXPECT_TRUE(a.headDone());
  EXPECT_TRUE(a.isRedirect());
  EXPECT_EQ(a.location(), "/next");
  EXPECT_TRUE(a.takeBody("<html>moved</html>"));
  EXPECT_EQ(a.takeBodyText(), "");  // a followed redirect's body is dropped

  Answer empty;  // a redirect status with an empty Location is the answer
  empty.takeHeaderLine("HTTP/2 301\r\n");
  empty.takeHeaderLine("location: \r\n");
  empty.takeHeaderLine("\r\n");
  EXPECT_TRUE(empty.headDone());
  EXPECT_FALSE(empty.isRedirect());

  Answer gz;
  gz.takeHeaderLine("HTTP/2 200\r\n");
  gz.takeHeaderLine("content-encoding: GZip\r\n");
  gz.takeHeaderLine("\r\n");
  // A header line after the head is done must not change the coding, or the gzip body below would
  // come out undecoded.
  EXPECT_FALSE(gz.takeHeaderLine("Content-Encoding: identity\r\n"));  // a trailer
  ASSERT_TRUE(gz.takeBody(std::string_view(kMember1).substr(0, 10)));
  EXPECT_FALSE(gz.bodyComplete());
  ASSERT_TRUE(gz.takeBody(std::string_view(kMember1).substr(10)));
  EXPECT_TRUE(gz.bodyComplete());
  EXPECT_EQ(gz.takeBodyText(), "{\"id\": 1}");

  Answer damaged;
  damaged.takeHeaderLine("HTTP/1.1 200 OK\r\n");
  damaged.takeHeaderLine("Content-Encoding: x-gzip\r\n");
  damaged.takeHeaderLine("\r\n");
  EXPECT_FALSE(damaged.takeBody("{\"id\": 1}"));
  EXPECT_TRUE(damaged.badGzip());

  Answer plain;  // any other coding passes unchanged
  plain.takeHeaderLine("HTTP/1.1 200 OK\r\n");
  plain.takeHeaderLine("Content-Encoding: br\r\n");
  plain.takeHeaderLine("\r\n");
  EXPECT_TRUE(plain.takeBody("ab"));
  EXPECT_TRUE(plain.bodyComplete());
  EXPECT_EQ(plain.takeBodyText(), "ab");
}

// The head must be finished before a body goes in, because it decides whether the body is decoded.
// A budget passed here must outlive the Answer.
Answer answerWithHead(BodyBudget* budget, bool gzip = false) {
  Answer a(budget);
  a.takeHeaderLine("HTTP/2 200\r\n");
  if (gzip) a.takeHeaderLine("content-encoding: gzip\r\n");
  a.takeHeaderLine("\r\n");
  return a;
}

// The bodies of all answers count against one budget, each while it is
// held: in its Answer, then in the Share taken with it.
TEST(BodyBudget, BodiesHeldAtOnceShareIt) {
  BodyBudget budget(100);
  Answer first = answerWithHead(&budget);
  Answer second = answerWithHead(&budget);
  ASSERT_TRUE(first.takeBody(std::string(60, 'a')));
  ASSERT_TRUE(second.takeBody(std::string(40, 'b')));
  EXPECT_EQ(budget.available(), 0u);
  // The refused byte is not charged, so used() is still 100 further down. overBudget() tells a
  // shared shortage from a body too large in itself.
  EXPECT_FALSE(second.takeBody("b"));  // one byte past the budget
  EXPECT_TRUE(second.overBudget());
  EXPECT_FALSE(second.tooLarge());

  // A body taken keeps its bytes until its share is dropped.
  EXPECT_EQ(first.takeBodyText(), std::string(60, 'a'));
  // The share stands for the 60 bytes of the text just taken. Dropping it while the text is still
  // held would let other bodies claim that room.
  BodyBudget::Share share = first.takeShare();
  EXPECT_EQ(share.bytes(), 60u);
  EXPECT_EQ(budget.used(), 100u);
  BodyBudget::Share moved = std::move(share);
  share = BodyBudget::Share();  // the moved-from share holds nothing to give back
  EXPECT_EQ(budget.used(), 100u);
  moved = BodyBudget::Share();
  EXPECT_EQ(budget.used(), 40u);

  second.reset();  // a new request: the failed body's bytes go back
  EXPECT_EQ(budget.used(), 0u);
  Answer third = answerWithHead(&budget);
  EXPECT_TRUE(third.takeBody(std::string(100, 'c')));
}

TEST(BodyBudget, GzipOutputCountsDecoded) {
  const std::string body = "{\"id\": 1}";  // what kMember1 decodes to
  // Both totals, 8 and 9, are below the 29 bytes of the compressed member, so success with 9 shows
  // that the decoded size is what counts. With 8 the output is refused and nothing stays charged.
  for (size_t total : {body.size() - 1, body.size()}) {
    BodyBudget budget(total);
    Answer gz = answerWithHead(&budget, true);
    EXPECT_EQ(gz.takeBody(kMember1), total == body.size()) << total;
    EXPECT_EQ(gz.overBudget(), total < body.size());
    EXPECT_FALSE(gz.tooLarge());
    EXPECT_EQ(budget.used(), total == body.size() ? body.size() : 0u);
  }
  Answer unbudgeted = answerWithHead(nullptr, true);  // the size cap alone
  EXPECT_TRUE(unbudgeted.takeBody(kMember1));
  EXPECT_EQ(unbudgeted.takeBodyText(), body);
}

// A body handed over in pieces of every size comes out whole, across the
// end of the first string and the edges of the blocks after it.
TEST(BodyBuffer, JoinsPiecesInOrder) {
  std::string expected;
  // Enough to fill the first string and two whole blocks and to start a third.
  const size_t total = BodyBuffer::kHeadBytes + 2 * BodyBuffer::kBlockBytes + 77;
  // Steps of 7 go through all 26 letters before repeating, so neighbours differ and a lost or
  // doubled byte shifts the rest visibly.
  for (size_t i = 0; i < total; ++i) expected.push_back(static_cast<char>('a' + (i * 7) % 26));
  // One size equals the first string, one is a byte more than a block, and the last hands over
  // everything, so a single append must spread over several blocks.
  for (size_t piece :
       {size_t{4096} - 1, BodyBuffer::kHeadBytes, BodyBuffer::kBlockBytes + 1, total}) {
    BodyBuffer buffer;
    for (size_t at = 0; at < total; at += piece) {
      buffer.append(std::string_view(expected).substr(at, piece));
    }
    EXPECT_EQ(buffer.size(), total);
    const std::string got = buffer.take();
    // A plain comparison, because EXPECT_EQ would print both long strings on a failure.
    EXPECT_TRUE(got == expected) << piece;
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.take(), "");
  }
  BodyBuffer small;
  small.append("{\"id\": ");
  small.append("1}");
  EXPECT_EQ(small.take(), "{\"id\": 1}");
}

}  // namespace
}  // namespace quire::http

// When transfers start: a probe first, then one h2 connection's worth of
// streams, or an HTTP/1.1 pool sized from the costs measured, within the
// descriptor budget.
#include "http/admission.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace quire::http {
namespace {

using Verdict = Admission::Verdict;
const std::string kAPI = "https://api:443 via ";
const std::string kOther = "https://other:443 via http://proxy:3128";

TEST(Admission, ProbeThenOneH2ConnectionsWorthOfStreams) {
  Admission a(1000);
  EXPECT_EQ(a.verdict(kAPI), Verdict::kStartAsProbe);
  a.started(kAPI);
  EXPECT_EQ(a.verdict(kAPI), Verdict::kWait);
  EXPECT_TRUE(a.awaitsProbe(kAPI));
  EXPECT_EQ(a.verdict(kOther), Verdict::kStartAsProbe);  // destinations are apart
  a.started(kOther);
  EXPECT_EQ(a.hostConnectionLimit(), 0);

  EXPECT_TRUE(a.learn(kAPI, true));
  EXPECT_FALSE(a.learn(kAPI, false));  // the first answer decides
  EXPECT_EQ(a.speaksH2(kAPI), true);
  EXPECT_FALSE(a.awaitsProbe(kAPI));
  for (size_t n = 1; n < Admission::kMaxStreamsPerConnection; ++n) {
    ASSERT_EQ(a.verdict(kAPI), Verdict::kStart) << n;
    a.started(kAPI);
  }
  EXPECT_EQ(a.verdict(kAPI), Verdict::kWait);
  a.ended(kAPI);
  EXPECT_EQ(a.verdict(kAPI), Verdict::kStart);

  // kOther's transfer still needs a connection of its own.
  EXPECT_EQ(a.hostConnectionLimit(), 0);
  EXPECT_TRUE(a.learn(kOther, true));
  EXPECT_EQ(a.hostConnectionLimit(), 1);
}

TEST(Admission, HTTP1StaysWithinTheSocketBudget) {
  Admission a(3);
  ASSERT_EQ(a.verdict(kAPI), Verdict::kStartAsProbe);
  a.started(kAPI);
  a.learn(kAPI, false);
  EXPECT_EQ(a.speaksH2(kAPI), false);
  a.started(kAPI);
  a.started(kAPI);
  EXPECT_EQ(a.verdict(kAPI), Verdict::kWait);
  EXPECT_EQ(a.verdict(kAPI), Verdict::kWait);
  a.ended(kAPI);
  EXPECT_EQ(a.verdict(kAPI), Verdict::kStart);
}

TEST(Admission, HTTP1DestinationsTogetherStayWithinThePoolCeiling) {
  Admission a(10000);
  ASSERT_EQ(a.verdict(kAPI), Verdict::kStartAsProbe);
  a.started(kAPI);
  a.learn(kAPI, false);
  size_t inFlight = 1;
  while (a.verdict(kAPI) == Verdict::kStart) {
    a.started(kAPI);
    ++inFlight;
  }
  EXPECT_EQ(inFlight, Admission::kMaxPoolConnections);
  // Another HTTP/1.1 destination, its probe included, waits for a place.
  EXPECT_EQ(a.verdict(kOther), Verdict::kWait);
  a.ended(kAPI);
  EXPECT_EQ(a.verdict(kOther), Verdict::kStartAsProbe);
  a.started(kOther);
  a.learn(kOther, false);
  EXPECT_EQ(a.verdict(kOther), Verdict::kWait);
  EXPECT_EQ(a.verdict(kAPI), Verdict::kWait);
}

TEST(Admission, AProbeThatLearnsNothingLetsTheOthersGo) {
  Admission a(2);
  ASSERT_EQ(a.verdict(kAPI), Verdict::kStartAsProbe);
  a.started(kAPI);
  a.ended(kAPI);
  a.probeEnded(kAPI);
  EXPECT_EQ(a.speaksH2(kAPI), std::nullopt);
  EXPECT_EQ(a.verdict(kAPI), Verdict::kStart);
  a.started(kAPI);
  a.started(kAPI);
  EXPECT_EQ(a.verdict(kAPI), Verdict::kWait);  // still one socket each

  Admission b(10);  // a probe that ends after learning changes nothing
  b.verdict(kAPI);
  b.started(kAPI);
  b.learn(kAPI, true);
  b.ended(kAPI);
  b.probeEnded(kAPI);
  EXPECT_EQ(b.speaksH2(kAPI), true);
  EXPECT_EQ(b.hostConnectionLimit(), 1);
}

using std::chrono::microseconds;

// A destination known to speak HTTP/1.1, its probe's answer in.
Admission learnedH1(size_t budget, microseconds opening, microseconds request) {
  Admission a(budget);
  a.verdict(kAPI);
  a.started(kAPI);
  a.learn(kAPI, false);
  a.measuredOpening(kAPI, opening);
  a.measuredRequest(kAPI, request);
  a.ended(kAPI);
  a.probeEnded(kAPI);
  return a;
}

// Starts n transfers to kAPI one after another, as a list does: each that
// may not start is held. Returns how many started.
size_t startMany(Admission& a, size_t n) {
  size_t started = 0;
  for (size_t i = 0; i < n; ++i) {
    if (a.verdict(kAPI) == Verdict::kStart) {
      a.started(kAPI);
      ++started;
    } else {
      a.held(kAPI);
    }
  }
  return started;
}

TEST(Admission, TheHTTP1PoolWeighsRoundTripsAgainstOpenings) {
  struct Case {
    const char* what;
    size_t budget;
    long openingMicros, requestMicros;
    size_t requests, started;
  };
  const Case cases[] = {
      // √(N·r/c), rounded up, c half the first opening's cost.
      {"a short path", 1000, 6000, 200, 500, 6},   // √33.3
      {"50 ms away", 1000, 6000, 50000, 500, 92},  // √8333
      {"a few requests far away: one connection each", 1000, 6000, 50000, 12, 12},
      {"one request", 1000, 6000, 200, 1, 1},
      {"100 ms away: the ceiling", 1000, 4000, 100000, 500, Admission::kMaxPoolConnections},
      {"the descriptor budget is lower", 40, 4000, 100000, 500, 40},
      {"openings cost nothing measurable", 1000, 0, 200, 500, Admission::kMaxPoolConnections},
  };
  for (const Case& c : cases) {
    Admission a = learnedH1(c.budget, microseconds(c.openingMicros), microseconds(c.requestMicros));
    EXPECT_EQ(startMany(a, c.requests), c.started) << c.what;
  }
}

TEST(Admission, ThePoolFollowsWhatWaitsAndWhatAnswersTake) {
  // A first opening of 8 ms: c is 4 ms.
  Admission a = learnedH1(1000, microseconds(8000), microseconds(1000));
  ASSERT_EQ(startMany(a, 100), 5u);  // √(100·1000/4000)
  // The held ones are taken out as they are asked again; with few left
  // waiting, no connection beyond the five opens.
  for (int i = 0; i < 95; ++i) a.unheld(kAPI);
  EXPECT_EQ(a.verdict(kAPI), Verdict::kWait);
  // Nor does the pool shrink below them: √(5·1000/4000) would be 2, but a
  // connection that comes free carries the next request.
  a.ended(kAPI);
  EXPECT_EQ(a.verdict(kAPI), Verdict::kStart);
  a.started(kAPI);
  // More requests pile up: the pool grows to √(400·1000/4000).
  EXPECT_EQ(startMany(a, 395), 5u);
  // Answers that take longer because they waited behind others at the far
  // side open no more connections: the fastest one is the round trip.
  for (int i = 0; i < 16; ++i) a.measuredRequest(kAPI, microseconds(16000));
  EXPECT_EQ(a.poolSize(kAPI), 11u);  // √(401·1000/4000), rounded up
  // A faster answer than any before shows a shorter round trip: √(401·250/
  // 4000) is 6, but the pool keeps the ten connections it has open.
  a.measuredRequest(kAPI, microseconds(250));
  EXPECT_EQ(a.poolSize(kAPI), 10u);
  Admission b = learnedH1(1000, microseconds(8000), microseconds(16000));
  b.measuredRequest(kAPI, microseconds(1000));
  EXPECT_EQ(startMany(b, 100), 5u);  // √(100·1000/4000), not √(100·16000/4000)
  // Only the first opening counts: it is the one that ran alone.
  const size_t before = a.poolSize(kAPI);
  a.measuredOpening(kAPI, microseconds(1));
  EXPECT_EQ(a.poolSize(kAPI), before);
}

}  // namespace
}  // namespace quire::http

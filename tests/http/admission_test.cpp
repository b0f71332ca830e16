// When transfers start: a probe first, then one h2 connection's worth of
// streams, or one connection each within the descriptor budget.
#include "http/admission.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quire::http

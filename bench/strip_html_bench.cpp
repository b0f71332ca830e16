// Throughput of stripHTML on large texts: a realistic mix of tags and
// references, and inputs that would be quadratic for a naive
// remove-the-first-span-and-start-over loop or an unbounded name lookup.
#include <benchmark/benchmark.h>

#include <string>

#include "text/html.h"

namespace {

std::string repeatTo(const std::string& unit, size_t bytes) {
  std::string s;
  s.reserve(bytes + unit.size());
  while (s.size() < bytes) s += unit;
  return s;
}

void run(benchmark::State& state, const std::string& unit) {
  const std::string in = repeatTo(unit, static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::string out = quire::text::stripHTML(in);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(in.size()));
}

void BM_Mixed(benchmark::State& state) {
  run(state,
      "It&#x27;s <i>really</i> &amp; <b>truly</b> <a href=\"https:&#x2F;&#x2F;e.com\">"
      "a link</a> &lt;3 &notin; &hellip; caf\xc3\xa9<p>");
}
// Prose as the service sends it: about one tag or reference per 100 bytes,
// so a 1 MB text holds some ten thousand of them.
void BM_Prose(benchmark::State& state) {
  run(state,
      "The defaults are safe but slow; the numbers are in the notes, and the "
      "rest is <i>left</i> as an exercise &amp; so on.<p>");
}
void BM_OnlyTags(benchmark::State& state) { run(state, "<a>"); }
void BM_EscapedTags(benchmark::State& state) { run(state, "&lt;x&gt;"); }
void BM_LongNameRuns(benchmark::State& state) { run(state, "&" + std::string(200, 'a') + ";"); }
void BM_UnclosedBracket(benchmark::State& state) { run(state, "< &amp; x "); }

constexpr int64_t kSmall = 64 << 10;
constexpr int64_t kLarge = 1 << 20;

BENCHMARK(BM_Mixed)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Prose)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnlyTags)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapedTags)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongNameRuns)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnclosedBracket)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

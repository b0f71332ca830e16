// Throughput of the JSON reader and writer on item bodies like the
// service's: 300 to 3000 bytes, HTML text with escaped quotes and slashes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "api/json_reader.h"
#include "api/json_writer.h"

namespace {

using quire::api::decodeIDList;
using quire::api::decodeItem;
using quire::api::Item;
using quire::api::toJSON;

const char kParagraph[] =
    "I&#x27;ve been running this in production for a while. The main problem is "
    "that the defaults are \\\"safe\\\" but slow; see <a href=\\\"https:&#x2F;&#x2F;"
    "example.com&#x2F;notes?id=42&amp;page=2\\\" rel=\\\"nofollow\\\">https:&#x2F;&#x2F;"
    "example.com&#x2F;notes?id=42&amp;page=2</a> for numbers. <i>Caf\\u00e9</i> "
    "na\xC3\xAFve r\xC3\xA9sum\xC3\xA9 \\u2014 \xE2\x80\x9Cquoted\xE2\x80\x9D.<p>";

// A comment body whose text holds `paragraphs` paragraphs.
std::string commentBody(int paragraphs) {
  std::string text;
  for (int i = 0; i < paragraphs; ++i) text += kParagraph;
  return "{\"by\":\"throwaway_dev\",\"id\":38815443,\"kids\":[38815652,38815701,38816020],"
         "\"parent\":38814781,\"text\":\"" +
         text + "\",\"time\":1704067200,\"type\":\"comment\"}";
}

// An item with a long kids array and strings free of escapes and non-ASCII bytes, which the reader
// copies in one piece.
std::string storyBody() {
  return "{\"by\":\"pg\",\"descendants\":71,\"id\":8863,\"kids\":[8952,9224,8917,8884,8887,"
         "8943,8869,8958,9005,9671,8940,9067,8908,9055,8865,8881,8872,8873,8955,10403,8903,"
         "8928,9125,8998,8901,8902,8907,8894,8878,8870,8980,8934,8876],\"score\":111,"
         "\"time\":1175714200,\"title\":\"My YC app: Dropbox - Throw away your USB drive\","
         "\"type\":\"story\",\"url\":\"http://www.getdropbox.com/u/2/screencast.html\"}";
}

std::vector<std::string> bodies() {
  return {storyBody(), commentBody(1), commentBody(3), commentBody(6), commentBody(8)};
}

// One iteration decodes the whole set, so the reported time is for five bodies together; building
// them stays outside the timed loop.
void BM_DecodeItem(benchmark::State& state) {
  const std::vector<std::string> set = bodies();
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& body : set) {
      auto r = decodeItem(body);
      // Marks the result as used, so that the compiler cannot drop the decoding.
      benchmark::DoNotOptimize(r);
      bytes += static_cast<int64_t>(body.size());
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DecodeItem);

void BM_DecodeIDList(benchmark::State& state) {
  std::string body = "[";
  for (int i = 0; i < 500; ++i) {
    if (i) body += ',';
    // The ids run from 38800000 to 38818463 (499 * 37 = 18463), eight digits each, which with 499
    // commas and two brackets makes a body of 4501 bytes.
    body += std::to_string(38800000 + i * 37);
  }
  body += "]";
  for (auto _ : state) {
    auto r = decodeIDList(body);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_DecodeIDList);

void BM_ToJSON(benchmark::State& state) {
  std::vector<Item> items;
  // Decoding happens before the timed loop, and value() is taken unchecked, so every body must be
  // a valid item.
  for (const std::string& body : bodies()) items.push_back(decodeItem(body).value());
  int64_t bytes = 0;
  for (auto _ : state) {
    std::string out = toJSON(items);
    // Counts bytes written, where the decoding benchmarks count bytes read.
    bytes += static_cast<int64_t>(out.size());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ToJSON);

}  // namespace

BENCHMARK_MAIN();

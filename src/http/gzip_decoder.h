// Decoding of a gzip-compressed answer body while it arrives.
//
// The client decodes itself (rather than letting the transport do it) so that
// a stream that stops before its end is told apart from a complete one: a
// body whose gzip stream is cut short is a read failure too. Concatenated
// gzip members are decoded one after another.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quire::http {

class GzipDecoder {
 public:
  enum class Outcome { kOk, kDamaged, kTooLarge };

  GzipDecoder();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Decodes data and appends the result to out. kTooLarge when out would
  // grow beyond limit bytes; kDamaged when data is not a gzip stream. After
  // a failure the decoder is not to be fed again.
  Outcome feed(std::string_view data, std::string& out, size_t limit);

  // True when the input fed so far ends where a gzip member ends, or when
  // nothing has been fed.
  bool complete() const;
  // True when some input was fed and it ends where a gzip member ends.
  bool ended() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quire::http

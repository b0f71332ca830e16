/*
 * Inflates a gzip body piece by piece, with the zlib stream in State carrying over from one feed()
 * to the next. Two flags beside it record whether anything was fed and whether decoding stands at
 * a member's end; complete() and ended() answer from these alone.
 */
#include "http/gzip_decoder.h"

#include <zlib.h>

namespace quire::http {

struct GzipDecoder::State {
  z_stream stream{};
  bool ready = false;
  bool fed = false;
  // Cleared only when more input arrives, so that a stream ending exactly here counts as complete.
  bool atMemberEnd = false;
};

GzipDecoder::GzipDecoder() : state_(std::make_unique<State>()) {
  // 16 + MAX_WBITS: a gzip wrapper, not zlib's own.
  state_->ready = inflateInit2(&state_->stream, 16 + MAX_WBITS) == Z_OK;
}

GzipDecoder::~GzipDecoder() {
  // Only a successfully initialized stream has zlib state to release.
  if (state_->ready) inflateEnd(&state_->stream);
}

GzipDecoder::Outcome GzipDecoder::feed(std::string_view data, std::string& out, size_t limit) {
  if (!state_->ready) return Outcome::kDamaged;
  if (data.empty()) return Outcome::kOk;
  state_->fed = true;
  z_stream& zs = state_->stream;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  unsigned char chunk[16384];
  while (zs.avail_in > 0) {
    if (state_->atMemberEnd) {
      // More input after a member's end: the next member begins.
      if (inflateReset(&zs) != Z_OK) return Outcome::kDamaged;
      state_->atMemberEnd = false;
    }
    zs.next_out = chunk;
    zs.avail_out = sizeof chunk;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const size_t produced = sizeof chunk - zs.avail_out;
    // Checked before the append, so this call never grows out past limit; what out already held
    // counts too, and exactly limit bytes are allowed.
    if (out.size() + produced > limit) return Outcome::kTooLarge;
    out.append(reinterpret_cast<const char*>(chunk), produced);
    if (rc == Z_STREAM_END) {
      state_->atMemberEnd = true;
    } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && produced == 0 && zs.avail_in == 0)) {
      // Running out of input is not damage: the condition lets through a Z_BUF_ERROR that left no
      // input and produced nothing.
      return Outcome::kDamaged;
    }
  }
  // Output may still be pending inside zlib although all input is consumed.
  while (!state_->atMemberEnd) {
    zs.next_out = chunk;
    zs.avail_out = sizeof chunk;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const size_t produced = sizeof chunk - zs.avail_out;
    if (out.size() + produced > limit) return Outcome::kTooLarge;
    out.append(reinterpret_cast<const char*>(chunk), produced);
    if (rc == Z_STREAM_END) {
      state_->atMemberEnd = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return Outcome::kDamaged;
    } else if (rc == Z_BUF_ERROR || produced == 0) {
      break;  // needs more input
    }
  }
  return Outcome::kOk;
}

bool GzipDecoder::complete() const { return !state_->fed || state_->atMemberEnd; }

bool GzipDecoder::ended() const { return state_->fed && state_->atMemberEnd; }

}  // namespace quire::http

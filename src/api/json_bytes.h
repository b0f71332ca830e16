// Byte-level helpers shared by the JSON syntax check and the decoder: the
// whitespace test and fast scans over string contents. All functions are
// pure and work on [p, end); none reads past end.
#pragma once

#include <cstdint>
#include <cstring>

namespace quire::api::json {

// JSON whitespace is exactly space, tab, line feed and carriage return.
inline bool isSpace(unsigned char c) {
  constexpr uint64_t kMask = (1ull << ' ') | (1ull << '\t') | (1ull << '\n') | (1ull << '\r');
  return c <= ' ' && ((kMask >> c) & 1) != 0;
}

inline const char* skipSpace(const char* p, const char* end) {
  while (p < end && isSpace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

namespace detail {

inline constexpr uint64_t kOnes = 0x0101010101010101ull;
inline constexpr uint64_t kHighs = 0x8080808080808080ull;

inline uint64_t load8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
// Non-zero when some byte of v is zero (exact as a yes/no answer).
inline uint64_t hasZero(uint64_t v) { return (v - kOnes) & ~v & kHighs; }
inline uint64_t hasByte(uint64_t v, unsigned char b) { return hasZero(v ^ (kOnes * b)); }
// Non-zero when some byte of v is below n (n <= 128).
inline uint64_t hasLess(uint64_t v, unsigned char n) { return (v - kOnes * n) & ~v & kHighs; }

}  // namespace detail

// The first byte that is '"', '\\' or a control byte below 0x20: the bytes
// the syntax check must look at inside a string. Returns end if none.
inline const char* findStringSpecial(const char* p, const char* end) {
  using namespace detail;
  // Eight bytes at a time while none of them needs a look.
  while (end - p >= 8) {
    const uint64_t v = load8(p);
    if (hasByte(v, '"') | hasByte(v, '\\') | hasLess(v, 0x20)) break;
    p += 8;
  }
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) break;
    ++p;
  }
  return p;
}

// The first byte that is '"', '\\' or 0x80 and above: the bytes the decoder
// cannot copy as they are (control bytes cannot occur in checked text).
inline const char* findDecodeSpecial(const char* p, const char* end) {
  using namespace detail;
  while (end - p >= 8) {
    const uint64_t v = load8(p);
    if (hasByte(v, '"') | hasByte(v, '\\') | (v & kHighs)) break;
    p += 8;
  }
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c >= 0x80) break;
    ++p;
  }
  return p;
}

// The first byte that is '"' or '\\': enough to step over a checked string.
inline const char* findQuoteOrBackslash(const char* p, const char* end) {
  using namespace detail;
  while (end - p >= 8) {
    const uint64_t v = load8(p);
    if (hasByte(v, '"') | hasByte(v, '\\')) break;
    p += 8;
  }
  while (p < end && *p != '"' && *p != '\\') ++p;
  return p;
}

}  // namespace quire::api::json

#include "base/utf8.h"

namespace quire::utf8 {

Decoded decode(std::string_view s, size_t pos) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  // Unsigned, so a pos beyond the end would wrap to a huge count and let the reads run out of
  // bounds; pos equal to the size is caught below.
  const size_t n = s.size() - pos;
  if (n == 0) return {kReplacement, 0, false};
  const unsigned char c0 = b(pos);
  if (c0 < 0x80) return {c0, 1, true};
  const Decoded bad{kReplacement, 1, false};
  // The allowed range of the second byte depends on the first, which rules
  // out overlong forms, surrogates and values above U+10FFFF in one place.
  unsigned char lo = 0x80, hi = 0xBF;
  size_t width;
  char32_t value;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    width = 2;
    value = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    width = 3;
    value = c0 & 0x0F;
    // E0 followed by less than A0 would encode a value below U+0800, which fits in two bytes; ED
    // followed by more than 9F would give U+D800 to U+DFFF.
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    width = 4;
    value = c0 & 0x07;
    // In the same way, F0 needs at least 90 to reach U+10000, and F4 with more than 8F would pass
    // U+10FFFF.
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return bad;
  }
  // Checked before any further byte is read, so a sequence cut off by the end of the text is
  // invalid.
  if (n < width) return bad;
  const unsigned char c1 = b(pos + 1);
  if (c1 < lo || c1 > hi) return bad;
  value = (value << 6) | (c1 & 0x3F);
  for (size_t i = 2; i < width; ++i) {
    const unsigned char c = b(pos + i);
    if (c < 0x80 || c > 0xBF) return bad;
    // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro sign.
    value = (value << 6) | (c & 0x3F);
  }
  return {value, width, true};
}

void append(std::string& out, char32_t c) {
  // Replaced before the length is chosen, so U+FFFD takes the three-byte branch like any other
  // character.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 gives C0 | 3 = C3, then 80 | 29 = A9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool isValid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const Decoded d = decode(s, i);
    if (!d.valid) return false;
    i += d.width;
  }
  return true;
}

size_t wholePrefixLength(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return s.size();
  // Only a character that begins in the three bytes before the cut can
  // cross it; a continuation byte there says to look one further back. A
  // valid encoding's first byte is never a continuation byte, so the first
  // other byte found is where the character around the cut would begin.
  for (size_t back = 1; back <= 3 && back <= maxBytes; ++back) {
    const size_t pos = maxBytes - back;
    if ((static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) continue;
    const Decoded d = decode(s, pos);
    return d.valid && pos + d.width > maxBytes ? pos : maxBytes;
  }
  return maxBytes;
}

}  // namespace quire::utf8

/*
 * Answers character questions from a two-stage table through recordOf(); a case mapping adds the
 * signed difference found there to the code point. The string functions decode UTF-8 one character
 * at a time and advance by the decoded width, so an invalid byte is a single step. Trimming
 * returns views into the caller's text, while mapping builds a new string.
 */
#include "base/unicode.h"

#include <cstdint>

#include "base/utf8.h"

namespace quire::unicode {
namespace {

// What the tables know of one code point: the mappings as differences from
// it, its category and whether it is white space.
struct Record {
  int32_t upper, lower, fold;
  Category category;
  bool space;
};

// kTableVersion, kBlockShift, kRecords, kBlockOf, kSlots.
#include "unicode_tables.inc"

const Record& recordOf(char32_t c) {
  // Keeps the index into kBlockOf in range. Record 0 must have zero differences, or values past
  // U+10FFFF would no longer map to themselves.
  if (c >= 0x110000) return kRecords[0];
  // The high bits select a block, the low bits a slot within it. If kBlockShift were 8, U+0416
  // would read kBlockOf[4], then offset 0x16 of that block.
  return kRecords[kSlots[(static_cast<uint32_t>(kBlockOf[c >> kBlockShift]) << kBlockShift) |
                         (c & ((1u << kBlockShift) - 1))]];
}

template <typename Map>
std::string mapEach(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {  // ASCII fast path.
      // The result is stored as one byte, so map must take ASCII to ASCII.
      out.push_back(static_cast<char>(map(c)));
      ++i;
      continue;
    }
    const utf8::Decoded d = utf8::decode(s, i);
    utf8::append(out, d.valid ? map(d.rune) : utf8::kReplacement);
    i += d.width;
  }
  return out;
}

}  // namespace

Version tableVersion() { return {kTableVersion[0], kTableVersion[1], kTableVersion[2]}; }

Category category(char32_t c) { return recordOf(c).category; }

// The addition is unsigned and wraps, so negative differences work: 'a' is 0x61, and -32 gives
// 0x41, 'A'.
char32_t simpleUpper(char32_t c) { return static_cast<char32_t>(c + recordOf(c).upper); }

char32_t simpleLower(char32_t c) { return static_cast<char32_t>(c + recordOf(c).lower); }

char32_t simpleFold(char32_t c) { return static_cast<char32_t>(c + recordOf(c).fold); }

std::string toUpper(std::string_view s) { return mapEach(s, simpleUpper); }

std::string toLower(std::string_view s) { return mapEach(s, simpleLower); }

bool equalFold(std::string_view a, std::string_view b) {
  // Two positions, because equal characters may differ in length: the three-byte Kelvin sign folds
  // to the one-byte k. Invalid bytes decode to U+FFFD and so match one another.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const utf8::Decoded da = utf8::decode(a, i);
    const utf8::Decoded db = utf8::decode(b, j);
    i += da.width;
    j += db.width;
    if (da.rune == db.rune) continue;
    if (simpleFold(da.rune) != simpleFold(db.rune)) return false;
  }
  return i == a.size() && j == b.size();
}

bool isPrint(char32_t c) {
  if (c == ' ') return true;
  if (c < 0x20 || c == 0x7F) return false;
  switch (category(c)) {
    case Category::Lu:
    case Category::Ll:
    case Category::Lt:
    case Category::Lm:
    case Category::Lo:
    case Category::Mn:
    case Category::Me:
    case Category::Mc:
    case Category::Nd:
    case Category::Nl:
    case Category::No:
    case Category::Pd:
    case Category::Ps:
    case Category::Pe:
    case Category::Pc:
    case Category::Po:
    case Category::Pi:
    case Category::Pf:
    case Category::Sm:
    case Category::Sc:
    case Category::Sk:
    case Category::So:
      return true;
    default:
      return false;
  }
}

bool isSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
      return true;
    default:
      // The cases above cover the white space up to U+00FF.
      return c > 0xFF && recordOf(c).space;
  }
}

std::string_view trimRightSpace(std::string_view s) {
  // Walk forward so that multi-byte white space is recognised; remember the
  // end of the last character that is not white space.
  size_t keep = 0;
  for (size_t i = 0; i < s.size();) {
    const utf8::Decoded d = utf8::decode(s, i);
    i += d.width;
    // An invalid byte counts as text and is kept.
    if (!(d.valid && isSpace(d.rune))) keep = i;
  }
  return s.substr(0, keep);
}

std::string_view trimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    const utf8::Decoded d = utf8::decode(s, start);
    if (!(d.valid && isSpace(d.rune))) break;
    start += d.width;
  }
  return trimRightSpace(s.substr(start));
}

}  // namespace quire::unicode

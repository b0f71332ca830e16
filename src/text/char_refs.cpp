#include "text/char_refs.h"

#include <algorithm>
#include <cstddef>

#include "base/ascii.h"
#include "base/utf8.h"

namespace quire::text {
namespace {

struct NamedRef {
  std::string_view name;  // without the "&"; ends in ";" unless a legacy name
  char32_t first;
  char32_t second;  // 0 when the name stands for one code point
};

#include "text/entities.inc"

constexpr bool isAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static_assert(std::is_sorted(std::begin(kNamedRefs), std::end(kNamedRefs),
                             [](const NamedRef& a, const NamedRef& b) { return a.name < b.name; }),
              "the name table must be sorted for binary search");

// Matching relies on the shape of the names: letters and digits, then a
// ";" except for the legacy names. The bounds below come from the table.
struct NameBounds {
  size_t longestRun = 0;     // letters and digits of the longest name
  size_t longestLegacy = 0;  // the longest name without ";"
  bool wellFormed = true;
};

constexpr NameBounds nameBounds() {
  NameBounds b;
  for (const NamedRef& ref : kNamedRefs) {
    const bool legacy = !ref.name.ends_with(';');
    const std::string_view run = legacy ? ref.name : ref.name.substr(0, ref.name.size() - 1);
    b.wellFormed = b.wellFormed && !run.empty() && std::all_of(run.begin(), run.end(), isAlnum);
    b.longestRun = std::max(b.longestRun, run.size());
    if (legacy) b.longestLegacy = std::max(b.longestLegacy, run.size());
  }
  return b;
}

constexpr NameBounds kBounds = nameBounds();
static_assert(kBounds.wellFormed, "every name is letters and digits with an optional \";\"");
constexpr size_t kMaxNameRun = kBounds.longestRun;
constexpr size_t kMaxLegacyName = kBounds.longestLegacy;

const NamedRef* findName(std::string_view name) {
  const auto it =
      std::lower_bound(std::begin(kNamedRefs), std::end(kNamedRefs), name,
                       [](const NamedRef& ref, std::string_view key) { return ref.name < key; });
  if (it == std::end(kNamedRefs) || it->name != name) return nullptr;
  return it;
}

// Anything above this is out of range however many digits follow, so the
// value stops growing there instead of overflowing.
constexpr char32_t kTooLarge = 0x110000;

char32_t mapNumber(char32_t n) {
  if (n == 0 || n >= kTooLarge || (n >= 0xD800 && n <= 0xDFFF)) return utf8::kReplacement;
  if (n >= 0x80 && n <= 0x9F) return kWindows1252[n - 0x80];
  return n;
}

// s[pos] is "&" and s[pos+1] is "#". Appends the decoded character and
// returns the number of bytes consumed, or 0 when no digit follows.
size_t decodeNumeric(std::string_view s, size_t pos, std::string& out) {
  size_t i = pos + 2;
  const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
  if (hex) ++i;
  const unsigned base = hex ? 16 : 10;
  const size_t digitsStart = i;
  char32_t value = 0;
  for (; i < s.size(); ++i) {
    const int d = hex ? ascii::hexValue(s[i]) : (ascii::isDigit(s[i]) ? s[i] - '0' : -1);
    if (d < 0) break;
    value = std::min<char32_t>(value * base + static_cast<char32_t>(d), kTooLarge);
  }
  if (i == digitsStart) return 0;
  if (i < s.size() && s[i] == ';') ++i;
  utf8::append(out, mapNumber(value));
  return i - pos;
}

// s[pos] is "&" followed by a letter or digit. Appends the decoded
// characters of the longest matching name and returns the bytes consumed,
// or 0 when no name of the table begins there.
size_t decodeNamed(std::string_view s, size_t pos, std::string& out) {
  const size_t begin = pos + 1;
  size_t end = begin;
  // Names are letters and digits, so a run longer than the longest name can
  // only match a legacy prefix; scanning one past the limit is enough.
  while (end < s.size() && end - begin <= kMaxNameRun && isAlnum(s[end])) ++end;
  const size_t run = end - begin;

  const NamedRef* match = nullptr;
  size_t nameLength = 0;
  // A name with ";" can only be the whole run with the ";" after it.
  if (run <= kMaxNameRun && end < s.size() && s[end] == ';') {
    match = findName(s.substr(begin, run + 1));
    nameLength = run + 1;
  }
  for (size_t k = std::min(run, kMaxLegacyName); match == nullptr && k > 0; --k) {
    match = findName(s.substr(begin, k));
    nameLength = k;
  }
  if (match == nullptr) return 0;
  utf8::append(out, match->first);
  if (match->second != 0) utf8::append(out, match->second);
  return 1 + nameLength;
}

}  // namespace

void decodeCharRefs(std::string_view s, std::string& out) {
  out.reserve(out.size() + s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t amp = s.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(s.substr(pos));
      break;
    }
    out.append(s.substr(pos, amp - pos));
    size_t consumed = 0;
    if (amp + 1 < s.size()) {
      if (s[amp + 1] == '#') {
        consumed = decodeNumeric(s, amp, out);
      } else if (isAlnum(s[amp + 1])) {
        consumed = decodeNamed(s, amp, out);
      }
    }
    if (consumed == 0) {
      // Not a reference: the "&" stays, and scanning resumes right after it
      // (what follows may hold the next "&").
      out.push_back('&');
      consumed = 1;
    }
    pos = amp + consumed;
  }
}

}  // namespace quire::text

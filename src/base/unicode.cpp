/*
 * Case mapping, comparison, classification and trimming of UTF-8 text, with ICU supplying the
 * character data. Each string function walks forward with utf8::decode() and advances by the width
 * it reports, which is at least 1 inside the text, so the loops end even on malformed input. The
 * mappings build new strings through mapEach(); the trimming functions return views into the
 * caller's text and rely on isSpace().
 */
#include "base/unicode.h"

#include <unicode/uchar.h>

#include "base/utf8.h"

namespace quire::unicode {
namespace {

// map must send ASCII to ASCII, because the fast path stores its result as a single byte. The
// output can outgrow the reserved size: one invalid byte becomes the three bytes of U+FFFD.
template <typename Map>
std::string mapEach(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {  // ASCII fast path; ICU agrees on these.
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

// A simple mapping gives one character for one, so U+00DF (sharp s) stays as it is rather than
// becoming "SS".
std::string toUpper(std::string_view s) {
  return mapEach(s, [](char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); });
}

std::string toLower(std::string_view s) {
  return mapEach(s, [](char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); });
}

// Each side advances by its own width, since equal characters may differ in length: "k" (1 byte)
// matches U+212A, the Kelvin sign (3 bytes). Invalid bytes compare as U+FFFD, so any two of them
// match.
bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const utf8::Decoded da = utf8::decode(a, i);
    const utf8::Decoded db = utf8::decode(b, j);
    i += da.width;
    j += db.width;
    if (da.rune == db.rune) continue;
    if (u_foldCase(static_cast<UChar32>(da.rune), U_FOLD_CASE_DEFAULT) !=
        u_foldCase(static_cast<UChar32>(db.rune), U_FOLD_CASE_DEFAULT)) {
      return false;
    }
  }
  // If one text ran out first, it is only a prefix of the other and they differ.
  return i == a.size() && j == b.size();
}

bool isPrint(char32_t c) {
  if (c == ' ') return true;
  if (c < 0x20 || c == 0x7F) return false;
  // The ASCII space had to be accepted earlier, since separators fall to the default here. So do
  // control, format, surrogate, private-use and unassigned characters; U+00A0 is therefore not
  // printable.
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
      return true;
    default:
      return false;
  }
}

bool isSpace(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
      return true;
    default:
      // Up to U+00FF the cases above decide alone; ICU is asked only beyond that, for example for
      // U+2003.
      return c > 0xFF && u_isUWhiteSpace(static_cast<UChar32>(c));
  }
}

std::string_view trimRightSpace(std::string_view s) {
  // Walk forward so that multi-byte white space is recognised; remember the
  // end of the last character that is not white space.
  size_t keep = 0;
  for (size_t i = 0; i < s.size();) {
    const utf8::Decoded d = utf8::decode(s, i);
    i += d.width;
    // An invalid byte counts as text and is kept. For "a b " keep goes 1, 1, 3, 3, so the inner
    // space survives and the last one goes.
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
  // With nothing but white space, start equals s.size(), for which substr() still gives a valid
  // empty view.
  return trimRightSpace(s.substr(start));
}

}  // namespace quire::unicode

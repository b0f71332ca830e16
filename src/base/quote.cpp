#include "base/quote.h"

#include <cstdint>

#include "base/unicode.h"
#include "base/utf8.h"

namespace quire {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, char prefix, uint32_t v, int digits) {
  out.push_back('\\');
  out.push_back(prefix);
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(kHex[(v >> shift) & 0xF]);
}

// Appends one decoded character in its escaped form; quoteChar is the quote
// that delimits the result and so needs a backslash.
void appendEscaped(std::string& out, char32_t c, char quoteChar) {
  // Must come before the printable test, which accepts quotes and the backslash and would append
  // them bare.
  if (c == static_cast<char32_t>(quoteChar) || c == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(c));
    return;
  }
  if (unicode::isPrint(c)) {
    utf8::append(out, c);
    return;
  }
  switch (c) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (c < ' ' || c == 0x7F) {
    appendHex(out, 'x', c, 2);
  } else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    // quote() passes on valid characters only, so this branch serves values given directly to
    // quoteRune().
    appendHex(out, 'u', 0xFFFD, 4);
  } else if (c < 0x10000) {
    appendHex(out, 'u', c, 4);
  } else {
    appendHex(out, 'U', c, 8);
  }
}

bool canBackquote(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const utf8::Decoded d = utf8::decode(s, i);
    if (!d.valid) return false;
    i += d.width;
    const char32_t c = d.rune;
    // Nothing is escaped between back quotes, so a back quote in the word would end it early and
    // the others would be invisible.
    if (c == '`' || c == 0x7F || c == 0xFEFF) return false;
    if (c < ' ' && c != '\t') return false;
  }
  return true;
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    const utf8::Decoded d = utf8::decode(s, i);
    if (d.valid) {
      appendEscaped(out, d.rune, '"');
    } else {
      // Uses the raw byte, since d.rune is only U+FFFD here. The width is 1, so the next byte is
      // decoded afresh: FF 41 becomes \xffA.
      appendHex(out, 'x', static_cast<unsigned char>(s[i]), 2);
    }
    i += d.width;
  }
  out.push_back('"');
  return out;
}

std::string quoteRune(char32_t c) {
  std::string out = "'";
  appendEscaped(out, c, '\'');
  out.push_back('\'');
  return out;
}

std::string quoteList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out.push_back(' ');
    if (canBackquote(words[i])) {
      out += '`' + words[i] + '`';
    } else {
      out += quote(words[i]);
    }
  }
  out.push_back(']');
  return out;
}

}  // namespace quire

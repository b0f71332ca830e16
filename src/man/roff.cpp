#include "man/roff.h"

#include <cstdio>

#include "base/utf8.h"

namespace quire::man {
namespace {

std::string escape(std::string_view text, bool literal) {
  std::string out;
  // A line that begins with "." or "'" is a request to roff; \& is a
  // zero-width character that keeps the text as text.
  if (!text.empty() && (text.front() == '.' || text.front() == '\'')) out += "\\&";
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      const bool startsWord = i == 0 || text[i - 1] == ' ' || text[i - 1] == '-' ||
                              text[i - 1] == '[' || text[i - 1] == '(' || text[i - 1] == '|';
      const bool beforeHyphen = i + 1 < text.size() && text[i + 1] == '-';
      out += literal || startsWord || beforeHyphen ? "\\-" : "-";
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      const utf8::Decoded d = utf8::decode(text, i);
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\[u%04X]", static_cast<unsigned>(d.rune));
      out += buf;
      i += d.width;
      continue;
    } else {
      out += c;
    }
    ++i;
  }
  return out;
}

}  // namespace

std::string prose(std::string_view text) { return escape(text, false); }

std::string code(std::string_view text) { return escape(text, true); }

}  // namespace quire::man

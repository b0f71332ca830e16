#include "base/env_name.h"

#include <cstddef>

#include "base/unicode.h"
#include "base/utf8.h"

namespace quire {
namespace {

bool kept(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Each character is upper-cased where it stands (a byte that is not valid
// UTF-8 being U+FFFD), as toUpper would, without building the upper-cased
// text: every character that does not end up in A-Z, 0-9 or "_" becomes one
// "_" anyway. The pieces are read one after the other rather than joined
// first: no character runs across the "_" between them, since an unfinished
// sequence ends at a byte that is not a continuation byte as it ends at the
// end of the text. ASCII, all that program names usually hold, is mapped
// byte by byte; the request command forms four names per answer. Writes
// at out, at most one byte per byte of text, and returns the end.
char* writeUpper(std::string_view text, char* out) {
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    char32_t c;
    if (byte < 0x80) {
      c = byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : byte;
      ++i;
    } else {
      const utf8::Decoded d = utf8::decode(text, i);
      c = d.valid ? unicode::simpleUpper(d.rune) : utf8::kReplacement;
      i += d.width;
    }
    *out++ = kept(c) ? static_cast<char>(c) : '_';
  }
  return out;
}

}  // namespace

std::string envVarName(std::string_view prefix, std::string_view suffix) {
  std::string out(prefix.size() + 1 + suffix.size(), '_');
  char* end = writeUpper(prefix, out.data());
  *end++ = '_';
  end = writeUpper(suffix, end);
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

}  // namespace quire

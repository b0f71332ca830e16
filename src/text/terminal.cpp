/*
 * Rewrites characters that could steer a terminal or reorder its text as visible escapes. Both
 * functions make one pass, testing ASCII bytes directly and decoding the rest as UTF-8; they
 * differ in the escapes they may use, since one result is plain text and the other must remain
 * JSON.
 */
#include "text/terminal.h"

#include <cstdio>

#include "base/utf8.h"

namespace quire::text {
namespace {

void appendEscape(std::string& out, const char* format, unsigned value) {
  char buf[8];
  const int n = std::snprintf(buf, sizeof buf, format, value);
  out.append(buf, static_cast<size_t>(n));
}

bool isBidiControl(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string inertControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    const auto byte = static_cast<unsigned char>(s[pos]);
    if (byte < 0x80) {
      // Line feed and tab pass through; ESC, byte 0x1B, becomes the four characters \x1b.
      if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) {
        appendEscape(out, "\\x%02x", byte);
      } else {
        out.push_back(static_cast<char>(byte));
      }
      ++pos;
      continue;
    }
    const utf8::Decoded d = utf8::decode(s, pos);
    if (!d.valid) {
      appendEscape(out, "\\x%02x", byte);
    } else if ((d.rune >= 0x80 && d.rune <= 0x9F) || isBidiControl(d.rune)) {
      appendEscape(out, "\\u%04x", static_cast<unsigned>(d.rune));
    } else {
      out.append(s.substr(pos, d.width));
    }
    pos += d.width;
  }
  return out;
}

std::string inertJSON(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (size_t pos = 0; pos < json.size();) {
    const auto byte = static_cast<unsigned char>(json[pos]);
    if (byte < 0x80) {
      if (byte == 0x7F) {
        appendEscape(out, "\\u%04x", byte);
      } else {
        out.push_back(static_cast<char>(byte));
      }
      ++pos;
      continue;
    }
    const utf8::Decoded d = utf8::decode(json, pos);
    if (d.valid && ((d.rune >= 0x80 && d.rune <= 0x9F) || isBidiControl(d.rune))) {
      appendEscape(out, "\\u%04x", static_cast<unsigned>(d.rune));
    } else {
      out.append(json.substr(pos, d.width));
    }
    pos += d.width;
  }
  return out;
}

}  // namespace quire::text

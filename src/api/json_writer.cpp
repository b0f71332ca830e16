/*
 * Serialises items by appending to a single string. toJSON reserves an estimated size, then
 * writeItem prints the braces and passes the fields one by one to a Members object, which decides
 * whether a field appears and puts the separator and indentation before it. Strings go through
 * writeString, which checks their UTF-8 while copying. The order of the calls in writeItem is the
 * order of the fields in the output.
 */
#include "api/json_writer.h"

#include <charconv>
#include <string_view>

#include "api/json_item_keys.h"
#include "base/utf8.h"

namespace quire::api {

namespace {

using json::ItemField;

// Bytes that cannot be copied as they are: controls, '"', '\\', the three
// HTML-significant characters, and everything outside ASCII (which may be
// invalid UTF-8, U+2028 or U+2029).
constexpr bool needsCare(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c >= 0x80;
}

void writeString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    size_t run = i;
    while (run < s.size() && !needsCare(static_cast<unsigned char>(s[run]))) ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const utf8::Decoded d = utf8::decode(s, i);
      if (!d.valid) {
        out += "\\ufffd";
      } else if (d.rune == 0x2028 || d.rune == 0x2029) {
        out += d.rune == 0x2028 ? "\\u2028" : "\\u2029";
      } else {
        out.append(s.data() + i, d.width);
      }
      // The loop ends only if the decoder reports a width of at least 1, for invalid bytes too.
      i += d.width;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:  // other controls and < > &
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    ++i;
  }
  out += '"';
}

void writeInt(std::string& out, int64_t v) {
  // The longest int64_t, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room and ec needs no check.
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

void indent(std::string& out, int level) { out.append(static_cast<size_t>(level) * 2, ' '); }

// Writes the members of one object at one level; the caller has written
// the opening brace and writes the closing one.
class Members {
 public:
  Members(std::string& out, int level) : out_(out), level_(level) {}

  // The separator goes before a member, not after it, so omitted fields leave no stray comma. The
  // caller must append the value straight afterwards.
  void key(ItemField field) {
    out_ += first_ ? "\n" : ",\n";
    first_ = false;
    indent(out_, level_);
    out_ += '"';
    out_ += json::itemKey(field);
    out_ += "\": ";
  }

  void integer(ItemField field, int64_t v, bool always = false) {
    if (v == 0 && !always) return;
    key(field);
    writeInt(out_, v);
  }

  void boolean(ItemField field, bool v) {
    if (!v) return;
    key(field);
    out_ += "true";
  }

  void text(ItemField field, const std::string& v, bool always = false) {
    if (v.empty() && !always) return;
    key(field);
    writeString(out_, v);
  }

  // Elements stand one level deeper than the key. In a top-level item level_ is 1, so ids are
  // indented by four spaces and the closing bracket by two.
  void list(ItemField field, const std::vector<int64_t>& v) {
    if (v.empty()) return;
    key(field);
    out_ += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      out_ += i == 0 ? "\n" : ",\n";
      indent(out_, level_ + 1);
      writeInt(out_, v[i]);
    }
    out_ += '\n';
    indent(out_, level_);
    out_ += ']';
  }

 private:
  std::string& out_;
  int level_;
  bool first_ = true;
};

// The object starts where the output stands; level is that of its braces.
void writeItem(std::string& out, const Item& item, int level) {
  out += '{';
  Members m(out, level + 1);
  // id and type are forced out even when zero or empty, so the object always has members and the
  // line break before the closing brace is right.
  m.integer(ItemField::ID, item.ID, /*always=*/true);
  m.boolean(ItemField::Deleted, item.Deleted);
  m.text(ItemField::Type, item.Type, /*always=*/true);
  m.text(ItemField::By, item.By);
  m.integer(ItemField::Time, item.Time);
  m.text(ItemField::Text, item.Text);
  m.boolean(ItemField::Dead, item.Dead);
  m.integer(ItemField::Parent, item.Parent);
  m.integer(ItemField::Poll, item.Poll);
  m.list(ItemField::Kids, item.Kids);
  m.text(ItemField::URL, item.URL);
  m.integer(ItemField::Score, item.Score);
  m.text(ItemField::Title, item.Title);
  m.list(ItemField::Parts, item.Parts);
  m.integer(ItemField::Descendants, item.Descendants);
  out += '\n';
  indent(out, level);
  out += '}';
}

// A rough size of the output, so that it is allocated about once.
size_t estimate(const Item& item) {
  // A list entry in a top-level item spends 6 bytes on comma, line break and indentation, which
  // leaves 10 of its 16 for digits.
  return 256 + item.Type.size() + item.By.size() + item.Text.size() + item.URL.size() +
         item.Title.size() + 16 * (item.Kids.size() + item.Parts.size());
}

}  // namespace

std::string toJSON(const Item& item) {
  std::string out;
  // The extra eighth gives room for escapes; a text that outgrows it only costs a reallocation.
  out.reserve(estimate(item) + estimate(item) / 8);
  writeItem(out, item, 0);
  return out;
}

std::string toJSON(const std::vector<Item>& items) {
  // Without this case the code below would print a line break between the brackets.
  if (items.empty()) return "[]";
  size_t size = 4;
  for (const Item& item : items) size += estimate(item);
  std::string out;
  out.reserve(size + size / 8);
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    out += i == 0 ? "\n" : ",\n";
    indent(out, 1);
    writeItem(out, items[i], 1);
  }
  out += "\n]";
  return out;
}

}  // namespace quire::api

#include "api/json_reader.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <string>

#include "api/json_bytes.h"
#include "api/json_item_keys.h"
#include "api/json_syntax.h"
#include "base/ascii.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace quire::api {

namespace {

using json::ItemField;

// The place a value is read into, as the kind-mismatch text names it:
// a field of the item ("Item.score") or no place at all ("value").
struct Place {
  std::optional<ItemField> field;
};

std::string_view kindOf(char c) {
  switch (c) {
    case '{':
      return "object";
    case '[':
      return "array";
    case '"':
      return "string";
    case 't':
    case 'f':
      return "bool";
    case 'n':
      return "null";
    default:
      return "number";
  }
}

// The field a member key selects: the exact key first, then the key under
// simple case folding. Keys outside ASCII can still fold onto ours (the
// Kelvin sign onto k, the long s onto s), so they take the Unicode route.
std::optional<ItemField> matchKey(std::string_view key) {
  for (size_t i = 0; i < json::kItemKeys.size(); ++i) {
    if (json::kItemKeys[i] == key) return static_cast<ItemField>(i);
  }
  bool ascii = true;
  for (char c : key) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  for (size_t i = 0; i < json::kItemKeys.size(); ++i) {
    if (ascii ? ascii::equalFold(key, json::kItemKeys[i])
              : unicode::equalFold(key, json::kItemKeys[i])) {
      return static_cast<ItemField>(i);
    }
  }
  return std::nullopt;
}

bool isNumberByte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The second pass, over text that has passed the syntax check: it never
// meets malformed input, so it checks nothing but the kinds of values.
// The first kind mismatch is kept and decoding goes on to the end.
class Decoder {
 public:
  explicit Decoder(std::string_view body) : p_(body.data()), end_(body.data() + body.size()) {}

  Result<Item> item() {
    Item item;
    p_ = json::skipSpace(p_, end_);
    if (*p_ == '{') {
      readItemObject(item);
    } else if (*p_ == 'n') {
      p_ += 4;
    } else {
      mismatch(kindOf(*p_), Place{}, "Item");
      skipValue();
    }
    if (error_) return Error(std::move(*error_));
    return item;
  }

  Result<IDList> ids() {
    IDList ids;
    p_ = json::skipSpace(p_, end_);
    readIntList(ids, Place{});
    if (error_) return Error(std::move(*error_));
    return ids;
  }

 private:
  void mismatch(std::string_view kind, Place place, std::string_view type) {
    if (error_) return;
    std::string msg = "json: cannot unmarshal ";
    msg += kind;
    msg += " into ";
    if (place.field) {
      msg += "Item.";
      msg += json::itemKey(*place.field);
    } else {
      msg += "value";
    }
    msg += " of type ";
    msg += type;
    error_ = std::move(msg);
  }

  void readItemObject(Item& item) {
    ++p_;  // '{'
    p_ = json::skipSpace(p_, end_);
    if (*p_ == '}') {
      ++p_;
      return;
    }
    for (;;) {
      const std::optional<ItemField> field = readKey();
      p_ = json::skipSpace(p_, end_);
      ++p_;  // ':'
      p_ = json::skipSpace(p_, end_);
      if (field) {
        readField(item, *field);
      } else {
        skipValue();
      }
      p_ = json::skipSpace(p_, end_);
      if (*p_++ == '}') return;
      p_ = json::skipSpace(p_, end_);  // after ','
    }
  }

  void readField(Item& item, ItemField field) {
    const Place place{field};
    switch (field) {
      case ItemField::ID:
        return readInt(item.ID, place);
      case ItemField::Deleted:
        return readBool(item.Deleted, place);
      case ItemField::Type:
        return readString(item.Type, place);
      case ItemField::By:
        return readString(item.By, place);
      case ItemField::Time:
        return readInt(item.Time, place);
      case ItemField::Text:
        return readString(item.Text, place);
      case ItemField::Dead:
        return readBool(item.Dead, place);
      case ItemField::Parent:
        return readInt(item.Parent, place);
      case ItemField::Poll:
        return readInt(item.Poll, place);
      case ItemField::Kids:
        return readIntList(item.Kids, place);
      case ItemField::URL:
        return readString(item.URL, place);
      case ItemField::Score:
        return readInt(item.Score, place);
      case ItemField::Title:
        return readString(item.Title, place);
      case ItemField::Parts:
        return readIntList(item.Parts, place);
      case ItemField::Descendants:
        return readInt(item.Descendants, place);
    }
  }

  // p_ is at the opening quote of a member key. Keys without escapes or
  // non-ASCII bytes are matched in place.
  std::optional<ItemField> readKey() {
    const char* start = p_ + 1;
    const char* q = json::findDecodeSpecial(start, end_);
    if (*q == '"') {
      p_ = q + 1;
      return matchKey(std::string_view(start, static_cast<size_t>(q - start)));
    }
    decodeString(key_);
    return matchKey(key_);
  }

  // A null leaves the integer unchanged.
  void readInt(int64_t& out, Place place) {
    const char c = *p_;
    if (c == 'n') {
      p_ += 4;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      readNumber(out, place);
    } else {
      mismatch(kindOf(c), place, "int64");
      skipValue();
    }
  }

  // p_ is at a number; it sets out only when the number is an integer
  // that fits, and names the number as written otherwise.
  void readNumber(int64_t& out, Place place) {
    const char* start = p_;
    while (p_ < end_ && isNumberByte(*p_)) ++p_;
    // from_chars stops before a fraction or an exponent and refuses values
    // outside int64, so taking the whole text means an integer that fits.
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(start, p_, value);
    if (ec == std::errc() && ptr == p_) {
      out = value;
      return;
    }
    std::string kind = "number ";
    kind.append(start, p_);
    mismatch(kind, place, "int64");
  }

  void readBool(bool& out, Place place) {
    switch (*p_) {
      case 't':
        out = true;
        p_ += 4;
        return;
      case 'f':
        out = false;
        p_ += 5;
        return;
      case 'n':
        p_ += 4;
        return;
      default:
        mismatch(kindOf(*p_), place, "bool");
        skipValue();
    }
  }

  void readString(std::string& out, Place place) {
    switch (*p_) {
      case '"':
        decodeString(out);
        return;
      case 'n':
        p_ += 4;
        return;
      default:
        mismatch(kindOf(*p_), place, "string");
        skipValue();
    }
  }

  // A null gives an empty list, as does an array without elements; a
  // null element stands for 0.
  void readIntList(std::vector<int64_t>& out, Place place) {
    const char c = *p_;
    if (c == 'n') {
      p_ += 4;
      out.clear();
      return;
    }
    if (c != '[') {
      mismatch(kindOf(c), place, "[]int64");
      skipValue();
      return;
    }
    out.clear();
    ++p_;
    p_ = json::skipSpace(p_, end_);
    if (*p_ == ']') {
      ++p_;
      return;
    }
    for (;;) {
      int64_t element = 0;
      readInt(element, place);
      out.push_back(element);
      p_ = json::skipSpace(p_, end_);
      if (*p_++ == ']') return;
      p_ = json::skipSpace(p_, end_);  // after ','
    }
  }

  // p_ is at the opening quote; decodes the string into out and leaves p_
  // after the closing quote. Escapes are decoded, a surrogate pair becomes
  // one character, and a lone surrogate or an invalid UTF-8 byte becomes
  // U+FFFD. A string that needs none of this is copied in one piece.
  void decodeString(std::string& out) {
    const char* start = ++p_;
    const char* q = json::findDecodeSpecial(start, end_);
    if (*q == '"') {
      out.assign(start, q);
      p_ = q + 1;
      return;
    }
    std::string& buf = scratch_;
    buf.assign(start, q);
    p_ = q;
    for (;;) {
      const char c = *p_;
      if (c == '"') {
        ++p_;
        break;
      }
      if (c == '\\') {
        decodeEscape(buf);
      } else {
        const utf8::Decoded d =
            utf8::decode(std::string_view(p_, static_cast<size_t>(end_ - p_)), 0);
        if (d.valid) {
          buf.append(p_, d.width);
        } else {
          buf.append("\xEF\xBF\xBD");
        }
        p_ += d.width;
      }
      q = json::findDecodeSpecial(p_, end_);
      buf.append(p_, q);
      p_ = q;
    }
    out.assign(buf);
  }

  // p_ is at the backslash of an escape.
  void decodeEscape(std::string& buf) {
    const char e = p_[1];
    p_ += 2;
    switch (e) {
      case 'b':
        buf += '\b';
        return;
      case 'f':
        buf += '\f';
        return;
      case 'n':
        buf += '\n';
        return;
      case 'r':
        buf += '\r';
        return;
      case 't':
        buf += '\t';
        return;
      case 'u':
        break;
      default:
        buf += e;
        return;  // '"', '\\' or '/'
    }
    char32_t unit = hex4(p_);
    p_ += 4;
    if (unit >= 0xD800 && unit < 0xDC00 && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
      const char32_t low = hex4(p_ + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        p_ += 6;
      }
    }
    utf8::append(buf, unit);  // a surrogate left alone becomes U+FFFD
  }

  static char32_t hex4(const char* p) {
    return static_cast<char32_t>(ascii::hexValue(p[0]) << 12 | ascii::hexValue(p[1]) << 8 |
                                 ascii::hexValue(p[2]) << 4 | ascii::hexValue(p[3]));
  }

  void skipString() {
    ++p_;
    for (;;) {
      p_ = json::findQuoteOrBackslash(p_, end_);
      if (*p_ == '"') {
        ++p_;
        return;
      }
      p_ += 2;  // the backslash and the byte it escapes
    }
  }

  // Steps over one value of any kind and depth without a call stack.
  void skipValue() {
    const char c = *p_;
    if (c == '"') return skipString();
    if (c != '{' && c != '[') {
      while (p_ < end_ && *p_ != ',' && *p_ != ']' && *p_ != '}' &&
             !json::isSpace(static_cast<unsigned char>(*p_))) {
        ++p_;
      }
      return;
    }
    size_t depth = 0;
    for (;;) {
      switch (*p_) {
        case '"':
          skipString();
          continue;
        case '{':
        case '[':
          ++depth;
          break;
        case '}':
        case ']':
          if (--depth == 0) {
            ++p_;
            return;
          }
          break;
        default:
          break;
      }
      ++p_;
    }
  }

  const char* p_;
  const char* end_;
  std::string scratch_;  // strings that need decoding are built here
  std::string key_;      // member keys that need decoding
  std::optional<std::string> error_;
};

}  // namespace

Result<Item> decodeItem(std::string_view body) {
  if (Status s = json::checkSyntax(body); !s.ok()) return s.error();
  return Decoder(body).item();
}

Result<IDList> decodeIDList(std::string_view body) {
  if (Status s = json::checkSyntax(body); !s.ok()) return s.error();
  return Decoder(body).ids();
}

}  // namespace quire::api

#include "api/json_syntax.h"

#include <cstdint>

#include "api/json_bytes.h"
#include "base/ascii.h"
#include "base/unicode.h"

namespace quire::api::json {

std::string quoteByte(unsigned char c) {
  std::string out = "'";
  switch (c) {
    case '\'':
      out += "\\'";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\a':
      out += "\\a";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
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
    case '\v':
      out += "\\v";
      break;
    default:
      // Bytes that print as nothing or could drive a terminal (the C1
      // controls among them) are escaped; the others show as the Latin-1
      // character of the same value.
      if (c < 0x20 || c == 0x7F || (c >= 0x80 && !unicode::isPrint(c))) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      } else if (c < 0x80) {
        out += static_cast<char>(c);
      } else {
        // U+0080..U+00FF take two bytes in UTF-8.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
  }
  out += '\'';
  return out;
}

namespace {

// One pass over the text with an explicit stack of open containers, one
// bit per level (set = object), so that deep nesting costs no call stack
// and no allocation. The steps return false after recording the error.
class Checker {
 public:
  explicit Checker(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool run() {
    enum class Next { Value, AfterValue };
    Next next = Next::Value;
    for (;;) {
      if (next == Next::Value) {
        p_ = skipSpace(p_, end_);
        if (p_ == end_) return unexpectedEnd();
        switch (*p_) {
          case '{': {
            if (!open(true)) return false;
            p_ = skipSpace(p_, end_);
            if (p_ == end_) return unexpectedEnd();
            if (*p_ == '}') {
              ++p_;
              --depth_;
              next = Next::AfterValue;
              continue;
            }
            if (*p_ != '"') return invalid(*p_, "looking for beginning of object key string");
            if (!key()) return false;
            continue;  // the member's value follows
          }
          case '[': {
            if (!open(false)) return false;
            p_ = skipSpace(p_, end_);
            if (p_ == end_) return unexpectedEnd();
            if (*p_ == ']') {
              ++p_;
              --depth_;
              next = Next::AfterValue;
            }
            continue;  // an element follows, or the empty array is done
          }
          case '"':
            if (!string()) return false;
            break;
          case 't':
            if (!literal("true")) return false;
            break;
          case 'f':
            if (!literal("false")) return false;
            break;
          case 'n':
            if (!literal("null")) return false;
            break;
          default:
            if (*p_ == '-' || ascii::isDigit(*p_)) {
              if (!number()) return false;
              break;
            }
            return invalid(*p_, "looking for beginning of value");
        }
        next = Next::AfterValue;
        continue;
      }

      // After a complete value.
      p_ = skipSpace(p_, end_);
      if (depth_ == 0) {
        if (p_ != end_) return invalid(*p_, "after top-level value");
        return true;
      }
      if (p_ == end_) return unexpectedEnd();
      const char c = *p_;
      if (inObject()) {
        if (c == ',') {
          ++p_;
          p_ = skipSpace(p_, end_);
          if (p_ == end_) return unexpectedEnd();
          if (*p_ != '"') return invalid(*p_, "looking for beginning of object key string");
          if (!key()) return false;
          next = Next::Value;
        } else if (c == '}') {
          ++p_;
          --depth_;
        } else {
          return invalid(c, "after object key:value pair");
        }
      } else {
        if (c == ',') {
          ++p_;
          next = Next::Value;
        } else if (c == ']') {
          ++p_;
          --depth_;
        } else {
          return invalid(c, "after array element");
        }
      }
    }
  }

  const std::string& message() const { return message_; }

 private:
  bool invalid(char c, std::string_view context) {
    message_ = "invalid character ";
    message_ += quoteByte(static_cast<unsigned char>(c));
    message_ += ' ';
    message_ += context;
    return false;
  }

  bool unexpectedEnd() {
    message_ = "unexpected end of JSON input";
    return false;
  }

  bool inObject() const {
    const int level = depth_ - 1;
    return ((stack_[level / 64] >> (level % 64)) & 1) != 0;
  }

  // p_ is at the opening bracket or brace.
  bool open(bool object) {
    if (depth_ == kMaxDepth) return invalid(*p_, "exceeded max depth");
    const uint64_t bit = uint64_t{1} << (depth_ % 64);
    if (object) {
      stack_[depth_ / 64] |= bit;
    } else {
      stack_[depth_ / 64] &= ~bit;
    }
    ++depth_;
    ++p_;
    return true;
  }

  // p_ is at the opening quote of a key; leaves p_ after the colon.
  bool key() {
    if (!string()) return false;
    p_ = skipSpace(p_, end_);
    if (p_ == end_) return unexpectedEnd();
    if (*p_ != ':') return invalid(*p_, "after object key");
    ++p_;
    return true;
  }

  // p_ is at the opening quote; leaves p_ after the closing one.
  bool string() {
    ++p_;
    for (;;) {
      p_ = findStringSpecial(p_, end_);
      if (p_ == end_) return unexpectedEnd();
      const char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c != '\\') return invalid(c, "in string literal");
      ++p_;
      if (p_ == end_) return unexpectedEnd();
      switch (*p_) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          ++p_;
          break;
        case 'u':
          ++p_;
          for (int i = 0; i < 4; ++i, ++p_) {
            if (p_ == end_) return unexpectedEnd();
            if (!ascii::isHexDigit(*p_)) return invalid(*p_, "in \\u hexadecimal character escape");
          }
          break;
        default:
          return invalid(*p_, "in string escape code");
      }
    }
  }

  // p_ is at the first letter of word; leaves p_ after the word.
  bool literal(std::string_view word) {
    ++p_;
    for (size_t i = 1; i < word.size(); ++i, ++p_) {
      if (p_ == end_) return unexpectedEnd();
      if (*p_ != word[i]) {
        std::string context = "in literal ";
        context += word;
        context += " (expecting '";
        context += word[i];
        context += "')";
        return invalid(*p_, context);
      }
    }
    return true;
  }

  // p_ is at '-' or a digit; leaves p_ after the number. What follows the
  // number is judged by the caller, so "01" ends after the 0.
  bool number() {
    if (*p_ == '-') {
      ++p_;
      if (p_ == end_) return unexpectedEnd();
      if (!ascii::isDigit(*p_)) return invalid(*p_, "in numeric literal");
    }
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ < end_ && ascii::isDigit(*p_)) ++p_;
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_) return unexpectedEnd();
      if (!ascii::isDigit(*p_)) return invalid(*p_, "after decimal point in numeric literal");
      while (p_ < end_ && ascii::isDigit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ == end_) return unexpectedEnd();
      if (*p_ == '+' || *p_ == '-') {
        ++p_;
        if (p_ == end_) return unexpectedEnd();
      }
      if (!ascii::isDigit(*p_)) return invalid(*p_, "in exponent of numeric literal");
      while (p_ < end_ && ascii::isDigit(*p_)) ++p_;
    }
    return true;
  }

  const char* p_;
  const char* end_;
  std::string message_;
  int depth_ = 0;
  uint64_t stack_[(kMaxDepth + 63) / 64] = {};
};

}  // namespace

Status checkSyntax(std::string_view text) {
  Checker checker(text);
  if (checker.run()) return Status::OK();
  return Status::Failure(checker.message());
}

}  // namespace quire::api::json

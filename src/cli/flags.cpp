/*
 * Splits a command's words into flag settings and positional words in one pass from left to right.
 * run() hands each flag word to longFlag or shorthandGroup, and both may advance the shared cursor
 * next_ to take a value from the following word. Values are stored as soon as they are met: a
 * repeated flag ends with its last value, and flags set before a failing word stay set.
 */
#include "cli/flags.h"

#include <string_view>

#include "base/quote.h"

namespace quire::cli {
namespace {

// Reads words one at a time; a flag that needs a value may take the next.
class Parser {
 public:
  Parser(FlagTable& flags, const std::vector<std::string>& words) : flags_(flags), words_(words) {}

  Result<ParsedWords> run() {
    while (next_ < words_.size()) {
      const std::string& word = words_[next_++];
      // An empty word and a lone "-" are positional. Parsing continues after them, so flags may
      // follow positional words.
      if (word.size() < 2 || word[0] != '-') {
        result_.positional.push_back(word);
        continue;
      }
      if (word == "--") {
        result_.terminated = true;
        // next_ is already past the "--", so the marker itself is dropped and the rest is copied
        // unread.
        result_.positional.insert(result_.positional.end(), words_.begin() + next_, words_.end());
        break;
      }
      const Status s = word[1] == '-' ? longFlag(word) : shorthandGroup(word);
      if (!s.ok()) return s.error();
    }
    return std::move(result_);
  }

 private:
  Status longFlag(const std::string& word) {
    const std::string_view body = std::string_view(word).substr(2);
    // run() has dealt with a bare "--", so body has at least one character here.
    if (body[0] == '-' || body[0] == '=') return Status::Failure("bad flag syntax: " + word);

    const size_t eq = body.find('=');
    const std::string_view name = body.substr(0, eq);
    Flag* flag = flags_.find(name);
    if (flag == nullptr) return Status::Failure("unknown flag: --" + std::string(name));

    // An explicit value comes first, so --json=false works and "--name=" passes an empty value. A
    // flag with a no-value default never takes the next word.
    if (eq != std::string_view::npos) return flag->set(body.substr(eq + 1));
    if (!flag->noValueDefault().empty()) return flag->set(flag->noValueDefault());
    // The word is taken whatever it looks like: after a flag that needs a value, "-5" or even "--"
    // is that value.
    if (next_ < words_.size()) return flag->set(words_[next_++]);
    return Status::Failure("flag needs an argument: --" + std::string(name));
  }

  Status shorthandGroup(const std::string& word) {
    std::string_view rest = std::string_view(word).substr(1);
    // If j is a boolean and n needs a value, "-jn5" sets j to "true", leaves "n5", then gives n
    // the value "5".
    while (!rest.empty()) {
      // The test driver's own flags (-test.v and the like) pass silently.
      if (rest.substr(0, 5) == "test.") return Status();

      const char c = rest[0];
      Flag* flag = flags_.findShorthand(c);
      if (flag == nullptr) {
        return Status::Failure("unknown shorthand flag: " + quoteByte(c) + " in -" +
                               std::string(rest));
      }
      std::string_view value;
      // "-n=5" gives "5"; the size check ensures that something follows the "=".
      if (rest.size() >= 3 && rest[1] == '=') {
        value = rest.substr(2);
        rest = {};
      } else if (!flag->noValueDefault().empty()) {
        value = flag->noValueDefault();
        rest.remove_prefix(1);
      } else if (rest.size() > 1) {
        value = rest.substr(1);
        rest = {};
      } else if (next_ < words_.size()) {
        value = words_[next_++];
        rest = {};
      } else {
        return Status::Failure("flag needs an argument: " + quoteByte(c) + " in -" +
                               std::string(1, c));
      }
      if (Status s = flag->set(value); !s.ok()) return s;
    }
    return Status();
  }

  // A byte of a shorthand group as a quoted character: the byte's value is
  // taken as the code point, so a stray UTF-8 byte still shows legibly.
  static std::string quoteByte(char c) {
    // Without the unsigned step, a byte such as 0xE9 would be sign-extended where char is signed
    // and give a wrong code point.
    return quoteRune(static_cast<char32_t>(static_cast<unsigned char>(c)));
  }

  FlagTable& flags_;
  const std::vector<std::string>& words_;
  // Index of the first unread word; each increment follows a bounds check, so it never passes
  // words_.size().
  size_t next_ = 0;
  ParsedWords result_;
};

}  // namespace

Result<ParsedWords> parseFlags(FlagTable& flags, const std::vector<std::string>& words) {
  return Parser(flags, words).run();
}

}  // namespace quire::cli

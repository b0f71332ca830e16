#include "cli/lookup.h"

#include "base/quote.h"
#include "cli/suggest.h"

namespace quire::cli {
namespace {

bool startsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool takesNoValue(const Flag* flag) { return flag != nullptr && !flag->noValueDefault().empty(); }

// True when word is a flag that, as far as cmd knows, expects its value in
// the next word: "--name" or "-x" without "=", naming no flag that can
// stand alone. An unknown flag counts as expecting a value.
bool expectsValue(const Command& cmd, const std::string& word) {
  if (word.find('=') != std::string::npos) return false;
  if (startsWith(word, "--")) return !takesNoValue(cmd.flags().find(word.substr(2)));
  if (word.size() == 2 && word[0] == '-') return !takesNoValue(cmd.flags().findShorthand(word[1]));
  return false;
}

}  // namespace

std::vector<std::string> nonOptionWords(const Command& cmd, const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") break;
    if (expectsValue(cmd, w)) {
      // Without a word after the value there is nothing left to find.
      if (i + 2 >= words.size()) break;
      ++i;
      continue;
    }
    if (w.empty() || w[0] == '-') continue;
    out.push_back(w);
  }
  return out;
}

std::vector<std::string> withoutCommandWord(const Command& cmd,
                                            const std::vector<std::string>& words,
                                            const std::string& word) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") break;
    if (expectsValue(cmd, w)) {
      ++i;
      continue;
    }
    if (!startsWith(w, "-") && w == word) {
      std::vector<std::string> out(words.begin(), words.begin() + static_cast<ptrdiff_t>(i));
      out.insert(out.end(), words.begin() + static_cast<ptrdiff_t>(i) + 1, words.end());
      return out;
    }
  }
  return words;
}

Result<Target> findTarget(Command& root, std::vector<std::string> words) {
  Command* cmd = &root;
  for (;;) {
    const std::vector<std::string> candidates = nonOptionWords(*cmd, words);
    if (candidates.empty()) break;
    Command* next = cmd->findCommand(candidates.front());
    if (next == nullptr) break;
    next->setCalledAs(candidates.front());
    words = withoutCommandWord(*cmd, words, candidates.front());
    cmd = next;
  }

  // The default rule: only the root, and only when it has subcommands,
  // refuses words that name none of them.
  if (!cmd->argRule && cmd->parent() == nullptr && !cmd->commands().empty()) {
    const std::vector<std::string> rest = nonOptionWords(*cmd, words);
    if (!rest.empty()) {
      return Error("unknown command " + quote(rest.front()) + " for " + quote(cmd->path()) +
                   suggestionBlock(*cmd, rest.front()));
    }
  }
  return Target{cmd, std::move(words)};
}

}  // namespace quire::cli

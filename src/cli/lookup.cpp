#include "cli/lookup.h"

#include <cstddef>
#include <string_view>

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
  if (startsWith(word, "--")) {
    return !takesNoValue(cmd.flags().find(std::string_view(word).substr(2)));
  }
  if (word.size() == 2 && word[0] == '-') return !takesNoValue(cmd.flags().findShorthand(word[1]));
  return false;
}

// The index of the first occurrence of word that is not a flag or a flag's
// value, looking no further than "--"; words.size() when there is none.
size_t commandWordIndex(const Command& cmd, const std::vector<std::string>& words,
                        std::string_view word) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") break;
    if (expectsValue(cmd, w)) {
      ++i;
      continue;
    }
    if (!startsWith(w, "-") && w == word) return i;
  }
  return words.size();
}

}  // namespace

const std::string* firstNonOptionWord(const Command& cmd, const std::vector<std::string>& words) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") return nullptr;
    if (expectsValue(cmd, w)) {
      // Without a word after the value there is nothing left to find.
      if (i + 2 >= words.size()) return nullptr;
      ++i;
      continue;
    }
    if (!w.empty() && w[0] != '-') return &w;
  }
  return nullptr;
}

Target lookUpTarget(Command& root, std::vector<std::string> words) {
  Command* cmd = &root;
  for (;;) {
    const std::string* first = firstNonOptionWord(*cmd, words);
    if (first == nullptr) break;
    Command* next = cmd->findCommand(*first);
    if (next == nullptr) break;
    next->setCalledAs(*first);
    // The words shrink in place rather than being copied at every level.
    const size_t at = commandWordIndex(*cmd, words, next->calledAs());
    if (at < words.size()) words.erase(words.begin() + static_cast<ptrdiff_t>(at));
    cmd = next;
  }

  // The default rule: only the root, and only when it has subcommands,
  // refuses words that name none of them.
  if (!cmd->argRule && cmd->parent() == nullptr && !cmd->commands().empty() &&
      firstNonOptionWord(*cmd, words) != nullptr) {
    return Target{nullptr, std::move(words)};
  }
  return Target{cmd, std::move(words)};
}

Result<Target> findTarget(Command& root, std::vector<std::string> words) {
  Target found = lookUpTarget(root, std::move(words));
  if (found.command != nullptr) return found;
  // Refused at the root: the words left are the root's.
  const std::string& first = *firstNonOptionWord(root, found.words);
  return Error("unknown command " + quote(first) + " for " + quote(root.path()) +
               suggestionBlock(root, first));
}

}  // namespace quire::cli

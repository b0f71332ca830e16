/*
 * Maintains the command tree and works out names, help listings and column widths from it on
 * demand, caching none of them. Ownership runs downwards through commands_; parent_ and
 * helpCommand_ are plain pointers, so remove() has to clear them.
 */
#include "cli/command.h"

#include <algorithm>
#include <utility>

namespace quire::cli {

// Cuts a view, not a string, so the result points into use. Without a space find() gives npos and
// the whole text is the name.
std::string_view Command::name() const { return std::string_view(use).substr(0, use.find(' ')); }

std::string Command::path() const {
  if (parent_ == nullptr) return std::string(name());
  return parent_->path() + " " + std::string(name());
}

bool Command::isNamed(std::string_view word) const {
  return word == name() || std::find(aliases.begin(), aliases.end(), word) != aliases.end();
}

Command& Command::add(std::unique_ptr<Command> child) {
  child->parent_ = this;
  commands_.push_back(std::move(child));
  // Commands are held by pointer, so this reference survives later growth of the vector.
  return *commands_.back();
}

std::unique_ptr<Command> Command::remove(const Command& child) {
  const auto it = std::find_if(commands_.begin(), commands_.end(),
                               [&](const auto& c) { return c.get() == &child; });
  if (it == commands_.end()) return nullptr;
  // Moved out first, since erase() would otherwise destroy the command that child refers to.
  std::unique_ptr<Command> taken = std::move(*it);
  commands_.erase(it);
  taken->parent_ = nullptr;
  if (helpCommand_ == taken.get()) helpCommand_ = nullptr;
  return taken;
}

std::vector<Command*> Command::sortedCommands() const {
  std::vector<Command*> out;
  out.reserve(commands_.size());
  for (const auto& c : commands_) out.push_back(c.get());
  std::stable_sort(out.begin(), out.end(),
                   [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return out;
}

Command* Command::findCommand(std::string_view word) const {
  // The first match in order of addition wins, even an alias over a later command's name.
  for (const auto& c : commands_) {
    if (c->isNamed(word)) return c.get();
  }
  return nullptr;
}

Command& Command::root() { return parent_ == nullptr ? *this : parent_->root(); }
const Command& Command::root() const { return parent_ == nullptr ? *this : parent_->root(); }

bool Command::isAvailable() const {
  if (hidden) return false;
  // Left out so that a help command alone cannot make its parent available; isListed() admits it
  // by name.
  if (parent_ != nullptr && parent_->helpCommand_ == this) return false;
  return runnable() || hasAvailableSubcommands();
}

bool Command::hasAvailableSubcommands() const {
  return std::any_of(commands_.begin(), commands_.end(),
                     [](const auto& c) { return c->isAvailable(); });
}

bool Command::isListed() const { return isAvailable() || name() == "help"; }

size_t Command::namePadding() const {
  size_t width = 11;
  if (parent_ == nullptr) return width;
  // Computed afresh from the current subcommands, so it follows every
  // addition and removal; hidden commands count too.
  for (const auto& sibling : parent_->commands_) width = std::max(width, sibling->name().size());
  return width;
}

void Command::defineHelpFlag() {
  // Also lets a repeated call return without defining the flag twice.
  if (flags_.find("help") != nullptr) return;
  const char shorthand = flags_.findShorthand('h') == nullptr ? 'h' : '\0';
  flags_.addBool("help", shorthand, &helpStorage_, false, "help for " + std::string(name()));
}

}  // namespace quire::cli

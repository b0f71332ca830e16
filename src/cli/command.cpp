#include "cli/command.h"

#include <algorithm>
#include <utility>

namespace quire::cli {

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
  return *commands_.back();
}

std::unique_ptr<Command> Command::remove(const Command& child) {
  const auto it = std::find_if(commands_.begin(), commands_.end(),
                               [&](const auto& c) { return c.get() == &child; });
  if (it == commands_.end()) return nullptr;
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
  // Insertion sort: stable like std::stable_sort, without the buffer that
  // allocates; a command has a handful of subcommands.
  for (size_t i = 1; i < out.size(); ++i) {
    for (size_t j = i; j > 0 && out[j]->name() < out[j - 1]->name(); --j) {
      std::swap(out[j], out[j - 1]);
    }
  }
  return out;
}

Command* Command::findCommand(std::string_view word) const {
  for (const auto& c : commands_) {
    if (c->isNamed(word)) return c.get();
  }
  return nullptr;
}

Command& Command::root() { return parent_ == nullptr ? *this : parent_->root(); }
const Command& Command::root() const { return parent_ == nullptr ? *this : parent_->root(); }

bool Command::isAvailable() const {
  if (hidden) return false;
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
  if (flags_.find("help") != nullptr) return;
  const char shorthand = flags_.findShorthand('h') == nullptr ? 'h' : '\0';
  // The flag an earlier run took away again comes back if it is still the
  // one this would define: a run over a used tree allocates nothing here.
  constexpr std::string_view kUsagePrefix = "help for ";
  if (spareHelpFlag_ != nullptr && spareHelpFlag_->shorthand() == shorthand &&
      spareHelpFlag_->usage().size() == kUsagePrefix.size() + name().size() &&
      std::string_view(spareHelpFlag_->usage()).substr(kUsagePrefix.size()) == name()) {
    helpFlag_ = &flags_.putBack(std::move(spareHelpFlag_));
    return;
  }
  helpFlag_ = &flags_.addBool("help", shorthand, &helpStorage_, false,
                              std::string(kUsagePrefix) + std::string(name()));
}

void Command::removeHelpFlag() {
  if (helpFlag_ == nullptr) return;
  spareHelpFlag_ = flags_.take(*helpFlag_);
  spareHelpFlag_->restoreDefault();
  helpFlag_ = nullptr;
}

}  // namespace quire::cli

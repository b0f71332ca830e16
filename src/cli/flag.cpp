/*
 * Implements flags as typed pointers into storage owned elsewhere, and the table that owns the
 * flag records. A flag holds no copy of its value: set writes through the pointer and valueText
 * reads back through it, so handlers and help see the same data. Definition order matters, as the
 * default must be in the storage before the record is built.
 */
#include "cli/flag.h"

#include <algorithm>
#include <cassert>

#include "base/quote.h"
#include "cli/values.h"

namespace quire::cli {
namespace {

// The visitor needs one overload per alternative of Storage; a new alternative without one does
// not compile.
std::string currentText(const Flag::Storage& storage) {
  struct Visitor {
    std::string operator()(bool* v) const { return *v ? "true" : "false"; }
    std::string operator()(int64_t* v) const { return std::to_string(*v); }
    std::string operator()(std::string* v) const { return *v; }
  };
  return std::visit(Visitor{}, storage);
}

}  // namespace

// Reads the default text out of the storage, so the caller must have written the default there
// already. Later calls to set leave this text alone, and help keeps showing the original default.
Flag::Flag(std::string name, char shorthand, Storage storage, std::string usage)
    : name_(std::move(name)),
      shorthand_(shorthand),
      storage_(storage),
      usage_(std::move(usage)),
      defaultText_(currentText(storage)),
      noValueDefault_(std::holds_alternative<bool*>(storage) ? "true" : "") {}

std::string Flag::valueText() const { return currentText(storage_); }

std::string Flag::displayName() const {
  if (shorthand_ == '\0') return "--" + name_;
  return std::string("-") + shorthand_ + ", --" + name_;
}

// kind() is the variant's index cast to FlagKind, so the alternatives of Storage and the
// enumerators must keep the same order.
std::string_view Flag::typeLabel() const {
  switch (kind()) {
    case FlagKind::kInt:
      return "int";
    case FlagKind::kString:
      return "string";
    case FlagKind::kBool:
      break;
  }
  return "";
}

// Compares text and not the current value, so the answer stays the same after parsing.
bool Flag::defaultIsZero() const {
  switch (kind()) {
    case FlagKind::kBool:
      return defaultText_ == "false" || defaultText_.empty();
    case FlagKind::kInt:
      return defaultText_ == "0";
    case FlagKind::kString:
      return defaultText_.empty();
  }
  return false;
}

// Converts first and writes only on success. A string takes any value, even an empty one, so only
// booleans and integers can fail here.
Status Flag::set(std::string_view value) {
  Status converted;
  if (auto* b = std::get_if<bool*>(&storage_)) {
    auto r = parseBool(value);
    if (r.ok())
      **b = r.value();
    else
      converted = r.error();
  } else if (auto* i = std::get_if<int64_t*>(&storage_)) {
    auto r = parseInt(value);
    if (r.ok())
      **i = r.value();
    else
      converted = r.error();
  } else {
    *std::get<std::string*>(storage_) = std::string(value);
  }
  if (!converted.ok()) {
    return Status::Failure("invalid argument " + quote(value) + " for " + quote(displayName()) +
                           " flag: " + converted.message());
  }
  // Records that a value was given, not that it differs: setting 10 on a flag whose default is 10
  // still counts as changed.
  changed_ = true;
  return Status();
}

// The default goes into the storage before the Flag is constructed, because the constructor
// derives the default text from it. addInt and addString follow the same order.
Flag& FlagTable::addBool(std::string name, char shorthand, bool* storage, bool defaultValue,
                         std::string usage) {
  *storage = defaultValue;
  return add(std::make_unique<Flag>(std::move(name), shorthand, storage, std::move(usage)));
}

Flag& FlagTable::addInt(std::string name, char shorthand, int64_t* storage, int64_t defaultValue,
                        std::string usage) {
  *storage = defaultValue;
  return add(std::make_unique<Flag>(std::move(name), shorthand, storage, std::move(usage)));
}

Flag& FlagTable::addString(std::string name, char shorthand, std::string* storage,
                           std::string defaultValue, std::string usage) {
  *storage = std::move(defaultValue);
  return add(std::make_unique<Flag>(std::move(name), shorthand, storage, std::move(usage)));
}

Flag& FlagTable::add(std::unique_ptr<Flag> flag) {
  // Both checks run before the push; afterwards the new flag would find itself.
  assert(find(flag->name()) == nullptr);
  assert(flag->shorthand() == '\0' || findShorthand(flag->shorthand()) == nullptr);
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

Flag* FlagTable::find(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f->name() == name) return f.get();
  }
  return nullptr;
}

Flag* FlagTable::findShorthand(char c) const {
  // Flags without a shorthand store '\0', so without this line a search for '\0' would return the
  // first of them.
  if (c == '\0') return nullptr;
  for (const auto& f : flags_) {
    if (f->shorthand() == c) return f.get();
  }
  return nullptr;
}

// Sorts a separate list of pointers, so the table keeps its definition order.
std::vector<Flag*> FlagTable::visibleSorted() const {
  std::vector<Flag*> out;
  out.reserve(flags_.size());
  for (const auto& f : flags_) {
    if (!f->hidden()) out.push_back(f.get());
  }
  std::sort(out.begin(), out.end(),
            [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  return out;
}

bool FlagTable::hasVisible() const {
  return std::any_of(flags_.begin(), flags_.end(), [](const auto& f) { return !f->hidden(); });
}

bool FlagTable::anyChanged() const {
  return std::any_of(flags_.begin(), flags_.end(), [](const auto& f) { return f->changed(); });
}

}  // namespace quire::cli

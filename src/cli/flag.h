// Flag records and the flag table of one command.
//
// A flag writes into a storage owned by whoever defined it (main owns the
// program's storages); the storage must outlive the flag. Defining a flag
// writes its default into the storage at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace quire::cli {

enum class FlagKind { kBool, kInt, kString };

class Flag {
 public:
  using Storage = std::variant<bool*, int64_t*, std::string*>;

  Flag(std::string name, char shorthand, Storage storage, std::string usage);

  const std::string& name() const { return name_; }
  char shorthand() const { return shorthand_; }  // '\0' when it has none
  FlagKind kind() const { return static_cast<FlagKind>(storage_.index()); }
  const std::string& usage() const { return usage_; }
  // The storage's value in text form when the flag was defined.
  const std::string& defaultText() const { return defaultText_; }
  // The value used when the flag is given without one ("true" for
  // booleans); empty when a value is required.
  const std::string& noValueDefault() const { return noValueDefault_; }
  bool hidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  bool changed() const { return changed_; }
  // The storage's current value in text form.
  std::string valueText() const;

  // "-n, --number" with a shorthand, "--json" without.
  std::string displayName() const;
  // "int", "string", or empty for booleans.
  std::string_view typeLabel() const;
  // True when the default text is the zero value of the kind.
  bool defaultIsZero() const;

  // Converts value by the flag's kind and stores it; the first success
  // marks the flag as changed. On failure the storage is untouched and the
  // error reads: invalid argument "<value>" for "<display name>" flag: ...
  Status set(std::string_view value);

 private:
  std::string name_;
  char shorthand_;
  Storage storage_;
  std::string usage_;
  std::string defaultText_;
  std::string noValueDefault_;
  bool hidden_ = false;
  bool changed_ = false;
};

// A command's flags in definition order, searchable by long name and by
// shorthand. Flags are heap-allocated, so pointers to them stay valid while
// the table lives.
class FlagTable {
 public:
  // Each defines a flag and writes its default into the storage. The name
  // and the shorthand ('\0' for none) must not be in use yet.
  Flag& addBool(std::string name, char shorthand, bool* storage, bool defaultValue,
                std::string usage);
  Flag& addInt(std::string name, char shorthand, int64_t* storage, int64_t defaultValue,
               std::string usage);
  Flag& addString(std::string name, char shorthand, std::string* storage, std::string defaultValue,
                  std::string usage);

  Flag* find(std::string_view name) const;
  Flag* findShorthand(char c) const;

  const std::vector<std::unique_ptr<Flag>>& all() const { return flags_; }
  // The flags that are not hidden, in ascending byte order of long name.
  std::vector<Flag*> visibleSorted() const;
  bool hasVisible() const;
  bool anyChanged() const;

 private:
  Flag& add(std::unique_ptr<Flag> flag);
  std::vector<std::unique_ptr<Flag>> flags_;
};

}  // namespace quire::cli

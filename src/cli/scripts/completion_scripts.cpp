#include "cli/completion_scripts.h"

#include <string>
#include <string_view>

#include "base/env_name.h"
#include "base/utf8.h"
#include "embedded_scripts.h"

namespace quire::cli {
namespace {

// The script files mark each inserted value as @@KEY@@; "@@" occurs nowhere
// else in them and means nothing to any of the four shells.
constexpr std::string_view kMark = "@@";

// The name as used in identifiers: every "-" and ":" becomes "_".
std::string identifierName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '-' || c == ':') c = '_';
  }
  return out;
}

// name followed by spaces up to width characters (code points), never cut.
std::string padded(std::string_view name, size_t width) {
  size_t count = 0;
  for (size_t pos = 0; pos < name.size(); ++count) pos += utf8::decode(name, pos).width;
  std::string out(name);
  if (count < width) out.append(width - count, ' ');
  return out;
}

struct Values {
  std::string name;
  std::string namePadded;
  std::string nameID;
  std::string request;
  std::string activeHelpVar;

  const std::string* find(std::string_view key) const {
    if (key == "NAME") return &name;
    if (key == "NAME_PADDED") return &namePadded;
    if (key == "NAME_ID") return &nameID;
    if (key == "REQUEST") return &request;
    if (key == "ACTIVE_HELP_VAR") return &activeHelpVar;
    return nullptr;
  }
};

// One pass over the template; an unknown key is copied unchanged.
std::string substitute(std::string_view text, const Values& values) {
  std::string out;
  out.reserve(text.size() + 256);
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find(kMark, pos);
    if (open == std::string_view::npos) break;
    const size_t keyStart = open + kMark.size();
    const size_t close = text.find(kMark, keyStart);
    if (close == std::string_view::npos) break;
    const std::string* value = values.find(text.substr(keyStart, close - keyStart));
    if (value == nullptr) {
      // Not a key: keep the first mark and look again from the second one.
      out.append(text.substr(pos, keyStart - pos));
      pos = keyStart;
      continue;
    }
    out.append(text.substr(pos, open - pos));
    out += *value;
    pos = close + kMark.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string_view scriptTemplate(Shell shell) {
  switch (shell) {
    case Shell::kBash:
      return scripts::bashTemplate();
    case Shell::kZsh:
      return scripts::zshTemplate();
    case Shell::kFish:
      return scripts::fishTemplate();
    case Shell::kPowerShell:
      return scripts::powerShellTemplate();
  }
  return {};
}

}  // namespace

std::string completionScript(Shell shell, std::string_view rootName, bool descriptions) {
  Values values;
  values.name = std::string(rootName);
  values.namePadded = padded(rootName, 36);
  values.nameID = identifierName(rootName);
  values.request = descriptions ? "__complete" : "__completeNoDesc";
  values.activeHelpVar = envVarName(rootName, "ACTIVE_HELP");
  return substitute(scriptTemplate(shell), values);
}

}  // namespace quire::cli

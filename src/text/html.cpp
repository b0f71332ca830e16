#include "text/html.h"

#include "text/char_refs.h"

namespace quire::text {
namespace {

// One left-to-right pass replacing non-overlapping occurrences of from; what
// a replacement produces is not searched again.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  for (size_t hit; (hit = s.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(s.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(s.substr(pos));
  return out;
}

// Removing the span from the first "<" to the next ">" and starting over
// leaves a prefix without "<", so the next first "<" always lies after the
// removed span. One pass that copies up to each "<" and skips to the ">"
// after it is therefore the same loop, without its quadratic cost. Once a
// "<" has no ">" after it, no later "<" has one either: the rest stays.
std::string removeTags(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t open = s.find('<', pos);
    if (open == std::string_view::npos) break;
    const size_t close = s.find('>', open + 1);
    if (close == std::string_view::npos) break;
    out.append(s.substr(pos, open - pos));
    pos = close + 1;
  }
  out.append(s.substr(pos));
  return out;
}

}  // namespace

std::string stripHTML(std::string_view s) {
  // Each step works on the whole result of the one before: a tag that only
  // comes into being through a later step is not handled by an earlier one.
  std::string t = replaceAll(s, "<p>", "\n\n");
  t = replaceAll(t, "<i>", "");
  t = replaceAll(t, "</i>", "");
  t = replaceAll(t, "<b>", "");
  t = replaceAll(t, "</b>", "");
  // References are decoded before tags are removed, so an escaped "<" or
  // ">" can begin or end a removed span.
  t = decodeCharRefs(t);
  return removeTags(t);
}

}  // namespace quire::text

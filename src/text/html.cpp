#include "text/html.h"

#include <array>
#include <iterator>
#include <utility>

#include "text/char_refs.h"

namespace quire::text {
namespace {

// One left-to-right pass over s, whose first occurrence of from is at
// first, replacing non-overlapping occurrences; what a replacement produces
// is not searched again. Appends to out.
void replaceAll(std::string_view s, size_t first, std::string_view from, std::string_view to,
                std::string& out) {
  out.reserve(out.size() + s.size());
  size_t pos = 0;
  for (size_t hit = first; hit != std::string_view::npos; hit = s.find(from, pos)) {
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
}

// Removing the span from the first "<" to the next ">" and starting over
// leaves a prefix without "<", so the next first "<" always lies after the
// removed span. One pass that copies up to each "<" and skips to the ">"
// after it is therefore the same loop, without its quadratic cost. Once a
// "<" has no ">" after it, no later "<" has one either: the rest stays.
// Appends to out.
void removeTags(std::string_view s, std::string& out) {
  out.reserve(out.size() + s.size());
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
}

struct Replacement {
  std::string_view from;
  std::string_view to;
};

// In this order: a tag that only comes into being through a later step is
// not handled by an earlier one.
constexpr Replacement kReplacements[] = {
    {"<p>", "\n\n"}, {"<i>", ""}, {"</i>", ""}, {"<b>", ""}, {"</b>", ""},
};

constexpr size_t kSteps = std::size(kReplacements);

// Where each replaced tag first occurs in s, found in one sweep over the
// "<"s (every one of them begins with "<"); npos for those that do not.
std::array<size_t, kSteps> firstOccurrences(std::string_view s) {
  std::array<size_t, kSteps> first;
  first.fill(std::string_view::npos);
  size_t missing = kSteps;
  for (size_t lt = s.find('<'); lt != std::string_view::npos && missing > 0;
       lt = s.find('<', lt + 1)) {
    const std::string_view rest = s.substr(lt);
    for (size_t k = 0; k < kSteps; ++k) {
      if (first[k] == std::string_view::npos && rest.starts_with(kReplacements[k].from)) {
        first[k] = lt;
        --missing;
      }
    }
  }
  return first;
}

}  // namespace

std::string stripHTML(std::string_view s) {
  // Each step works on the whole result of the one before. Until a step
  // changes something, the others see the input itself, so one sweep tells
  // where each begins its work and a step with nothing to do costs nothing.
  // The steps write into two buffers in turn: at most two allocations.
  std::string buffers[2];
  int next = 0;
  std::string_view current = s;
  bool changed = false;
  const std::array<size_t, kSteps> firstInInput = firstOccurrences(s);
  for (size_t k = 0; k < kSteps; ++k) {
    const Replacement& r = kReplacements[k];
    const size_t first = changed ? current.find(r.from) : firstInInput[k];
    if (first == std::string_view::npos) continue;
    std::string& out = buffers[next];
    out.clear();
    replaceAll(current, first, r.from, r.to, out);
    current = out;
    next ^= 1;
    changed = true;
  }
  // Tags go before references are decoded: an escaped "<" or ">" is text
  // the author wrote, shown as such, and never begins or ends a removed
  // span. What the removal leaves is decoded in one pass.
  if (current.find('<') != std::string_view::npos) {
    std::string& out = buffers[next];
    out.clear();
    removeTags(current, out);
    current = out;
    next ^= 1;
    changed = true;
  }
  if (current.find('&') == std::string_view::npos) {
    return changed ? std::move(buffers[next ^ 1]) : std::string(current);
  }
  std::string& out = buffers[next];
  out.clear();
  decodeCharRefs(current, out);
  return std::move(out);
}

}  // namespace quire::text

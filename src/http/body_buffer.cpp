#include "http/body_buffer.h"

#include <algorithm>
#include <utility>

namespace quire::http {

void BodyBuffer::append(std::string_view data) {
  size_ += data.size();
  if (blocks_.empty()) {
    const size_t n = std::min(data.size(), kHeadBytes - head_.size());
    head_.append(data.substr(0, n));
    data.remove_prefix(n);
  }
  while (!data.empty()) {
    if (blocks_.empty() || blocks_.back().size() == kBlockBytes) {
      blocks_.emplace_back().reserve(kBlockBytes);
    }
    std::string& block = blocks_.back();
    const size_t n = std::min(data.size(), kBlockBytes - block.size());
    block.append(data.substr(0, n));
    data.remove_prefix(n);
  }
}

std::string BodyBuffer::take() {
  std::string out = std::move(head_);
  head_.clear();
  if (!blocks_.empty()) {
    out.reserve(size_);
    // Each block is freed as soon as it is copied: the body is held about
    // once, not twice, while it is joined.
    for (std::string& block : blocks_) {
      out += block;
      std::string().swap(block);
    }
    blocks_.clear();
  }
  size_ = 0;
  return out;
}

}  // namespace quire::http

// An answer's body as it arrives. Its first 64 KiB are kept in one string,
// which is the whole body of an ordinary answer and is handed over as it
// is; the rest goes into blocks of 256 KiB, each reserved once. A large
// body thus never moves while it grows: a string that doubles its capacity
// leaves the memory it moved out of behind in the heap, about as much again
// as it holds, so that the bodies of a list took twice what they counted.
// What a body reserves beyond its bytes is the rest of its last block, so
// the blocks are small: hundreds of bodies may be growing at once. They are
// joined into one string once, when the body is taken.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quire::http {

class BodyBuffer {
 public:
  static constexpr size_t kHeadBytes = size_t{64} << 10;
  static constexpr size_t kBlockBytes = size_t{256} << 10;

  void append(std::string_view data);
  size_t size() const { return size_; }
  // The whole body; the buffer is empty after it.
  std::string take();

 private:
  std::string head_;
  std::vector<std::string> blocks_;
  size_t size_ = 0;
};

}  // namespace quire::http

// The bytes of answer bodies that the client holds at once, against the
// budget of ClientLimits::bodyBudget. Each body holds a Share that grows
// with it and gives its bytes back when the body is dropped, which the
// client does once the body's Done callback has returned (the body is
// decoded by then). Used on the event loop's thread only: no lock.
#pragma once

#include <cstddef>

namespace quire::http {

class BodyBudget {
 public:
  explicit BodyBudget(size_t total) : total_(total) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  size_t total() const { return total_; }
  size_t used() const { return used_; }
  size_t available() const { return total_ - used_; }

  // One body's part of the budget. Move-only; gives its bytes back when
  // destroyed or assigned over. A Share of no budget takes anything.
  class Share {
   public:
    Share() = default;
    explicit Share(BodyBudget* budget) : budget_(budget) {}
    Share(Share&& other) noexcept;
    Share& operator=(Share&& other) noexcept;
    ~Share() { release(); }

    // Takes n more bytes; false, taking nothing, when the budget has not
    // that many left.
    bool grow(size_t n);
    // How many more bytes grow could take.
    size_t room() const;
    size_t bytes() const { return bytes_; }

   private:
    void release();

    BodyBudget* budget_ = nullptr;
    size_t bytes_ = 0;
  };

 private:
  size_t total_;
  size_t used_ = 0;
};

}  // namespace quire::http

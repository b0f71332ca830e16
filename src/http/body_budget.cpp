/*
 * Keeps the budget's used_ equal to the sum of its Shares' bytes_: growing adds to both, moving
 * hands the count over, releasing subtracts it.
 */
#include "http/body_budget.h"

#include <cstdint>
#include <utility>

namespace quire::http {

BodyBudget::Share::Share(Share&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

BodyBudget::Share& BodyBudget::Share::operator=(Share&& other) noexcept {
  if (this != &other) {
    // Without this the bytes held so far would stay counted in the old budget.
    release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

bool BodyBudget::Share::grow(size_t n) {
  if (budget_ == nullptr) return true;
  // Keeps used_ within total_, so the unsigned subtraction in available() cannot wrap.
  if (n > budget_->available()) return false;
  budget_->used_ += n;
  bytes_ += n;
  return true;
}

size_t BodyBudget::Share::room() const {
  return budget_ == nullptr ? SIZE_MAX : budget_->available();
}

void BodyBudget::Share::release() {
  if (budget_ != nullptr) budget_->used_ -= bytes_;
  budget_ = nullptr;
  bytes_ = 0;
}

}  // namespace quire::http

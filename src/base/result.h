// Errors as values.
//
// An Error carries exactly one message text: the text the user sees after
// "Error: ". Operations that can fail return Status (nothing else to return)
// or Result<T> (a value or an error, never both, never neither). Nothing in
// this program throws across a module boundary.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace quire {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  bool operator==(const Error&) const = default;

 private:
  std::string message_;
};

class Status {
 public:
  Status() = default;  // success
  Status(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT: implicit by design

  static Status OK() { return Status(); }
  static Status Failure(std::string message) { return Status(Error(std::move(message))); }

  bool ok() const { return ok_; }
  // The message text; empty on success.
  const std::string& message() const { return error_.message(); }
  const Error& error() const { return error_; }

 private:
  Error error_{""};
  bool ok_ = true;
};

template <typename T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : v_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only valid when ok().
  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  // Only valid when !ok().
  const Error& error() const {
    assert(!ok());
    return std::get<1>(v_);
  }

 private:
  std::variant<T, Error> v_;
};

}  // namespace quire

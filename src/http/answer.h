// The answer to one request, as libcurl hands it over: header lines one at
// a time, then body bytes in pieces. Knows which head is final, whether it
// is a redirect to follow (its body is then discarded), and decodes a gzip
// body as it arrives. The body's bytes count against the client's budget
// (body_budget.h) for as long as the Answer or its taken Share holds them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/body_budget.h"
#include "http/body_buffer.h"
#include "http/client_limits.h"
#include "http/gzip_decoder.h"

namespace quire::http {

class Answer {
 public:
  // budget, when given, must outlive the Answer and the Shares taken from it.
  explicit Answer(BodyBudget* budget = nullptr) : budget_(budget), share_(budget) {}

  // One header line, with its line break. A status line starts a new head
  // (an interim 1xx answer or a redirect may come before the final one).
  // Returns true for a status line.
  bool takeHeaderLine(std::string_view line);

  // A piece of the body. Returns false when the transfer must fail: the
  // body is larger than kMaxBodyBytes (client_limits.h), the budget has no
  // room for the piece, or its gzip data is damaged (see tooLarge,
  // overBudget, badGzip).
  bool takeBody(std::string_view data);

  // Forgets everything, for a new request; the body's bytes go back to the
  // budget.
  void reset() { *this = Answer(budget_); }

  int status() const { return status_; }
  const std::optional<std::string>& location() const { return location_; }
  // A final (non-1xx) head has arrived.
  bool headDone() const { return headDone_; }
  // The head is a redirect that will be followed.
  bool isRedirect() const { return discardBody_; }
  bool tooLarge() const { return tooLarge_; }
  bool overBudget() const { return overBudget_; }
  bool badGzip() const { return badGzip_; }
  // The gzip stream, if any, ended properly.
  bool bodyComplete() const { return !gzip_ || gzip_->complete(); }
  // The body is gzip-compressed, and what arrived of it ends where its gzip
  // stream ends: it came in whole, as far as the body itself can tell.
  bool gzipEnded() const { return gzip_ && gzip_->ended(); }
  std::string takeBodyText() { return body_.take(); }
  // The body's part of the budget, to be dropped with the taken body.
  BodyBudget::Share takeShare() { return std::move(share_); }

 private:
  int status_ = 0;
  std::optional<std::string> location_;
  bool headDone_ = false;
  bool discardBody_ = false;
  bool tooLarge_ = false;
  bool overBudget_ = false;
  bool badGzip_ = false;
  BodyBudget* budget_ = nullptr;
  BodyBudget::Share share_;
  std::unique_ptr<GzipDecoder> gzip_;  // when the answer is gzip-compressed
  std::string decoded_;                // a piece of the body as the decoder gives it
  BodyBuffer body_;
};

}  // namespace quire::http

#include "http/answer.h"

#include "base/ascii.h"
#include "http/redirect.h"

namespace quire::http {

bool Answer::takeHeaderLine(std::string_view line) {
  if (const std::optional<int> status = statusOfLine(line)) {
    status_ = *status;
    location_.reset();
    headDone_ = discardBody_ = false;
    gzip_.reset();
    return true;
  }
  if (headDone_) return false;  // trailers
  if (isEndOfHead(line)) {
    if (status_ >= 200) {
      headDone_ = true;
      // A redirect status with a missing or empty Location keeps its body.
      discardBody_ = isRedirectStatus(status_) && location_ && !location_->empty();
    }
    return false;
  }
  // The first Location wins; a repeated one is ignored.
  if (!location_) {
    if (std::optional<std::string> value = headerValue(line, "Location")) location_ = *value;
  }
  if (std::optional<std::string> coding = headerValue(line, "Content-Encoding")) {
    // Only the coding that was asked for is decoded; others pass unchanged.
    if (ascii::equalFold(*coding, "gzip") || ascii::equalFold(*coding, "x-gzip")) {
      gzip_ = std::make_unique<GzipDecoder>();
    }
  }
  return false;
}

bool Answer::takeBody(std::string_view data) {
  if (discardBody_) return true;
  if (gzip_) {
    // The decoder stops at whichever limit comes first; the budget's room
    // is what this body may still grow by.
    const size_t room = share_.room();
    const bool budgetFirst = room < kMaxBodyBytes - body_.size();
    decoded_.clear();
    switch (gzip_->feed(data, decoded_, budgetFirst ? room : kMaxBodyBytes - body_.size())) {
      case GzipDecoder::Outcome::kOk:
        share_.grow(decoded_.size());  // fits: within the room
        body_.append(decoded_);
        return true;
      case GzipDecoder::Outcome::kDamaged:
        badGzip_ = true;
        return false;
      case GzipDecoder::Outcome::kTooLarge:
        (budgetFirst ? overBudget_ : tooLarge_) = true;
        return false;
    }
  }
  if (body_.size() + data.size() > kMaxBodyBytes) {
    tooLarge_ = true;
    return false;
  }
  if (!share_.grow(data.size())) {
    overBudget_ = true;
    return false;
  }
  body_.append(data);
  return true;
}

}  // namespace quire::http

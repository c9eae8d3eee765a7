/*
 * Turns a status into text, just the number without a message.
 */
#include "platform/status.h"

namespace platform {

std::string Status::toString() const {
  if (message_.empty()) return std::to_string(code_);
  return std::to_string(code_) + ": " + message_;
}

}  // namespace platform

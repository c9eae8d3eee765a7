// The plug-in's exceptions: `Exception`, their abstract base, and `LoadDataException`, raised by every step that
// reads data (the statistics table during learning, the table loader, the state file and its scale records).
// Learning lets those of a malformed table reach the host through `install`; every other export turns them into
// its failure result. An exception object is used by one thread at a time.
#pragma once

#include <string>
#include <utility>

namespace Zantrix {

class Exception {
 public:
  virtual ~Exception() = default;
  // The text for people, valid as long as the exception.
  virtual const char* message() const = 0;
};

class LoadDataException : public Exception {
 public:
  // Keeps its own copy of `message`; copies of the exception keep theirs.
  explicit LoadDataException(const char* message) : message_(message != nullptr ? message : "") {}
  explicit LoadDataException(std::string message) : message_(std::move(message)) {}
  const char* message() const override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace Zantrix

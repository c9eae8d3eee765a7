// The result of a platform call: a Windows-numbered code (0 success) and, on failure, a message for people.
// The numbers are the ones the rest of the system branches on, so they keep the values the Windows calls gave.
#pragma once

#include <string>
#include <utility>

namespace platform {

// Codes the callers branch on. Each keeps its Windows number.
enum ErrorCode : int {
  kSuccess = 0,
  kFileNotFound = 2,  // a key, value, file or program that is not there
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
  kInvalidData = 13,
  kWriteFault = 29,
  kReadFault = 30,
  kInvalidParameter = 87,
  kDiskFull = 112,
  kCallNotImplemented = 120,
  kBadPathName = 161,
  kAlreadyExists = 183,
  kMoreData = 234,  // the value does not fit the buffer; the needed size is reported
  kWaitTimeout = 258,
  kNoMoreItems = 259,
  kKeyDeleted = 1018,  // registry: the key was deleted while in use
  kServiceRequestTimeout = 1053,
  kServiceNoThread = 1054,
  kServiceDatabaseLocked = 1055,
  kServiceAlreadyRunning = 1056,
  kInvalidServiceAccount = 1057,
  kServiceDisabled = 1058,
  kServiceDoesNotExist = 1060,
  kServiceCannotAcceptControl = 1061,
  kServiceNotActive = 1062,
  kFailedServiceControllerConnect = 1063,
  kExceptionInService = 1064,
  kServiceSpecificError = 1066,
  kProcessAborted = 1067,
  kServiceMarkedForDelete = 1072,
  kServiceExists = 1073,
  kUnsupportedType = 1630,  // registry: the value is stored with another type than the one asked
};

class Status {
 public:
  Status() = default;
  Status(int code, std::string message) : code_(code), message_(std::move(message)) {}
  static Status ok() { return {}; }

  bool isOk() const { return code_ == kSuccess; }
  explicit operator bool() const { return isOk(); }
  int code() const { return code_; }
  const std::string& message() const { return message_; }
  // "<code>: <message>", or "0" for success; what the command-line tools print.
  std::string toString() const;

 private:
  int code_ = kSuccess;
  std::string message_;
};

}  // namespace platform

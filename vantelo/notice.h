// One message the configuration tool has for the administrator: the dialog shows it in a message box, the
// unattended run prints it on standard error. Plain data; any thread.
#pragma once

#include <string>

enum class NoticeIcon { Error, Information, Warning, None };

struct Notice {
  std::string text;
  std::string caption = "Error";
  NoticeIcon icon = NoticeIcon::Error;
  friend bool operator==(const Notice&, const Notice&) = default;
};

// The columns of the alert list: their captions and default widths, the registry value that keeps each width, the
// text of each cell, and the order of two messages by a column. Pure functions, safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "shared/alert_message.h"

enum class AlertColumn { level = 0, time, machine, ip, log, analyzer, description };
inline constexpr int kAlertColumnCount = 7;

struct AlertColumnInfo {
  const char* caption;
  int defaultWidth;  // pixels
};

// The seven columns in list order: "WL", "Time", "Machine", "IP address", "Log", "Analyzer", "Description".
const std::array<AlertColumnInfo, kAlertColumnCount>& alertColumns();

// "AnalyzersMessagesDialog" + caption + "ColumnWidth", blanks kept: the value under Interface for its width.
std::string columnWidthValueName(const std::string& caption);

// The text of one cell: the level in decimal, the local time as "Y/MM/DD hh:mm:ss", the machine, the address in
// dotted decimal, the log, the analyzer, the description.
std::string alertCellText(const AlertMessage& message, AlertColumn column);
// The local time of `time` as "%d/%02d/%02d %02d:%02d:%02d"; "-" when it has no calendar time.
std::string alertTimeText(std::int32_t time);

// Orders a before b (negative), equal (0) or after (positive) by `column` in `direction` (1 ascending, -1
// descending). Equal values are equal in both directions, so the order is a strict weak one; texts compare byte by
// byte, addresses by their octets in order.
int compareAlerts(const AlertMessage& a, const AlertMessage& b, AlertColumn column, int direction);

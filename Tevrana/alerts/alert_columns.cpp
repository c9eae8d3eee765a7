#include "Tevrana/alerts/alert_columns.h"

#include <cstdio>
#include <ctime>

namespace {

template <typename T>
int threeWay(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The address as a number whose order is that of its octets, first octet most significant.
std::uint32_t addressOrder(std::uint32_t ip) {
  const auto* octets = reinterpret_cast<const std::uint8_t*>(&ip);
  return (std::uint32_t{octets[0]} << 24) | (std::uint32_t{octets[1]} << 16) | (std::uint32_t{octets[2]} << 8) |
         std::uint32_t{octets[3]};
}

}  // namespace

const std::array<AlertColumnInfo, kAlertColumnCount>& alertColumns() {
  static const std::array<AlertColumnInfo, kAlertColumnCount> columns = {{{"WL", 35},
                                                                          {"Time", 60},
                                                                          {"Machine", 80},
                                                                          {"IP address", 90},
                                                                          {"Log", 100},
                                                                          {"Analyzer", 100},
                                                                          {"Description", 90}}};
  return columns;
}

std::string columnWidthValueName(const std::string& caption) {
  return "AnalyzersMessagesDialog" + caption + "ColumnWidth";
}

std::string alertTimeText(std::int32_t time) {
  const std::time_t seconds = time;
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string alertCellText(const AlertMessage& message, AlertColumn column) {
  switch (column) {
    case AlertColumn::level:
      return std::to_string(message.level);
    case AlertColumn::time:
      return alertTimeText(message.time);
    case AlertColumn::machine:
      return message.machine;
    case AlertColumn::ip:
      return message.ipText();
    case AlertColumn::log:
      return message.logTitle;
    case AlertColumn::analyzer:
      return message.analyzerTitle;
    case AlertColumn::description:
      return message.description;
  }
  return {};
}

int compareAlerts(const AlertMessage& a, const AlertMessage& b, AlertColumn column, int direction) {
  int order = 0;
  switch (column) {
    case AlertColumn::level:
      order = threeWay(a.level, b.level);
      break;
    case AlertColumn::time:
      order = threeWay(a.time, b.time);
      break;
    case AlertColumn::machine:
      order = a.machine.compare(b.machine);
      break;
    case AlertColumn::ip:
      order = threeWay(addressOrder(a.ip), addressOrder(b.ip));
      break;
    case AlertColumn::log:
      order = a.logTitle.compare(b.logTitle);
      break;
    case AlertColumn::analyzer:
      order = a.analyzerTitle.compare(b.analyzerTitle);
      break;
    case AlertColumn::description:
      order = a.description.compare(b.description);
      break;
  }
  order = order < 0 ? -1 : (order > 0 ? 1 : 0);
  return direction < 0 ? -order : order;
}

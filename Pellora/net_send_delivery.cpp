/*
 * Hands one notification to an external messenger command. An empty list or destination, or a turn
 * refused by takeTurn, ends the send before any text is composed. Otherwise the destination
 * travels as one program argument and the text as standard input, both put through the same
 * character filter.
 */
#include "Pellora/net_send_delivery.h"

#include <iostream>

#include "Pellora/delivery_system.h"
#include "Pellora/notification_settings.h"
#include "platform/process.h"

std::string netSendSafeText(std::string_view text) {
  std::string safe(text);
  for (char& c : safe) {
    // Plain ranges keep the test independent of the locale; a two-byte UTF-8 letter becomes two
    // blanks.
    const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    const bool allowed = c == '\\' || c == '/' || c == ':' || c == '_' || c == '-' || c == '*';
    if (!letterOrDigit && !allowed) c = ' ';
  }
  return safe;
}

int NetSendDeliverySender::send(const AlertList& alerts, const DeliverySystem& system) {
  // The cast is unchecked, so the caller must pair this sender with a net send system.
  const auto& netSend = static_cast<const NetSendDeliverySystem&>(system);
  if (alerts.empty() || netSend.destination.empty()) return 0;
  if (!takeTurn(system)) return 0;

  const std::string destination = netSendSafeText(netSend.destination);
  // The destination is an argument of its own now; one that begins with "-" would be read as an option.
  if (destination.find_first_not_of(' ') == std::string::npos || destination.front() == '-') {
    std::cerr << "Pellora: net send to \"" << destination << "\" not sent: not a destination\n";
    return 0;
  }
  platform::ProcessOptions options;
  options.standardInput = netSendSafeText(composeText(alerts, system));
  int exitCode = 0;
  platform::runProcess({kNetSendProgram, "-M", destination}, options, &exitCode, readDeliveryLimits().netSendTimeLimit);
  return 0;
}

// The text of one notification: the mean warning level of the alerts gathered, then, as the delivery system's
// include flags ask, the analyzer and log lines, each alert's description and the counters of its violated rules,
// cut to the delivery system's maximum length. Every delivery kind sends this text; line ends in it are single
// line feeds, and each delivery says how it carries them. Pure functions apart from the title lookup.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shared/alert_message.h"

class DeliverySystem;

// The title stored for a counter id, or the empty text when none is stored.
using CounterTitleLookup = std::function<std::string(std::uint64_t)>;

// The same records ordered by analyzer title immediately followed by log title, compared byte for byte, by a
// selection sort (records with equal keys may change places, as that sort does).
std::vector<const AlertMessage*> sortByAnalyzerAndLog(const std::vector<const AlertMessage*>& alerts);

// The notification text for a non-empty list of alerts, oldest first; an empty list gives the empty text.
// Counter titles come from `titles`.
std::string composeNotificationText(const std::vector<const AlertMessage*>& alerts, const DeliverySystem& system,
                                    const CounterTitleLookup& titles);

// What the collector's benchmarks share: the counter set the run script configures the collector with, whose
// every path is valid on any Linux machine, and where sysstat's data collector lives, which they measure beside
// it. Header-only constants.
#pragma once

#include <string>
#include <vector>

namespace bench_support {

// The collector configuration the run script writes, in its order.
inline const std::vector<std::string> kDefaultCounters = {
    "\\Processor(_Total)\\% Processor Time",
    "\\Processor(_Total)\\% Privileged Time",
    "\\Processor(_Total)\\Interrupts/sec",
    "\\System\\Context Switches/sec",
    "\\System\\Processor Queue Length",
    "\\System\\Threads",
    "\\Memory\\Available MBytes",
    "\\Memory\\% Committed Bytes In Use",
    "\\Memory\\Pages/sec",
    "\\PhysicalDisk(_Total)\\Disk Transfers/sec",
    "\\PhysicalDisk(_Total)\\% Disk Time",
    "\\Network Interface(_Total)\\Bytes Total/sec",
};

// Debian's sysstat data collector.
inline constexpr char kSadc[] = "/usr/lib/sysstat/sadc";

}  // namespace bench_support

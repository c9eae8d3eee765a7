// The collector service "Tevrana buffer creator": the service body that kestrun runs on the service skeleton. It
// loads the collector options, and every optTimeInt minutes runs one cycle of work; its error reporter prints the
// collector's messages or stores the code as optErrNo under the collector key. Runs on the skeleton's service
// thread; reportError and printUsage may be called from the main thread too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kestrun/bc_options.h"
#include "kestrun/service_skeleton.h"

namespace Kestrun {

// Service-specific exit codes reported with STOPPED (Win32 exit code 1066).
inline constexpr std::uint32_t kStopOptionsNotLoaded = 123;
inline constexpr std::uint32_t kStopBufferNotOpenable = 124;

// The collector's constants for the skeleton.
ServiceDefinition collectorDefinition();

class Collector : public ServiceBody {
 public:
  // Builds the options with the counter list. Allocation failure: stop with 123 and code 91; any other failure:
  // stop with 123 and code 21.
  std::optional<ServiceStop> loadOptions() override;
  // optTimeInt minutes.
  std::int64_t intervalMilliseconds() override;
  std::optional<ServiceStop> runCycle(bool reload) override;

  // Prints the collector's message for `code` on standard error and ends the process with it, except for 21, 32
  // and 91, which are stored as optErrNo (91 is printed too) and return. Code 1 prints the usage text instead.
  void reportError(int code, const std::string& programName) override;
  // The usage text on standard output.
  void printUsage(const std::string& programName) override;

 private:
  std::optional<BCOptions> options_;
};

}  // namespace Kestrun

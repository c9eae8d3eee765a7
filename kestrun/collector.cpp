#include "kestrun/collector.h"

#include <cstdio>
#include <iostream>

#include "platform/registry.h"
#include "shared/collector_key.h"

namespace Kestrun {

ServiceDefinition collectorDefinition() {
  ServiceDefinition definition;
  definition.name = kCollectorServiceName;
  definition.description = "binary cyclical buffer supplier";
  definition.threadPriority = kThreadPriorityHighest;
  definition.otherDispatcherError = 100;
  return definition;
}

std::optional<ServiceStop> Collector::loadOptions() {
  try {
    options_.emplace(true);
  } catch (const notEnoughMemoryBCException&) {
    return ServiceStop{kStopOptionsNotLoaded, 91};
  } catch (...) {
    return ServiceStop{kStopOptionsNotLoaded, 21};
  }
  return std::nullopt;
}

std::int64_t Collector::intervalMilliseconds() {
  return static_cast<std::int64_t>(options_ ? options_->getTimeInt() : 10) * 60000;
}

std::optional<ServiceStop> Collector::runCycle(bool) {
  return std::nullopt;
}

void Collector::reportError(int code, const std::string& programName) {
  const auto store = [code] {
    // Nothing is stored when the collector key is missing: there is nowhere to store it.
    platform::Registry::local().setDword(collectorKeyPath(), "optErrNo", static_cast<std::uint32_t>(code));
  };
  switch (code) {
    case 1:
      printUsage(programName);
      exitServiceProcess(1);
    case 21:
    case 32:
      store();
      return;
    case 91:
      std::cerr << programName << ": error 91 failed service controller connect (possibly because of console "
                << "running attempt, use SCM to run service)" << std::endl;
      store();
      return;
    default:
      std::cerr << programName << ": error " << code << std::endl;
      exitServiceProcess(code);
  }
}

void Collector::printUsage(const std::string& programName) {
  std::cout << "usage: " << programName << " [options]\n"
            << "options:\n"
            << "-install\tinstalls the service in SCM database\n"
            << "-remove\tremoves the service from SCM database\n"
            << "-debug\truns the service as normal process\n"
            << "-service\truns the process as a service\n"
            << std::flush;
}

}  // namespace Kestrun

#include "morvik/ch_options.h"

#include <new>

#include "platform/registry.h"
#include "shared/collector_key.h"
#include "shared/registry_store.h"

bool ChOptions::readOptions(bool reload) {
  auto& registry = platform::Registry::local();
  const std::string collectorKey = collectorKeyPath();
  // The flag is there exactly when the collector has been configured, whatever its value.
  std::uint32_t notFirstStart = 0;
  if (!registry.getDword(collectorKey, "notFirstStartFlag", &notFirstStart)) throw ChOptNoBCOptionsException();
  platform::KeyInfo info;
  if (!registry.queryInfo(collectorKey, &info)) throw ChOptBadBCOptionsException();

  std::vector<std::string> paths;
  const bool readPaths = reload || !loaded_;
  if (readPaths) {
    try {
      // A path too long to sample, or a list without any path, is as unreadable as a missing one.
      if (readCollectorCounters(registry, &paths) != CounterListStatus::Ok) throw ChOptBadBCOptionsException();
    } catch (const std::bad_alloc&) {
      throw ChNotEnoughMemoryException();
    }
  }

  if (!registry.keyExists(optionsRootKey)) throw ChNoOptionsChException();
  std::uint32_t interval = 0;
  const bool haveInterval = getDwordOption("", "intervalBetweenCheckings", &interval) == 0 && interval != 0;

  if (readPaths) counterPaths_ = std::move(paths);
  checkInterval_ = haveInterval ? static_cast<std::int64_t>(interval) : kDefaultCheckInterval;
  loaded_ = true;
  return true;
}

const std::vector<std::string>& ChOptions::counterPaths() const {
  if (!loaded_) throw ChOptNotInitializedException();
  return counterPaths_;
}

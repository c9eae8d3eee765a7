/*
 * Loads the collector's settings from its registry key while the object is constructed, and writes
 * the buffer layout back on request. One template reader serves the collector and the parser: the
 * variant picks the exception types and decides whether a missing first-start flag is an error.
 * The setters change only the object, so a new layout reaches the registry only through
 * saveBufferLayout, which has to run after them.
 */
#include "buffer/bc_options.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "platform/registry.h"
#include "shared/collector_key.h"

namespace {

// The exception types of one namespace, so one reader serves both.
template <typename NoOptions, typename BadOptions, typename NotEnoughMemory>
struct ExceptionSet {
  using noOptions = NoOptions;
  using badOptions = BadOptions;
  using notEnoughMemory = NotEnoughMemory;
};
using KestrunExceptions = ExceptionSet<Kestrun::noOptionsFileBCException, Kestrun::badOptionsFileBCException,
                                       Kestrun::notEnoughMemoryBCException>;
using TalloxExceptions = ExceptionSet<Tallox::noOptionsFileBCException, Tallox::badOptionsFileBCException,
                                      Tallox::notEnoughMemoryBCException>;

// optBufferName is read into a 1024-byte area: at most 1023 characters and the NUL.
constexpr std::size_t kBufferNameArea = 1024;

}  // namespace

BCOptionsBase::BCOptionsBase(bool readCounters, Variant variant) {
  if (variant == Variant::Collector) {
    read<KestrunExceptions>(readCounters, variant);
  } else {
    read<TalloxExceptions>(readCounters, variant);
  }
}

template <typename Exceptions>
void BCOptionsBase::read(bool readCounters, Variant variant) {
  platform::Registry& registry = platform::Registry::local();
  const std::string key = collectorKeyPath();
  try {
    // A missing key is an error for both variants; the parser's leniency starts only at the flag
    // below.
    if (!registry.openKey(key)) throw typename Exceptions::noOptions();

    std::uint32_t flag = 0;
    if (!registry.getDword(key, "notFirstStartFlag", &flag)) {
      // Returning before any member is assigned is what leaves the parser's object at its initial
      // values.
      if (variant == Variant::Parser) return;
      throw typename Exceptions::noOptions();
    }
    notFirstStart_ = flag == 1;

    platform::KeyInfo info;
    if (!registry.queryInfo(key, &info)) throw typename Exceptions::badOptions();

    if (readCounters) {
      std::vector<std::string> paths;
      if (readCollectorCounters(registry, &paths) != CounterListStatus::Ok) throw typename Exceptions::badOptions();
      counters_ = std::move(paths);
    }

    std::uint32_t interval = 0;
    if (!registry.getDword(key, "optTimeInt", &interval)) throw typename Exceptions::badOptions();
    // The signed cast sends 0 and everything from 0x80000000 up to the default: a stored
    // 0xFFFFFFFF becomes -1 and so 10, while 5 stays 5.
    timeInt_ = static_cast<std::int32_t>(interval) <= 0 ? 10 : static_cast<int>(interval);

    platform::Value name;
    std::size_t needed = 0;
    if (!registry.queryValueSized(key, "optBufferName", platform::ValueType::String, kBufferNameArea, &name, &needed)) {
      throw typename Exceptions::badOptions();
    }
    // The name ends at the first NUL, or takes all the data when there is none, so bytes after the
    // terminator never reach the file name.
    bufferName_.assign(name.data.begin(), std::find(name.data.begin(), name.data.end(), 0));

    // A layout that is missing or unreadable stays unknown; the collector decides what that means at a restart.
    std::uint32_t value = 0;
    if (registry.getDword(key, "optHeadGrpOffset", &value)) headGrpOffset_ = static_cast<std::int32_t>(value);
    if (registry.getDword(key, "optCollsCount", &value)) collsCount_ = static_cast<std::int32_t>(value);
  } catch (const std::bad_alloc&) {
    throw typename Exceptions::notEnoughMemory();
  }
}

int BCOptionsBase::saveBufferLayout() {
  platform::Registry& registry = platform::Registry::local();
  const std::string key = collectorKeyPath();
  // All three or none: a layout without its flag, or a flag without its layout, would empty or misread the buffer
  // at the next start.
  platform::Transaction transaction(registry);
  // Each early return below leaves before commit, so the writes already made in this transaction
  // are not kept.
  if (platform::Status begun = transaction.beginStatus(); !begun) return begun.code();
  if (platform::Status created = registry.createKey(key); !created) return created.code();
  // An unknown layout of -1 is stored as 0xFFFFFFFF, which the signed cast in read turns back into
  // -1.
  if (platform::Status s = registry.setDword(key, "optCollsCount", static_cast<std::uint32_t>(collsCount_)); !s) {
    return s.code();
  }
  if (platform::Status s = registry.setDword(key, "optHeadGrpOffset", static_cast<std::uint32_t>(headGrpOffset_)); !s) {
    return s.code();
  }
  if (platform::Status s = registry.setDword(key, "notFirstStartFlag", 1); !s) return s.code();
  if (platform::Status committed = transaction.commit(); !committed) return committed.code();
  return 0;
}

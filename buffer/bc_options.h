// The collector options: what the collector key (shared/collector_key.h) says about the buffer file and the
// counters to sample. The collector builds a Kestrun::BCOptions at start and stores the layout of the buffer file
// it made through saveBufferLayout; the buffer parser builds a Tallox::BCOptions, which tolerates a collector that
// was never configured. Each process builds one and reads it from one thread; the registry may be changed by
// other processes meanwhile, which a later construction sees.
#pragma once

#include <string>
#include <vector>

// The reader shared by both faces below; build one of them.
class BCOptionsBase {
 public:
  BCOptionsBase(const BCOptionsBase&) = delete;
  BCOptionsBase& operator=(const BCOptionsBase&) = delete;

  bool isNotFirstStart() const { return notFirstStart_; }
  int getTimeInt() const { return timeInt_; }
  int getCollsCount() const { return collsCount_; }
  void setCollsCount(int count) { collsCount_ = count; }
  int getHeadGrpOffset() const { return headGrpOffset_; }
  void setHeadGrpOffset(int offset) { headGrpOffset_ = offset; }
  const std::vector<std::string>& getCounters() const { return counters_; }
  std::string getBufferName() const { return bufferName_; }

 protected:
  enum class Variant { Collector, Parser };
  // Reads the collector key; throws the exceptions of the variant's namespace.
  BCOptionsBase(bool readCounters, Variant variant);
  ~BCOptionsBase() = default;

  // Writes optCollsCount, optHeadGrpOffset and notFirstStartFlag = 1 under the collector key, creating it when
  // missing, in one registry transaction. Returns 0, or the registry's code of the step that failed (nothing is
  // written then).
  int saveBufferLayout();

 private:
  template <typename Exceptions>
  void read(bool readCounters, Variant variant);

  std::string bufferName_;
  int headGrpOffset_ = -1;  // -1: unknown
  int collsCount_ = -1;     // -1: unknown
  int timeInt_ = 10;        // minutes
  bool notFirstStart_ = false;
  std::vector<std::string> counters_;
};

namespace Kestrun {

class noOptionsFileBCException {};
class badOptionsFileBCException {};
class notEnoughMemoryBCException {};

// The collector's options. The constructor throws noOptionsFileBCException when the collector key or its
// notFirstStartFlag is missing, badOptionsFileBCException when a value cannot be read or optCounters holds no
// path or a path longer than 255 characters, notEnoughMemoryBCException when no memory is left for reading.
class BCOptions : public BCOptionsBase {
 public:
  explicit BCOptions(bool readCounters) : BCOptionsBase(readCounters, Variant::Collector) {}
  using BCOptionsBase::saveBufferLayout;
};

}  // namespace Kestrun

namespace Tallox {

class noOptionsFileBCException {};
class badOptionsFileBCException {};
class notEnoughMemoryBCException {};

// The parser's options: as the collector's, except that a collector key without notFirstStartFlag gives an
// object with every field at its initial value (empty buffer name, layout unknown, interval 10) instead of an
// exception. The parser never stores a layout.
class BCOptions : public BCOptionsBase {
 public:
  explicit BCOptions(bool readCounters) : BCOptionsBase(readCounters, Variant::Parser) {}
};

}  // namespace Tallox

#include "Zantrix/state_file.h"

#include <cstdint>
#include <string_view>

#include "Zantrix/load_data_exception.h"
#include "shared/atomic_file.h"

namespace Zantrix {

namespace {

// Far beyond any rule base a search finds; a larger file is damaged and is not read into memory.
constexpr std::size_t kLargestStateFile = std::size_t{256} << 20;

}  // namespace

bool readStateFile(const std::string& path, RuleAnalyzer* analyzer) {
  if (path.empty()) return false;
  std::string bytes;
  if (!readWholeFile(path, kLargestStateFile, &bytes)) return false;
  ByteReader reader(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  try {
    analyzer->loadState(reader);
  } catch (const LoadDataException&) {
    return false;
  }
  return true;
}

bool writeStateFile(const std::string& path, const RuleAnalyzer& analyzer) {
  if (path.empty()) return false;
  ByteWriter writer;
  analyzer.saveState(writer);
  const std::vector<std::uint8_t>& bytes = writer.bytes();
  return replaceFileContent(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace Zantrix

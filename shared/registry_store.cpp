/*
 * Reads and writes single registry values under the product key, reporting through result codes.
 * Writes funnel into setOption, which creates the key and sets the value inside one transaction;
 * DWORD reads go through getOption, while text reads query the registry themselves because their
 * length isn't known beforehand. The root folder functions build on the text reader and look the
 * option up anew on each call, so a changed setting is seen by the next caller.
 */
#include "shared/registry_store.h"

#include <cstring>
#include <vector>

#include "platform/process.h"
#include "shared/byte_codec.h"

namespace {

std::string optionKey(const std::string& subkey) {
  return subkey.empty() ? std::string(optionsRootKey) : platform::joinKey(optionsRootKey, subkey);
}

}  // namespace

void setOption(const std::string& subkey, const std::string& valueName, platform::ValueType type, const void* data,
               std::size_t size, int* result) {
  *result = -1;
  if (valueName.empty()) {
    *result = -14;
    return;
  }
  // Null data is accepted only with size 0, which stores an empty value; otherwise the result
  // stays -1 and the registry isn't touched.
  if (data == nullptr && size != 0) return;
  auto& registry = platform::Registry::local();
  const std::string key = optionKey(subkey);
  platform::Value value;
  value.type = type;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  value.data.assign(bytes, bytes + size);
  // Key and value in one transaction: a value that cannot be written leaves no new key behind.
  platform::Transaction transaction(registry);
  if (!registry.createKey(key).isOk()) return;
  if (!registry.setValue(key, valueName, value).isOk()) return;
  if (!transaction.commit().isOk()) return;
  *result = 0;
}

void getOption(const std::string& subkey, const std::string& valueName, platform::ValueType type, void* buffer,
               std::size_t size, int* result) {
  *result = -1;
  if (valueName.empty()) {
    *result = -14;
    return;
  }
  const auto& registry = platform::Registry::local();
  const std::string key = optionKey(subkey);
  if (!registry.openKey(key).isOk()) {
    *result = -15;
    return;
  }
  platform::Value value;
  std::size_t needed = 0;
  if (!registry.queryValueSized(key, valueName, type, size, &value, &needed).isOk() ||
      (buffer == nullptr && !value.data.empty())) {
    *result = -16;
    return;
  }
  // An empty value may come with a null buffer, which memcpy must not be given even for zero
  // bytes; the result is then 0.
  if (!value.data.empty()) std::memcpy(buffer, value.data.data(), value.data.size());
  *result = static_cast<int>(value.data.size());
}

int getDwordOption(const std::string& subkey, const std::string& valueName, std::uint32_t* value) {
  std::uint8_t bytes[4];
  int result = -1;
  getOption(subkey, valueName, platform::ValueType::Dword, bytes, sizeof bytes, &result);
  if (result < 0) return result;
  // A shorter value fits the buffer and passes getOption: 2 stored bytes give result 2, and
  // decoding would read two unset bytes.
  if (result != 4) return -16;
  *value = loadU32LE(bytes);
  return 0;
}

int setDwordOption(const std::string& subkey, const std::string& valueName, std::uint32_t value) {
  std::uint8_t bytes[4];
  storeU32LE(bytes, value);
  int result = -1;
  setOption(subkey, valueName, platform::ValueType::Dword, bytes, sizeof bytes, &result);
  return result;
}

std::uint32_t dwordOptionOrDefault(const std::string& subkey, const std::string& valueName, std::uint32_t fallback) {
  std::uint32_t value = 0;
  if (getDwordOption(subkey, valueName, &value) >= 0) return value;
  // Any read failure leads here, so a value of the wrong type or size is also written over, not
  // just a missing one.
  setDwordOption(subkey, valueName, fallback);
  return fallback;
}

int getStringOption(const std::string& subkey, const std::string& valueName, std::string* value) {
  if (valueName.empty()) return -14;
  const auto& registry = platform::Registry::local();
  const std::string key = optionKey(subkey);
  if (!registry.openKey(key).isOk()) return -15;
  // Read into a local first, so the caller's string keeps its content on failure.
  std::string text;
  if (!registry.getString(key, valueName, &text).isOk()) return -16;
  *value = std::move(text);
  return 0;
}

int setStringOption(const std::string& subkey, const std::string& valueName, const std::string& value) {
  std::vector<char> bytes(value.begin(), value.end());
  // The NUL counts in the size: "abc" is passed as 4 bytes, an empty text as 1.
  bytes.push_back('\0');
  int result = -1;
  setOption(subkey, valueName, platform::ValueType::String, bytes.data(), bytes.size(), &result);
  return result;
}

std::filesystem::path configuredRootDirectory() {
  std::string root;
  if (getStringOption("", "rootDirectory", &root) != 0) return {};
  std::filesystem::path folder(root);
  // A relative path would mean whatever folder each process happens to work in.
  if (!folder.is_absolute()) return {};
  return folder;
}

std::filesystem::path storedRootDirectory() {
  std::filesystem::path root = configuredRootDirectory();
  if (!root.empty()) return root;
  return platform::selfExecutablePath().parent_path();
}

// tevrana-reg: the machine registry from the command line, for administrators and tests, shaped like the Windows
// `reg` command that administrators of this system know:
//   tevrana-reg query KEY [NAME]          list a key's values and subkeys, or print one value
//   tevrana-reg add KEY NAME TYPE DATA... write a value, creating the key when missing
//   tevrana-reg delete KEY [NAME]         delete a value, or a key with its whole subtree
//   tevrana-reg export KEY                print the subtree as text (see platform/registry_export.h)
//   tevrana-reg import [FILE]             read such text from FILE or standard input
// KEY is a path below HKEY_LOCAL_MACHINE ("SOFTWARE\Tevrana"); a leading "HKEY_LOCAL_MACHINE\" or "HKLM\" is
// taken off. Exit codes: 0 success, 1 a missing key or value or any other failure (with a message on standard
// error), 2 bad arguments (with the usage line).
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_export.h"

namespace {

using platform::Registry;
using platform::Status;
using platform::Value;
using platform::ValueType;

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kBadArguments = 2;

constexpr const char* kUsage =
    "usage: tevrana-reg query KEY [NAME] | add KEY NAME TYPE DATA... | delete KEY [NAME] | export KEY | "
    "import [FILE]\n"
    "       TYPE is REG_SZ, REG_MULTI_SZ (one DATA per string), REG_DWORD (decimal or 0x hex) or REG_BINARY (hex)\n";

constexpr const char* kDone = "The operation completed successfully.\n";

int usage(const std::string& why) {
  if (!why.empty()) std::cerr << "tevrana-reg: " << why << "\n";
  std::cerr << kUsage;
  return kBadArguments;
}

int failed(const Status& status) {
  std::cerr << "tevrana-reg: ERROR: " << status.message() << " (" << status.code() << ")\n";
  return kFailed;
}

// The key below HKEY_LOCAL_MACHINE that an argument names.
std::string keyArgument(std::string_view text) {
  auto startsWithNoCase = [&](std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return text.size() == prefix.size() || text[prefix.size()] == '\\';
  };
  for (std::string_view root : {"HKEY_LOCAL_MACHINE", "HKLM"}) {
    if (startsWithNoCase(root)) {
      text.remove_prefix(root.size());
      if (!text.empty()) text.remove_prefix(1);
      break;
    }
  }
  return std::string(text);
}

std::string fullKeyName(const std::string& key) {
  return key.empty() ? "HKEY_LOCAL_MACHINE" : "HKEY_LOCAL_MACHINE\\" + key;
}

// The DATA column of a query line: text up to its NUL, lists joined by "\0", DWORDs in hex, bytes in hex.
std::string displayData(const Value& value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  switch (value.type) {
    case ValueType::String:
      for (const auto b : value.data) {
        if (b == 0) break;
        out.push_back(static_cast<char>(b));
      }
      return out;
    case ValueType::MultiString: {
      const auto strings = platform::splitMultiString(value.data);
      for (std::size_t i = 0; i < strings.size(); ++i) {
        if (i > 0) out += "\\0";
        out += strings[i];
      }
      return out;
    }
    case ValueType::Dword:
      if (std::uint32_t v = 0; platform::dwordFromData(value.data, &v)) {
        char digits[9];
        const auto end = std::to_chars(digits, digits + sizeof digits, v, 16).ptr;
        return "0x" + std::string(digits, end);
      }
      break;
    case ValueType::Binary:
      break;
  }
  for (const auto b : value.data) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xf]);
  }
  return out;
}

std::string valueLine(const std::string& name, const Value& value) {
  return "    " + (name.empty() ? std::string("(Default)") : name) + "    " + platform::valueTypeName(value.type) +
         "    " + displayData(value) + "\n";
}

int finish(int code) {
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "tevrana-reg: ERROR: cannot write the output: " << std::strerror(errno) << "\n";
    return kFailed;
  }
  return code;
}

int query(Registry& registry, const std::string& key, const std::vector<std::string>& names) {
  if (names.size() == 1) {
    Value value;
    if (Status s = registry.queryValue(key, names[0], &value); !s) return failed(s);
    std::cout << valueLine(names[0], value);
    return finish(kOk);
  }
  // One transaction, so the listing is of one state of the key.
  platform::Transaction transaction(registry);
  if (Status s = transaction.beginStatus(); !s) return failed(s);
  std::vector<std::string> values, subkeys;
  if (Status s = registry.enumValues(key, &values); !s) return failed(s);
  std::string out = fullKeyName(key) + "\n";
  for (const auto& name : values) {
    Value value;
    if (Status s = registry.queryValue(key, name, &value); !s) return failed(s);
    out += valueLine(name, value);
  }
  if (Status s = registry.enumSubkeys(key, &subkeys); !s) return failed(s);
  if (!subkeys.empty()) out += "\n";
  for (const auto& name : subkeys) out += fullKeyName(platform::joinKey(key, name)) + "\n";
  transaction.commit();
  std::cout << out;
  return finish(kOk);
}

// The value that add's TYPE and DATA arguments give. kOk, or the usage code after telling what is wrong.
int addedValue(const std::string& typeName, const std::vector<std::string>& data, Value* value) {
  ValueType type;
  if (!platform::valueTypeFromName(typeName, &type)) return usage("unknown type " + typeName);
  value->type = type;
  switch (type) {
    case ValueType::String:
      if (data.size() != 1) return usage("REG_SZ takes one DATA");
      value->data = platform::stringData(data[0]);
      break;
    case ValueType::MultiString:
      for (const auto& s : data) {
        if (s.empty()) return usage("a REG_MULTI_SZ string cannot be empty");
      }
      value->data = platform::multiStringData(data);
      break;
    case ValueType::Dword: {
      std::uint32_t v = 0;
      if (data.size() != 1 || !platform::parseDwordText(data[0], &v)) {
        return usage("REG_DWORD takes one number up to 0xffffffff");
      }
      value->data = platform::dwordData(v);
      break;
    }
    case ValueType::Binary:
      if (data.size() > 1 || (data.size() == 1 && !platform::parseHexText(data[0], &value->data))) {
        return usage("REG_BINARY takes one DATA of hex digit pairs");
      }
      break;
  }
  return kOk;
}

int add(Registry& registry, const std::string& key, const std::string& name, const Value& value) {
  // A key made for a value that then cannot be written does not stay.
  platform::Transaction transaction(registry);
  if (Status s = transaction.beginStatus(); !s) return failed(s);
  if (Status s = registry.createKey(key); !s) return failed(s);
  if (Status s = registry.setValue(key, name, value); !s) return failed(s);
  if (Status s = transaction.commit(); !s) return failed(s);
  std::cout << kDone;
  return finish(kOk);
}

int remove(Registry& registry, const std::string& key, const std::vector<std::string>& names) {
  const Status status = names.empty() ? registry.deleteTree(key) : registry.deleteValue(key, names[0]);
  if (!status) return failed(status);
  std::cout << kDone;
  return finish(kOk);
}

int exportTree(Registry& registry, const std::string& key) {
  std::string text;
  if (Status s = platform::exportRegistryTree(registry, key, &text); !s) return failed(s);
  std::cout << text;
  return finish(kOk);
}

int import(Registry& registry, const std::string& file) {
  std::string text;
  if (file.empty() || file == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), {});
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) return failed(Status(platform::kFileNotFound, "cannot open " + file + ": " + std::strerror(errno)));
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  int line = 0;
  if (Status s = platform::importRegistryText(registry, text, &line); !s) {
    return failed(Status(s.code(), "line " + std::to_string(line) + ": " + s.message() + "; nothing was imported"));
  }
  std::cout << kDone;
  return finish(kOk);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage("");
  const std::string& command = args[0];
  const std::size_t count = args.size() - 1;
  Value added;

  // Arguments are checked before the registry is touched, so that bad ones never create the database.
  if (command == "query" || command == "delete") {
    if (count < 1 || count > 2) return usage(command + " takes KEY and at most one NAME");
  } else if (command == "add") {
    if (count < 3) return usage("add takes KEY NAME TYPE DATA...");
    if (int code = addedValue(args[3], std::vector<std::string>(args.begin() + 4, args.end()), &added); code != kOk) {
      return code;
    }
  } else if (command == "export") {
    if (count != 1) return usage("export takes one KEY");
  } else if (command == "import") {
    if (count > 1) return usage("import takes at most one FILE");
  } else {
    return usage("unknown command " + command);
  }

  Registry& registry = Registry::local();
  if (command == "import") return import(registry, count == 1 ? args[1] : std::string());
  const std::string key = keyArgument(args[1]);
  const std::vector<std::string> rest(args.begin() + 2, args.end());
  if (command == "query") return query(registry, key, rest);
  if (command == "delete") return remove(registry, key, rest);
  if (command == "export") return exportTree(registry, key);
  return add(registry, key, rest[0], added);
}

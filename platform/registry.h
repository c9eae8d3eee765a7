// The machine's registry (what HKEY_LOCAL_MACHINE was): a tree of keys holding typed values, kept in one SQLite
// database, registry.db in the machine directory, shared by every process of the system.
//
// Keys are addressed by their path below the root, with "\" between names ("SOFTWARE\Tevrana\Internal"); names
// are case-sensitive and may hold any character but "\" (counter titles hold "%", "_" and "/"). An empty path is
// the root. A path with an empty component ("A\\B", a leading or trailing "\") is refused with kBadPathName.
// Values keep their bytes exactly as written: REG_SZ text with its NUL, REG_MULTI_SZ strings each with its NUL
// and a final NUL, REG_DWORD four little-endian bytes, REG_BINARY as given.
//
// Each call is one SQLite transaction (WAL mode, busy timeout of several seconds), so a crash never leaves half a
// value; a Transaction groups several calls into one. A Registry may be used from several threads at once; several
// processes may use the same file at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

// How long a call waits out other processes' writers at most before it fails with kWaitTimeout, so that contention
// shows as a delay and never as an error; callers that bound their own answers count it in.
inline constexpr std::chrono::seconds kRegistryBusyGiveUp{60};

enum class ValueType : std::uint32_t { String = 1, Binary = 3, Dword = 4, MultiString = 7 };

// Windows' own names of the types, for text forms ("REG_SZ" ...). Unknown types give "REG_UNKNOWN".
const char* valueTypeName(ValueType type);
// The type of one of those names ("REG_SZ" ...). False, `out` untouched, for any other text.
bool valueTypeFromName(const std::string& name, ValueType* out);

struct Value {
  ValueType type = ValueType::Binary;
  std::vector<std::uint8_t> data;
  friend bool operator==(const Value&, const Value&) = default;
};

struct KeyInfo {
  std::size_t subkeyCount = 0;
  std::size_t valueCount = 0;
  std::size_t maxSubkeyNameLength = 0;
  std::size_t maxValueNameLength = 0;
  std::size_t maxValueDataLength = 0;  // the longest value's data in bytes
};

class Registry {
 public:
  // Opens (creating when missing, 0660) the database file; its folder must exist. A failure is returned by every
  // later call (each of which tries the open again), so a corrupt or unreadable file is reported by each caller
  // instead of crashing anyone, and a repaired one is used at once. A link (or anything but a plain file) in place of
  // the database or of the -wal, -shm or -journal file SQLite keeps beside it is never followed: kAccessDenied,
  // naming it. The folder itself may be reached through links.
  explicit Registry(const std::filesystem::path& databaseFile);
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // The registry of this machine (machineDirectory()/registry.db). Opened at the first call and opened again when
  // the machine directory has changed since, so a test that repoints TEVRANA_MACHINE_DIR gets its own. May be
  // called from any thread, also inside a Transaction on the registry it hands out (its calls then join it).
  static Registry& local();

  // kSuccess, or why the database cannot be opened: kInvalidData (damaged, or not a registry database),
  // kAccessDenied (no right to read or write it, or to create it in its folder), kFileNotFound (no such folder).
  Status openStatus() const;

  // Creates the key and any missing parents, or opens it when it exists. `existed` tells which.
  Status createKey(const std::string& path, bool* existed = nullptr);
  // kSuccess when the key exists, kFileNotFound when it does not.
  Status openKey(const std::string& path) const;
  bool keyExists(const std::string& path) const { return openKey(path).isOk(); }

  // Reads a value whole. kFileNotFound for a missing key or value.
  Status queryValue(const std::string& key, const std::string& name, Value* out) const;
  // Reads a value as a caller with a buffer of `capacity` bytes expecting `type` would: kFileNotFound (missing key
  // or value), kUnsupportedType (stored with another type; `out` untouched), kMoreData (does not fit; `needed`
  // holds the stored size). `needed` is set whenever the value exists.
  Status queryValueSized(const std::string& key, const std::string& name, ValueType type, std::size_t capacity,
                         Value* out, std::size_t* needed) const;

  // Typed reads. Missing → kFileNotFound, another type → kUnsupportedType. getString drops the stored NUL (and
  // anything after the first NUL); getMultiString splits as splitMultiString does.
  Status getDword(const std::string& key, const std::string& name, std::uint32_t* out) const;
  Status getString(const std::string& key, const std::string& name, std::string* out) const;
  Status getMultiString(const std::string& key, const std::string& name, std::vector<std::string>* out) const;

  // Writes a value on an existing key (kFileNotFound when the key is missing), replacing any value of that name
  // and keeping its place in the enumeration. kInvalidParameter for a type other than the four, or a REG_DWORD
  // that is not four bytes. setMultiString refuses an empty string in the list (kInvalidParameter), since it
  // would end the list for every reader.
  Status setValue(const std::string& key, const std::string& name, const Value& value);
  Status setDword(const std::string& key, const std::string& name, std::uint32_t value);
  Status setString(const std::string& key, const std::string& name, const std::string& value);
  Status setMultiString(const std::string& key, const std::string& name, const std::vector<std::string>& value);
  Status setBinary(const std::string& key, const std::string& name, const std::vector<std::uint8_t>& value);

  // kFileNotFound when the key or value is missing.
  Status deleteValue(const std::string& key, const std::string& name);
  // Deletes a key that has no subkeys (kAccessDenied when it has some, as Windows does); its values go with it.
  Status deleteKey(const std::string& path);
  // Deletes a key with its whole subtree. kFileNotFound when it is missing. The root cannot be deleted.
  Status deleteTree(const std::string& path);

  // Names in the order they were created.
  Status enumSubkeys(const std::string& path, std::vector<std::string>* names) const;
  Status enumValues(const std::string& path, std::vector<std::string>* names) const;
  // The name of the index-th subkey or value in that order; kNoMoreItems past the last one.
  Status enumSubkey(const std::string& path, std::size_t index, std::string* name) const;
  Status enumValue(const std::string& path, std::size_t index, std::string* name) const;
  // Sizes are in bytes (names as UTF-8, data as stored).
  Status queryInfo(const std::string& path, KeyInfo* info) const;

  class Impl;

 private:
  friend class Transaction;
  std::unique_ptr<Impl> impl_;
};

// Groups calls on one Registry into one SQLite transaction: nothing is visible to others until commit(), and a
// scope left without commit() rolls back. Other threads' calls on the same Registry wait until it ends; other
// processes' writers wait too (the write lock is taken at the start, so no caller meets a busy database). Nested
// scopes join the outer one: an inner scope left without commit() dooms the whole transaction, so every later
// call in it fails and the outer commit() rolls back and returns kWriteFault. A call that fails inside a
// Transaction leaves nothing of itself behind, and the transaction goes on.
class Transaction {
 public:
  explicit Transaction(Registry& registry);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // kSuccess, or why the transaction could not begin (every call inside then fails the same way).
  Status beginStatus() const;
  // Makes the calls visible (the outermost scope) or hands them to the outer scope. kSuccess, the begin failure,
  // kWriteFault when the transaction was doomed, or why SQLite could not commit (all rolled back then).
  Status commit();

 private:
  Registry& registry_;
  Status begin_;
  bool outermost_ = false;
  bool done_ = false;
};

// Joins a key path and a name with "\" ("" + "a" is "a").
std::string joinKey(const std::string& parent, const std::string& child);

// The stored bytes of a REG_SZ text: the text and its NUL.
std::vector<std::uint8_t> stringData(const std::string& text);
// The stored bytes of a REG_DWORD: the number in four little-endian bytes.
std::vector<std::uint8_t> dwordData(std::uint32_t value);
// The number that REG_DWORD bytes hold. False, `out` untouched, unless there are exactly four bytes.
bool dwordFromData(const std::vector<std::uint8_t>& data, std::uint32_t* out);
// The stored bytes of a REG_MULTI_SZ list: each string with its NUL, then the final NUL (so {} is one NUL byte;
// write an empty Value for a list of no bytes at all).
std::vector<std::uint8_t> multiStringData(const std::vector<std::string>& strings);
// The strings of REG_MULTI_SZ bytes, split at the NULs up to the first empty string (which ends the list), as
// every reader of such lists in the system takes them. A last string without its NUL is kept.
std::vector<std::string> splitMultiString(const std::vector<std::uint8_t>& data);

}  // namespace platform

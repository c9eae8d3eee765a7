/*
 * Checks the registry's key and value store against real SQLite files in a scratch directory,
 * looking at status codes as well as at what remains on disk. The fixture opens a new handle for a
 * test, and most tests work through that one; others add second handles, threads or forked
 * processes on the same file to check isolation and locking. Row counts come from a separate
 * SQLite connection, because the registry's own calls would not show orphaned rows. Later tests
 * damage, replace or close off the files and expect a precise refusal with stored data untouched.
 * Tests of Registry::local() set the environment before the lookup, since the lookup follows the
 * machine directory.
 */
#include "platform/registry.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/unprivileged_child.h"
#include "shared/test_support.h"

namespace {

using namespace std::string_literals;

using platform::Registry;
using platform::Status;
using platform::Transaction;
using platform::Value;
using platform::ValueType;
namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// Copies by the string's length, so embedded NULs survive. The terminator is not added: an
// expected value that includes it must spell it out, as "C:\Tevrana\0"s does with its 11 bytes.
Bytes bytesOf(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Rows of a table of the database, counted by a connection of its own (to see what the registry left behind).
long long countRows(const fs::path& file, const char* table) {
  sqlite3* raw = nullptr;
  // A failed open normally still yields a handle that has to be closed, so the result is not
  // checked here; the prepare below then fails and the function returns -1.
  sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, sqlite3_close);
  sqlite3_stmt* statement = nullptr;
  // SQL parameters cannot stand for table names, so the name is pasted in; callers pass fixed
  // literals.
  const std::string sql = std::string("SELECT count(*) FROM ") + table;
  // -1 keeps a missing table or unreadable file apart from an empty table, which counts 0.
  if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return -1;
  long long count = -1;
  if (sqlite3_step(statement) == SQLITE_ROW) count = sqlite3_column_int64(statement, 0);
  // The statement has to go before the connection: sqlite3_close refuses to close while a prepared
  // statement is left.
  sqlite3_finalize(statement);
  return count;
}

// GoogleTest builds a new fixture object for every test, so handles and paths are not carried from
// one test to the next.
class RegistryTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests may assume an open
  // registry.
  void SetUp() override {
    file_ = dir_ / "registry.db";
    registry_ = std::make_unique<Registry>(file_);
    ASSERT_TRUE(registry_->openStatus()) << registry_->openStatus().toString();
  }
  // Closes the database first, then gives the owner full access to the scratch directory again in
  // case a test narrowed it. The add option leaves other bits as they are, and the error_code
  // overload keeps a failure from throwing. A test may already have reset the handle itself, which
  // makes the reset here a no-op.
  void TearDown() override {
    registry_.reset();
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
  }

  // Dereferences the handle, so it must not be called after a test has reset registry_.
  Registry& reg() { return *registry_; }

  // Drops the status, so an empty result does not tell a missing key from one without subkeys;
  // tests that care call enumSubkeys directly.
  std::vector<std::string> subkeys(const std::string& path) {
    std::vector<std::string> names;
    reg().enumSubkeys(path, &names);
    return names;
  }
  std::vector<std::string> values(const std::string& path) {
    std::vector<std::string> names;
    reg().enumValues(path, &names);
    return names;
  }

  // Has to be declared before dir_, which is initialised from it. Destruction runs in reverse, so
  // the scope also outlives the registry handle.
  testing_support::MachineScope machine_;
  const fs::path dir_ = machine_.scratch();
  fs::path file_;
  // Held by pointer so that a test can close the database before its end, as the fork test must.
  std::unique_ptr<Registry> registry_;
};

// Writes one value of every kind through the matching setter, then compares the raw stored type
// and bytes. A dword is expected least significant byte first, so 0x12345678 reads back as 78 56
// 34 12. The last row uses the empty name, which is a value like any other.
TEST_F(RegistryTest, ValuesKeepTheirExactBytes) {
  const std::string kKey = "SOFTWARE\\Tevrana";
  ASSERT_TRUE(reg().createKey(kKey));
  // A fixed-size text buffer: 10 characters followed by 1014 NULs.
  std::string date(1024, '\0');
  date.replace(0, 10, "05:03:2024");
  struct Case {
    const char* name;
    // Wrapping the write in a function lets rows use different setters. The lambdas capture kKey
    // and date by reference, so both must outlive the table.
    std::function<Status()> write;
    ValueType type;
    Bytes bytes;
  };
  const Case cases[] = {
      {"text", [&] { return reg().setString(kKey, "text", "C:\\Tevrana"); }, ValueType::String,
       bytesOf("C:\\Tevrana\0"s)},
      {"empty text", [&] { return reg().setString(kKey, "empty text", ""); }, ValueType::String, Bytes{0}},
      {"utf8", [&] { return reg().setString(kKey, "utf8", "Größe µs"); }, ValueType::String,
       bytesOf(std::string("Größe µs") + '\0')},
      {"padded text",
       [&] {
         // setValue stores the bytes as given, so all 1024 must come back; setString would add its
         // own terminator instead.
         return reg().setValue(kKey, "padded text", {ValueType::String, bytesOf(date)});
       },
       ValueType::String, bytesOf(date)},
      {"list",
       [&] {
         // Each string takes its own NUL and one more closes the list: 6 + 10 + 1 = 17 bytes.
         return reg().setMultiString(kKey, "list", {"INT 5", "FLOAT 0.5"});
       },
       ValueType::MultiString, bytesOf("INT 5\0FLOAT 0.5\0\0"s)},
      {"empty list", [&] { return reg().setMultiString(kKey, "empty list", {}); }, ValueType::MultiString, Bytes{0}},
      {"no bytes list",
       [&] {
         // No bytes at all is a different stored value from the empty list above, which holds a
         // single NUL.
         return reg().setValue(kKey, "no bytes list", {ValueType::MultiString, {}});
       },
       ValueType::MultiString, Bytes{}},
      {"dword", [&] { return reg().setDword(kKey, "dword", 0x12345678); }, ValueType::Dword,
       Bytes{0x78, 0x56, 0x34, 0x12}},
      {"max dword", [&] { return reg().setDword(kKey, "max dword", 0xFFFFFFFF); }, ValueType::Dword,
       Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
      {"binary",
       [&] {
         // NULs at both ends and bytes above 0x7F would be cut or altered if the data passed
         // through text handling.
         return reg().setBinary(kKey, "binary", {0, 1, 0x7F, 0x80, 0xFF, 0});
       },
       ValueType::Binary, Bytes{0, 1, 0x7F, 0x80, 0xFF, 0}},
      {"empty binary", [&] { return reg().setBinary(kKey, "empty binary", {}); }, ValueType::Binary, Bytes{}},
      {"", [&] { return reg().setString(kKey, "", "default"); }, ValueType::String, bytesOf("default\0"s)},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.write()) << c.name;
  }
  // Read back only after all are written, so that no write disturbed another.
  for (const auto& c : cases) {
    Value value;
    ASSERT_TRUE(reg().queryValue(kKey, c.name, &value)) << c.name;
    EXPECT_EQ(value.type, c.type) << c.name;
    EXPECT_EQ(value.data, c.bytes) << c.name;
  }

  std::string text;
  ASSERT_TRUE(reg().getString(kKey, "text", &text));
  EXPECT_EQ(text, "C:\\Tevrana");
  // The same value that came back as 1024 raw bytes reads as 10 characters here, because getString
  // stops at the first NUL.
  ASSERT_TRUE(reg().getString(kKey, "padded text", &text));
  EXPECT_EQ(text, "05:03:2024");
  std::vector<std::string> list;
  ASSERT_TRUE(reg().getMultiString(kKey, "list", &list));
  EXPECT_EQ(list, (std::vector<std::string>{"INT 5", "FLOAT 0.5"}));
  // The vector still holds the two strings of the previous read, so an empty result also shows
  // that the getter clears its output.
  ASSERT_TRUE(reg().getMultiString(kKey, "no bytes list", &list));
  EXPECT_TRUE(list.empty());
  std::uint32_t dword = 0;
  ASSERT_TRUE(reg().getDword(kKey, "dword", &dword));
  EXPECT_EQ(dword, 0x12345678u);
}

// Needs no database and so does without the fixture. Splitting stops at the first empty string or
// at the end of the data, whichever comes first, so a lost final NUL costs nothing, but whatever
// follows a doubled NUL is not read.
TEST(MultiStringData, SplitsAsTheListReadersDo) {
  struct Case {
    std::string bytes;
    std::vector<std::string> strings;
  };
  const Case cases[] = {
      {std::string(), {}},     {"\0"s, {}}, {"a\0\0"s, {"a"}}, {"a\0bc\0\0"s, {"a", "bc"}},
      {"a\0bc"s, {"a", "bc"}},  // the last string lost its NUL
      {"a\0\0b\0\0"s, {"a"}},   // an empty string ends the list
      {"\0a\0\0"s, {}},
  };
  for (const auto& c : cases) {
    // The byte count identifies the failing row, since the strings themselves hold NULs that would
    // garble the message.
    EXPECT_EQ(platform::splitMultiString(bytesOf(c.bytes)), c.strings) << c.bytes.size();
  }
}

// Sets out the contract of the sized read: a missing key or value gives kFileNotFound and no size,
// while a value that exists has its size reported even when its type or the capacity is wrong. A
// type mismatch is refused even with ample room, as with the 301 bytes asked for as Binary with
// capacity 1000.
TEST_F(RegistryTest, SizedReadsTellWhyAValueCannotBeRead) {
  const std::string kKey = "SOFTWARE\\Tevrana";
  ASSERT_TRUE(reg().createKey(kKey));
  ASSERT_TRUE(reg().setDword(kKey, "alwaysOnTop", 1));
  ASSERT_TRUE(reg().setString(kKey, "long", std::string(300, 'x')));
  // The terminator counts towards the capacity: 259 characters and a NUL fill 260 bytes exactly,
  // whereas the 300 characters above need 301.
  ASSERT_TRUE(reg().setString(kKey, "fits", std::string(259, 'y')));
  struct Case {
    const char* key;
    const char* name;
    ValueType type;
    std::size_t capacity;
    int code;
    std::size_t needed;  // SIZE_MAX: not set
  };
  const Case cases[] = {
      {"SOFTWARE\\Tevrana", "alwaysOnTop", ValueType::String, 260, platform::kUnsupportedType, 4},
      {"SOFTWARE\\Tevrana", "alwaysOnTop", ValueType::Dword, 4, platform::kSuccess, 4},
      {"SOFTWARE\\Tevrana", "alwaysOnTop", ValueType::Dword, 3, platform::kMoreData, 4},
      {"SOFTWARE\\Tevrana", "long", ValueType::String, 260, platform::kMoreData, 301},
      {"SOFTWARE\\Tevrana", "long", ValueType::Binary, 1000, platform::kUnsupportedType, 301},
      {"SOFTWARE\\Tevrana", "fits", ValueType::String, 260, platform::kSuccess, 260},
      {"SOFTWARE\\Tevrana", "missing", ValueType::String, 260, platform::kFileNotFound, SIZE_MAX},
      {"SOFTWARE\\Missing", "long", ValueType::String, 260, platform::kFileNotFound, SIZE_MAX},
  };
  for (const auto& c : cases) {
    // The marker byte and the SIZE_MAX below are set anew for every row, so a read that clears the
    // buffer or sets a size it should not is noticed.
    Value out{ValueType::Binary, {0xAA}};
    std::size_t needed = SIZE_MAX;
    const Status status = reg().queryValueSized(c.key, c.name, c.type, c.capacity, &out, &needed);
    EXPECT_EQ(status.code(), c.code) << c.name << " " << status.toString();
    EXPECT_EQ(needed, c.needed) << c.name;
    if (status) {
      EXPECT_EQ(out.type, c.type) << c.name;
      EXPECT_EQ(out.data.size(), c.needed) << c.name;
    } else {
      EXPECT_EQ(out.data, Bytes{0xAA}) << c.name << ": a failed read leaves the buffer alone";
      EXPECT_FALSE(status.message().empty()) << c.name;
    }
  }

  // The typed getters do not convert: a dword 1 is not read as the text "1", nor is text parsed as
  // a number.
  std::string text;
  EXPECT_EQ(reg().getString(kKey, "alwaysOnTop", &text).code(), platform::kUnsupportedType);
  std::uint32_t dword = 0;
  EXPECT_EQ(reg().getDword(kKey, "long", &dword).code(), platform::kUnsupportedType);
  EXPECT_EQ(reg().getDword(kKey, "nothing", &dword).code(), platform::kFileNotFound);
}

// The steps build on one another and must run in this order: the first creates SOFTWARE and
// Tevrana as parents, which is why the third finds Tevrana already there.
TEST_F(RegistryTest, CreateKeyTellsWhetherTheKeyExisted) {
  struct Step {
    const char* path;
    bool existed;
  };
  const Step steps[] = {
      {"SOFTWARE\\Tevrana\\Internal", false},
      {"SOFTWARE\\Tevrana\\Internal", true},
      {"SOFTWARE\\Tevrana", true},
      {"SOFTWARE\\Tevrana\\Interface", false},
      {"SOFTWARE\\tevrana", false},  // names are case-sensitive
      {"", true},                    // the root
  };
  for (const auto& s : steps) {
    // Starts as the opposite of the expected answer, so a call that never sets it fails the check.
    bool existed = !s.existed;
    ASSERT_TRUE(reg().createKey(s.path, &existed)) << s.path;
    EXPECT_EQ(existed, s.existed) << s.path;
    EXPECT_TRUE(reg().keyExists(s.path)) << s.path;
  }
  // Both spellings stand side by side as separate keys.
  EXPECT_EQ(subkeys("SOFTWARE"), (std::vector<std::string>{"Tevrana", "tevrana"}));
  EXPECT_EQ(reg().openKey("SOFTWARE\\Nothing").code(), platform::kFileNotFound);
}

// Covers a doubled, a leading, a trailing and a lone separator. The wholly empty path is not among
// them, because it names the root.
TEST_F(RegistryTest, PathsWithEmptyNamesAreRefusedAndCreateNothing) {
  const char* kBadPaths[] = {"A\\\\B", "\\A", "A\\", "\\", "A\\B\\\\"};
  for (const char* path : kBadPaths) {
    EXPECT_EQ(reg().createKey(path).code(), platform::kBadPathName) << path;
    EXPECT_EQ(reg().openKey(path).code(), platform::kBadPathName) << path;
    EXPECT_EQ(reg().setString(path, "v", "x").code(), platform::kBadPathName) << path;
    EXPECT_EQ(reg().deleteTree(path).code(), platform::kBadPathName) << path;
    Value value;
    EXPECT_EQ(reg().queryValue(path, "v", &value).code(), platform::kBadPathName) << path;
  }
  // The refusal must leave nothing half made: a path checked name by name while being created
  // would leave A behind from A\\B.
  EXPECT_TRUE(subkeys("").empty());
  EXPECT_EQ(countRows(file_, "keys"), 1);  // the root alone
}

// Deletes one key with everything below it and checks that neighbours with similar names keep
// their values.
TEST_F(RegistryTest, DeleteTreeTakesExactlyTheSubtree) {
  // Counter titles hold "%", "_" and "/", which a pattern match would take for wildcards or separators.
  const std::vector<std::string> kGone = {
      "Counters\\byTitle\\Processor(_Total)::% Processor Time",
      "Counters\\byTitle\\Processor(_Total)::% Processor Time\\deeper\\still",
      "Counters\\byTitle\\LogicalDisk(C:/)::Free Megabytes",
  };
  // byTitleX starts with the deleted name, so a prefix test without the separator would take it
  // too; Counters2 does the same one level up. The slash in a/b is part of one name and does not
  // split it.
  const std::vector<std::string> kKept = {
      "Counters\\byTitleX",    "Counters\\by_itle",  "Counters\\byTitle%",
      "Counters\\byId\\12345", "Counters2\\byTitle", "Logs\\a/b",
  };
  for (const auto& path : kGone) ASSERT_TRUE(reg().createKey(path));
  for (const auto& path : kKept) ASSERT_TRUE(reg().createKey(path));
  for (const auto& path : kGone) ASSERT_TRUE(reg().setString(path, "explanation", "gone"));
  for (const auto& path : kKept) ASSERT_TRUE(reg().setString(path, "title", "kept"));
  // This key was never created by itself, it came into being as a parent; its own value has to go
  // with the subtree as well.
  ASSERT_TRUE(reg().setString("Counters\\byTitle", "own", "gone too"));

  ASSERT_TRUE(reg().deleteTree("Counters\\byTitle"));
  EXPECT_FALSE(reg().keyExists("Counters\\byTitle"));
  for (const auto& path : kGone) EXPECT_FALSE(reg().keyExists(path)) << path;
  for (const auto& path : kKept) {
    std::string text;
    EXPECT_TRUE(reg().getString(path, "title", &text)) << path;
    EXPECT_EQ(text, "kept") << path;
  }
  // Ten values were written, three below the deleted key, one on it and six elsewhere, so six rows
  // must remain.
  EXPECT_EQ(countRows(file_, "vals"), static_cast<long long>(kKept.size())) << "values of deleted keys stay behind";

  // If the slash counted as a separator, this would not name the key created above. The parent
  // stays when its last child goes.
  ASSERT_TRUE(reg().deleteTree("Logs\\a/b"));
  EXPECT_TRUE(reg().keyExists("Logs"));
  EXPECT_EQ(reg().deleteTree("Logs\\a/b").code(), platform::kFileNotFound);
  // The root exists but cannot be deleted, hence a different code from that of a missing key.
  EXPECT_EQ(reg().deleteTree("").code(), platform::kAccessDenied);
}

// Unlike deleteTree, deleteKey works from the bottom up: a key can go once its subkeys are gone.
TEST_F(RegistryTest, DeleteKeyRefusesAKeyWithSubkeys) {
  ASSERT_TRUE(reg().createKey("Logs\\Memory\\Zantrix"));
  ASSERT_TRUE(reg().setString("Logs\\Memory", "countersTitles", "x"));
  ASSERT_TRUE(reg().setString("Logs\\Memory\\Zantrix", "status", "activated"));

  EXPECT_EQ(reg().deleteKey("Logs\\Memory").code(), platform::kAccessDenied);
  std::string text;
  EXPECT_TRUE(reg().getString("Logs\\Memory", "countersTitles", &text)) << "a refused delete removed values";
  EXPECT_TRUE(reg().keyExists("Logs\\Memory\\Zantrix"));

  EXPECT_TRUE(reg().deleteKey("Logs\\Memory\\Zantrix"));
  EXPECT_FALSE(reg().keyExists("Logs\\Memory\\Zantrix"));
  // The call refused above succeeds now that the subkey has been removed.
  EXPECT_TRUE(reg().deleteKey("Logs\\Memory"));
  EXPECT_EQ(reg().deleteKey("Logs\\Memory").code(), platform::kFileNotFound);
  EXPECT_EQ(reg().deleteKey("").code(), platform::kAccessDenied);
  // Neither of the two values was deleted by name; they go along with their keys.
  EXPECT_EQ(countRows(file_, "vals"), 0);
}

// A value already deleted and a key that does not exist are answered with the same code.
TEST_F(RegistryTest, DeleteValue) {
  ASSERT_TRUE(reg().createKey("K"));
  ASSERT_TRUE(reg().setDword("K", "a", 1));
  ASSERT_TRUE(reg().setDword("K", "b", 2));
  EXPECT_TRUE(reg().deleteValue("K", "a"));
  EXPECT_EQ(reg().deleteValue("K", "a").code(), platform::kFileNotFound);
  EXPECT_EQ(reg().deleteValue("Missing", "b").code(), platform::kFileNotFound);
  EXPECT_EQ(values("K"), std::vector<std::string>{"b"});
}

// Invalid data has to be turned down at the write, so that readers do not meet a dword of three
// bytes or a list that cannot be read back.
TEST_F(RegistryTest, WritesThatCannotBeKeptAreRefused) {
  ASSERT_TRUE(reg().createKey("K"));
  EXPECT_EQ(reg().setValue("K", "d", {ValueType::Dword, {1, 2, 3}}).code(), platform::kInvalidParameter);
  EXPECT_EQ(reg().setValue("K", "e", {static_cast<ValueType>(2), {0}}).code(), platform::kInvalidParameter);
  // Stored as it is, this list would read back as "a" alone, since an empty string ends a list.
  EXPECT_EQ(reg().setMultiString("K", "m", {"a", "", "b"}).code(), platform::kInvalidParameter);
  EXPECT_TRUE(values("K").empty());
  // Value writes need an existing key; it is createKey that makes missing parents.
  EXPECT_EQ(reg().setString("Missing\\Key", "v", "x").code(), platform::kFileNotFound);
  EXPECT_FALSE(reg().keyExists("Missing")) << "a value write created its key";
}

// Order follows creation, not the alphabet. Rewriting z leaves it first, but deleting and setting
// y again moves it behind x, and the recreated subkey a likewise goes to the end.
TEST_F(RegistryTest, EnumerationKeepsCreationOrder) {
  for (const char* name : {"b", "a", "C", "c", "%", "_"}) ASSERT_TRUE(reg().createKey(std::string("K\\") + name));
  for (const char* name : {"z", "y", "x"}) ASSERT_TRUE(reg().setDword("K", name, 1));
  ASSERT_TRUE(reg().setString("K", "z", "rewritten keeps its place"));
  ASSERT_TRUE(reg().deleteValue("K", "y"));
  ASSERT_TRUE(reg().setDword("K", "y", 2));
  ASSERT_TRUE(reg().deleteTree("K\\a"));
  ASSERT_TRUE(reg().createKey("K\\a"));

  const std::vector<std::string> kSubkeys = {"b", "C", "c", "%", "_", "a"};
  const std::vector<std::string> kValues = {"z", "x", "y"};
  EXPECT_EQ(subkeys("K"), kSubkeys);
  EXPECT_EQ(values("K"), kValues);
  // Runs one index past the end on purpose: 0 to 5 must give names, and 6 must give kNoMoreItems.
  for (std::size_t i = 0; i <= kSubkeys.size(); ++i) {
    std::string name;
    const Status status = reg().enumSubkey("K", i, &name);
    if (i < kSubkeys.size()) {
      EXPECT_TRUE(status && name == kSubkeys[i]) << i;
    } else {
      EXPECT_EQ(status.code(), platform::kNoMoreItems);
    }
  }
  std::string name;
  EXPECT_TRUE(reg().enumValue("K", 2, &name));
  EXPECT_EQ(name, "y");
  EXPECT_EQ(reg().enumValue("K", 3, &name).code(), platform::kNoMoreItems);
  // Index 0 of a missing key is told apart from an index past the end, so a caller's loop does not
  // take a missing key for an empty one.
  EXPECT_EQ(reg().enumValue("Missing", 0, &name).code(), platform::kFileNotFound);
  std::vector<std::string> names;
  EXPECT_EQ(reg().enumSubkeys("Missing", &names).code(), platform::kFileNotFound);
}

// Lengths are counted in bytes, not characters: "Größe" has five letters but takes 7 bytes in
// UTF-8, and that is the longest subkey name.
TEST_F(RegistryTest, QueryInfoGivesCountsAndLongestSizes) {
  const std::string kKey = "System\\CurrentControlSet\\Services\\Tevrana buffer creator";
  ASSERT_TRUE(reg().createKey(kKey + "\\Größe"));
  ASSERT_TRUE(reg().createKey(kKey + "\\ab"));
  ASSERT_TRUE(reg().setMultiString(kKey, "optCounters", {"\\Processor(_Total)\\% Processor Time", "\\Memory\\x"}));
  ASSERT_TRUE(reg().setDword(kKey, "optTimeInt", 10));
  ASSERT_TRUE(reg().setString(kKey, "notFirstStartFlag", ""));

  platform::KeyInfo info;
  ASSERT_TRUE(reg().queryInfo(kKey, &info));
  EXPECT_EQ(info.subkeyCount, 2u);
  EXPECT_EQ(info.valueCount, 3u);
  EXPECT_EQ(info.maxSubkeyNameLength, std::string("Größe").size());
  EXPECT_EQ(info.maxValueNameLength, std::string("notFirstStartFlag").size());
  // The two strings have 35 and 9 bytes, and the three NULs (one after each and one for the list)
  // make 47, well above the 4 bytes of the dword and the 1 byte of the empty string.
  EXPECT_EQ(info.maxValueDataLength, std::string("\\Processor(_Total)\\% Processor Time\\Memory\\x").size() + 3);

  // Passes the struct already filled by the previous query, so the zeros also show that old
  // figures are overwritten.
  ASSERT_TRUE(reg().queryInfo(kKey + "\\ab", &info));
  EXPECT_EQ(
      info.subkeyCount + info.valueCount + info.maxSubkeyNameLength + info.maxValueNameLength + info.maxValueDataLength,
      0u);
  EXPECT_EQ(reg().queryInfo("Missing", &info).code(), platform::kFileNotFound);
}

// Creating a key, writing, overwriting and deleting values must all be undone when the scope ends
// without a commit.
TEST_F(RegistryTest, TransactionScopeLeftWithoutCommitRollsBack) {
  ASSERT_TRUE(reg().createKey("Logs"));
  ASSERT_TRUE(reg().setMultiString("Logs", "logsTitles", {"Memory"}));
  {
    Transaction transaction(reg());
    ASSERT_TRUE(transaction.beginStatus());
    ASSERT_TRUE(reg().createKey("Logs\\Processor"));
    ASSERT_TRUE(reg().setMultiString("Logs\\Processor", "countersTitles", {"Processor::% Processor Time"}));
    ASSERT_TRUE(reg().setMultiString("Logs", "logsTitles", {"Memory", "Processor"}));
    ASSERT_TRUE(reg().deleteValue("Logs", "logsTitles"));
    // Left here, as a caller does that meets a failure half way through a record.
  }
  EXPECT_FALSE(reg().keyExists("Logs\\Processor"));
  std::vector<std::string> titles;
  ASSERT_TRUE(reg().getMultiString("Logs", "logsTitles", &titles));
  EXPECT_EQ(titles, std::vector<std::string>{"Memory"});
  // The root and Logs; the row of the key created inside the scope is gone.
  EXPECT_EQ(countRows(file_, "keys"), 2);
}

// Uses a second handle on the same file to look in from outside the transaction.
TEST_F(RegistryTest, CommittedTransactionIsSeenByOthersOnlyAfterCommit) {
  Registry other(file_);
  Transaction transaction(reg());
  ASSERT_TRUE(reg().createKey("A\\B"));
  ASSERT_TRUE(reg().setDword("A\\B", "v", 7));
  ASSERT_TRUE(reg().keyExists("A\\B")) << "a transaction sees its own writes";
  EXPECT_FALSE(other.keyExists("A\\B"));
  ASSERT_TRUE(transaction.commit());
  std::uint32_t v = 0;
  EXPECT_TRUE(other.getDword("A\\B", "v", &v));
  EXPECT_EQ(v, 7u);
  // A commit ends the transaction, so a second one on the same object is an error and not a silent
  // success.
  EXPECT_EQ(transaction.commit().code(), platform::kInvalidParameter);
}

// Only the outermost commit makes changes lasting. An inner scope that ends without commit spoils
// the whole transaction, while a single refused call does not.
TEST_F(RegistryTest, NestedScopesJoinTheOuterOne) {
  {
    Transaction outer(reg());
    {
      Transaction inner(reg());
      ASSERT_TRUE(reg().createKey("Committed inside"));
      ASSERT_TRUE(inner.commit());
    }
    // The outer scope ends without commit: the inner commit made nothing lasting.
  }
  EXPECT_FALSE(reg().keyExists("Committed inside"));

  {
    Transaction outer(reg());
    ASSERT_TRUE(reg().createKey("Before"));
    { Transaction inner(reg()); }  // abandoned: the record it wrote is half done
    // Once the inner scope has been abandoned, later writes and the outer commit both fail, so a
    // caller that overlooks the first error cannot save half a record. "Before" is rolled back
    // with the rest.
    EXPECT_EQ(reg().createKey("After").code(), platform::kWriteFault);
    EXPECT_EQ(outer.commit().code(), platform::kWriteFault);
  }
  EXPECT_FALSE(reg().keyExists("Before"));
  EXPECT_FALSE(reg().keyExists("After"));

  // A refused call inside a transaction leaves nothing of itself, and the transaction goes on.
  {
    Transaction outer(reg());
    ASSERT_TRUE(reg().createKey("P\\C"));
    // P has the subkey C, so the delete is refused, yet the commit below still succeeds and keeps
    // P\C.
    EXPECT_EQ(reg().deleteKey("P").code(), platform::kAccessDenied);
    EXPECT_EQ(reg().createKey("Q\\\\R").code(), platform::kBadPathName);
    ASSERT_TRUE(outer.commit());
  }
  EXPECT_TRUE(reg().keyExists("P\\C"));
  EXPECT_FALSE(reg().keyExists("Q"));
  // A write outside any scope shows that the handle has been left in a working state by the scopes
  // above.
  EXPECT_TRUE(reg().createKey("Usable again"));
}

TEST_F(RegistryTest, OtherThreadsWaitForATransaction) {
  ASSERT_TRUE(reg().createKey("K"));
  // Declared outside the scope because it must be joined after it: a join inside would wait for a
  // thread that is itself waiting for this transaction to end.
  std::thread other;
  {
    Transaction transaction(reg());
    ASSERT_TRUE(reg().setString("K", "mine", "rolled back"));
    // Had this write joined the open transaction, the rollback below would take it too.
    other = std::thread([&] { EXPECT_TRUE(reg().setString("K", "theirs", "kept")); });
  }
  other.join();
  EXPECT_EQ(values("K"), std::vector<std::string>{"theirs"});

  constexpr int kThreads = 4, kRounds = 100;
  ASSERT_TRUE(reg().setDword("K", "counter", 0));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        // The read and the write have to share one transaction. Otherwise two threads could both
        // read 41 and both store 42, and the total would fall short of 4 * 100 = 400.
        Transaction transaction(reg());
        std::uint32_t n = 0;
        EXPECT_TRUE(reg().getDword("K", "counter", &n));
        EXPECT_TRUE(reg().setDword("K", "counter", n + 1));
        EXPECT_TRUE(transaction.commit());
      }
    });
  }
  for (auto& t : threads) t.join();
  std::uint32_t n = 0;
  ASSERT_TRUE(reg().getDword("K", "counter", &n));
  EXPECT_EQ(n, static_cast<std::uint32_t>(kThreads * kRounds));
}

// Forks five writers that create and fill the same file at once, then counts what they left.
TEST_F(RegistryTest, ProcessesWritingTheSameKeysLoseNothing) {
  // An open SQLite connection must not be carried across fork, so the fixture's handle is closed
  // first and the children open their own.
  registry_.reset();
  const fs::path file = dir_ / "shared.db";  // created by the racing children themselves
  constexpr int kProcesses = 5, kWrites = 300;
  const std::string kKey = "SOFTWARE\\Tevrana\\Shared";
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      // GoogleTest failures recorded in a child do not reach the parent, so errors are counted and
      // passed on through the exit status.
      auto check = [&](const Status& status) {
        if (!status) {
          ++failures;
          fprintf(stderr, "child %d: %s\n", p, status.toString().c_str());
        }
      };
      Registry registry(file);
      check(registry.openStatus());
      for (int i = 0; i < kWrites; ++i) {
        if (i % 2 == 0) {
          // Read, change, write: only whole transactions keep the count right.
          Transaction transaction(registry);
          check(transaction.beginStatus());
          check(registry.createKey(kKey));
          std::uint32_t n = 0;
          const Status read = registry.getDword(kKey, "counter", &n);
          // The very first increment finds no counter yet, which is no error: n is 0 and 1 gets
          // stored.
          if (read.code() != platform::kFileNotFound) check(read);
          check(registry.setDword(kKey, "counter", n + 1));
          check(registry.setDword(kKey, "p" + std::to_string(p) + "_" + std::to_string(i), i));
          check(transaction.commit());
        } else {
          // The odd rounds write without a scope, so single writes compete with whole transactions
          // for the same file.
          check(registry.createKey(kKey));
          check(registry.setDword(kKey, "p" + std::to_string(p) + "_" + std::to_string(i), i));
          check(registry.setDword(kKey, "last", p));
        }
      }
      // An exit status keeps just 8 bits, so 256 failures would look like none without the cap.
      // _exit leaves at once, without running the parent's test code or exit handlers in the
      // child.
      _exit(failures > 100 ? 100 : failures);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal fails the first half of the condition, so a crash is not mistaken
    // for success.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child met failures: " << status;
  }

  Registry registry(file);
  std::uint32_t n = 0;
  ASSERT_TRUE(registry.getDword(kKey, "counter", &n));
  // Half of each child's 300 rounds count up, so 5 * 150 = 750.
  EXPECT_EQ(n, static_cast<std::uint32_t>(kProcesses * kWrites / 2));
  std::vector<std::string> names;
  ASSERT_TRUE(registry.enumValues(kKey, &names));
  // One value for every round of every child, plus "counter" and "last": 5 * 300 + 2 = 1502.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kProcesses * kWrites + 2));
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kWrites; ++i) {
      std::uint32_t v = 0;
      ASSERT_TRUE(registry.getDword(kKey, "p" + std::to_string(p) + "_" + std::to_string(i), &v)) << p << " " << i;
      EXPECT_EQ(v, static_cast<std::uint32_t>(i));
    }
  }
}

// Whatever is wrong with the file, opening must report kInvalidData, name the path in the message
// and leave the bytes as they were.
TEST_F(RegistryTest, DamagedOrForeignFilesGiveAClearError) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"garbage", [](const fs::path& f) { std::ofstream(f, std::ios::binary) << std::string(8192, '\x5a'); }},
      {"text", [](const fs::path& f) { std::ofstream(f) << "SOFTWARE\\Tevrana rootDirectory=/opt\n"; }},
      {"foreign database",
       [](const fs::path& f) {
         // A valid SQLite file with a table that is also called keys but laid out differently, so
         // finding a table of that name is not enough to accept it.
         sqlite3* db = nullptr;
         sqlite3_open(f.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE keys(x); INSERT INTO keys VALUES(1);", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
      {"damaged registry",
       [](const fs::path& f) {
         {
           // Closed by the inner scope before the file is overwritten, so the handle cannot write
           // good pages back over the damage.
           Registry good(f);
           good.createKey("SOFTWARE\\Tevrana");
         }
         // The header survives, the pages behind it do not.
         std::fstream io(f, std::ios::binary | std::ios::in | std::ios::out);
         // The SQLite file header takes the first 100 bytes, so bytes 100 to 8099 are overwritten.
         // Opening for both input and output without truncation is what keeps the header.
         io.seekp(100);
         io << std::string(8000, '\xff');
       }},
  };
  for (const auto& c : cases) {
    const fs::path file = dir_ / (std::string(c.name) + ".db");
    c.make(file);
    // A leftover write-ahead log could supply intact pages in place of the damaged ones. Removing
    // a file that does not exist is not an error here.
    fs::remove(fs::path(file.string() + "-wal"));
    fs::remove(fs::path(file.string() + "-shm"));
    const std::string before = testing_support::readFile(file);
    Registry damaged(file);
    const Status status = damaged.openStatus();
    EXPECT_EQ(status.code(), platform::kInvalidData) << c.name << ": " << status.toString();
    EXPECT_NE(status.message().find(file.string()), std::string::npos) << c.name << ": " << status.message();
    // A handle that failed to open answers later calls with the same code, and so does a
    // transaction begun on it, so the cause is not lost on a caller that skipped openStatus().
    EXPECT_EQ(damaged.createKey("SOFTWARE").code(), platform::kInvalidData) << c.name;
    EXPECT_EQ(damaged.setString("", "v", "x").code(), platform::kInvalidData) << c.name;
    Transaction transaction(damaged);
    EXPECT_EQ(transaction.beginStatus().code(), platform::kInvalidData) << c.name;
    // Comparing inside EXPECT_TRUE keeps the files' binary contents out of the failure message.
    EXPECT_TRUE(testing_support::readFile(file) == before) << c.name << ": the file was written to";
  }
}

// The machine directory is writable by the administrator group, so a member could put a link (or a pipe) in place of
// the database or of a journal file SQLite keeps beside it, and have root's registry write wherever it points.
TEST_F(RegistryTest, LinkOrPipeInPlaceOfTheDatabaseOrAJournalIsRefusedAndLosesNothing) {
  const fs::path folder = dir_ / "planted";
  fs::create_directory(folder);
  const fs::path file = folder / "registry.db";
  {
    // Must be closed before anything is planted: SQLite normally removes its -wal and -shm files
    // at the last close, and symlink and mkfifo fail on a name that is taken.
    Registry first(file);
    ASSERT_TRUE(first.createKey("SOFTWARE\\Tevrana"));
    ASSERT_TRUE(first.setString("SOFTWARE\\Tevrana", "rootDirectory", "/opt/tevrana"));
  }
  const fs::path elsewhere = dir_ / "elsewhere";
  // Holds the real database while a link occupies its name.
  const fs::path kept = dir_ / "kept.db";
  const struct {
    const char* planted;  // which of the files
    bool pipe;            // a named pipe instead of a link
  } cases[] = {{"registry.db", false},
               {"registry.db-wal", false},
               {"registry.db-shm", false},
               {"registry.db-journal", false},
               {"registry.db-wal", true}};
  for (const auto& c : cases) {
    const std::string what = std::string(c.planted) + (c.pipe ? " (pipe)" : " (link)");
    const fs::path planted = folder / c.planted;
    // Where the link leads: an empty file, which SQLite would take for a new database.
    std::ofstream(elsewhere, std::ios::binary | std::ios::trunc);
    if (planted == file) fs::rename(file, kept);
    // Opening a named pipe can block until the other end is opened, so it has to be recognised as
    // no regular file and refused, not merely opened and found unreadable.
    ASSERT_EQ(c.pipe ? ::mkfifo(planted.c_str(), 0660) : ::symlink(elsewhere.c_str(), planted.c_str()), 0) << what;

    Registry registry(file);
    const Status status = registry.openStatus();
    EXPECT_EQ(status.code(), platform::kAccessDenied) << what << ": " << status.toString();
    // The message must name the planted file, which may be a journal, and not just the database.
    EXPECT_NE(status.message().find(planted.string()), std::string::npos) << what << ": " << status.message();
    EXPECT_EQ(registry.setString("SOFTWARE\\Tevrana", "rootDirectory", "/elsewhere").code(), platform::kAccessDenied)
        << what;
    EXPECT_EQ(fs::file_size(elsewhere), 0u) << what << ": the registry wrote where the link leads";

    // Removes the link itself and not its target.
    fs::remove(planted);
    if (planted == file) fs::rename(kept, file);
    // A new handle opens normally once the obstacle is gone and finds the original value, so the
    // refusal did no lasting harm.
    Registry again(file);
    std::string stored;
    EXPECT_TRUE(again.getString("SOFTWARE\\Tevrana", "rootDirectory", &stored)) << what;
    EXPECT_EQ(stored, "/opt/tevrana") << what;
  }
}

// Contrasts with the test above: a link is refused in place of the file, but accepted as the
// directory that holds it.
TEST_F(RegistryTest, MachineDirectoryReachedThroughALinkIsUsed) {
  // The machine directory itself is the administrator's choice, and may be a link to where the state lives.
  const fs::path real = dir_ / "real";
  fs::create_directory(real);
  fs::create_directory_symlink(real, dir_ / "linked");
  {
    Registry registry(dir_ / "linked" / "registry.db");
    ASSERT_TRUE(registry.createKey("SOFTWARE")) << registry.openStatus().toString();
  }
  // Opened by the real path, to show that the database was made in the link's target.
  Registry direct(real / "registry.db");
  EXPECT_TRUE(direct.keyExists("SOFTWARE"));
}

// SQLite takes a file of zero bytes for a new database, so it must not be reported as foreign in
// the way other content is.
TEST_F(RegistryTest, AnEmptyFileBecomesARegistry) {
  const fs::path file = dir_ / "empty.db";
  std::ofstream{file};
  Registry registry(file);
  EXPECT_TRUE(registry.openStatus());
  EXPECT_TRUE(registry.createKey("SOFTWARE"));
}

TEST_F(RegistryTest, LocalFollowsTheMachineDirectory) {
  const fs::path first = dir_ / "first" / "nested";
  const fs::path second = dir_ / "second";
  ::setenv("TEVRANA_MACHINE_DIR", first.c_str(), 1);
  // Neither "first" nor "nested" exists yet, so the lookup has to create both levels itself.
  Registry& a = Registry::local();
  ASSERT_TRUE(a.openStatus()) << a.openStatus().toString();
  ASSERT_TRUE(a.createKey("SOFTWARE\\Tevrana"));
  // The same directory gives the same object, so callers share one handle and its transactions.
  EXPECT_EQ(&Registry::local(), &a);

  ::setenv("TEVRANA_MACHINE_DIR", second.c_str(), 1);
  Registry& b = Registry::local();
  // A changed directory gives a new object, while the earlier one has to stay alive because
  // callers still hold references to it.
  EXPECT_NE(&b, &a);
  EXPECT_FALSE(b.keyExists("SOFTWARE\\Tevrana"));
  EXPECT_TRUE(a.keyExists("SOFTWARE\\Tevrana")) << "a registry handed out earlier stays usable";

  struct stat st {};
  ASSERT_EQ(stat((first / "registry.db").c_str(), &st), 0);
  // Compares the full set of mode bits: owner and group may read and write, and others get
  // nothing.
  EXPECT_EQ(st.st_mode & 07777, 0660u);
}

TEST_F(RegistryTest, LocalAskedForInsideATransactionJoinsIt) {
  // Store code looks the machine's registry up again inside its own scope, and other threads look it up meanwhile:
  // neither may wait on the other's locks, and the lookup inside the scope writes inside it.
  Registry& local = Registry::local();
  ASSERT_TRUE(local.openStatus()) << local.openStatus().toString();
  std::thread other;
  {
    Transaction transaction(local);
    ASSERT_TRUE(transaction.beginStatus());
    ASSERT_TRUE(local.createKey("A"));
    // Must return without waiting, even though this thread holds an open transaction on that same
    // registry.
    Registry& again = Registry::local();
    EXPECT_EQ(&again, &local);
    ASSERT_TRUE(again.createKey("B"));
    // Looks the registry up by itself while the transaction may still be open; its write then
    // waits for the scope to end, which is why the join comes after it.
    other = std::thread([] { EXPECT_TRUE(Registry::local().createKey("C")); });
  }
  other.join();
  // A and B were both written inside the scope and go with it, although B went through the second
  // reference. C belongs to the other thread and stays.
  EXPECT_FALSE(local.keyExists("A"));
  EXPECT_FALSE(local.keyExists("B"));
  EXPECT_TRUE(local.keyExists("C"));
}

TEST_F(RegistryTest, FileGoesToTheAdministratorGroupWhenMadeByRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give files away";
  // Any group other than root's shows that the file was given to the named group.
  group* g = getgrgid(1);
  ASSERT_NE(g, nullptr);
  // Copied because getgrgid returns a pointer to static storage, which a later group lookup may
  // overwrite.
  const std::string name = g->gr_name;
  const gid_t gid = g->gr_gid;
  ::setenv("TEVRANA_ADMIN_GROUP", name.c_str(), 1);
  const fs::path file = dir_ / "owned.db";
  Registry registry(file);
  ASSERT_TRUE(registry.createKey("SOFTWARE"));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, gid);
  // The -wal file exists while the database is in use, so the registry must still be open at this
  // point.
  ASSERT_EQ(stat((file.string() + "-wal").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, gid) << "the WAL file keeps the database's group";
  ::unsetenv("TEVRANA_ADMIN_GROUP");
}

TEST_F(RegistryTest, UnusableMachineDirectoriesAndFilesGiveAClearError) {
  // A machine directory that is a file: no registry can be made in it, even by root.
  const fs::path notADirectory = dir_ / "plain-file";
  std::ofstream(notADirectory) << "x";
  ::setenv("TEVRANA_MACHINE_DIR", notADirectory.c_str(), 1);
  Registry& local = Registry::local();
  EXPECT_FALSE(local.openStatus());
  EXPECT_FALSE(local.createKey("SOFTWARE"));
  EXPECT_EQ(testing_support::readFile(notADirectory), "x");

  // What an unprivileged user meets: a read-only machine directory, and a registry they may not read.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const fs::path readOnly = dir_ / "read-only";
  fs::create_directory(readOnly);
  // Mode 0505: the directory can be listed and entered, but no file can be created in it.
  fs::permissions(readOnly,
                  fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
  const fs::path closed = dir_ / "closed";
  fs::create_directory(closed);
  // The directory is open to everyone, so that the refusal can come from the file's own mode
  // alone, which is set to none once the owner has closed it.
  fs::permissions(closed, fs::perms::all);
  {
    Registry owner(closed / "registry.db");
    ASSERT_TRUE(owner.createKey("SOFTWARE\\Tevrana"));
  }
  fs::permissions(closed / "registry.db", fs::perms::none);

  // Root passes over permission bits, so these checks have to run in a child under an unprivileged
  // user, and its return value comes back as the exit code.
  const int code = platform_testing::runInChildAs(platform_testing::kNobody, {}, [&] {
    // The two checks add 1 and 2, so the exit code tells which one failed: 3 means both did.
    int failures = 0;
    // Opened directly: the machine directory's own setup would make a directory of this user's writable again.
    Registry inReadOnly(readOnly / "registry.db");
    const Status denied = inReadOnly.setString("", "v", "x");
    // The failed write must not leave a new file behind either.
    if (denied.code() != platform::kAccessDenied || fs::exists(readOnly / "registry.db")) failures += 1;
    Registry unreadable(closed / "registry.db");
    const Status closedStatus = unreadable.openStatus();
    if (closedStatus.code() != platform::kAccessDenied || unreadable.keyExists("SOFTWARE\\Tevrana")) failures += 2;
    if (failures != 0) fprintf(stderr, "%s | %s\n", denied.toString().c_str(), closedStatus.toString().c_str());
    return failures;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace

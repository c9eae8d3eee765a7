#include "platform/registry.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/machine.h"
#include "platform/security.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

// SQLite's own wait for a lock; a writer that still meets a busy database after it begins again, up to
// kRegistryBusyGiveUp.
constexpr int kBusyTimeoutMs = 5000;
constexpr auto kBusyGiveUp = kRegistryBusyGiveUp;

constexpr std::int64_t kRootId = 1;
// SQLite's own limit on one blob; larger data would not bind.
constexpr std::size_t kMaxDataSize = 1000000000;
// Marks a database as ours, so that another program's SQLite file is refused instead of being written into.
constexpr int kApplicationId = 0x54565247;  // "TVRG"
constexpr int kSchemaVersion = 1;

constexpr const char* kSchema =
    "CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER, name TEXT NOT NULL, UNIQUE(parent, name));"
    "CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
    " UNIQUE(key, name));"
    "INSERT INTO keys(id, parent, name) VALUES(1, NULL, '');";

// Every statement the registry runs, prepared once per connection when it is first run. Subtrees are walked through the
// parent ids, never matched by name patterns: key names hold "%" and "_".
enum class Sql {
  Begin,
  BeginImmediate,
  Commit,
  Rollback,
  Savepoint,
  Release,
  RollbackToSavepoint,
  FindKey,
  InsertKey,
  HasSubkey,
  DeleteKeyValues,
  DeleteKeyRow,
  DeleteTreeValues,
  DeleteTreeKeys,
  ReadValue,
  UpsertValue,
  DeleteValue,
  ListSubkeys,
  ListValues,
  NthSubkey,
  NthValue,
  SubkeyInfo,
  ValueInfo,
  Count
};

constexpr std::array<const char*, static_cast<std::size_t>(Sql::Count)> kSql = {
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SAVEPOINT registry_call",
    "RELEASE registry_call",
    "ROLLBACK TO registry_call",
    "SELECT id FROM keys WHERE parent = ?1 AND name = ?2",
    "INSERT INTO keys(parent, name) VALUES(?1, ?2)",
    "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1",
    "DELETE FROM vals WHERE key = ?1",
    "DELETE FROM keys WHERE id = ?1",
    "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
    " DELETE FROM vals WHERE key IN tree",
    "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
    " DELETE FROM keys WHERE id IN tree",
    "SELECT type, data FROM vals WHERE key = ?1 AND name = ?2",
    "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4)"
    " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM vals WHERE key = ?1 AND name = ?2",
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY id",
    "SELECT name FROM vals WHERE key = ?1 ORDER BY rowid",
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
    "SELECT name FROM vals WHERE key = ?1 ORDER BY rowid LIMIT 1 OFFSET ?2",
    "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent = ?1",
    "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), coalesce(max(length(data)), 0)"
    " FROM vals WHERE key = ?1",
};

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

bool isBusy(int rc) {
  return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

std::string displayPath(const std::string& path) {
  return path.empty() ? "HKEY_LOCAL_MACHINE" : path;
}

std::string displayName(const std::string& name) {
  return name.empty() ? "(Default)" : name;
}

Status keyMissing(const std::string& path) {
  return {kFileNotFound, "the key " + displayPath(path) + " does not exist"};
}

Status valueMissing(const std::string& key, const std::string& name) {
  return {kFileNotFound, "the value " + displayName(name) + " does not exist under " + displayPath(key)};
}

// Splits a key path into its names. An empty path is the root.
Status splitPath(const std::string& path, std::vector<std::string_view>* names) {
  names->clear();
  if (path.empty()) return {};
  std::string_view rest(path);
  for (;;) {
    const auto cut = rest.find('\\');
    const auto name = rest.substr(0, cut);
    if (name.empty()) return {kBadPathName, "the key path \"" + path + "\" has an empty name in it"};
    names->push_back(name);
    if (cut == std::string_view::npos) return {};
    rest.remove_prefix(cut + 1);
  }
}

bool knownType(ValueType type) {
  switch (type) {
    case ValueType::String:
    case ValueType::Binary:
    case ValueType::Dword:
    case ValueType::MultiString:
      return true;
  }
  return false;
}

Status errnoFailure(int error, const std::string& what) {
  const int code = (error == ENOENT || error == ENOTDIR) ? kFileNotFound : kAccessDenied;
  return {code, what + ": " + std::strerror(error)};
}

// Creates the database file before SQLite sees it, so that it gets the mode and owners the machine's users need
// (SQLite would create it 0644 less the umask, owned by whoever came first). The WAL and shared-memory files
// SQLite makes beside it copy its mode and owners.
Status createDatabaseFile(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0660));
  if (fd.get() < 0) {
    if (errno == EEXIST) return {};
    if (errno == ENOENT) {
      return {kFileNotFound, "cannot create the registry database " + file.string() + ": the folder " +
                                 file.parent_path().string() + " does not exist"};
    }
    return errnoFailure(errno, "cannot create the registry database " + file.string());
  }
  // The umask may have taken the group's bits away.
  if (::fchmod(fd.get(), 0660) != 0) return errnoFailure(errno, "cannot set the mode of " + file.string());
  if (::geteuid() == 0) {
    if (const auto admins = administratorGroupId(); admins && ::fchown(fd.get(), 0, *admins) != 0) {
      return errnoFailure(errno, "cannot give " + file.string() + " to the administrator group");
    }
  }
  return {};
}

// The database's file with its folder resolved: SQLite is told never to follow a link on the way to the database, and
// the folder (the machine directory, which may be a link of the administrator's choosing) is no part of what it
// must not follow.
Status resolveDatabaseFile(const std::filesystem::path& file, std::filesystem::path* resolved) {
  const std::filesystem::path folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(folder, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
      return {kFileNotFound, "cannot open the registry database " + file.string() + ": the folder " + folder.string() +
                                 " does not exist"};
    }
    return errnoFailure(ec.value(), "cannot open the registry database " + file.string());
  }
  *resolved = real / file.filename();
  return {};
}

// The files SQLite keeps beside the database. It opens them without following a link already; a link, a pipe or
// anything else that is no plain file in their place is refused here with its name, before SQLite meets it.
constexpr const char* kDatabaseFileSuffixes[] = {"", "-wal", "-shm", "-journal"};

Status checkDatabaseFiles(const std::filesystem::path& file, const std::filesystem::path& shownFile) {
  for (const char* suffix : kDatabaseFileSuffixes) {
    const std::string path = file.string() + suffix;
    const std::string shown = shownFile.string() + suffix;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      return errnoFailure(errno, "cannot open the registry database: cannot look at " + shown);
    }
    if (S_ISLNK(st.st_mode)) {
      return {kAccessDenied,
              "cannot open the registry database: " + shown + " is a symbolic link, which the registry never follows"};
    }
    if (!S_ISREG(st.st_mode)) {
      return {kAccessDenied, "cannot open the registry database: " + shown + " is not a plain file"};
    }
  }
  return {};
}

}  // namespace

const char* valueTypeName(ValueType type) {
  switch (type) {
    case ValueType::String:
      return "REG_SZ";
    case ValueType::Binary:
      return "REG_BINARY";
    case ValueType::Dword:
      return "REG_DWORD";
    case ValueType::MultiString:
      return "REG_MULTI_SZ";
  }
  return "REG_UNKNOWN";
}

bool valueTypeFromName(const std::string& name, ValueType* out) {
  for (auto type : {ValueType::String, ValueType::Binary, ValueType::Dword, ValueType::MultiString}) {
    if (name == valueTypeName(type)) {
      *out = type;
      return true;
    }
  }
  return false;
}

std::string joinKey(const std::string& parent, const std::string& child) {
  if (parent.empty()) return child;
  if (child.empty()) return parent;
  return parent + "\\" + child;
}

std::vector<std::uint8_t> stringData(const std::string& text) {
  std::vector<std::uint8_t> data(text.begin(), text.end());
  data.push_back(0);
  return data;
}

std::vector<std::uint8_t> dwordData(std::uint32_t value) {
  std::vector<std::uint8_t> data(4);
  for (int i = 0; i < 4; ++i) data[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return data;
}

bool dwordFromData(const std::vector<std::uint8_t>& data, std::uint32_t* out) {
  if (data.size() != 4) return false;
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(data[i]) << (8 * i);
  *out = value;
  return true;
}

std::vector<std::uint8_t> multiStringData(const std::vector<std::string>& strings) {
  std::vector<std::uint8_t> data;
  for (const auto& s : strings) {
    data.insert(data.end(), s.begin(), s.end());
    data.push_back(0);
  }
  data.push_back(0);
  return data;
}

std::vector<std::string> splitMultiString(const std::vector<std::uint8_t>& data) {
  std::vector<std::string> strings;
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = start;
    while (end < data.size() && data[end] != 0) ++end;
    if (end == start) break;
    strings.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(start),
                         data.begin() + static_cast<std::ptrdiff_t>(end));
    start = end + 1;
  }
  return strings;
}

// One SQLite connection and its prepared statements, guarded by a recursive mutex so that a Transaction on one
// thread can make calls while other threads wait for it to end.
class Registry::Impl {
 public:
  explicit Impl(std::filesystem::path file) : file_(std::move(file)) {}

  // A prepared statement bound for one use; reset (bindings cleared) when it goes out of scope.
  class Query {
   public:
    Query(Impl& impl, Sql which) : statement_(impl.statement(which, &prepared_)) {}
    ~Query() {
      if (statement_ == nullptr) return;
      sqlite3_reset(statement_);
      sqlite3_clear_bindings(statement_);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    void bind(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    void bind(int index, std::string_view text) {
      // A non-null pointer even for "", which SQLite would otherwise store as NULL.
      sqlite3_bind_text(statement_, index, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
                        SQLITE_STATIC);
    }
    void bindBlob(int index, const std::vector<std::uint8_t>& data) {
      if (data.empty()) {
        sqlite3_bind_zeroblob(statement_, index, 0);
      } else {
        sqlite3_bind_blob(statement_, index, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
      }
    }
    // A statement that could not be prepared fails every step with the reason.
    int step() { return statement_ == nullptr ? prepared_ : sqlite3_step(statement_); }
    std::int64_t integer(int column) { return sqlite3_column_int64(statement_, column); }
    std::string text(int column) {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
      return p == nullptr ? std::string()
                          : std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
    }
    std::vector<std::uint8_t> blob(int column) {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
      return p == nullptr ? std::vector<std::uint8_t>() : std::vector<std::uint8_t>(p, p + size);
    }

   private:
    int prepared_ = SQLITE_OK;
    sqlite3_stmt* statement_;
  };

  std::recursive_mutex mutex;
  // Nesting of Transaction scopes, and why the current one can no longer commit (only while nested > 0).
  int nested = 0;
  Status doomed;

  bool isOpen() const { return open_.load(std::memory_order_acquire); }

  // Opens the connection when it is not open. Only with `mutex` held.
  Status ensureOpen() {
    if (db_) return {};
    Status status = open();
    if (!status) close();
    return status;
  }

  // Why SQLite failed, as a registry code.
  Status failure(int rc, const std::string& what) const {
    std::string detail = db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(rc);
    const std::string where = " (registry database " + file_.string() + ")";
    switch (rc & 0xff) {
      case SQLITE_CORRUPT:
      case SQLITE_NOTADB:
      case SQLITE_FORMAT:
      case SQLITE_SCHEMA:
      case SQLITE_MISMATCH:
        return {kInvalidData, what + ": the database is damaged: " + detail + where};
      case SQLITE_CANTOPEN: {
        const int error = db_ ? sqlite3_system_errno(db_.get()) : 0;
        // A link put in place of the database or of a journal file after the files were looked at.
        if (rc == SQLITE_CANTOPEN_SYMLINK || error == ELOOP) {
          return {kAccessDenied, what +
                                     ": a symbolic link stands in place of the database or of one of its journal "
                                     "files, and the registry never follows one" +
                                     where};
        }
        if (error == ENOENT || error == ENOTDIR) return {kFileNotFound, what + ": " + detail + where};
        return {kAccessDenied, what + ": " + detail + where};
      }
      case SQLITE_READONLY:
      case SQLITE_PERM:
      case SQLITE_AUTH:
        return {kAccessDenied, what + ": " + detail + where};
      case SQLITE_NOMEM:
        return {kNotEnoughMemory, what + ": " + detail + where};
      case SQLITE_BUSY:
      case SQLITE_LOCKED:
        return {kWaitTimeout, what + ": the database stayed busy: " + detail + where};
      case SQLITE_FULL:
      case SQLITE_IOERR:
        return {kWriteFault, what + ": " + detail + where};
      default:
        return {kReadFault, what + ": " + detail + where};
    }
  }

  // Runs one statement without results (transaction control, pragmas that answer nothing).
  int exec(Sql which) {
    Query q(*this, which);
    const int rc = q.step();
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
  }

  // Begins a transaction, waiting out other processes' writers however long they take (up to kBusyGiveUp).
  Status begin(bool write) {
    const auto giveUp = std::chrono::steady_clock::now() + kBusyGiveUp;
    for (;;) {
      const int rc = exec(write ? Sql::BeginImmediate : Sql::Begin);
      if (rc == SQLITE_OK) return {};
      if (!isBusy(rc) || std::chrono::steady_clock::now() >= giveUp) return failure(rc, "cannot begin");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  Status commit() {
    const auto giveUp = std::chrono::steady_clock::now() + kBusyGiveUp;
    for (;;) {
      const int rc = exec(Sql::Commit);
      if (rc == SQLITE_OK) return {};
      if (!isBusy(rc) || std::chrono::steady_clock::now() >= giveUp) {
        Status status = failure(rc, "cannot commit");
        rollback();
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void rollback() {
    if (!sqlite3_get_autocommit(db_.get())) exec(Sql::Rollback);
  }

  // Runs `body` as one call: its own transaction, or a savepoint inside the Transaction scope that holds one, so
  // that a failing call leaves nothing of itself behind either way.
  template <typename Body>
  Status call(bool write, Body&& body) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (nested > 0 && !doomed) return doomed;
    if (Status s = ensureOpen(); !s) return s;
    if (nested > 0) return callInTransaction(write, body);
    if (Status s = begin(write); !s) return s;
    Scope scope(*this);
    Status status = body();
    if (status) {
      status = commit();
    } else {
      rollback();
    }
    scope.done = true;
    return status;
  }

  // Looks a key up by its path.
  Status findKey(const std::string& path, std::int64_t* id) {
    std::vector<std::string_view> names;
    if (Status s = splitPath(path, &names); !s) return s;
    std::int64_t current = kRootId;
    for (auto name : names) {
      Query q(*this, Sql::FindKey);
      q.bind(1, current);
      q.bind(2, name);
      const int rc = q.step();
      if (rc == SQLITE_DONE) return keyMissing(path);
      if (rc != SQLITE_ROW) return failure(rc, "cannot look up " + displayPath(path));
      current = q.integer(0);
    }
    *id = current;
    return {};
  }

  Status createKey(const std::string& path, bool* existed) {
    std::vector<std::string_view> names;
    if (Status s = splitPath(path, &names); !s) return s;
    std::int64_t current = kRootId;
    bool found = true;
    for (auto name : names) {
      if (found) {
        Query q(*this, Sql::FindKey);
        q.bind(1, current);
        q.bind(2, name);
        const int rc = q.step();
        if (rc == SQLITE_ROW) {
          current = q.integer(0);
          continue;
        }
        if (rc != SQLITE_DONE) return failure(rc, "cannot look up " + displayPath(path));
        found = false;
      }
      Query insert(*this, Sql::InsertKey);
      insert.bind(1, current);
      insert.bind(2, name);
      if (const int rc = insert.step(); rc != SQLITE_DONE) return failure(rc, "cannot create " + displayPath(path));
      current = sqlite3_last_insert_rowid(db_.get());
    }
    if (existed != nullptr) *existed = found;
    return {};
  }

  // Reads a value's type and bytes. kFileNotFound when it is missing.
  Status readValue(const std::string& key, const std::string& name, Value* out) {
    std::int64_t id = 0;
    if (Status s = findKey(key, &id); !s) return s;
    Query q(*this, Sql::ReadValue);
    q.bind(1, id);
    q.bind(2, name);
    const int rc = q.step();
    if (rc == SQLITE_DONE) return valueMissing(key, name);
    if (rc != SQLITE_ROW) return failure(rc, "cannot read " + displayName(name) + " under " + displayPath(key));
    out->type = static_cast<ValueType>(q.integer(0));
    out->data = q.blob(1);
    return {};
  }

  Status listNames(Sql which, const std::string& path, std::vector<std::string>* names) {
    std::int64_t id = 0;
    if (Status s = findKey(path, &id); !s) return s;
    std::vector<std::string> found;
    Query q(*this, which);
    q.bind(1, id);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) found.push_back(q.text(0));
    if (rc != SQLITE_DONE) return failure(rc, "cannot list " + displayPath(path));
    *names = std::move(found);
    return {};
  }

  Status nthName(Sql which, const std::string& path, std::size_t index, std::string* name) {
    std::int64_t id = 0;
    if (Status s = findKey(path, &id); !s) return s;
    Query q(*this, which);
    q.bind(1, id);
    q.bind(2, static_cast<std::int64_t>(index));
    const int rc = q.step();
    if (rc == SQLITE_DONE) return {kNoMoreItems, "no more items under " + displayPath(path)};
    if (rc != SQLITE_ROW) return failure(rc, "cannot list " + displayPath(path));
    *name = q.text(0);
    return {};
  }

  Database::pointer db() const { return db_.get(); }

 private:
  // Rolls an open transaction back when a call leaves early (an exception from its body included).
  struct Scope {
    explicit Scope(Impl& impl) : impl(impl) {}
    ~Scope() {
      if (!done) impl.rollback();
    }
    Impl& impl;
    bool done = false;
  };

  template <typename Body>
  Status callInTransaction(bool write, Body& body) {
    if (!write) return body();
    if (const int rc = exec(Sql::Savepoint); rc != SQLITE_OK) return failure(rc, "cannot begin");
    Status status = body();
    if (!status) exec(Sql::RollbackToSavepoint);
    exec(Sql::Release);
    // Some failures (a full disk, an I/O error) make SQLite roll the whole transaction back on its own.
    if (sqlite3_get_autocommit(db_.get())) {
      doomed = Status(kWriteFault, "the registry transaction was rolled back by a failed call: " + status.message());
    }
    return status;
  }

  Status open() {
    std::filesystem::path file;
    if (Status s = resolveDatabaseFile(file_, &file); !s) return s;
    if (Status s = createDatabaseFile(file); !s) return s;
    // The machine directory is writable by the administrator group: a link put in place of one of the files would
    // decide where root writes.
    if (Status s = checkDatabaseFiles(file, file_); !s) return s;
    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOFOLLOW;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    db_.reset(raw);
    if (rc != SQLITE_OK) return failure(rc, "cannot open the registry");
    sqlite3_busy_timeout(db_.get(), kBusyTimeoutMs);

    // Only a file known to be ours is switched to WAL, which rewrites its header.
    if (Status s = ensureSchema(); !s) return s;
    if (Status s = pragma("PRAGMA journal_mode=WAL"); !s) return s;
    // A committed write is on the disk before the call returns, as the Windows registry's flush made it.
    if (Status s = pragma("PRAGMA synchronous=FULL"); !s) return s;
    open_.store(true, std::memory_order_release);
    return {};
  }

  // The statement `which`, prepared on its first use: a program that reads a few values (the parser, at every
  // training run) pays only for the statements it runs. Null, with the reason in *rc, when it cannot be prepared.
  // Only with `mutex` held.
  sqlite3_stmt* statement(Sql which, int* rc) {
    const auto index = static_cast<std::size_t>(which);
    if (!statements_[index]) {
      sqlite3_stmt* raw = nullptr;
      *rc = sqlite3_prepare_v3(db_.get(), kSql[index], -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
      statements_[index].reset(raw);
      if (*rc != SQLITE_OK) statements_[index].reset();
    }
    return statements_[index].get();
  }

  void close() {
    open_.store(false, std::memory_order_release);
    for (auto& statement : statements_) statement.reset();
    db_.reset();
  }

  // Runs a pragma, waiting for other processes that hold the file (the switch to WAL needs it alone).
  Status pragma(const char* sql) {
    const auto giveUp = std::chrono::steady_clock::now() + kBusyGiveUp;
    for (;;) {
      const int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) return {};
      if (!isBusy(rc) || std::chrono::steady_clock::now() >= giveUp) return failure(rc, "cannot open the registry");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  Status readInt(const char* sql, std::int64_t* value) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr);
    Statement statement(raw);
    if (rc == SQLITE_OK) rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW) return failure(rc, "cannot open the registry");
    *value = sqlite3_column_int64(raw, 0);
    return {};
  }

  Status createTables() {
    int rc = sqlite3_exec(db_.get(), kSchema, nullptr, nullptr, nullptr);
    const std::string pragmas = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                                ";PRAGMA user_version=" + std::to_string(kSchemaVersion);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db_.get(), pragmas.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return failure(rc, "cannot create the registry's tables");
    return {};
  }

  // Creates the tables in a new file, and refuses a file that holds anything else. Looks first under a read
  // lock, so that users who may only read the registry can open it.
  Status ensureSchema() {
    for (bool write : {false, true}) {
      if (Status s = begin(write); !s) return s;
      Scope scope(*this);
      std::int64_t application = 0, version = 0, objects = 0;
      Status status = readInt("PRAGMA application_id", &application);
      if (status) status = readInt("PRAGMA user_version", &version);
      if (status) status = readInt("SELECT count(*) FROM sqlite_schema", &objects);
      const bool empty = application == 0 && objects == 0;
      if (status && empty && write) {
        status = createTables();
      } else if (status && !empty && application != kApplicationId) {
        status = Status(kInvalidData, "the file " + file_.string() + " is an SQLite database but not a registry");
      } else if (status && !empty && version > kSchemaVersion) {
        status = Status(kInvalidData, "the registry database " + file_.string() + " was made by a newer version");
      }
      if (status && (write || !empty)) {
        status = commit();
        scope.done = true;
        return status;
      }
      rollback();
      scope.done = true;
      if (!status) return status;
      // Empty: take the write lock and look again, since another process may be creating the tables right now.
    }
    return {};
  }

  std::filesystem::path file_;
  // Declared before the statements, so that they are finalized before the connection closes.
  Database db_;
  std::array<Statement, kSql.size()> statements_;
  std::atomic<bool> open_{false};
};

Registry::Registry(const std::filesystem::path& databaseFile) : impl_(std::make_unique<Impl>(databaseFile)) {
  // No other thread can reach this object yet, so its mutex is not taken: local() constructs under its own lock,
  // and taking ours inside it would order the two locks against a caller that asks for local() while it holds a
  // Transaction on the registry local() handed out.
  impl_->ensureOpen();
}

Registry::~Registry() = default;

Registry& Registry::local() {
  static std::mutex mutex;
  // Never destroyed: threads that are still running while the process exits may use their registry to the end.
  // One Registry per database file, so a reference handed out stays valid when the machine directory changes.
  static auto* registries = new std::map<std::filesystem::path, std::unique_ptr<Registry>>();
  std::lock_guard<std::mutex> lock(mutex);
  const auto file = machineDirectory() / "registry.db";
  auto& registry = (*registries)[file];
  if (!registry) {
    ensureMachineDirectory();
    registry = std::make_unique<Registry>(file);
  } else if (!registry->impl_->isOpen()) {
    // It may have failed because the machine directory was missing; the call itself opens it again.
    ensureMachineDirectory();
  }
  return *registry;
}

Status Registry::openStatus() const {
  std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
  return impl_->ensureOpen();
}

Status Registry::createKey(const std::string& path, bool* existed) {
  return impl_->call(true, [&] { return impl_->createKey(path, existed); });
}

Status Registry::openKey(const std::string& path) const {
  return impl_->call(false, [&] {
    std::int64_t id = 0;
    return impl_->findKey(path, &id);
  });
}

Status Registry::queryValue(const std::string& key, const std::string& name, Value* out) const {
  return impl_->call(false, [&] {
    Value value;
    Status status = impl_->readValue(key, name, &value);
    if (status) *out = std::move(value);
    return status;
  });
}

Status Registry::queryValueSized(const std::string& key, const std::string& name, ValueType type, std::size_t capacity,
                                 Value* out, std::size_t* needed) const {
  Value value;
  Status status = impl_->call(false, [&] { return impl_->readValue(key, name, &value); });
  if (!status) return status;
  if (needed != nullptr) *needed = value.data.size();
  // The type decides first, so that a caller growing its buffer on kMoreData never loops on a value of another
  // type.
  if (value.type != type) {
    return {kUnsupportedType, "the value " + displayName(name) + " under " + displayPath(key) + " is " +
                                  valueTypeName(value.type) + ", not " + valueTypeName(type)};
  }
  if (value.data.size() > capacity) {
    return {kMoreData, "the value " + displayName(name) + " under " + displayPath(key) + " needs " +
                           std::to_string(value.data.size()) + " bytes, the buffer holds " + std::to_string(capacity)};
  }
  if (out != nullptr) *out = std::move(value);
  return {};
}

namespace {

Status readTyped(const Registry& registry, const std::string& key, const std::string& name, ValueType type,
                 Value* value) {
  std::size_t needed = 0;
  return registry.queryValueSized(key, name, type, SIZE_MAX, value, &needed);
}

}  // namespace

Status Registry::getDword(const std::string& key, const std::string& name, std::uint32_t* out) const {
  Value value;
  if (Status s = readTyped(*this, key, name, ValueType::Dword, &value); !s) return s;
  if (!dwordFromData(value.data, out)) {
    return {kInvalidData, "the REG_DWORD " + displayName(name) + " under " + displayPath(key) + " holds " +
                              std::to_string(value.data.size()) + " bytes"};
  }
  return {};
}

Status Registry::getString(const std::string& key, const std::string& name, std::string* out) const {
  Value value;
  if (Status s = readTyped(*this, key, name, ValueType::String, &value); !s) return s;
  const auto* p = value.data.data();
  const auto end = std::find(p, p + value.data.size(), std::uint8_t{0});
  out->assign(p, end);
  return {};
}

Status Registry::getMultiString(const std::string& key, const std::string& name, std::vector<std::string>* out) const {
  Value value;
  if (Status s = readTyped(*this, key, name, ValueType::MultiString, &value); !s) return s;
  *out = splitMultiString(value.data);
  return {};
}

Status Registry::setValue(const std::string& key, const std::string& name, const Value& value) {
  if (!knownType(value.type)) {
    return {kInvalidParameter,
            "the type " + std::to_string(static_cast<std::uint32_t>(value.type)) + " is not one the registry keeps"};
  }
  if (value.type == ValueType::Dword && value.data.size() != 4) {
    return {kInvalidParameter, "a REG_DWORD holds 4 bytes, not " + std::to_string(value.data.size())};
  }
  if (value.data.size() > kMaxDataSize) {
    return {kInvalidParameter, "a value of " + std::to_string(value.data.size()) + " bytes is too large to keep"};
  }
  return impl_->call(true, [&] {
    std::int64_t id = 0;
    if (Status s = impl_->findKey(key, &id); !s) return s;
    Impl::Query q(*impl_, Sql::UpsertValue);
    q.bind(1, id);
    q.bind(2, name);
    q.bind(3, static_cast<std::int64_t>(value.type));
    q.bindBlob(4, value.data);
    if (const int rc = q.step(); rc != SQLITE_DONE) {
      return impl_->failure(rc, "cannot write " + displayName(name) + " under " + displayPath(key));
    }
    return Status();
  });
}

Status Registry::setDword(const std::string& key, const std::string& name, std::uint32_t value) {
  return setValue(key, name, Value{ValueType::Dword, dwordData(value)});
}

Status Registry::setString(const std::string& key, const std::string& name, const std::string& value) {
  return setValue(key, name, Value{ValueType::String, stringData(value)});
}

Status Registry::setMultiString(const std::string& key, const std::string& name,
                                const std::vector<std::string>& value) {
  for (const auto& s : value) {
    if (s.empty()) return {kInvalidParameter, "a REG_MULTI_SZ list cannot hold an empty string"};
  }
  return setValue(key, name, Value{ValueType::MultiString, multiStringData(value)});
}

Status Registry::setBinary(const std::string& key, const std::string& name, const std::vector<std::uint8_t>& value) {
  return setValue(key, name, Value{ValueType::Binary, value});
}

Status Registry::deleteValue(const std::string& key, const std::string& name) {
  return impl_->call(true, [&] {
    std::int64_t id = 0;
    if (Status s = impl_->findKey(key, &id); !s) return s;
    Impl::Query q(*impl_, Sql::DeleteValue);
    q.bind(1, id);
    q.bind(2, name);
    if (const int rc = q.step(); rc != SQLITE_DONE) {
      return impl_->failure(rc, "cannot delete " + displayName(name) + " under " + displayPath(key));
    }
    if (sqlite3_changes(impl_->db()) == 0) return valueMissing(key, name);
    return Status();
  });
}

Status Registry::deleteKey(const std::string& path) {
  return impl_->call(true, [&] {
    std::int64_t id = 0;
    if (Status s = impl_->findKey(path, &id); !s) return s;
    if (id == kRootId) return Status(kAccessDenied, "the root key cannot be deleted");
    {
      Impl::Query q(*impl_, Sql::HasSubkey);
      q.bind(1, id);
      const int rc = q.step();
      if (rc == SQLITE_ROW) return Status(kAccessDenied, "the key " + path + " has subkeys; delete them first");
      if (rc != SQLITE_DONE) return impl_->failure(rc, "cannot delete " + path);
    }
    for (Sql which : {Sql::DeleteKeyValues, Sql::DeleteKeyRow}) {
      Impl::Query q(*impl_, which);
      q.bind(1, id);
      if (const int rc = q.step(); rc != SQLITE_DONE) return impl_->failure(rc, "cannot delete " + path);
    }
    return Status();
  });
}

Status Registry::deleteTree(const std::string& path) {
  return impl_->call(true, [&] {
    std::int64_t id = 0;
    if (Status s = impl_->findKey(path, &id); !s) return s;
    if (id == kRootId) return Status(kAccessDenied, "the root key cannot be deleted");
    for (Sql which : {Sql::DeleteTreeValues, Sql::DeleteTreeKeys}) {
      Impl::Query q(*impl_, which);
      q.bind(1, id);
      if (const int rc = q.step(); rc != SQLITE_DONE) return impl_->failure(rc, "cannot delete " + path);
    }
    return Status();
  });
}

Status Registry::enumSubkeys(const std::string& path, std::vector<std::string>* names) const {
  return impl_->call(false, [&] { return impl_->listNames(Sql::ListSubkeys, path, names); });
}

Status Registry::enumValues(const std::string& path, std::vector<std::string>* names) const {
  return impl_->call(false, [&] { return impl_->listNames(Sql::ListValues, path, names); });
}

Status Registry::enumSubkey(const std::string& path, std::size_t index, std::string* name) const {
  return impl_->call(false, [&] { return impl_->nthName(Sql::NthSubkey, path, index, name); });
}

Status Registry::enumValue(const std::string& path, std::size_t index, std::string* name) const {
  return impl_->call(false, [&] { return impl_->nthName(Sql::NthValue, path, index, name); });
}

Status Registry::queryInfo(const std::string& path, KeyInfo* info) const {
  return impl_->call(false, [&] {
    std::int64_t id = 0;
    if (Status s = impl_->findKey(path, &id); !s) return s;
    KeyInfo result;
    {
      Impl::Query q(*impl_, Sql::SubkeyInfo);
      q.bind(1, id);
      if (const int rc = q.step(); rc != SQLITE_ROW) return impl_->failure(rc, "cannot inspect " + displayPath(path));
      result.subkeyCount = static_cast<std::size_t>(q.integer(0));
      result.maxSubkeyNameLength = static_cast<std::size_t>(q.integer(1));
    }
    Impl::Query q(*impl_, Sql::ValueInfo);
    q.bind(1, id);
    if (const int rc = q.step(); rc != SQLITE_ROW) return impl_->failure(rc, "cannot inspect " + displayPath(path));
    result.valueCount = static_cast<std::size_t>(q.integer(0));
    result.maxValueNameLength = static_cast<std::size_t>(q.integer(1));
    result.maxValueDataLength = static_cast<std::size_t>(q.integer(2));
    *info = result;
    return Status();
  });
}

Transaction::Transaction(Registry& registry) : registry_(registry) {
  auto& impl = *registry_.impl_;
  impl.mutex.lock();
  outermost_ = impl.nested == 0;
  ++impl.nested;
  if (!outermost_) {
    begin_ = impl.doomed;
    return;
  }
  begin_ = impl.ensureOpen();
  if (begin_) begin_ = impl.begin(true);
  impl.doomed = begin_;
}

Transaction::~Transaction() {
  auto& impl = *registry_.impl_;
  if (!done_) {
    if (outermost_) {
      if (begin_) impl.rollback();
    } else if (impl.doomed) {
      impl.doomed = Status(kWriteFault, "an inner registry transaction scope ended without commit; all rolled back");
    }
  }
  if (--impl.nested == 0) impl.doomed = Status();
  impl.mutex.unlock();
}

Status Transaction::beginStatus() const {
  return begin_;
}

Status Transaction::commit() {
  auto& impl = *registry_.impl_;
  if (done_) return {kInvalidParameter, "the registry transaction has ended already"};
  done_ = true;
  if (!outermost_) return impl.doomed;
  if (!begin_) return begin_;
  if (!impl.doomed) {
    impl.rollback();
    return impl.doomed;
  }
  return impl.commit();
}

}  // namespace platform

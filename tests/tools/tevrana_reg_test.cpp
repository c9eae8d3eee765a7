// tevrana-reg run as administrators and scripts run it: the built program, on a machine directory of the test's own.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "shared/test_support.h"

namespace {

using namespace std::string_literals;

namespace fs = std::filesystem;
using platform::Registry;
using platform::Value;
using platform::ValueType;
using Bytes = std::vector<std::uint8_t>;

// Takes the whole string, NULs included, so the expected data must spell out its terminators.
// Literals with a NUL need the `s` suffix: without it the string would end at the first one.
Bytes bytesOf(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs tevrana-reg with `args`, feeding `input` to its standard input, and collects what it prints. `unprivileged`
// runs it as nobody when the test runs as root, so that file modes bind.
ToolRun runTool(const std::vector<std::string>& args, const std::string& input = "", bool unprivileged = false) {
  int in[2], out[2], err[2];
  // The tool must not inherit these descriptors: holding the write end of its own standard input,
  // it would never see the end of it. The copies made by dup2 lose the flag and survive execv.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  std::vector<std::string> words = {TEVRANA_ROOT_OUTPUT "/tevrana-reg"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Groups and gid go first, because setuid gives up the right to change them. A failed step
    // exits with 126 rather than run the tool as root.
    if (unprivileged && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(126);
    }
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execv(argv[0], argv.data());
    // Reached when execv fails. _exit leaves out the exit handlers and the stream buffers that the
    // child got as copies from the test process.
    _exit(127);
  }
  // Without this the test would itself keep the output pipes open for writing, their end would
  // never be read, and the loop below would not finish.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  ToolRun run;
  std::size_t written = 0;
  int inFd = in[1];
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  // Counts the output pipes that have not reached their end. The loop waits for these and not for
  // the input, which a tool may leave unread.
  int open = 2;
  while (open > 0) {
    // Made anew in each pass because ends get closed; poll skips entries with a descriptor of -1
    // and clears their revents. Waiting on both outputs together keeps the tool from stalling on a
    // full error pipe while the test waits for the other.
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    poll(fds, inFd >= 0 ? 3 : 2, -1);
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
        --open;
      }
    }
    if (inFd >= 0 && fds[2].revents != 0) {
      const ssize_t n = write(inFd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A short write goes on from `written` in the next pass. Closing after the last byte, or
      // after a failed write, is what gives the tool its end of input.
      if (n <= 0 || written == input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  int status = 0;
  waitpid(pid, &status, 0);
  // A tool ended by a signal gets 128 plus its number, as shells report it: signal 11 gives 139.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Every key and value below `key`, with types and bytes, for comparing two registries.
using Dump = std::map<std::string, std::vector<std::pair<std::string, Value>>>;

void dumpTree(Registry& registry, const std::string& key, Dump* dump) {
  // Makes the entry even for a key without values, so empty keys take part in the comparison.
  // References into a map stay valid while the recursion adds keys. Values keep the order
  // enumValues gives, so a changed order counts as a difference.
  auto& values = (*dump)[key];
  std::vector<std::string> names;
  ASSERT_TRUE(registry.enumValues(key, &names));
  for (const auto& name : names) {
    Value value;
    ASSERT_TRUE(registry.queryValue(key, name, &value));
    values.emplace_back(name, value);
  }
  ASSERT_TRUE(registry.enumSubkeys(key, &names));
  for (const auto& name : names) dumpTree(registry, platform::joinKey(key, name), dump);
}

// Gives each test a machine directory below a temporary one. The tool finds it through
// TEVRANA_MACHINE_DIR, which runTool's children inherit from the test's environment.
class TevranaRegTest : public ::testing::Test {
 protected:
  void SetUp() override { useMachine("machine"); }
  // Creates nothing on disk, so that tests can decide what the tool finds there. A test may switch
  // machines midway: the next run and the next registry() call both use the new one.
  void useMachine(const std::string& name) {
    machine_ = dir_ / name;
    ::setenv("TEVRANA_MACHINE_DIR", machine_.c_str(), 1);
  }
  // The registry the tool uses, read through a connection of the test's own.
  Registry& registry() {
    // One connection for each machine, opened at first use. That call creates the directory, so a
    // test that expects no trace of a registry has to look before it.
    auto& r = registries_[machine_];
    if (!r) {
      fs::create_directories(machine_);
      r = std::make_unique<Registry>(machine_ / "registry.db");
    }
    return *r;
  }

  // Members are destroyed from the last to the first, so the connections close before the
  // temporary directory goes; `dir_` is initialised from `temp_` and has to follow it.
  testing_support::TempDir temp_;
  const fs::path dir_ = temp_.path();
  fs::path machine_;
  std::map<fs::path, std::unique_ptr<Registry>> registries_;
};

TEST_F(TevranaRegTest, AddWritesTheBytesAndQueryPrintsThem) {
  struct Case {
    std::vector<std::string> data;
    const char* type;
    Bytes stored;
    const char* shown;
  };
  // A DWORD is stored low byte first: 31 becomes 1f 00 00 00 and is shown as 0x1f. In a
  // REG_MULTI_SZ each string ends in a NUL and one more closes the list, so a list without strings
  // is a single NUL; query shows the separators as \0.
  const Case cases[] = {
      {{"/opt/tevrana/Tevrana"}, "REG_SZ", bytesOf("/opt/tevrana/Tevrana\0"s), "/opt/tevrana/Tevrana"},
      {{""}, "REG_SZ", Bytes{0}, ""},
      {{"31"}, "REG_DWORD", Bytes{31, 0, 0, 0}, "0x1f"},
      {{"0xFFFFFFFF"}, "REG_DWORD", Bytes{0xff, 0xff, 0xff, 0xff}, "0xffffffff"},
      {{"0x0"}, "REG_DWORD", Bytes{0, 0, 0, 0}, "0x0"},
      {{"INT 5", "FLOAT 0.5"}, "REG_MULTI_SZ", bytesOf("INT 5\0FLOAT 0.5\0\0"s), "INT 5\\0FLOAT 0.5"},
      {{}, "REG_MULTI_SZ", Bytes{0}, ""},
      {{"00ff10Ab"}, "REG_BINARY", Bytes{0x00, 0xff, 0x10, 0xab}, "00FF10AB"},
      {{""}, "REG_BINARY", Bytes{}, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "v" + std::to_string(n++);
    std::vector<std::string> args = {"add", "SOFTWARE\\Tevrana", name, c.type};
    args.insert(args.end(), c.data.begin(), c.data.end());
    const ToolRun added = runTool(args);
    ASSERT_EQ(added.exitCode, 0) << name << ": " << added.err;

    Value value;
    ASSERT_TRUE(registry().queryValue("SOFTWARE\\Tevrana", name, &value)) << name;
    EXPECT_STREQ(platform::valueTypeName(value.type), c.type) << name;
    EXPECT_EQ(value.data, c.stored) << name;

    // add was given the key without a root and query names it in full; both have to reach the same
    // key.
    const ToolRun queried = runTool({"query", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tevrana", name});
    EXPECT_EQ(queried.exitCode, 0) << name;
    EXPECT_EQ(queried.out, "    " + name + "    " + c.type + "    " + c.shown + "\n");
  }
  // add replaces a value of another type.
  ASSERT_EQ(runTool({"add", "SOFTWARE\\Tevrana", "v0", "REG_DWORD", "7"}).exitCode, 0);
  std::uint32_t v = 0;
  EXPECT_TRUE(registry().getDword("SOFTWARE\\Tevrana", "v0", &v));
  EXPECT_EQ(v, 7u);
}

TEST_F(TevranaRegTest, QueryListsValuesThenSubkeys) {
  // Makes the keys on the way too, so Internal exists before Interface. The listing follows the
  // order of creation, not the alphabet, and leaves out Logs, which is not a direct subkey.
  ASSERT_EQ(runTool({"add", "SOFTWARE\\Tevrana\\Internal\\Logs", "logsTitles", "REG_MULTI_SZ", "Memory"}).exitCode, 0);
  ASSERT_EQ(runTool({"add", "SOFTWARE\\Tevrana\\Interface", "x", "REG_DWORD", "1"}).exitCode, 0);
  ASSERT_EQ(runTool({"add", "HKLM\\SOFTWARE\\Tevrana", "rootDirectory", "REG_SZ", "/opt/t"}).exitCode, 0);
  ASSERT_EQ(runTool({"add", "SOFTWARE\\Tevrana", "", "REG_SZ", "default"}).exitCode, 0);
  const ToolRun run = runTool({"query", "SOFTWARE\\Tevrana"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out,
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tevrana\n"
            "    rootDirectory    REG_SZ    /opt/t\n"
            "    (Default)    REG_SZ    default\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tevrana\\Internal\n"
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tevrana\\Interface\n");
  EXPECT_EQ(runTool({"query", "HKLM"}).out, "HKEY_LOCAL_MACHINE\n\nHKEY_LOCAL_MACHINE\\SOFTWARE\n");
}

TEST_F(TevranaRegTest, DeleteTakesAValueOrAWholeSubtree) {
  ASSERT_EQ(
      runTool({"add", "SOFTWARE\\Tevrana\\Internal\\Logs\\Memory", "countersTitles", "REG_MULTI_SZ", "a"}).exitCode, 0);
  ASSERT_EQ(runTool({"add", "SOFTWARE\\Tevrana", "keep", "REG_DWORD", "1"}).exitCode, 0);
  ASSERT_EQ(runTool({"add", "SOFTWARE\\Tevrana", "drop", "REG_DWORD", "1"}).exitCode, 0);
  EXPECT_EQ(runTool({"delete", "SOFTWARE\\Tevrana", "drop"}).exitCode, 0);
  EXPECT_EQ(runTool({"delete", "SOFTWARE\\Tevrana\\Internal"}).exitCode, 0);
  EXPECT_FALSE(registry().keyExists("SOFTWARE\\Tevrana\\Internal"));
  std::vector<std::string> names;
  ASSERT_TRUE(registry().enumValues("SOFTWARE\\Tevrana", &names));
  // One value left shows both that `drop` is gone and that deleting a subkey spares its parent's
  // values.
  EXPECT_EQ(names, std::vector<std::string>{"keep"});
}

TEST_F(TevranaRegTest, BadArgumentsExitTwoWithTheUsageAndTouchNothing) {
  // Some of these lie just outside what is accepted: 4294967296 is 2^32, one more than a DWORD
  // holds; abc is half a byte short; an empty string inside a REG_MULTI_SZ would read as the end
  // of the list.
  const std::vector<std::vector<std::string>> kBad = {
      {},
      {"list", "SOFTWARE"},
      {"query"},
      {"query", "K", "a", "b"},
      {"add", "K", "v"},
      {"add", "K", "v", "REG_EXPAND_SZ", "x"},
      {"add", "K", "v", "REG_SZ"},
      {"add", "K", "v", "REG_SZ", "a", "b"},
      {"add", "K", "v", "REG_DWORD", "12x"},
      {"add", "K", "v", "REG_DWORD", "-1"},
      {"add", "K", "v", "REG_DWORD", "4294967296"},
      {"add", "K", "v", "REG_DWORD", "0x"},
      {"add", "K", "v", "REG_BINARY", "abc"},
      {"add", "K", "v", "REG_BINARY", "zz"},
      {"add", "K", "v", "REG_MULTI_SZ", "a", ""},
      {"delete"},
      {"delete", "K", "v", "w"},
      {"export"},
      {"export", "K", "L"},
      {"import", "a", "b"},
  };
  for (const auto& args : kBad) {
    const ToolRun run = runTool(args);
    const std::string shown = args.empty() ? "(none)" : args[0] + " ... (" + std::to_string(args.size()) + ")";
    EXPECT_EQ(run.exitCode, 2) << shown;
    EXPECT_NE(run.err.find("usage: tevrana-reg"), std::string::npos) << shown;
    EXPECT_TRUE(run.out.empty()) << shown;
  }
  // No call of registry() comes before this line, so a file found here would be the tool's work.
  EXPECT_FALSE(fs::exists(machine_ / "registry.db")) << "bad arguments opened the registry";
}

TEST_F(TevranaRegTest, MissingKeysAndValuesExitOneWithAMessage) {
  ASSERT_EQ(runTool({"add", "SOFTWARE\\Tevrana", "v", "REG_DWORD", "1"}).exitCode, 0);
  std::ofstream(dir_ / "malformed.txt") << "Tevrana registry export 1\nkey \"A\"\nvalue \"x\" REG_DWORD twelve\n";
  struct Case {
    std::vector<std::string> args;
    const char* message;  // a part of what standard error must say
  };
  const Case cases[] = {
      {{"query", "SOFTWARE\\Nothing"}, "SOFTWARE\\Nothing does not exist"},
      {{"query", "SOFTWARE\\Tevrana", "nothing"}, "nothing does not exist"},
      {{"delete", "SOFTWARE\\Nothing"}, "does not exist"},
      {{"delete", "SOFTWARE\\Tevrana", "nothing"}, "does not exist"},
      {{"export", "SOFTWARE\\Nothing"}, "does not exist"},
      {{"query", "SOFTWARE\\\\Tevrana"}, "empty name"},
      {{"add", "SOFTWARE\\Tevrana\\", "v", "REG_SZ", "x"}, "empty name"},
      {{"delete", "HKLM"}, "root"},
      {{"import", (dir_ / "missing.txt").string()}, "cannot open"},
      {{"import", (dir_ / "malformed.txt").string()}, "line 3"},
  };
  for (const auto& c : cases) {
    const ToolRun run = runTool(c.args);
    EXPECT_EQ(run.exitCode, 1) << c.args[0] << " " << c.args[1];
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args[0] << " " << c.args[1] << ": " << run.err;
  }
  EXPECT_FALSE(registry().keyExists("A")) << "a failed import left a key";
  EXPECT_FALSE(registry().keyExists("SOFTWARE\\Nothing"));
}

TEST_F(TevranaRegTest, AnUnusableRegistryExitsOneAndIsLeftAlone) {
  // The unprivileged tool has to pass through this directory to reach its machine directory, which
  // takes the execute bit for others.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_exec);
  std::string garbage(4096, '\x5a');
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool unprivileged;
  };
  const Case cases[] = {
      {"damaged",
       [&](const fs::path& m) {
         fs::create_directories(m);
         std::ofstream(m / "registry.db", std::ios::binary) << garbage;
       },
       false},
      {"machine directory is a file", [](const fs::path& m) { std::ofstream(m) << "x"; }, false},
      {"read-only machine directory",
       [](const fs::path& m) {
         fs::create_directories(m);
         // Others may list and enter but not write, so registry.db can't be created. Mode bits
         // don't hold root back, hence the unprivileged run.
         fs::permissions(m, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
       },
       true},
  };
  const std::vector<std::vector<std::string>> kCommands = {
      {"query", "SOFTWARE"}, {"add", "SOFTWARE\\Tevrana", "v", "REG_DWORD", "1"}, {"export", "SOFTWARE"}};
  for (const auto& c : cases) {
    useMachine(c.name);
    c.make(machine_);
    for (const auto& args : kCommands) {
      const ToolRun run = runTool(args, "", c.unprivileged);
      EXPECT_EQ(run.exitCode, 1) << c.name << ": " << args[0];
      EXPECT_NE(run.err.find((machine_ / "registry.db").string()), std::string::npos) << c.name << ": " << run.err;
      EXPECT_TRUE(run.out.empty()) << c.name << ": " << args[0];
    }
    if (fs::is_directory(machine_)) {
      const std::string left = testing_support::readFile(machine_ / "registry.db");
      // The read-only directory was made without a registry.db, so empty text is expected there;
      // the damaged file must still hold its 4096 bytes.
      EXPECT_EQ(left, c.unprivileged ? std::string() : garbage) << c.name << ": the registry file was changed";
    }
  }
}

TEST_F(TevranaRegTest, ExportThenImportGivesBackEveryByte) {
  // Names and data that a careless text form would lose: separators, wildcards, quotes, line ends, UTF-8, NULs.
  const std::string kRoot = "SOFTWARE\\Tevrana";
  const std::vector<std::string> kKeys = {
      kRoot,
      kRoot + "\\Internal\\Counters\\byTitle\\Processor(_Total)::% Processor Time",
      kRoot + "\\Internal\\Counters\\byTitle\\LogicalDisk(C:/)::Free_Megabytes",
      kRoot + "\\Internal\\Logs\\Größe \"quoted\" #1",
      kRoot + "\\Internal\\Logs\\two\nlines\ttab",
      kRoot + "\\Interface\\Wizard",
  };
  std::string padded(1024, '\0');
  padded.replace(0, 10, "05:03:2024");
  // `empty list` holds one NUL and `no bytes list` holds nothing; both are lists without strings,
  // so text made from the strings alone would lose the difference. `hole in list` has bytes after
  // its first double NUL, and `no NUL` has no terminator.
  const std::vector<std::pair<std::string, Value>> kValues = {
      {"rootDirectory", {ValueType::String, bytesOf("/opt/Tevrana\0"s)}},
      {"back\\slash", {ValueType::String, bytesOf("C:\\Program Files\\Tevrana\0"s)}},
      {"100% _done_/", {ValueType::Dword, Bytes{1, 2, 3, 4}}},
      {"line\nend \"q\"", {ValueType::String, bytesOf("a\nb\r\n\t\"\\\x01\x7f"s + '\0')}},
      {"", {ValueType::String, bytesOf("default\0"s)}},
      {"fromDate", {ValueType::String, bytesOf(padded)}},
      {"no NUL", {ValueType::String, bytesOf("unterminated")}},
      {"empty text", {ValueType::String, Bytes{}}},
      {"µ", {ValueType::MultiString, bytesOf("Größe\0% Processor Time\0\0"s)}},
      {"empty list", {ValueType::MultiString, Bytes{0}}},
      {"no bytes list", {ValueType::MultiString, Bytes{}}},
      {"hole in list", {ValueType::MultiString, bytesOf("a\0\0b\0\0"s)}},
      {"id", {ValueType::Binary, Bytes{0, 0xff, 0x80, 0x0a, 0x22, 0x5c}}},
      {"empty binary", {ValueType::Binary, Bytes{}}},
  };
  for (const auto& key : kKeys) {
    ASSERT_TRUE(registry().createKey(key));
    for (const auto& [name, value] : kValues) ASSERT_TRUE(registry().setValue(key, name, value)) << name;
  }
  ASSERT_TRUE(registry().createKey("SOFTWARE\\Other"));  // outside the exported subtree

  const ToolRun exported = runTool({"export", kRoot});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  Dump before;
  dumpTree(registry(), kRoot, &before);

  useMachine("second");
  // Put in before the import, to show that importing adds to a key and does not empty it first.
  ASSERT_EQ(runTool({"add", kRoot, "already here", "REG_DWORD", "5"}).exitCode, 0);
  const ToolRun imported = runTool({"import"}, exported.out);
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  Dump after;
  dumpTree(registry(), kRoot, &after);
  auto& rootValues = after[kRoot];
  ASSERT_FALSE(rootValues.empty());
  EXPECT_EQ(rootValues.front().first, "already here") << "import replaced what it does not name";
  // The one value the export doesn't know is taken out, so that the rest must equal the original
  // in names, types, bytes and order.
  rootValues.erase(rootValues.begin());
  EXPECT_TRUE(after == before) << exported.out;
  EXPECT_FALSE(registry().keyExists("SOFTWARE\\Other"));

  // The text of the copy is the text of the original, and a file works as well as standard input.
  ASSERT_TRUE(registry().deleteValue(kRoot, "already here"));
  const ToolRun again = runTool({"export", kRoot});
  EXPECT_EQ(again.out, exported.out);
  std::ofstream(dir_ / "saved.txt", std::ios::binary) << exported.out;
  useMachine("third");
  ASSERT_EQ(runTool({"import", (dir_ / "saved.txt").string()}).exitCode, 0);
  EXPECT_EQ(runTool({"export", kRoot}).out, exported.out);
}

TEST_F(TevranaRegTest, ImportIsAllOrNothing) {
  ASSERT_EQ(runTool({"add", "K", "v", "REG_DWORD", "1"}).exitCode, 0);
  struct Case {
    const char* name;
    std::string text;
  };
  // Where `key "A"` comes first and a later line is bad, an import that wrote as it read would
  // leave the key. The escapes in the bad key name read as A\\B, with an empty name between the
  // two backslashes; hex:010203 is one byte short of a DWORD.
  const Case cases[] = {
      {"no header", "key \"A\"\n"},
      {"empty", ""},
      {"value first", "Tevrana registry export 1\nvalue \"v\" REG_SZ \"x\"\n"},
      {"bad escape", "Tevrana registry export 1\nkey \"A\"\nvalue \"v\" REG_SZ \"\\q\"\n"},
      {"open quote", "Tevrana registry export 1\nkey \"A\"\nvalue \"v\" REG_SZ \"x\n"},
      {"binary as text", "Tevrana registry export 1\nkey \"A\"\nvalue \"v\" REG_BINARY \"x\"\n"},
      {"odd hex", "Tevrana registry export 1\nkey \"A\"\nvalue \"v\" REG_BINARY hex:abc\n"},
      {"unknown type", "Tevrana registry export 1\nkey \"A\"\nvalue \"v\" REG_QWORD 1\n"},
      {"empty key name", "Tevrana registry export 1\nkey \"A\"\nkey \"A\\\\\\\\B\"\n"},
      {"three byte dword", "Tevrana registry export 1\nkey \"A\"\nvalue \"v\" REG_DWORD hex:010203\n"},
  };
  for (const auto& c : cases) {
    const ToolRun run = runTool({"import"}, c.text);
    EXPECT_EQ(run.exitCode, 1) << c.name;
    EXPECT_NE(run.err.find("nothing was imported"), std::string::npos) << c.name << ": " << run.err;
    EXPECT_FALSE(registry().keyExists("A")) << c.name;
  }
  // Comments, blank lines and CR LF line ends are read.
  const ToolRun run =
      runTool({"import"}, "Tevrana registry export 1\r\n# saved\r\n\r\nkey \"A\"\r\nvalue \"v\" REG_DWORD 12\r\n");
  // The failed imports before it leave the registry usable: the same key goes in now, with 12 read
  // as decimal.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::uint32_t v = 0;
  EXPECT_TRUE(registry().getDword("A", "v", &v));
  EXPECT_EQ(v, 12u);
}

}  // namespace

/*
 * Runs the table parser in this process and compares its exit code, both output streams and its
 * output file with exact expected text. Before each test the fixture builds a small buffer image,
 * writes it to a temporary folder and describes it in the collector key, through which the parser
 * finds its input. Tests then change the key, the file, the options or the clock and call run(),
 * which supplies a fixed date unless given another. The failure table repeats that cycle per case,
 * restoring key and buffer first.
 */
#include "tallox/parser.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/unique_fd.h"
#include "shared/collector_key.h"
#include "shared/test_support.h"
#include "tallox/test_buffer.h"

namespace {

using tallox_test::kDefaultTableHeader;
using tallox_test::TestBuffer;

using testing_support::readFile;

// A machine of its own per test: a registry with the collector key describing a buffer file in the folder.
class ParserRun : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    ::setenv("TEVRANA_MACHINE_DIR", (folder_.path() / "machine").c_str(), 1);
    ASSERT_TRUE(platform::ensureMachineDirectory());
    // Samples at 480, 490 and 500 with the values day and minute; they become the three rows of
    // kDay5. The single sample of the 6th below must stay out of that table.
    buffer_.fill(3, 5, 480, 500, 10);
    buffer_.fill(3, 6, 480, 480, 10);
    buffer_.write(bufferFile());
    writeCollectorKey();
  }

  platform::Registry& registry() { return platform::Registry::local(); }
  std::filesystem::path bufferFile() const { return folder_.path() / "buffer.bin"; }
  std::filesystem::path outputFile() const { return folder_.path() / "table.txt"; }
  std::filesystem::path fifoFile() const { return folder_.path() / "fifo"; }

  // Takes the numbers from buffer_, so key and image agree. The failure cases call it again to put
  // back what the case before deleted or changed, so it must work on a key that already exists as
  // well as on none.
  void writeCollectorKey() {
    ASSERT_TRUE(registry().createKey(collectorKeyPath()).isOk());
    setDword("notFirstStartFlag", 1);
    setDword("optTimeInt", static_cast<std::uint32_t>(buffer_.interval()));
    ASSERT_TRUE(registry().setString(collectorKeyPath(), "optBufferName", bufferFile().string()).isOk());
    setDword("optHeadGrpOffset", static_cast<std::uint32_t>(buffer_.headGrpOffset()));
    setDword("optCollsCount", static_cast<std::uint32_t>(buffer_.collsCount()));
  }
  void setDword(const char* name, std::uint32_t value) {
    ASSERT_TRUE(registry().setDword(collectorKeyPath(), name, value).isOk()) << name;
  }

  struct Result {
    int code;
    std::string out;
    std::string err;
  };
  // Runs the parser on 5 March, or on the date `now` gives.
  Result run(std::vector<std::string> arguments, Tallox::DateSource now = nullptr) {
    arguments.insert(arguments.begin(), "tallox-under-test");
    std::ostringstream out, err;
    if (!now) {
      now = [](Tallox::LocalDate* date) {
        *date = {3, 5};
        return true;
      };
    }
    const int code = Tallox::runParser(arguments, out, err, now);
    return {code, out.str(), err.str()};
  }

  // Public, because the setup lambdas reach members through a ParserRun&, which protected access
  // would refuse inside the derived test classes. Members are destroyed in reverse order, so the
  // FIFO descriptor closes before the folder object goes.
  testing_support::TempDir folder_;
  TestBuffer buffer_{10};
  platform::UniqueFd fifoReader_;
};

const std::string kDay5 = kDefaultTableHeader + "480;5;480\n490;5;490\n500;5;500\n";

TEST_F(ParserRun, TableToStandardOutputOrToTheOutputFile) {
  const Result plain = run({"-day", "5"});
  EXPECT_EQ(plain.code, 0);
  EXPECT_EQ(plain.out, kDay5);
  EXPECT_EQ(plain.err, "");

  const Result none = run({});
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.out, kDay5);

  // The temporary stream closes at the end of the statement, so the old text is in the file before
  // the run. Being longer than the new table, it would leave a tail if the file were not
  // truncated.
  std::ofstream(outputFile()) << "an older table that is longer than the new one\n" << std::string(500, 'x');
  const Result file = run({"-of", outputFile().string(), "-day", "5"});
  EXPECT_EQ(file.code, 0);
  EXPECT_EQ(file.out, "");
  EXPECT_EQ(readFile(outputFile()), kDay5);
}

TEST_F(ParserRun, ALockKeptByAnotherUserDelaysTheTableButNeverHangsIt) {
  // Anyone who can open the buffer can lock it; flock does not ask for write access.
  const platform::UniqueFd holder(::open(bufferFile().c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(holder.get(), 0);
  // An flock lock belongs to the open file description, so it conflicts with a separate open even
  // within this process. holder keeps it until the test ends, hence through the whole run.
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
  const Result held = run({"-day", "5"});
  EXPECT_EQ(held.code, 0);
  EXPECT_EQ(held.out, kDay5);
}

TEST_F(ParserRun, RecordBeingWrittenAtTheEndIsLeftOut) {
  TestBuffer growing(10);
  growing.fill(3, 5, 480, 510, 10);
  // Four samples were put in; the image ends with the record of 510, so one byte less leaves that
  // record incomplete and the rows 480 to 500 whole.
  growing.cut(1);
  growing.write(bufferFile());
  EXPECT_EQ(run({"-day", "5"}).out, kDay5);
}

// setup may be null when the options alone cause the failure. TABLE, BUFFER and FIFO in arguments
// stand for paths that the loop fills in.
struct FailureCase {
  const char* what;
  std::function<void(ParserRun&)> setup;
  std::vector<std::string> arguments;
  int code;
  std::string err;
};

// Every failure: its code, its line, no table anywhere, and the buffer as it was.
TEST_F(ParserRun, FailuresGiveTheirCodeAndLeaveNoTable) {
  const std::string prefix = "tallox-under-test: error ";
  const std::string options = " some options are incorrect\n";
  auto deleteValue = [](const char* name) {
    return [name](ParserRun& t) { ASSERT_TRUE(t.registry().deleteValue(collectorKeyPath(), name).isOk()); };
  };
  auto dword = [](const char* name, std::uint32_t value) { return [=](ParserRun& t) { t.setDword(name, value); }; };
  const FailureCase cases[] = {
      {"no collector key",
       [](ParserRun& t) { ASSERT_TRUE(t.registry().deleteTree(collectorKeyPath()).isOk()); },
       {"-day", "5"},
       30,
       prefix + "30 couldn't load settings from registry (possibly kestrun has not been installed)\n"},
      // Without the flag the options stay empty, and the empty buffer name cannot be opened.
      {"collector not configured",
       deleteValue("notFirstStartFlag"),
       {"-day", "5"},
       81,
       prefix + "81 couldn't open buffer's file\n"},
      {"interval missing", deleteValue("optTimeInt"), {"-day", "5"}, 41, prefix + "41\n"},
      {"buffer missing",
       [](ParserRun& t) { std::filesystem::remove(t.bufferFile()); },
       {"-day", "5"},
       81,
       prefix + "81 couldn't open buffer's file\n"},
      {"buffer is a folder",
       [](ParserRun& t) {
         ASSERT_TRUE(t.registry().setString(collectorKeyPath(), "optBufferName", t.folder_.path().string()).isOk());
       },
       {"-day", "5"},
       81,
       prefix + "81 couldn't open buffer's file\n"},
      {"header length missing", deleteValue("optHeadGrpOffset"), {"-day", "5"}, 41, prefix + "41\n"},
      {"record size missing", deleteValue("optCollsCount"), {"-day", "5"}, 41, prefix + "41\n"},
      {"header length beyond the file", dword("optHeadGrpOffset", 1u << 30), {"-day", "5"}, 41, prefix + "41\n"},
      {"header length off by one", dword("optHeadGrpOffset", 70), {"-day", "5"}, 41, prefix + "41\n"},
      {"header length as a negative number",
       dword("optHeadGrpOffset", 0xFFFFFFF0u),
       {"-day", "5"},
       41,
       prefix + "41\n"},
      {"record size of another counter list", dword("optCollsCount", 5), {"-day", "5"}, 41, prefix + "41\n"},
      {"output name missing", nullptr, {"-day", "5", "-of"}, 18, prefix + "18" + options},
      {"value not a number", nullptr, {"-of", "TABLE", "-i", "file.txt"}, 16, prefix + "16" + options},
      {"value too large", nullptr, {"-of", "TABLE", "-day", "99999999999"}, 16, prefix + "16" + options},
      {"time without minutes", nullptr, {"-of", "TABLE", "-starttime", "8:"}, 17, prefix + "17" + options},
      {"time without colon", nullptr, {"-of", "TABLE", "-endtime", "0800"}, 18, prefix + "18" + options},
      {"output file in a missing folder",
       nullptr,
       {"-of", "/nonexistent-folder-of-tallox/table", "-day", "5"},
       19,
       prefix + "19" + options},
      {"output file is the buffer", nullptr, {"-of", "BUFFER", "-day", "5"}, 19, prefix + "19" + options},
      {"output file is a FIFO nobody reads",
       [](ParserRun& t) { ASSERT_EQ(::mkfifo(t.fifoFile().c_str(), 0644), 0); },
       {"-of", "FIFO", "-day", "5"},
       19,
       prefix + "19" + options},
      {"output file is a FIFO somebody reads",
       [](ParserRun& t) {
         ASSERT_EQ(::mkfifo(t.fifoFile().c_str(), 0644), 0);
         // O_NONBLOCK lets the reader open without a writer. With a reader present, a non-blocking
         // open for writing would succeed instead of failing with ENXIO, so a failed open cannot
         // be what refuses the FIFO here.
         t.fifoReader_.reset(::open(t.fifoFile().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
       },
       {"-of", "FIFO", "-day", "5"},
       19,
       prefix + "19" + options},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Restoring comes before setup, which may delete the key or the buffer; the other order would
    // undo the damage under test.
    writeCollectorKey();
    buffer_.write(bufferFile());
    std::filesystem::remove(outputFile());
    if (c.setup) c.setup(*this);
    // Read after setup, so it is the state the parser meets. It stays empty where the case removed
    // the buffer, and the comparison at the end is then skipped.
    const std::string before = std::filesystem::exists(bufferFile()) ? readFile(bufferFile()) : std::string();
    std::vector<std::string> arguments = c.arguments;
    for (auto& a : arguments) {
      if (a == "TABLE") a = outputFile().string();
      if (a == "BUFFER") a = bufferFile().string();
      if (a == "FIFO") a = fifoFile().string();
    }
    const Result result = run(arguments);
    // mkfifo fails on an existing path, so the FIFO goes before the next case makes its own.
    std::filesystem::remove(fifoFile());
    fifoReader_.reset();
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    // In several option failures -of TABLE stands before the bad option, so a file opened too
    // early would show here.
    EXPECT_FALSE(std::filesystem::exists(outputFile()));
    if (!before.empty()) {
      EXPECT_EQ(readFile(bufferFile()), before);
    }
  }
}

TEST_F(ParserRun, HelpPrintsTheUsageText) {
  const Result result = run({"-help", "-of", outputFile().string()});
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.err, "");
  // rfind from position 0 can match only at the start, so this is a prefix test and the option
  // list may change.
  EXPECT_EQ(result.out.rfind("usage: tallox-under-test [options]\noptions:\n", 0), 0u) << result.out;
  EXPECT_FALSE(std::filesystem::exists(outputFile()));
}

// The clock failing once the table is begun (the second month of a range) ends the run with 20 and takes the
// unfinished file away.
TEST_F(ParserRun, ClockFailingMidTableLeavesNoFile) {
  int calls = 0;
  const Tallox::DateSource failsThird = [&calls](Tallox::LocalDate* date) {
    *date = {3, 5};
    return ++calls < 3;
  };
  // On 5 March the range 28-5 begins on the 28th of the month before, so the table crosses a
  // month's end.
  const Result result = run({"-of", outputFile().string(), "-days", "28-5"}, failsThird);
  EXPECT_EQ(result.code, 20);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(result.err, "tallox-under-test: error 20\n");
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(std::filesystem::exists(outputFile()));
}

// An output file left by an earlier run is not emptied by a run that fails before writing anything.
TEST_F(ParserRun, FailedRunLeavesAnEarlierOutputAlone) {
  std::ofstream(outputFile()) << "earlier table\n";
  // -days takes a range such as 28-5; a lone 5 is refused with 18, and the earlier table must
  // survive that.
  EXPECT_EQ(run({"-of", outputFile().string(), "-days", "5"}).code, 18);
  EXPECT_EQ(readFile(outputFile()), "earlier table\n");
}

}  // namespace

// The statistics files a counter query keeps open between collections: what is kept reads as the file is now, and
// what is not kernel statistics (a fixture tree) is never kept, so a file replaced or removed there reads as it is.
#include "platform/perf_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/perfcounters.h"
#include "platform/unique_fd.h"
#include "shared/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::KeptSourceFiles;

TEST(KeptSourceFiles, ARegularFileIsReadAsItIsNowAndNeverKept) {
  testing_support::TempDir dir;
  const std::string file = (dir.path() / "stat").string();
  testing_support::writeFile(file, "cpu 1\n");
  KeptSourceFiles kept;
  std::string notKept;
  ASSERT_EQ(kept.read(file, &notKept), &notKept);
  EXPECT_EQ(notKept, "cpu 1\n");
  EXPECT_EQ(kept.keptCount(), 0u);

  // Replaced by another file, then removed.
  testing_support::writeFile(file + ".new", "cpu 2\n");
  fs::rename(file + ".new", file);
  ASSERT_NE(kept.read(file, &notKept), nullptr);
  EXPECT_EQ(notKept, "cpu 2\n");
  fs::remove(file);
  EXPECT_EQ(kept.read(file, &notKept), nullptr);
  EXPECT_FALSE(kept.exists(file));
  EXPECT_TRUE(kept.exists(dir.path().string()));
  EXPECT_EQ(kept.keptCount(), 0u);
}

// /proc/self/io counts the bytes this process read, so each reading differs from the one before if, and only if,
// the file was really read again.
TEST(KeptSourceFiles, AKernelFileIsKeptAndReadAgainEachTime) {
  KeptSourceFiles kept;
  std::string notKept;
  const std::string* first = kept.read("/proc/self/io", &notKept);
  if (first == nullptr) GTEST_SKIP() << "no /proc/self/io";
  ASSERT_NE(first, &notKept);
  const std::string before = *first;
  EXPECT_EQ(kept.keptCount(), 1u);
  kept.endCollection();
  const std::string* second = kept.read("/proc/self/io", &notKept);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(*second, before);
  EXPECT_EQ(kept.keptCount(), 1u);
  // A collection that does not read it closes it.
  kept.endCollection();
  kept.endCollection();
  EXPECT_EQ(kept.keptCount(), 0u);
}

// The first lines of a kernel file reach the lines asked for and end with a whole line; a key the file lacks
// makes it read to its end, as a regular file always is.
TEST(KeptSourceFiles, FirstLinesReachEveryKeyAskedFor) {
  KeptSourceFiles kept;
  std::string notKept;
  const std::string* whole = kept.read("/proc/vmstat", &notKept);
  if (whole == nullptr) GTEST_SKIP() << "no /proc/vmstat";
  const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  const auto wholeLines = lines(*whole);
  const std::string_view keys[] = {"pswpout", "pgpgin"};
  for (int collection = 0; collection < 2; ++collection) {
    const std::string* first = kept.readLines("/proc/vmstat", keys, &notKept);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->find("\npswpout "), std::string::npos);
    EXPECT_NE(first->find("\npgpgin "), std::string::npos);
    ASSERT_FALSE(first->empty());
    EXPECT_EQ(first->back(), '\n');
    EXPECT_LT(lines(*first), wholeLines);
    kept.endCollection();
  }
  const std::string_view missing[] = {"pswpin", "no_such_line"};
  EXPECT_EQ(lines(*kept.readLines("/proc/vmstat", missing, &notKept)), wholeLines);

  testing_support::TempDir dir;
  const std::string file = (dir.path() / "vmstat").string();
  testing_support::writeFile(file, "pswpin 1\npswpout 2\npgfault 3");
  EXPECT_EQ(kept.readLines(file, keys, &notKept), &notKept);
  EXPECT_EQ(notKept, "pswpin 1\npswpout 2\npgfault 3");
}

// The read system calls this process had made before this call (/proc/self/io counts them), which makes two.
long readCalls() {
  std::string io;
  if (!platform::readWholeFile("/proc/self/io", &io)) return -1;
  const std::size_t at = io.find("syscr:");
  return at == std::string::npos ? -1 : std::stol(io.substr(at + 6));
}
constexpr long kReadCallsOwnReads = 2;

// A file the kernel makes whole at each read, or line by line in short lines, is read to its end in one read when
// it fits in one: the read that would only find the end is left out, and nothing of the file is.
TEST(KeptSourceFiles, AKernelFileOfAKnownShapeIsReadWholeInOneRead) {
  struct Case {
    const char* path;
    platform::SourceShape shape;
    long reads;  // to read it once it is open
  };
  const Case cases[] = {
      {"/proc/version", platform::SourceShape::kWhole, 1},
      {"/proc/sys/kernel/ostype", platform::SourceShape::kWhole, 1},
      {"/sys/devices/system/cpu/online", platform::SourceShape::kWhole, 1},
      {"/proc/net/dev", platform::SourceShape::kShortLines, 1},
      {"/proc/version", platform::SourceShape::kUnknown, 2},
  };
  if (readCalls() < 0) GTEST_SKIP() << "no /proc/self/io";
  for (const Case& c : cases) {
    std::string whole;
    if (!platform::readWholeFile(c.path, &whole)) continue;
    KeptSourceFiles kept;
    std::string notKept;
    ASSERT_NE(kept.read(c.path, &notKept, c.shape), nullptr) << c.path;
    kept.endCollection();
    const long before = readCalls();
    const std::string* text = kept.read(c.path, &notKept, c.shape);
    const long reads = readCalls() - before - kReadCallsOwnReads;
    ASSERT_NE(text, nullptr) << c.path;
    EXPECT_EQ(reads, c.reads) << c.path;
    // The interfaces' counts move between two readings, their lines do not.
    const auto lineStarts = [](const std::string& content) {
      std::vector<std::string> starts;
      platform::forEachLine(content, [&](std::string_view line) { starts.emplace_back(line.substr(0, 8)); });
      return starts;
    };
    EXPECT_EQ(lineStarts(*text), lineStarts(whole)) << c.path;
  }
}

// Two readers of one collection that ask for the first lines of a file up to different lines both get theirs,
// reading it again only when the lines read for the first stop before those of the second.
TEST(SampleContext, FirstLinesAskedForTwiceServeBothReaders) {
  if (readCalls() < 0 || !platform::pathExists("/proc/vmstat")) GTEST_SKIP() << "no /proc/self/io or /proc/vmstat";
  const platform::PerfRoots roots;
  KeptSourceFiles kept;
  platform::SampleContext context(roots, &kept);
  const auto holds = [](const std::string* text, const char* key) {
    return text != nullptr && text->find(std::string("\n") + key + " ") != std::string::npos;
  };
  const std::string_view faults[] = {"pgfault"}, swaps[] = {"pswpin"}, majorFaults[] = {"pgmajfault"};
  const std::string* first = context.procFileLines("vmstat", faults);
  ASSERT_TRUE(holds(first, "pgfault"));
  long before = readCalls();
  EXPECT_EQ(context.procFileLines("vmstat", swaps), first);  // an earlier line: what was read holds it
  EXPECT_EQ(readCalls() - before - kReadCallsOwnReads, 0);
  const std::string* more = context.procFileLines("vmstat", majorFaults);
  EXPECT_TRUE(holds(more, "pgmajfault"));
  EXPECT_TRUE(holds(more, "pgfault"));
  before = readCalls();
  EXPECT_EQ(context.procFile("vmstat"), more);  // read whole for the later line: it serves a whole reading too
  EXPECT_EQ(readCalls() - before - kReadCallsOwnReads, 0);
}

TEST(KeptSourceFiles, AKeptFolderListsWhatIsThereNow) {
  KeptSourceFiles kept;
  std::vector<std::string> names;
  ASSERT_TRUE(kept.list("/proc/self/fd", &names));
  ASSERT_EQ(kept.keptCount(), 1u);
  kept.endCollection();
  const platform::UniqueFd extra(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(extra.valid());
  ASSERT_TRUE(kept.list("/proc/self/fd", &names));
  EXPECT_NE(std::find(names.begin(), names.end(), std::to_string(extra.get())), names.end());
  EXPECT_TRUE(kept.exists("/proc/self/fd/" + std::to_string(extra.get())));
  EXPECT_FALSE(kept.exists("/proc/self/no-such-entry"));
}

// A folder whose entries take more than one listing read gives all of them, each time it is listed.
TEST(KeptSourceFiles, AKeptFolderOfManyEntriesListsThemAll) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlim_t wanted = 4000;
  if (limit.rlim_cur < wanted && (limit.rlim_max < wanted || [&] {
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        return ::setrlimit(RLIMIT_NOFILE, &raised) != 0;
      }())) {
    GTEST_SKIP() << "cannot open enough descriptors";
  }
  std::vector<platform::UniqueFd> open;
  for (int i = 0; i < 3000; ++i) open.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(open.back().valid());
  KeptSourceFiles kept;
  for (int listing = 0; listing < 2; ++listing) {
    std::vector<std::string> names;
    ASSERT_TRUE(kept.list("/proc/self/fd", &names));
    std::sort(names.begin(), names.end());
    for (const auto& fd : open) {
      EXPECT_TRUE(std::binary_search(names.begin(), names.end(), std::to_string(fd.get()))) << fd.get();
    }
    kept.endCollection();
    open.pop_back();
  }
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// A query reads each disk's own statistics file where it can, and /proc/diskstats where one is missing; both
// hold the same numbers, so every value is the same either way. A name with "!" (written "/" in
// /proc/diskstats) is no instance either way.
TEST(DiskStatistics, ADisksOwnFileGivesWhatItsDiskstatsLineGives) {
  const char* const kCounters[] = {"Disk Reads/sec",         "Disk Writes/sec",    "Disk Transfers/sec",
                                   "Disk Bytes/sec",         "% Disk Time",        "Current Disk Queue Length",
                                   "Avg. Disk Queue Length", "Avg. Disk sec/Read", "Avg. Disk sec/Write"};
  const char* const kInstances[] = {"_Total", "vda", "sdb"};
  const auto values = [&](bool ownFiles) {
    testing_support::TempDir dir;
    const auto write = [&](const std::string& relative, const std::string& content) {
      fs::create_directories((dir.path() / relative).parent_path());
      testing_support::writeFile(dir.path() / relative, content);
    };
    const auto sample = [&](int n) {
      const std::string vda = std::to_string(1000 * n) + " 0 " + std::to_string(8000 * n) + " " +
                              std::to_string(500 * n) + " " + std::to_string(2000 * n) + " 0 16000 " +
                              std::to_string(1000 * n) + " " + std::to_string(n) + " " + std::to_string(3000 * n) +
                              " " + std::to_string(4000 * n) + " 0 0 0 0 0 0";
      const std::string sdb =
          std::to_string(100 * n) + " 0 800 50 200 0 1600 100 0 " + std::to_string(300 * n) + " 400";
      write("proc/diskstats", "   7       0 loop0 5 0 10 0 0 0 0 0 0 0 0\n 254       0 vda " + vda +
                                  "\n 254       1 vda1 9 0 7 4 1 0 15 9 0 28 37\n   8      16 sdb " + sdb +
                                  "\n 104       0 cciss/c0d0 1 2 3 4 5 6 7 8 9 10 11\n");
      if (ownFiles) {
        write("sys/block/vda/stat", "    " + vda + "\n");
        write("sys/block/sdb/stat", sdb + "\n");
        write("sys/block/cciss!c0d0/stat", "1 2 3 4 5 6 7 8 9 10 11\n");
      }
    };
    for (const char* disk : {"vda", "sdb", "cciss!c0d0"}) write(std::string("sys/block/") + disk + "/device", "");
    write("sys/block/loop0/size", "0\n");
    sample(1);
    platform::CounterQuery query({dir.path() / "proc", dir.path() / "sys"});
    double now = 100;
    query.setClock([&] { return now; });
    std::vector<platform::CounterHandle> handles;
    for (const char* instance : kInstances) {
      for (const char* counter : kCounters) {
        platform::CounterHandle handle = 0;
        EXPECT_EQ(query.addCounter(std::string("\\PhysicalDisk(") + instance + ")\\" + counter, &handle),
                  platform::CounterStatus::kValid);
        handles.push_back(handle);
      }
    }
    platform::CounterHandle unnamed = 0;
    EXPECT_EQ(query.addCounter("\\PhysicalDisk(cciss!c0d0)\\Disk Reads/sec", &unnamed),
              platform::CounterStatus::kNoInstance);
    std::vector<double> read;
    for (int n = 2; n <= 3; ++n) {
      sample(n);
      now += 10;
      EXPECT_EQ(query.collect(), platform::CounterStatus::kValid);
      for (const auto handle : handles) read.push_back(query.formattedValue(handle).value);
    }
    return read;
  };
  const std::vector<double> fromDiskstats = values(false);
  EXPECT_EQ(values(true), fromDiskstats);
  EXPECT_NE(std::count(fromDiskstats.begin(), fromDiskstats.end(), 0.0), static_cast<long>(fromDiskstats.size()));
}

}  // namespace

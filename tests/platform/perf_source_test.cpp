// The statistics files a counter query keeps open between collections: what is kept reads as the file is now, and
// what is not kernel statistics (a fixture tree) is never kept, so a file replaced or removed there reads as it is.
#include "platform/perf_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace

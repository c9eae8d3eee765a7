/*
 * Writes and reads real files in a temporary folder and checks what is left on disk after a
 * success and after a failure. Each test makes its own TempDir, so no state passes between tests.
 * The return value is only half of each check: the content is read back, and the mode bits or the
 * folder's listing are looked at where a wrong mode or a leftover temporary file would show.
 */
#include "shared/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// lstat describes the path itself, not the target of a link. The mask drops the file type, so
// st_mode 0100644 gives 0644.
mode_t permissions(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::lstat(file.c_str(), &info), 0) << file;
  return info.st_mode & 07777;
}

// The names in `folder`, to see that no temporary file stays behind.
std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
  // directory_iterator promises no order, so the list is sorted before it is compared with a
  // literal one.
  std::sort(found.begin(), found.end());
  return found;
}

TEST(AtomicFile, ReplacesWholeAndKeepsThePermissions) {
  TempDir dir;
  const fs::path file = dir.path() / "state.cfg";
  // The length 16 is 5 letters, the NUL and 10 more characters. Built from the pointer alone, the
  // string would end after "first".
  ASSERT_TRUE(replaceFileContent(file, std::string("first\0with a NUL", 16)));
  EXPECT_EQ(readFile(file), std::string("first\0with a NUL", 16));
  EXPECT_EQ(permissions(file), 0644u);

  // 0600 differs from the 0644 of a newly made file, so a mode that was kept can be told from a
  // default one.
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  ASSERT_TRUE(replaceFileContent(file, ""));
  EXPECT_EQ(readFile(file), "");
  EXPECT_EQ(permissions(file), 0600u);
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"state.cfg"});
}

TEST(AtomicFile, ALinkAtThePathIsReplacedNotFollowed) {
  TempDir dir;
  const fs::path target = dir.path() / "elsewhere";
  writeFile(target, "untouched");
  fs::create_symlink(target, dir.path() / "file");
  ASSERT_TRUE(replaceFileContent(dir.path() / "file", "new"));
  EXPECT_FALSE(fs::is_symlink(dir.path() / "file"));
  EXPECT_EQ(readFile(dir.path() / "file"), "new");
  EXPECT_EQ(readFile(target), "untouched");
}

TEST(AtomicFile, AFailedReplaceLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  // A folder in the file's place: the rename fails after the temporary file was written.
  fs::create_directory(dir.path() / "taken");
  writeFile(dir.path() / "taken" / "inside", "kept");
  EXPECT_FALSE(replaceFileContent(dir.path() / "taken", "new"));
  EXPECT_EQ(readFile(dir.path() / "taken" / "inside"), "kept");
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"taken"});
  // No folder to hold the temporary file.
  EXPECT_FALSE(replaceFileContent(dir.path() / "missing" / "file", "new"));
}

TEST(AtomicFile, ReadsRegularFilesWholeAndRefusesTheRest) {
  TempDir dir;
  const std::string big(100000, 'x');
  writeFile(dir.path() / "big", big);
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);  // a plain open would wait for a writer for ever
  fs::create_directory(dir.path() / "folder");

  std::string content = "before";
  ASSERT_TRUE(readWholeFile(dir.path() / "big", big.size(), &content));
  EXPECT_EQ(content, big);
  const struct {
    const char* name;
    // The limit is inclusive: 100000 bytes are read with maxSize 100000 and refused with 99999.
    std::size_t maxSize;
  } refused[] = {{"big", big.size() - 1}, {"fifo", 1000}, {"folder", 1000}, {"missing", 1000}};
  for (const auto& c : refused) {
    content = "before";
    EXPECT_FALSE(readWholeFile(dir.path() / c.name, c.maxSize, &content)) << c.name;
    EXPECT_EQ(content, "before") << c.name;
  }
}

}  // namespace

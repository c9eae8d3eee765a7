/*
 * Loads the test plug-in into this process and checks when it is really mapped, who keeps it there
 * and how failures are reported. The plug-in's own counter is the probe: a count that goes on
 * means the same copy is in use, and a count back at 1 means a fresh one. Loaded modules belong to
 * the whole process, so a test that left the plug-in loaded would upset the first assertion of
 * UnloadReallyUnloads.
 */
#include "platform/library.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "shared/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::Library;

const fs::path kPlugin = TEST_PLUGIN;
using Bump = int (*)();

class LibraryTest : public ::testing::Test {
 protected:
  testing_support::TempDir temp_;
  const fs::path dir_ = temp_.path();
};

TEST_F(LibraryTest, UnloadReallyUnloads) {
  ASSERT_FALSE(Library::isLoaded(kPlugin));
  {
    // The inner block ends the object's life while its second load is still in force, so the check
    // after it tests the destructor.
    Library library;
    ASSERT_TRUE(library.load(kPlugin).isOk());
    EXPECT_TRUE(Library::isLoaded(kPlugin));
    // This pointer is good only until unload(); after the reload the symbol is looked up again.
    const auto bump = library.function<Bump>("plugin_bump");
    ASSERT_NE(bump, nullptr);
    EXPECT_EQ(bump(), 1);
    EXPECT_EQ(bump(), 2);
    library.unload();
    EXPECT_FALSE(library.loaded());
    EXPECT_FALSE(Library::isLoaded(kPlugin));
    // A fresh load starts from a fresh copy: the module's static state went with it.
    ASSERT_TRUE(library.load(kPlugin).isOk());
    EXPECT_EQ(library.function<Bump>("plugin_bump")(), 1);
  }
  EXPECT_FALSE(Library::isLoaded(kPlugin)) << "destroying the Library unloads it";
}

TEST_F(LibraryTest, StaysLoadedWhileAnyHolderRemains) {
  Library first, second;
  ASSERT_TRUE(first.load(kPlugin).isOk());
  ASSERT_TRUE(second.load(kPlugin).isOk());
  EXPECT_EQ(first.function<Bump>("plugin_bump")(), 1);
  EXPECT_EQ(second.function<Bump>("plugin_bump")(), 2) << "one copy per process";
  first.unload();
  EXPECT_TRUE(Library::isLoaded(kPlugin));
  Library moved = std::move(second);
  EXPECT_FALSE(second.loaded());
  EXPECT_EQ(second.symbol("plugin_bump"), nullptr);
  EXPECT_EQ(moved.path(), kPlugin);
  EXPECT_EQ(moved.function<Bump>("plugin_bump")(), 3);
  // Assigning an empty Library drops the last holder. The counts 1, 2 and 3 above came from one
  // shared copy.
  moved = Library();
  EXPECT_FALSE(Library::isLoaded(kPlugin));
}

TEST_F(LibraryTest, MissingExport) {
  Library library;
  ASSERT_TRUE(library.load(kPlugin).isOk());
  EXPECT_EQ(library.symbol("no_such_export"), nullptr);
  EXPECT_EQ(Library().symbol("plugin_bump"), nullptr);
}

TEST_F(LibraryTest, LoadFailures) {
  std::ofstream(dir_ / "text.so") << "not a library\n";
  struct Case {
    fs::path path;
    int code;
  };
  // A folder and an empty path count as not found, while a file that exists but is no library is
  // invalid data.
  const Case cases[] = {{dir_ / "missing.so", platform::kFileNotFound},
                        {dir_, platform::kFileNotFound},
                        {"", platform::kFileNotFound},
                        {dir_ / "text.so", platform::kInvalidData}};
  for (const auto& c : cases) {
    Library library;
    const auto s = library.load(c.path);
    EXPECT_EQ(s.code(), c.code) << c.path;
    EXPECT_FALSE(s.message().empty());
    EXPECT_FALSE(library.loaded());
  }
  EXPECT_FALSE(Library::isLoaded(dir_ / "missing.so"));
}

TEST_F(LibraryTest, BareNameIsTheFileInTheWorkingFolderNotASearch) {
  // A library of the loader's search path by the same name must not be picked instead.
  const fs::path saved = fs::current_path();
  // The working folder belongs to the whole process. The checks below use EXPECT, so a failed one
  // still reaches the line that restores it.
  fs::current_path(dir_);
  Library library;
  EXPECT_EQ(library.load("libm.so.6").code(), platform::kFileNotFound);
  // The same kind of bare name loads once the file is in the working folder, so the refusal above
  // was not about the missing slash.
  fs::copy_file(kPlugin, dir_ / "copy.so");
  EXPECT_TRUE(library.load("copy.so").isOk());
  EXPECT_TRUE(Library::isLoaded(dir_ / "copy.so"));
  fs::current_path(saved);
}

}  // namespace

// Runs the screenshot program over every registered scene and checks that each one left a real PNG image.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "shared/test_support.h"

namespace {

const std::string kProgram = std::string(TEVRANA_BINARY_DIR) + "/tests/tevrana_screenshots";

// Reads to the end of the output before pclose, so the child can't block on a full pipe. The
// status is the one pclose gives, a wait status and not a plain exit code, so it is only compared
// with 0. If popen fails, *status keeps the caller's value.
std::string run(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  *status = ::pclose(pipe);
  return output;
}

std::set<std::string> lines(const std::string& text) {
  std::set<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) result.insert(line);
  }
  return result;
}

TEST(Screenshots, EverySceneWritesANonEmptyPng) {
  int status = -1;
  const std::set<std::string> scenes = lines(run(kProgram + " --list", &status));
  ASSERT_EQ(status, 0);
  // With an empty list the loop below would check nothing and the test would pass.
  ASSERT_FALSE(scenes.empty());
  testing_support::TempDir out;
  run("QT_QPA_PLATFORM=offscreen " + kProgram + " '" + out.path().string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0);
  for (const auto& scene : scenes) {
    const std::string png = testing_support::readFile(out.path() / (scene + ".png"));
    // A PNG signature and header chunk take 33 bytes together, so more than 100 means that
    // something follows them.
    ASSERT_GT(png.size(), 100u) << scene;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << scene;
  }
}

TEST(Screenshots, AnUnknownSceneFails) {
  testing_support::TempDir out;
  int status = -1;
  run("QT_QPA_PLATFORM=offscreen " + kProgram + " --only no_such_scene '" + out.path().string() + "' 2>&1", &status);
  EXPECT_NE(status, 0);
}

}  // namespace

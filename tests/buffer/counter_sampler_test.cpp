#include "buffer/counter_sampler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shared/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(CounterSampler, ACounterWithoutAValueReadsZero) {
  testing_support::MachineScope machine;
  const fs::path proc = machine.scratch() / "proc";
  fs::create_directories(proc);
  testing_support::writeFile(proc / "meminfo", "MemAvailable:    1000 kB\n");
  testing_support::writeFile(proc / "stat", "cpu  10 0 10 100 0 0 0 0\ncpu0 10 0 10 100 0 0 0 0\nctxt 500\n");
  const std::vector<std::string> paths = {
      "\\Memory\\Available Bytes",
      "\\Processor(3)\\% Idle Time",       // no such processor now
      "\\Nothing\\Here",                   // not added at all
      "\\Processor(0)\\% Processor Time",  // no tick has passed since it was primed
  };
  Kestrun::CounterSampler sampler;
  std::vector<std::string> problems;
  sampler.open(paths, {proc, machine.scratch() / "sys"}, &problems);
  EXPECT_EQ(problems, (std::vector<std::string>{"\\Processor(3)\\% Idle Time: no such instance",
                                                "\\Nothing\\Here: no such object"}));
  EXPECT_EQ(sampler.collect(), (std::vector<double>{1024000.0, 0.0, 0.0, 0.0}));
  // Nothing can be read at all: every value is 0.0.
  fs::remove_all(proc);
  EXPECT_EQ(sampler.collect(), std::vector<double>(paths.size(), 0.0));
}

}  // namespace

// What the alert view's tests share: a fixture alert file of numbered records in a private machine whose
// rootDirectory names a temporary root folder. Header-only; used from a test's main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry.h"
#include "shared/alert_file.h"
#include "shared/alert_message.h"
#include "shared/registry_store.h"
#include "shared/test_support.h"

namespace alert_testing {

// Record number `n` (its id and, from a fixed day on, its time in minutes), on log "Log<n % logs>".
inline AlertMessage numberedAlert(std::uint32_t n, int logs = 2) {
  AlertMessage message;
  message.id = (std::uint64_t{n} << 32) | n;
  message.time = 1109700000 + static_cast<std::int32_t>(n) * 60;
  message.machine = "localhost";
  message.ip = 0x0100007F;
  message.level = static_cast<std::uint8_t>(1 + n % 100);
  message.logTitle = "Log" + std::to_string(n % logs);
  message.analyzerTitle = "Analyzer" + std::to_string(n % 3);
  message.description = "message " + std::to_string(n);
  message.counterSets = {{{1, 2}, {3}}};
  message.counterValues = {{1, 1.5}, {2, 2.0}, {3, 0.25}};
  return message;
}

// The machine, the root folder and its alert file.
class AlertMachine {
 public:
  AlertMachine() {
    std::filesystem::create_directories(root());
    setStringOption("", "rootDirectory", root().string());
  }
  std::filesystem::path root() const { return machine_.scratch() / "root"; }
  std::filesystem::path file() const { return root() / kAlertFileName; }
  // Appends records first..last (inclusive), oldest first.
  void append(std::uint32_t first, std::uint32_t last) const {
    AlertFileWriter writer;
    writer.open(file());
    for (std::uint32_t n = first; n <= last; ++n) writer.append(numberedAlert(n));
  }
  // Appends a frame whose lengths agree but whose 16 bytes read as no record.
  void appendUnreadableRecord() const {
    std::ofstream out(file(), std::ios::binary | std::ios::app);
    out << std::string("\x10\0\0\0", 4) << std::string(16, 'x') << std::string("\x10\0\0\0", 4);
  }

 private:
  testing_support::MachineScope machine_;
};

}  // namespace alert_testing

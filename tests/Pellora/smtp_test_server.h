// The real SMTP server of the mail tests: Debian's aiosmtpd run by smtp_server.py on a free loopback port. Only for
// test programs that get PELLORA_SMTP_SERVER from pellora.cmake.
#pragma once

#include <filesystem>
#include <string>

#include "pellora_test_support.h"
#include "platform/process.h"

namespace pellora_test {

// Debian's aiosmtpd on a free loopback port, recording what it takes (smtp_server.py).
class RealSmtpServer {
 public:
  explicit RealSmtpServer(fs::path folder) : folder_(std::move(folder)) {
    fs::create_directories(folder_);
    platform::ProcessOptions options;
    options.inheritOutput = true;  // its complaints, if any, belong in the test's output
    const platform::Status started =
        platform::startProcess({"/usr/bin/python3", PELLORA_SMTP_SERVER, folder_.string()}, options, &child_);
    EXPECT_TRUE(started.isOk()) << started.toString();
    EXPECT_TRUE(waitFor([&] { return fs::exists(folder_ / "port"); })) << "the SMTP server did not start";
    port_ = static_cast<std::uint16_t>(std::stoi("0" + readFile(folder_ / "port")));
  }
  ~RealSmtpServer() {
    child_.kill();
    child_.wait();
  }
  std::uint16_t port() const { return port_; }
  // Waits for message n (from 1) and returns its bytes as received; the envelope goes to *envelope.
  std::string message(int n, std::string* envelope) const {
    const fs::path data = folder_ / ("message-" + std::to_string(n) + ".data");
    EXPECT_TRUE(waitFor([&] { return fs::exists(data); })) << "no message " << n;
    *envelope = readFile(folder_ / ("message-" + std::to_string(n) + ".envelope"));
    return readFile(data);
  }

 private:
  fs::path folder_;
  platform::ChildProcess child_;
  std::uint16_t port_ = 0;
};

}  // namespace pellora_test

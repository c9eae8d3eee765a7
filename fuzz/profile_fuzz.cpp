// Profile files: any text read as a profile (with its senders); a profile that reads is written, and what was
// written must read again and write the very same text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Pellora/notification_profile.h"
#include "Pellora/profile_stream.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ProfileReader in(std::string(reinterpret_cast<const char*>(data), size));
  NotificationProfile profile("fuzz");
  std::vector<std::unique_ptr<DeliverySender>> senders;
  const int read = profile.read(in, &senders);
  FUZZ_CHECK(senders.size() == profile.deliverySystems.size());
  if (read != 0) return 0;

  ProfileWriter first;
  if (profile.write(first) != 0) return 0;
  ProfileReader back(first.content());
  NotificationProfile again("fuzz");
  FUZZ_CHECK(again.read(back) == 0);
  ProfileWriter second;
  FUZZ_CHECK(again.write(second) == 0);
  FUZZ_CHECK(second.content() == first.content());
  return 0;
}

#include "Pellora/notification_settings.h"

#include <gtest/gtest.h>

#include "pellora_test_support.h"

namespace {

using pellora_test::TempMachine;
using std::chrono::milliseconds;

TEST(NotificationSettings, DeliveryLimitsHaveDefaultsAndRanges) {
  TempMachine machine;
  const DeliveryLimits defaults = readDeliveryLimits();
  EXPECT_EQ(defaults.mailPort, 25);  // SMTP's own port unless a site says otherwise
  EXPECT_EQ(defaults.mailTimeLimit, milliseconds(30000));
  EXPECT_EQ(defaults.netSendTimeLimit, milliseconds(20000));
  EXPECT_EQ(defaults.programTimeLimit, milliseconds(0));  // a started program runs as long as it likes

  machine.setLimit("mailPort", 2525);
  machine.setLimit("mailTimeLimitMs", 0);  // no time at all: out of range
  machine.setLimit("netSendTimeLimitMs", 1500);
  machine.setLimit("programTimeLimitMs", 24 * 3600 * 1000 + 1);  // past a day: out of range
  const DeliveryLimits set = readDeliveryLimits();
  EXPECT_EQ(set.mailPort, 2525);
  EXPECT_EQ(set.mailTimeLimit, milliseconds(30000));
  EXPECT_EQ(set.netSendTimeLimit, milliseconds(1500));
  EXPECT_EQ(set.programTimeLimit, milliseconds(0));
  machine.setLimit("mailPort", 65536);
  machine.setLimit("programTimeLimitMs", 5000);
  EXPECT_EQ(readDeliveryLimits().mailPort, 25);
  EXPECT_EQ(readDeliveryLimits().programTimeLimit, milliseconds(5000));
}

}  // namespace

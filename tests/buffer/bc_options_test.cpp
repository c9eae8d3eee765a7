/*
 * Stores a collector key in the registry, builds the two BCOptions classes from it, and checks
 * what they report or throw. Reading happens in the constructor, so a test changes the key first
 * and constructs the options afterwards; its bool argument decides whether the counter list is
 * read. The tests begin with configure(), which writes a complete, valid key, and then alter a
 * value or two, so an outcome can be traced to that change. The last test goes the other way,
 * saving a layout and reading it back through a second object.
 */
#include "buffer/bc_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "shared/collector_key.h"
#include "shared/test_support.h"

namespace {

using platform::Registry;

// gtest builds a new fixture object for each test, so machine_ is constructed afresh before each
// test body and destroyed after it.
class BCOptionsTest : public ::testing::Test {
 protected:
  Registry& registry() { return Registry::local(); }
  std::string key() const { return collectorKeyPath(); }

  // A collector key as the configuration tool writes it.
  void configure(std::optional<std::uint32_t> flag) {
    // A failed ASSERT returns from configure() only, not from the calling test, which would go on
    // with a half-written key.
    ASSERT_TRUE(registry().createKey(key()));
    // Without a flag nothing is written under that name, which the tests tell apart from a stored
    // 0. A flag already in the key would stay, so callers wanting none delete the tree first.
    if (flag) {
      ASSERT_TRUE(registry().setDword(key(), "notFirstStartFlag", *flag));
    }
    ASSERT_TRUE(registry().setMultiString(key(), "optCounters", {"\\Memory\\Available Bytes", "\\System\\Threads"}));
    ASSERT_TRUE(registry().setDword(key(), "optTimeInt", 5));
    ASSERT_TRUE(registry().setString(key(), "optBufferName", "/var/tmp/buffer.bin"));
  }

  // Stores the bytes exactly as given under the multi-string type, so a case can leave out
  // terminators or place them early, which a list passed to setMultiString cannot express.
  void setCounterBytes(const std::string& bytes) {
    platform::Value value;
    value.type = platform::ValueType::MultiString;
    value.data.assign(bytes.begin(), bytes.end());
    ASSERT_TRUE(registry().setValue(key(), "optCounters", value));
  }

  testing_support::MachineScope machine_;
};

// Read means the stored values come back, Initial that construction succeeds with built-in
// starting values, and NoOptions that the constructor throws.
enum class Outcome { Read, Initial, NoOptions };

// The collector column is checked against the Kestrun class and the parser column against the
// Tallox one. notFirstStart matters only where the outcome is Read.
struct KeyStateCase {
  const char* what;
  bool keyExists;
  std::optional<std::uint32_t> flag;
  Outcome collector;
  Outcome parser;
  bool notFirstStart;
};

// The two classes differ only for a key without a flag. Any stored flag lets the values be read,
// but only exactly 1 counts as not the first start, so 7 gives false.
const KeyStateCase kKeyStates[] = {
    {"no key", false, std::nullopt, Outcome::NoOptions, Outcome::NoOptions, false},
    {"no flag", true, std::nullopt, Outcome::NoOptions, Outcome::Initial, false},
    {"flag 0", true, 0u, Outcome::Read, Outcome::Read, false},
    {"flag 1", true, 1u, Outcome::Read, Outcome::Read, true},
    {"flag 7", true, 7u, Outcome::Read, Outcome::Read, false},
};

// Each namespace has its own exception type, so the caller passes it along with the options class.
template <typename Options, typename NoOptions>
void expectOutcome(const KeyStateCase& c, Outcome expected) {
  if (expected == Outcome::NoOptions) {
    EXPECT_THROW(Options options(true), NoOptions) << c.what;
    return;
  }
  Options options(true);
  // configure() did store a name, an interval of 5 and two counters here, so these expectations
  // show that the stored values are ignored when the flag is missing.
  if (expected == Outcome::Initial) {
    EXPECT_EQ(options.getBufferName(), "") << c.what;
    EXPECT_EQ(options.getTimeInt(), 10) << c.what;
    EXPECT_EQ(options.getHeadGrpOffset(), -1) << c.what;
    EXPECT_EQ(options.getCollsCount(), -1) << c.what;
    EXPECT_FALSE(options.isNotFirstStart()) << c.what;
    EXPECT_TRUE(options.getCounters().empty()) << c.what;
    return;
  }
  EXPECT_EQ(options.isNotFirstStart(), c.notFirstStart) << c.what;
  EXPECT_EQ(options.getBufferName(), "/var/tmp/buffer.bin") << c.what;
  EXPECT_EQ(options.getTimeInt(), 5) << c.what;
  EXPECT_EQ(options.getCounters(), (std::vector<std::string>{"\\Memory\\Available Bytes", "\\System\\Threads"}))
      << c.what;
  // configure() stores no layout, and an absent offset reads as -1.
  EXPECT_EQ(options.getHeadGrpOffset(), -1) << c.what;
}

TEST_F(BCOptionsTest, KeyStatesForBothVariants) {
  for (const auto& c : kKeyStates) {
    registry().deleteTree(key());
    if (c.keyExists) configure(c.flag);
    expectOutcome<Kestrun::BCOptions, Kestrun::noOptionsFileBCException>(c, c.collector);
    expectOutcome<Tallox::BCOptions, Tallox::noOptionsFileBCException>(c, c.parser);
  }
}

TEST_F(BCOptionsTest, DuplicatesKeepTheirFirstPosition) {
  configure(1);
  ASSERT_TRUE(registry().setMultiString(key(), "optCounters", {"\\A\\x", "\\B\\y", "\\A\\x", "\\C\\z", "\\B\\y"}));
  Kestrun::BCOptions options(true);
  EXPECT_EQ(options.getCounters(), (std::vector<std::string>{"\\A\\x", "\\B\\y", "\\C\\z"}));
}

TEST_F(BCOptionsTest, IntervalOfZeroOrLessIsTen) {
  configure(1);
  // 0xFFFFFFFF is -1 when taken as a signed 32-bit number, so the pair covers both zero and a
  // negative interval.
  for (const std::uint32_t stored : {0u, 0xFFFFFFFFu}) {
    ASSERT_TRUE(registry().setDword(key(), "optTimeInt", stored));
    EXPECT_EQ(Kestrun::BCOptions(false).getTimeInt(), 10) << stored;
  }
}

TEST_F(BCOptionsTest, LayoutIsReadWhenStored) {
  configure(1);
  ASSERT_TRUE(registry().setDword(key(), "optHeadGrpOffset", 77));
  ASSERT_TRUE(registry().setDword(key(), "optCollsCount", 4));
  Kestrun::BCOptions options(false);
  EXPECT_EQ(options.getHeadGrpOffset(), 77);
  EXPECT_EQ(options.getCollsCount(), 4);
}

// The counter list as stored bytes: what the collector accepts, and what it refuses as bad options.
struct CounterBytesCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> paths;  // empty: badOptionsFileBCException
};

// Lengths are passed explicitly because a plain C string would end at the first NUL. The limit
// lies between 255 and 256 characters: the prefix has 3, so 252 more are accepted and 253 are
// refused.
const CounterBytesCase kCounterBytes[] = {
    {"two paths", std::string("\\A\\x\0\\B\\y\0\0", 12), {"\\A\\x", "\\B\\y"}},
    {"no final NULs", std::string("\\A\\x\0\\B\\y", 9), {"\\A\\x", "\\B\\y"}},
    {"list ends at the empty string", std::string("\\A\\x\0\0\\B\\y\0\0", 12), {"\\A\\x"}},
    {"255 characters", "\\O\\" + std::string(252, 'c') + std::string("\0\0", 2), {"\\O\\" + std::string(252, 'c')}},
    {"256 characters", "\\O\\" + std::string(253, 'c') + std::string("\0\0", 2), {}},
    {"only terminators", std::string("\0\0", 2), {}},
    {"empty value", "", {}},
};

TEST_F(BCOptionsTest, CounterListBytes) {
  configure(1);
  for (const auto& c : kCounterBytes) {
    setCounterBytes(c.bytes);
    if (c.paths.empty()) {
      EXPECT_THROW(Kestrun::BCOptions(true), Kestrun::badOptionsFileBCException) << c.what;
      EXPECT_THROW(Tallox::BCOptions(true), Tallox::badOptionsFileBCException) << c.what;
    } else {
      EXPECT_EQ(Kestrun::BCOptions(true).getCounters(), c.paths) << c.what;
    }
  }
}

TEST_F(BCOptionsTest, UnreadableValuesAreBadOptions) {
  // Lambdas without captures convert to plain function pointers, which lets each row carry its own
  // damage. Only the missing counter list needs readCounters set to true to be noticed.
  const struct {
    const char* what;
    void (*spoil)(Registry&, const std::string&);
    bool readCounters;
  } cases[] = {
      {"no optTimeInt", [](Registry& r, const std::string& k) { r.deleteValue(k, "optTimeInt"); }, false},
      {"no optBufferName", [](Registry& r, const std::string& k) { r.deleteValue(k, "optBufferName"); }, false},
      {"buffer name of 1024 characters",
       [](Registry& r, const std::string& k) { r.setString(k, "optBufferName", std::string(1024, 'b')); }, false},
      {"no optCounters", [](Registry& r, const std::string& k) { r.deleteValue(k, "optCounters"); }, true},
  };
  for (const auto& c : cases) {
    // The key is rebuilt for each row, so the damage of one row cannot cause the exception
    // expected in the next.
    registry().deleteTree(key());
    configure(1);
    c.spoil(registry(), key());
    EXPECT_THROW(Kestrun::BCOptions(c.readCounters), Kestrun::badOptionsFileBCException) << c.what;
  }
  // Without readCounters the counter list is never looked at.
  registry().deleteValue(key(), "optCounters");
  EXPECT_NO_THROW(Kestrun::BCOptions(false));
  // One character below the refused length of 1024, which fixes the longest accepted name at 1023.
  ASSERT_TRUE(registry().setString(key(), "optBufferName", std::string(1023, 'b')));
  EXPECT_EQ(Kestrun::BCOptions(false).getBufferName(), std::string(1023, 'b'));
}

TEST_F(BCOptionsTest, SaveBufferLayoutStoresLayoutAndFlag) {
  // Starting from flag 0 proves that the 1 found below was written by saveBufferLayout().
  configure(0);
  Kestrun::BCOptions options(true);
  options.setCollsCount(4);
  options.setHeadGrpOffset(61);
  EXPECT_EQ(options.saveBufferLayout(), 0);
  std::uint32_t value = 0;
  ASSERT_TRUE(registry().getDword(key(), "optCollsCount", &value));
  EXPECT_EQ(value, 4u);
  ASSERT_TRUE(registry().getDword(key(), "optHeadGrpOffset", &value));
  EXPECT_EQ(value, 61u);
  ASSERT_TRUE(registry().getDword(key(), "notFirstStartFlag", &value));
  EXPECT_EQ(value, 1u);
  Kestrun::BCOptions again(true);
  EXPECT_TRUE(again.isNotFirstStart());
  EXPECT_EQ(again.getCollsCount(), 4);
}

}  // namespace

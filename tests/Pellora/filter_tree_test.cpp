#include "Pellora/filter_tree.h"

#include <gtest/gtest.h>

#include "Pellora/profile_stream.h"
#include "pellora_test_support.h"

namespace {

using pellora_test::makeAlert;

std::unique_ptr<MessageFilter> counterFilter(int type, int method, std::uint64_t id) {
  return std::make_unique<MessageFilter>(type, method, id);
}

std::unique_ptr<MessageFilter> textFilter(int type, int method, std::string pattern) {
  return std::make_unique<MessageFilter>(type, method, std::move(pattern));
}

std::string saved(const FilterGate& root) {
  ProfileWriter out;
  EXPECT_EQ(root.save(out), 0);
  return out.content();
}

// An alert on log "Disk", analyzer "Rules", level 100, one rule 11, 12 -> 13.
AlertMessage sampleAlert() {
  return makeAlert(100, "Disk", "Rules", "Free space fell", {AlertCounterSet{{11, 12}, {13}}});
}

TEST(MessageFilter, MatchesByTypeAndMethod) {
  const AlertMessage alert = sampleAlert();
  const AlertMessage noRules = makeAlert(100, "Disk", "Rules", "Free space fell");
  struct Case {
    const char* what;
    std::unique_ptr<MessageFilter> filter;
    const AlertMessage& alert;
    bool matches;
  };
  Case cases[] = {
      {"base counter present", counterFilter(1, 2, 12), alert, true},
      {"base counter only in result part", counterFilter(1, 2, 13), alert, false},
      {"result counter present", counterFilter(2, 2, 13), alert, true},
      {"result counter only in base part", counterFilter(2, 2, 11), alert, false},
      {"counter filter, alert without rules", counterFilter(1, 2, 11), noRules, false},
      {"counter filter with another method", counterFilter(1, 1, 99), alert, true},
      {"level equal", counterFilter(3, 2, 100), alert, true},
      {"level equal, other level", counterFilter(3, 2, 99), alert, false},
      {"level more than 200", counterFilter(3, 4, 200), alert, false},
      {"level more than 99", counterFilter(3, 4, 99), alert, true},
      {"level less than 101", counterFilter(3, 5, 101), alert, true},
      {"level less than 100", counterFilter(3, 5, 100), alert, false},
      {"level takes the low 8 bits", counterFilter(3, 2, 0x164), alert, true},
      {"level with method 1 matches all", counterFilter(3, 1, 0), alert, true},
      {"log contains", textFilter(4, 1, "is"), alert, true},
      {"log contains is case-sensitive", textFilter(4, 1, "disk"), alert, false},
      {"log equal", textFilter(4, 2, "Disk"), alert, true},
      {"log equal needs the whole text", textFilter(4, 2, "Dis"), alert, false},
      {"analyzer contains", textFilter(5, 1, "Rul"), alert, true},
      {"analyzer equal, other", textFilter(5, 2, "Disk"), alert, false},
      {"description contains", textFilter(6, 1, "space"), alert, true},
      {"empty pattern is in every text", textFilter(6, 1, ""), alert, true},
      {"text filter with method 4 matches all", textFilter(6, 4, "zzz"), alert, true},
      {"unknown type matches all", counterFilter(9, 2, 1), alert, true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.filter->matches(c.alert), c.matches) << c.what;
}

TEST(MessageFilter, AccessorsAndCopy) {
  const MessageFilter level(3, 2, std::uint64_t{0x1ff});
  EXPECT_EQ(level.level(), 0xff);
  EXPECT_EQ(level.counterId(), 0u);
  EXPECT_EQ(level.pattern(), "");
  const MessageFilter counter(1, 1, std::uint64_t{42});  // method 1 keeps no value
  EXPECT_EQ(counter.counterId(), 0u);
  const MessageFilter text(5, 4, std::string("kept?"));  // only methods 1 and 2 keep the text
  EXPECT_EQ(text.pattern(), "");

  FilterGate gate(FilterGate::kAnd);
  ASSERT_EQ(gate.addChild(textFilter(4, 2, "Disk")), 0);
  auto* child = static_cast<MessageFilter*>(gate.childAt(0));
  child->copySettings(MessageFilter(2, 2, std::uint64_t{77}));
  EXPECT_EQ(child->filterType(), 2);
  EXPECT_EQ(child->counterId(), 77u);
  EXPECT_EQ(child->parent(), &gate);
  EXPECT_FALSE(child->active());  // attached to a gate that is off
}

TEST(FilterGate, CombinesChildren) {
  const AlertMessage alert = sampleAlert();
  struct Case {
    int gateKind;
    bool first, second;  // what each child filter makes of the alert
    bool matches;
  };
  const Case cases[] = {{FilterGate::kAnd, true, true, true},
                        {FilterGate::kAnd, true, false, false},
                        {FilterGate::kOr, false, true, true},
                        {FilterGate::kOr, false, false, false},
                        {FilterGate::kNot, true, false, false},
                        {FilterGate::kNot, false, false, true},
                        {7, false, false, true}};
  for (const auto& c : cases) {
    FilterGate root(FilterGate::kAnd);
    auto gate = std::make_unique<FilterGate>(c.gateKind);
    FilterGate* inner = gate.get();
    ASSERT_EQ(root.addChild(std::move(gate)), 0);
    inner->addChild(textFilter(4, 2, c.first ? "Disk" : "Net"));
    if (c.gateKind != FilterGate::kNot) inner->addChild(textFilter(4, 2, c.second ? "Disk" : "Net"));
    ASSERT_TRUE(root.switchOn());
    EXPECT_EQ(root.matches(alert), c.matches) << c.gateKind << c.first << c.second;
  }
}

TEST(FilterGate, NodesThatAreOffPassEverything) {
  const AlertMessage alert = sampleAlert();
  FilterGate root(FilterGate::kAnd);
  EXPECT_TRUE(root.matches(alert));  // empty and off
  root.addChild(textFilter(4, 2, "Net"));
  EXPECT_TRUE(root.matches(alert));  // off
  ASSERT_TRUE(root.switchOn());
  EXPECT_FALSE(root.matches(alert));

  // An OR gate with one filter off matches everything: the filter that is off matches.
  FilterGate orRoot(FilterGate::kOr);
  orRoot.addChild(textFilter(4, 2, "Net"));
  orRoot.addChild(textFilter(4, 2, "Cpu"));
  ASSERT_TRUE(orRoot.switchOn());
  EXPECT_FALSE(orRoot.matches(alert));
  orRoot.childAt(0)->switchOff();
  EXPECT_TRUE(orRoot.active());
  EXPECT_TRUE(orRoot.matches(alert));

  // NOT over a filter passes what the filter rejects; switching the filter off switches the NOT gate off too.
  FilterGate notRoot(FilterGate::kNot);
  notRoot.addChild(textFilter(4, 2, "Disk"));
  EXPECT_EQ(notRoot.addChild(textFilter(4, 2, "Net")), -1);
  EXPECT_EQ(notRoot.childCount(), 1u);
  ASSERT_TRUE(notRoot.switchOn());
  EXPECT_FALSE(notRoot.matches(alert));
  EXPECT_TRUE(notRoot.matches(makeAlert(1, "Net", "", "")));
  notRoot.childAt(0)->switchOff();
  EXPECT_FALSE(notRoot.active());
  EXPECT_TRUE(notRoot.matches(alert));
}

TEST(FilterGate, SwitchingOnAndOffFollowsTheTree) {
  // root(AND) -> [gateA(OR) -> [f1, f2], gateB(AND) -> [gateC(AND) -> []], f3]
  FilterGate root(FilterGate::kAnd);
  auto a = std::make_unique<FilterGate>(FilterGate::kOr);
  auto b = std::make_unique<FilterGate>(FilterGate::kAnd);
  FilterGate* gateA = a.get();
  FilterGate* gateB = b.get();
  root.addChild(std::move(a));
  root.addChild(std::move(b));
  root.addChild(textFilter(4, 1, "x"));
  gateA->addChild(textFilter(4, 1, "y"));
  gateA->addChild(textFilter(4, 1, "z"));
  gateB->addChild(std::make_unique<FilterGate>(FilterGate::kAnd));

  EXPECT_FALSE(gateA->canSwitchOn());  // its parent is off
  EXPECT_FALSE(gateA->childAt(0)->canSwitchOn());
  ASSERT_TRUE(root.switchOn());
  EXPECT_TRUE(gateA->active());
  EXPECT_TRUE(gateA->childAt(0)->active());
  EXPECT_TRUE(gateA->childAt(1)->active());
  EXPECT_FALSE(gateB->active());  // only a gate below it, no filter
  EXPECT_FALSE(gateB->switchOn());
  EXPECT_TRUE(root.childAt(2)->active());

  // Switching off the last active child climbs: f1, f2 off -> gateA off; f3 off -> root off.
  gateA->childAt(0)->switchOff();
  EXPECT_TRUE(gateA->active());
  gateA->childAt(1)->switchOff();
  EXPECT_FALSE(gateA->active());
  EXPECT_TRUE(root.active());
  root.childAt(2)->switchOff();
  EXPECT_FALSE(root.active());

  // Switching the root on again switches on every node that can be on.
  ASSERT_TRUE(root.switchOn());
  EXPECT_TRUE(gateA->childAt(1)->active());
  root.switchOff();
  EXPECT_FALSE(gateA->childAt(0)->active());
  EXPECT_FALSE(root.childAt(2)->active());

  // Removing the only active child switches the gate off; clearing empties and switches off.
  ASSERT_TRUE(root.switchOn());
  gateA->removeChild(gateA->childAt(0));
  EXPECT_EQ(gateA->childCount(), 1u);
  EXPECT_EQ(gateA->indexOfChild(gateA->childAt(0)), 0);
  EXPECT_EQ(gateA->indexOfChild(&root), -1);
  gateA->childAt(0)->switchOff();
  EXPECT_FALSE(gateA->active());
  root.clearChildren();
  EXPECT_FALSE(root.active());
  EXPECT_EQ(root.childAt(0), nullptr);
  EXPECT_FALSE(root.hasFilterBelow());
}

TEST(FilterTreeText, SavesTheDocumentedLines) {
  FilterGate root(FilterGate::kAnd);
  auto gate = std::make_unique<FilterGate>(FilterGate::kOr);
  gate->addChild(counterFilter(1, 2, 0xFFFFFFFFFFFFFFFEull));
  gate->addChild(counterFilter(3, 4, 50));
  root.addChild(std::move(gate));
  root.addChild(textFilter(6, 1, "  leading blanks"));
  ASSERT_TRUE(root.switchOn());
  root.childAt(1)->switchOff();
  EXPECT_EQ(saved(root),
            "1\n2\n"                           // the root: on, two children (no kind lines of its own)
            "1\n2\n1\n2\n"                     // a gate: kind 1, OR, on, two children
            "2\n1 2\n1\n-2\n"                  // a base counter filter; the id as a signed 64-bit number
            "2\n3 4\n1\n50\n"                  // a level filter
            "2\n6 1\n0\n  leading blanks\n");  // a description filter, off
}

TEST(FilterTreeText, RoundTripKeepsStructureSwitchesAndValues) {
  FilterGate root(FilterGate::kAnd);
  auto notGate = std::make_unique<FilterGate>(FilterGate::kNot);
  notGate->addChild(textFilter(5, 2, "   "));
  root.addChild(std::move(notGate));
  root.addChild(textFilter(4, 1, "first"));
  root.addChild(counterFilter(2, 2, 1ull << 63));
  root.addChild(counterFilter(8, 2, 5));  // a type this version does not know
  root.addChild(textFilter(6, 2, "last"));
  ASSERT_TRUE(root.switchOn());
  root.childAt(1)->switchOff();  // gate on, first filter off, the others on
  const std::string text = saved(root);

  FilterGate loaded(FilterGate::kAnd);
  ProfileReader in(text);
  ASSERT_EQ(loaded.load(in), 0);
  EXPECT_TRUE(in.atEnd());
  EXPECT_EQ(saved(loaded), text);
  EXPECT_TRUE(loaded.active());
  ASSERT_EQ(loaded.childCount(), 5u);
  EXPECT_FALSE(loaded.childAt(1)->active());
  EXPECT_TRUE(loaded.childAt(2)->active());
  const auto* notLoaded = static_cast<const FilterGate*>(loaded.childAt(0));
  EXPECT_EQ(notLoaded->gateKind(), FilterGate::kNot);
  EXPECT_EQ(static_cast<const MessageFilter*>(notLoaded->childAt(0))->pattern(), "   ");
  EXPECT_EQ(static_cast<const MessageFilter*>(loaded.childAt(2))->counterId(), 1ull << 63);
  EXPECT_EQ(static_cast<const MessageFilter*>(loaded.childAt(4))->pattern(), "last");
}

TEST(FilterTreeText, LoadingKeepsStoredSwitchesUnderGatesThatAreOn) {
  // Root on, child gate stored off with a filter stored on: the filter is attached to a gate that is off and so is
  // off; a level stored as a negative number takes its low 8 bits.
  const std::string text =
      "1\n3\n"
      "1\n1\n0\n1\n2\n4 1\n1\nabc\n"
      "2\n3 2\n1\n-56\n"
      "2\n4 2\n0\nx\n";
  FilterGate root(FilterGate::kAnd);
  ProfileReader in(text);
  ASSERT_EQ(root.load(in), 0);
  EXPECT_TRUE(root.active());
  const auto* inner = static_cast<const FilterGate*>(root.childAt(0));
  EXPECT_FALSE(inner->active());
  EXPECT_FALSE(inner->childAt(0)->active());
  EXPECT_EQ(static_cast<const MessageFilter*>(root.childAt(1))->level(), 200);
  EXPECT_TRUE(root.childAt(1)->active());
  EXPECT_FALSE(root.childAt(2)->active());

  // Under a root stored off, everything is off whatever its own flag.
  FilterGate offRoot(FilterGate::kAnd);
  ProfileReader offIn("0\n1\n2\n4 1\n1\nabc\n");
  ASSERT_EQ(offRoot.load(offIn), 0);
  EXPECT_FALSE(offRoot.childAt(0)->active());

  // A second child of a NOT gate is read and discarded.
  FilterGate withNot(FilterGate::kAnd);
  ProfileReader notIn("1\n1\n1\n3\n1\n2\n2\n4 2\n1\na\n2\n4 2\n1\nb\n");
  ASSERT_EQ(withNot.load(notIn), 0);
  EXPECT_TRUE(notIn.atEnd());
  EXPECT_EQ(static_cast<const FilterGate*>(withNot.childAt(0))->childCount(), 1u);
}

TEST(FilterTreeText, BrokenTextFailsAndKeepsWhatWasAttached) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t childrenKept;
  };
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "1\n1\n1\n1\n";
  const Case cases[] = {
      {"empty", "", 0},
      {"flag not a number", "on\n0\n", 0},
      {"count missing", "1\n", 0},
      {"count negative", "1\n-1\n", 0},
      {"child missing", "1\n2\n2\n4 1\n1\nabc\n", 1},
      {"type and method on one number", "1\n1\n2\n4\n1\nabc\n", 0},
      {"value not a number", "1\n1\n2\n1 2\n1\ntwelve\n", 0},
      {"pattern line missing", "1\n1\n2\n4 1\n1\n", 0},
      {"gate kind missing", "1\n1\n1\n", 0},
      {"nested gate broken", "1\n1\n1\n1\n1\n2\n2\n4 1\n1\nabc\n", 1},
      {"gates nested without end", deep, 1},
  };
  for (const auto& c : cases) {
    FilterGate root(FilterGate::kAnd);
    ProfileReader in(c.text);
    EXPECT_EQ(root.load(in), -1) << c.what;
    EXPECT_EQ(root.childCount(), c.childrenKept) << c.what;
  }
}

TEST(FilterTreeText, TextThatWouldBreakTheFileIsNotSaved) {
  FilterGate root(FilterGate::kAnd);
  root.addChild(textFilter(6, 1, "two\nlines"));
  ProfileWriter out;
  EXPECT_EQ(root.save(out), -1);
}

}  // namespace

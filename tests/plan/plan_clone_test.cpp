/*
 * Checks that cloned plans equal their source yet share no storage with it. A three-dive list is
 * copied whole or as a prefix, then a full plan is cloned, its copy edited and emptied, and the
 * source checked for changes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "plan/plan_clone.hpp"

namespace quorvane::plan {
namespace {

PlannedGas gas(const char* id, double o2_percent) {
  PlannedGas g;
  g.id = id;
  g.o2Percent = o2_percent;
  return g;
}

std::vector<PrecedingDive> three_dives() {
  std::vector<PrecedingDive> dives(3);
  for (std::size_t i = 0; i < dives.size(); ++i) {
    dives[i].startOffsetMin = 100.0 * static_cast<double>(i);
    dives[i].levels = {DiveLevel{.depthM = 30, .bottomTimeMin = 20}};
    dives[i].gases = {gas("back", 32)};
  }
  // Only the middle dive has a config, so comparing two[1] below covers a dive with one set.
  dives[1].config = PlanConfig{};
  return dives;
}

TEST(PlanClone, PrecedingDivesCopyAPrefixOrTheWholeList) {
  const auto dives = three_dives();
  EXPECT_EQ(clone_preceding_dives(dives), dives);
  const auto two = clone_preceding_dives(dives, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1], dives[1]);
  EXPECT_EQ(clone_preceding_dives(dives, 0).size(), 0u);
  EXPECT_EQ(clone_preceding_dives(dives, 7), dives);  // a count past the end copies all
}

TEST(PlanClone, CopiesAreIndependentOfTheOriginal) {
  PlanInput input;
  input.levels = {DiveLevel{.depthM = 40, .bottomTimeMin = 25}};
  input.gases = {gas("back", 21)};
  input.precedingDives = three_dives();
  input.startOffsetMin = 300;

  PlanInput copy = clone_plan_input(input);
  EXPECT_EQ(copy, input);
  // The edit goes two vectors deep; a shallow copy would change the source as well.
  copy.precedingDives[0].gases[0].id = "changed";
  copy.levels[0].depthM = 50;
  EXPECT_EQ(input.precedingDives[0].gases[0].id, "back");
  EXPECT_EQ(input.levels[0].depthM, 40);

  // Emptying the copy's list must leave the source's three dives in place.
  drop_preceding_dives(copy.precedingDives);
  EXPECT_TRUE(copy.precedingDives.empty());
  EXPECT_EQ(input.precedingDives.size(), 3u);
}

}  // namespace
}  // namespace quorvane::plan

/*
 * Checks which kind a number gets from its C++ type and sign, and that a repeated key yields its
 * last value.
 */
#include <gtest/gtest.h>

#include "json/value.hpp"

namespace quorvane::json {
namespace {

TEST(JsonValue, KeepsIntegerKindsApart) {
  EXPECT_EQ(Value(5).kind(), Kind::UInt);
  EXPECT_EQ(Value(-1).kind(), Kind::Int);
  EXPECT_EQ(Value(2.0).kind(), Kind::Float);
}

TEST(JsonValue, CanonicalMembersKeepLastValueSortedByKey) {
  Object o{{"b", Value(1)}, {"a", Value(2)}, {"b", Value(3)}};
  const auto members = canonical_members(o);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0]->key, "a");
  EXPECT_EQ(members[1]->key, "b");
  EXPECT_EQ(members[1]->value, Value(3));
  // Lookup by key must pick the same duplicate as the sorted list.
  EXPECT_EQ(*Value(o).find("b"), Value(3));
}

}  // namespace
}  // namespace quorvane::json

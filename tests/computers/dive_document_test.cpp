/*
 * Checks the JSON form of a dive computer's records. A filled ManifestEntry is turned into a
 * json::Value and written as text, in record order and with sorted keys, and the text is compared
 * whole, so a renamed, moved or missing member shows up. Further tests cover absent values, the
 * empty DiveDocument and the put helper for objects.
 */
#include "computers/dive_document.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "json/write.hpp"

namespace quorvane::computers {
namespace {

// The values agree with one another: the address bytes 0, 1, 162, 192 are the id's first half,
// 0001a2c0, and 4000 - 1000 gives the duration.
ManifestEntry shearwater_like_entry() {
  ManifestEntry e;
  e.id = "0001a2c0-0001b400";
  e.dive_number = 7;
  e.start_time = 1000;
  e.end_time = 4000;
  e.duration = 3000;
  e.max_depth = 40.0;
  e.avg_depth = 12.3;
  e.record_address_start = {0, 1, 162, 192};
  e.record_address_end = {0, 1, 180, 0};
  e.depth_units = "meters";
  e.computer_mode = "OC Tec";
  e.manifest_version = 3;
  return e;
}

TEST(ManifestEntry, WritesItsTwelveMembersInRecordOrderOrSorted) {
  const json::Value value = manifest_entry_value(shearwater_like_entry());
  EXPECT_EQ(json::write(value),
            R"({"id":"0001a2c0-0001b400","dive_number":7,"start_time":1000,"end_time":4000,"duration":3000,)"
            R"("max_depth":40.0,"avg_depth":12.3,"record_address_start":[0,1,162,192],)"
            R"("record_address_end":[0,1,180,0],"depth_units":"meters","computer_mode":"OC Tec","manifest_version":3})");
  EXPECT_EQ(json::write(value, json::KeyOrder::Sorted),
            R"({"avg_depth":12.3,"computer_mode":"OC Tec","depth_units":"meters","dive_number":7,"duration":3000,)"
            R"("end_time":4000,"id":"0001a2c0-0001b400","manifest_version":3,"max_depth":40.0,)"
            R"("record_address_end":[0,1,180,0],"record_address_start":[0,1,162,192],"start_time":1000})");
}

TEST(ManifestEntry, WritesMissingAndNonFiniteValuesAsNull) {
  ManifestEntry e = shearwater_like_entry();
  e.end_time.reset();
  e.avg_depth.reset();
  // JSON has no number for infinity, so it is written as null, like a value that is not set.
  e.max_depth = std::numeric_limits<double>::infinity();
  const json::Value value = manifest_entry_value(e);
  // find is dereferenced, so the member has to stay in the object with a null value; leaving it
  // out would break this test.
  EXPECT_EQ(json::write(*value.find("end_time")), "null");
  EXPECT_EQ(json::write(*value.find("avg_depth")), "null");
  EXPECT_EQ(json::write(*value.find("max_depth")), "null");
}

TEST(DiveDocument, AlwaysHasItsFourPartsInKeyOrder) {
  EXPECT_EQ(json::write(dive_document_value(DiveDocument{}), json::KeyOrder::Sorted),
            R"({"closing":{},"events":[],"opening":{},"samples":[]})");
}

TEST(DiveDocument, PutReplacesAKeyInPlace) {
  json::Object map;
  put(map, "b", 1);
  put(map, "a", 2);
  put(map, "b", 3);
  // Two entries after three puts: the second "b" overwrote the first instead of adding a duplicate
  // key.
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(json::write(json::Value(map), json::KeyOrder::Sorted), R"({"a":2,"b":3})");
}

}  // namespace
}  // namespace quorvane::computers

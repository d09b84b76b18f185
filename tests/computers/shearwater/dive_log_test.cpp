// Parsed Shearwater log records assembled into a dive document.
#include "computers/shearwater/dive_log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/parse.hpp"
#include "json/write.hpp"

namespace quorvane::computers::shearwater {
namespace {

json::Value obj(std::string_view text) { return json::parse(text).value(); }

std::vector<json::Value> records(std::initializer_list<std::string_view> texts) {
  std::vector<json::Value> out;
  for (auto t : texts) out.push_back(obj(t));
  return out;
}

// Sorted keys make the text independent of the order in which fields were added, so documents can
// be compared as strings.
std::string document(const std::vector<json::Value>& rs) {
  return json::write(dive_document_value(assemble_dive_log(rs)), json::KeyOrder::Sorted);
}

// Writes the closing part alone, where the assembly puts the mean depth and the rates it works out
// from the samples.
std::string closing_of(const std::vector<json::Value>& rs) {
  return json::write(json::Value(assemble_dive_log(rs).closing), json::KeyOrder::Sorted);
}

// All four parts are present even when empty, and the closing part gains no mean or rates.
TEST(DiveLog, NoRecordsGiveTheEmptyDocument) {
  EXPECT_EQ(document({}), R"({"closing":{},"events":[],"opening":{},"samples":[]})");
}

// Opening and closing records merge field by field, without their log_type, and a later record
// wins: gf_low goes from 30 to 35, cns from 14 to 15. A record 225 joins the sample before it, and
// each sub-sample becomes an entry of its own in samples. Records of type 0 or of no type leave no
// trace.
TEST(DiveLog, SortsRecordsIntoTheirParts) {
  const auto rs = records({
      R"({"log_type":225,"ai_t3_data":1})",  // before any sample: dropped
      R"({"log_type":16,"gf_low":30,"gf_high":70,"dive_number":7})",
      R"({"log_type":17,"gf_low":35,"gf_high":75})",
      R"({"log_type":1,"depth":0})",
      R"({"log_type":225,"ai_t3_data":2500,"ai_t4_data":0})",
      R"({"log_type":2,"sub_samples":[{"log_type":2,"depth_mbar":1000},{"log_type":2,"depth_mbar":1010},)"
      R"({"log_type":2,"depth_mbar":1020},{"log_type":2,"depth_mbar":1030}]})",
      R"({"log_type":2,"sub_samples":[{"log_type":2,"depth_mbar":1040},{"log_type":2,"depth_mbar":1050}]})",
      R"({"log_type":48,"event_type":5,"timestamp":9})",
      R"({"log_type":0,"raw":"00"})",
      R"({"raw":"no type"})",
      R"({"log_type":32,"dive_number":7,"cns":14})",
      R"({"log_type":255,"product":null,"cns":15})",
  });
  EXPECT_EQ(document(rs),
            R"({"closing":{"cns":15,"dive_number":7,"product":null},)"
            R"("events":[{"event_type":5,"log_type":48,"timestamp":9}],)"
            R"("opening":{"dive_number":7,"gf_high":75,"gf_low":35},)"
            R"("samples":[{"ai_t3_data":2500,"ai_t4_data":0,"depth":0,"log_type":1},)"
            R"({"depth_mbar":1000,"log_type":2},{"depth_mbar":1010,"log_type":2},{"depth_mbar":1020,"log_type":2},)"
            R"({"depth_mbar":1030,"log_type":2},{"depth_mbar":1040,"log_type":2},{"depth_mbar":1050,"log_type":2}]})");
}

TEST(DiveLog, WorksOutMeanDepthAndRatesFromTheSamples) {
  const auto rs = records({R"({"log_type":1,"depth":0})", R"({"log_type":1,"depth":100})",
                           R"({"log_type":1,"depth":100})", R"({"log_type":1,"depth":300})"});
  // The mean leaves out the sample at depth 0: (100 + 100 + 300) / 3 = 166.7, written as 167. A
  // change of 1 in depth over 10 s counts as 60, so the descents of 100 and 200 give 6000 and
  // 12000, averaging 9000; the level step between them does not pull the average down.
  EXPECT_EQ(closing_of(rs),
            R"({"avg_ascent_rate":0,"avg_depth_x10":167,"avg_descent_rate":9000,"max_ascent_rate":0,)"
            R"("max_descent_rate":12000})");
  // The records name no interval, so passing 10000 ms here must give the same rates as the
  // assembly's default.
  const DiveRates rates = dive_rates(assemble_dive_log(rs).samples, 10000);
  EXPECT_EQ(rates.max_descent, 12000u);
  EXPECT_EQ(rates.avg_descent, 9000u);
}

TEST(DiveLog, RatesFollowTheDeviceAndTheSampleInterval) {
  const std::string_view up_and_down[] = {R"({"log_type":1,"depth":0})", R"({"log_type":1,"depth":200})",
                                          R"({"log_type":1,"depth":100})"};
  // Puts the extra records before the three samples and returns the closing part, so each case
  // differs in those records alone.
  auto with = [&](std::initializer_list<std::string_view> extra) {
    auto rs = records(extra);
    for (auto s : up_and_down) rs.push_back(obj(s));
    return closing_of(rs);
  };
  // The computer's own rates stand.
  EXPECT_EQ(with({R"({"log_type":33,"max_descent_rate":55,"avg_descent_rate":40,"max_ascent_rate":0,"avg_ascent_rate":0})"}),
            R"({"avg_ascent_rate":0,"avg_depth_x10":150,"avg_descent_rate":40,"max_ascent_rate":0,"max_descent_rate":55})");
  // A 5 s interval doubles the rates of the 10 s default.
  EXPECT_EQ(with({R"({"log_type":21,"log_sample_rate_ms":5000})"}),
            R"({"avg_ascent_rate":12000,"avg_depth_x10":150,"avg_descent_rate":24000,"max_ascent_rate":12000,)"
            R"("max_descent_rate":24000})");
  // Down 200 gives 12000 and up 100 gives 6000; with one step each way, average and maximum are
  // equal.
  EXPECT_EQ(with({}), R"({"avg_ascent_rate":6000,"avg_depth_x10":150,"avg_descent_rate":12000,)"
                      R"("max_ascent_rate":6000,"max_descent_rate":12000})");
  // An interval of 0 writes no rates.
  EXPECT_EQ(with({R"({"log_type":21,"log_sample_rate_ms":0})"}), R"({"avg_depth_x10":150})");
}

// Counted in the mean, the sub-sample would make it 7 / 3, rounded to 2; skipped in the rates, it
// would leave a single descent from 3 to 4 and no ascent.
TEST(DiveLog, SubSamplesCountAsDepthZeroForRatesAndNotForTheMean) {
  const auto rs = records({R"({"log_type":1,"depth":3})", R"({"log_type":2,"sub_samples":[{"log_type":2,"depth_mbar":5000}]})",
                           R"({"log_type":1,"depth":4})"});
  // Mean of 3 and 4 is 3.5, rounded away from zero.
  const DiveDocument doc = assemble_dive_log(rs);
  // The Value is a temporary, so what find points to has to be written within this same
  // expression.
  EXPECT_EQ(json::write(*json::Value(doc.closing).find("avg_depth_x10")), "4");
  const DiveRates rates = dive_rates(doc.samples, 10000);
  EXPECT_EQ(rates.max_ascent, 180u);   // 3 -> 0
  EXPECT_EQ(rates.max_descent, 240u);  // 0 -> 4
  // An interval of 0 has to give zero rates instead of a division by zero.
  EXPECT_EQ(dive_rates(doc.samples, 0).max_descent, 0u);
  // One sample makes no step, so there is nothing to take a rate from.
  EXPECT_EQ(dive_rates({doc.samples[0]}, 10000).max_descent, 0u);
}

}  // namespace
}  // namespace quorvane::computers::shearwater

// Mix limits: the depths each limit allows and which one wins, and the checks
// that refuse a request.
#include "gas/mix_limits.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "json/parse.hpp"
#include "json/write.hpp"

namespace quorvane::gas {
namespace {

// Altitude and gas temperature are left at their defaults, and the tests that need them set them
// on the result.
MixLimitsInput input(double o2, double he, double max_ppo2, double max_end, double max_density) {
  MixLimitsInput in;
  in.gas = GasMix{o2, he};
  in.maxPpo2 = max_ppo2;
  in.maxEndM = max_end;
  in.maxDensityGl = max_density;
  in.waterType = plan::WaterType::Salt;
  return in;
}

// The rows are filled by position and several neighbours are plain doubles, so two swapped values
// would still compile. The optional fields stand for limits that may not exist.
struct LimitsCase {
  const char* name;
  MixLimitsInput in;
  std::optional<double> mod;
  bool above_surface;
  std::optional<double> end_limit;
  double density_limit;
  double min_depth;
  double max_depth;
  LimitedBy limited_by;
};

TEST(MixLimits, DepthsAndTheLimitThatSetsThem) {
  // The greatest depth is the shallowest of the three limits. For 21/35, a narcotic depth of 30 m
  // means 4.029 bar, and 4.029 / 0.65 = 6.198 bar lies at 51.58 m, cut to 51.5; the density limit
  // of 46.5 m is shallower and wins. A density limit already passed at the surface becomes 0,
  // while a ppO2 limit passed there leaves no MOD and sets a flag.
  const LimitsCase cases[] = {
      // Narcotic and density limits tie at 30 m: narcosis wins the tie.
      {"air", input(21, 0, 1.4, 30, 5.2), 56, false, 30, 30, 0, 30, LimitedBy::Narcosis},
      {"trimix 21/35", input(21, 35, 1.4, 30, 5.2), 56, false, 51.5, 46.5, 0, 46.5, LimitedBy::Density},
      {"hypoxic 10/70", input(10, 70, 1.4, 30, 5.2), 129, false, 123.5, 89.5, 5.9, 89.5, LimitedBy::Density},
      // Oxygen counts as narcotic, so pure oxygen has a narcotic limit.
      {"oxygen", input(100, 0, 1.6, 30, 6.2), 5, false, 30, 33, 0, 5, LimitedBy::Ppo2},
      // The MOD and the narcotic limit tie at 5 m: the ppO2 limit wins the tie.
      {"oxygen, MOD and narcotic limit equal", input(100, 0, 1.6, 5, 6.2), 5, false, 5, 33, 0, 5, LimitedBy::Ppo2},
      {"oxygen too rich at the surface", input(100, 0, 1.0, 30, 6.2), std::nullopt, true, 30, 33, 0, 0,
       LimitedBy::Ppo2},
      {"air too dense at the surface", input(21, 0, 1.4, 30, 0.5), 56, false, 30, 0, 0, 0, LimitedBy::Density},
      {"no narcotic depth allowed", input(21, 0, 1.4, 0, 5.2), 56, false, 0, 30, 0, 0, LimitedBy::Narcosis},
  };
  for (const LimitsCase& c : cases) {
    // Adds the row's name to each failure message inside this pass of the loop.
    SCOPED_TRACE(c.name);
    const Result<MixLimits> r = compute_mix_limits(c.in);
    ASSERT_TRUE(r.ok()) << r.error();
    // Comparing the optionals directly also covers the row without a MOD: an empty value equals
    // just another empty one.
    EXPECT_EQ(r->modM, c.mod);
    EXPECT_EQ(r->modAboveSurface, c.above_surface);
    EXPECT_EQ(r->endLimitM, c.end_limit);
    EXPECT_DOUBLE_EQ(r->densityLimitM, c.density_limit);
    EXPECT_DOUBLE_EQ(r->minDepthM, c.min_depth);
    EXPECT_DOUBLE_EQ(r->maxDepthM, c.max_depth);
    EXPECT_EQ(r->limitedBy, c.limited_by);
  }
}

TEST(MixLimits, NoNarcoticLimitWhenNotReachedWithin2000m) {
  // 10/90: at 2000 m the narcotic depth is still under 300 m.
  const Result<MixLimits> r = compute_mix_limits(input(10, 90, 1.4, 300, 20));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->endLimitM.has_value());
  EXPECT_EQ(r->limitedBy, LimitedBy::Ppo2);
}

TEST(MixLimits, TheSurroundingsMoveTheLimits) {
  MixLimitsInput fresh = input(21, 0, 1.4, 30, 5.2);
  fresh.waterType = plan::WaterType::Fresh;
  const Result<MixLimits> r = compute_mix_limits(fresh);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->modM, 57.0);  // (1.4 / 0.21 - 1.01325) / 0.0980665 = 57.6

  MixLimitsInput warm = input(21, 0, 1.4, 30, 5.2);
  warm.gasTemperatureC = 30;  // warm gas is lighter: the density limit lies deeper
  const Result<MixLimits> w = compute_mix_limits(warm);
  ASSERT_TRUE(w.ok());
  // 30 m is the density limit of the same mix and limits in the table above, where no temperature
  // is set.
  EXPECT_GT(w->densityLimitM, 30);
}

TEST(MixLimits, RefusesWithTheFirstFailingCheck) {
  const auto error_of = [](MixLimitsInput in) {
    const Result<MixLimits> r = compute_mix_limits(in);
    return r.ok() ? std::string("ok") : r.error();
  };
  const std::string ppo2 = "Maximum ppO2 must be more than 0 and at most 3.0 bar.";
  const std::string end = "Maximum END must be between 0 and 300 m.";
  const std::string density = "Maximum density must be more than 0 and at most 20 g/L.";
  // A trace of oxygen and none at all are refused with different texts.
  EXPECT_EQ(error_of(input(0.05, 0, 1.4, 30, 5.2)), "This mix never carries enough oxygen to breathe.");
  EXPECT_EQ(error_of(input(0, 0, 1.4, 30, 5.2)), "Oxygen must be more than 0 % and at most 100 %.");
  // The mix is checked before the limits.
  EXPECT_EQ(error_of(input(21, 100, 0, 30, 5.2)), "Helium must be between 0 % and 100 %.");
  EXPECT_EQ(error_of(input(21, 0, 0, 30, 5.2)), ppo2);
  // Negative zero equals zero, so it is refused here, where zero is excluded, yet accepted for the
  // END, where zero is allowed.
  EXPECT_EQ(error_of(input(21, 0, -0.0, 30, 5.2)), ppo2);
  EXPECT_EQ(error_of(input(21, 0, 3.01, 30, 5.2)), ppo2);
  // The upper bound of 3.0 bar belongs to the accepted range.
  EXPECT_EQ(error_of(input(21, 0, 3, 30, 5.2)), "ok");
  EXPECT_EQ(error_of(input(21, 0, 1.4, -0.0, 5.2)), "ok");
  EXPECT_EQ(error_of(input(21, 0, 1.4, -1, 5.2)), end);
  EXPECT_EQ(error_of(input(21, 0, 1.4, 300.5, 5.2)), end);
  EXPECT_EQ(error_of(input(21, 0, 1.4, 30, 0)), density);
  EXPECT_EQ(error_of(input(21, 0, 1.4, 30, 20.5)), density);
  MixLimitsInput high = input(21, 0, 1.4, 30, 5.2);
  high.altitudeM = 6000.5;
  high.gasTemperatureC = 99;  // the altitude is checked first
  EXPECT_EQ(error_of(high), "Altitude must be a number between 0 and 6000 m.");
  // At exactly 6000 m the altitude passes, and the temperature fault that was there all along now
  // shows.
  high.altitudeM = 6000;
  EXPECT_EQ(error_of(high), "Gas temperature must be a number between -5 and 50 °C.");
}

// Takes the value of the parse directly, so the text must be valid JSON; the errors tested below
// come from the reader, not from the parser.
Result<MixLimitsInput> read(const std::string& text) {
  return mix_limits_input_reader()(json::parse(text).value(), json::Discipline::Command);
}

TEST(MixLimitsInputReader, FormsAndErrors) {
  // An unknown member is ignored, and a null altitude reads as not given. The gas is accepted as
  // an object here and as a pair of numbers below.
  const Result<MixLimitsInput> object = read(
      R"({"gas":{"o2Percent":21,"hePercent":35},"maxPpo2":1.4,"maxEndM":30,"maxDensityGl":5.2,"waterType":"fresh","altitudeM":null,"extra":1})");
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(object->gas, (GasMix{21, 35}));
  EXPECT_EQ(object->waterType, plan::WaterType::Fresh);
  EXPECT_FALSE(object->altitudeM.has_value());

  // Five of the seven members are enough, because altitude and gas temperature come last and are
  // optional. The four-element array further down lacks the water type and is refused.
  const Result<MixLimitsInput> array = read(R"([[21,0],1.4,30,5.2,"salt"])");
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array->maxEndM, 30);

  // Every other member present: the water type is still required, and null is no water type.
  EXPECT_EQ(read(R"({"gas":[21,0],"maxPpo2":1.4,"maxEndM":30,"maxDensityGl":5.2})").error(),
            "missing field `waterType`");
  EXPECT_FALSE(read(R"({"gas":[21,0],"maxPpo2":1.4,"maxEndM":30,"maxDensityGl":5.2,"waterType":null})").ok());
  // Nearly everything is missing here, and the error names the first member in order, not the
  // whole list.
  EXPECT_EQ(read(R"({"maxDensityGl":5.2})").error(), "missing field `gas`");
  EXPECT_NE(read(R"([[21,0],1.4,30,5.2])").error().find("expected struct MixLimitsInput with 7 elements"),
            std::string::npos);
}

TEST(MixLimitsJson, MembersInOrderWithNulls) {
  // Pure oxygen is at 1.01325 bar on the surface, already above the 1.0 bar limit, so there is no
  // MOD. The member is still written, as null, and the greatest depth becomes 0.
  const Result<MixLimits> r = compute_mix_limits(input(100, 0, 1.0, 30, 6.2));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(json::write(mix_limits_to_json(*r)),
            R"({"modM":null,"modAboveSurface":true,"endLimitM":30.0,"densityLimitM":33.0,"minDepthM":0.0,"maxDepthM":0.0,"limitedBy":"ppo2"})");
}

}  // namespace
}  // namespace quorvane::gas

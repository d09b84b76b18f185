/*
 * Checks the dive gas arithmetic at two levels. The direct tests call the C++ functions with
 * segments, a tank and a breathing config, and compare numbers, empty optionals or the written
 * JSON. The command tests at the end send JSON text through one shared harness and compare answers
 * and error messages, which brings in argument parsing, key lookup and key order. Inputs outside
 * the bounds of takes_validated_path still get an answer on the plain path, and several tests pin
 * that answer for negative, zero and infinite values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/parse.hpp"
#include "json/write.hpp"
#include "support/command_harness.hpp"
#include "tools/consumption.hpp"

namespace quorvane::tools {
namespace {

// Bar added per metre of salt water, 0.1005181625. At 10 m it puts 1.005181625 bar on top of the
// surface pressure.
constexpr double kSalt = 10051.81625 / 100000.0;

// No altitude is set, so the stored 1.01325 bar counts as it stands. A finite altitude in the last
// field would take its place.
const BreathingConfig kSea{20, 1.01325, WaterType::Salt, std::nullopt};
// Holds 12 x 200 = 2400 L, and every 12 L breathed costs 1 bar.
const Tank k12L200{12, 200};

// Unwraps a result that must succeed. It uses EXPECT because ASSERT may only appear in functions
// returning void. After a failure the caller goes on with a zeroed T, so the number checks that
// follow may fail too; the first message, with the error text, is the one to read.
template <class T>
T ok(Result<T> r) {
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? *r : T{};
}

// The cases pin the order of checks within one segment: start time, depth and duration against
// their lower bounds first, then the upper bounds on depth and duration. Where two or three fields
// are bad at once, as in {0, 1000.5, 100001}, the expected text names the one checked first.
TEST(ConsumptionQuantities, SegmentCheckOrderAndEnvelope) {
  struct Case {
    DiveSegment segment;
    std::string error;  // empty: passes
  };
  // The two envelope messages need the x delimiter in their raw strings: their text contains a
  // closing parenthesis followed by a quote, which would end a plain raw string early.
  const std::vector<Case> cases = {
      {{0, 1000, 100000}, ""},
      {{0, 0, 0}, ""},
      {{-1, -1, -1}, R"(OutOfRange { field: "RuntimeMinutes", value: -1.0, min: 0.0, max: inf })"},
      {{0, -1, -1}, R"(OutOfRange { field: "DepthMeters", value: -1.0, min: 0.0, max: inf })"},
      {{0, 1, -0.5}, R"(OutOfRange { field: "SegmentDurationMinutes", value: -0.5, min: 0.0, max: inf })"},
      {{0, 1000.5, 100001},
       R"x(OutOfRange { field: "DiveSegment.depth_m (validated-path envelope)", value: 1000.5, min: 0.0, max: 1000.0 })x"},
      {{0, 1, 100001},
       R"x(OutOfRange { field: "DiveSegment.duration_min (validated-path envelope)", value: 100001.0, min: 0.0, max: 100000.0 })x"},
      {{std::numeric_limits<double>::quiet_NaN(), 0, 0}, R"(NonFiniteValue { field: "RuntimeMinutes", value: NaN })"},
  };
  for (const auto& c : cases) {
    // A good segment first: the list is checked in order and the first failure wins.
    const auto r = validate_segments({{0, 5, 5}, c.segment, {-7, -7, -7}});
    // The trailing {-7, -7, -7} makes the list fail even when the case itself is good, so a
    // passing case is tried again alone. For a bad case the message must carry its own value, such
    // as -1.0, and not -7.0, which shows that checking stopped there.
    if (c.error.empty()) {
      EXPECT_FALSE(r.ok());  // the trailing bad segment
      EXPECT_TRUE(validate_segments({c.segment}).ok());
    } else {
      // ASSERT, because the next line reads the error, and that needs a failed result.
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().debug_string(), c.error);
    }
  }
  EXPECT_TRUE(validate_segments({}).ok());
}

TEST(ConsumptionQuantities, InvariantMessagesNameTheInvariantAndTheError) {
  // A quantity that should hold by construction fails with plain text: the invariant's sentence, a
  // colon, then the same debug text a range error gives on its own. Here -1 breaks the lower bound
  // of 0.
  const auto r = expect_quantity<VolumeLitres>(-1, invariant::kSegmentSum);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "envelope-bounded segment volumes sum to a finite volume ≥ 0: OutOfRange { field: \"VolumeLitres\", "
            "value: -1.0, min: 0.0, max: inf }");
}

TEST(ConsumptionQuantities, SurfacePressureFromAltitude) {
  // Without an altitude the configured pressure comes back unchanged. The calls below keep 0.9 as
  // well, so a result that ignored the altitude would stand out.
  EXPECT_EQ(surface_pressure({20, 0.9, WaterType::Salt, std::nullopt}), 0.9);
  EXPECT_NEAR(surface_pressure({20, 0.9, WaterType::Salt, 5000.0}), 1.01325 * std::exp(5000 / -7990.0), 1e-15);
  EXPECT_NEAR(surface_pressure({20, 0.9, WaterType::Salt, 10000.0}), 0.29, 0.005);
  // An altitude below -1000 m is held at -1000, so -5000 gives 1.01325 x exp(1000 / 7990), about
  // 1.148 bar.
  EXPECT_NEAR(surface_pressure({20, 0.9, WaterType::Salt, -5000.0}), 1.01325 * std::exp(1000 / 7990.0), 1e-15);
  // An infinite altitude falls back to standard sea-level pressure, not to the configured 0.9.
  EXPECT_EQ(surface_pressure({20, 0.9, WaterType::Salt, std::numeric_limits<double>::infinity()}), 1.01325);
}

// Shows which inputs qualify for the validated path. One value out of bounds in the segments,
// tank, config or reserve is enough to lose it; the calculation may still answer on the plain
// path.
TEST(ConsumptionPath, ValidatedOnlyWhenEveryInputBuilds) {
  struct Case {
    std::vector<DiveSegment> segments;
    Tank tank;
    BreathingConfig config;
    std::optional<double> reserve;
    bool validated;
  };
  const std::vector<DiveSegment> dive = {{0, 10, 10}};
  // Most rows change one input of a good dive, often just past a bound: a depth of 1000 passes and
  // 1000.01 does not. An empty dive qualifies, and so does an absent reserve. The surface pressure
  // is judged after the altitude is applied, so a stored 0.0 is harmless when 5000 m replaces it
  // with about 0.54 bar.
  const std::vector<Case> cases = {
      {dive, k12L200, kSea, std::nullopt, true},
      {{}, k12L200, kSea, 0.0, true},
      {{{0, 1000, 100000}}, k12L200, kSea, 1.0, true},
      {{{0, 1000.01, 1}}, k12L200, kSea, std::nullopt, false},
      {{{0, 1, 100000.01}}, k12L200, kSea, std::nullopt, false},
      {{{0, -1, 1}}, k12L200, kSea, std::nullopt, false},
      {{{0, 1, -1}}, k12L200, kSea, std::nullopt, false},
      {dive, {0, 200}, kSea, std::nullopt, false},
      {dive, {10000, 10000}, kSea, std::nullopt, true},
      {dive, {10000.5, 200}, kSea, std::nullopt, false},
      {dive, {12, 10000.5}, kSea, std::nullopt, false},
      {dive, k12L200, {1000.5, 1.01325, WaterType::Salt, std::nullopt}, std::nullopt, false},
      {dive, k12L200, {20, 0.0, WaterType::Salt, std::nullopt}, std::nullopt, false},
      {dive, k12L200, {20, 0.0, WaterType::Salt, 5000.0}, std::nullopt, true},  // altitude wins
      {dive, k12L200, {20, 1.01325, WaterType::Salt, 10000.0}, std::nullopt, false},  // 0.29 bar
      {dive, k12L200, {20, 1.01325, WaterType::Salt, -1000.0}, std::nullopt, false},  // 1.15 bar
      {dive, k12L200, kSea, 1.5, false},
      {dive, k12L200, kSea, -0.1, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The index goes into the message because the rows carry no name of their own.
    EXPECT_EQ(takes_validated_path(c.segments, c.tank, c.config, c.reserve), c.validated) << "case " << i;
  }
}

TEST(ConsumptionCalculate, TenMinutesAtTenMetres) {
  const auto r = ok(calculate_consumption({{0, 10, 10}}, k12L200, kSea));
  // Gas use grows with ambient pressure over surface pressure. At 10 m that is 2.018431625 /
  // 1.01325, about 1.992, so 20 L/min becomes 39.84 L/min and ten minutes take 398.407 L. Divided
  // by 12 L that is 33.2006 bar, which leaves 166.799 of 200.
  const double rmv = 20 * (1.01325 + 10 * kSalt) / 1.01325;
  EXPECT_NEAR(r.volumeConsumedL, 10 * rmv, 1e-9);
  EXPECT_NEAR(r.volumeConsumedL, 398.407, 1e-3);
  EXPECT_NEAR(r.pressureConsumedBar, 33.2006, 1e-4);
  EXPECT_NEAR(r.remainingBar, 166.799, 1e-3);
  EXPECT_NEAR(r.remainingFraction, 0.834, 1e-3);
  // With gas left over both deficits are empty rather than zero, and reach JSON as null.
  EXPECT_FALSE(r.deficitL);
  EXPECT_FALSE(r.deficitBar);

  // Fresh water weighs less, 0.0980665 bar per metre, so the same dive takes about 393.57 L.
  BreathingConfig fresh = kSea;
  fresh.waterType = WaterType::Fresh;
  EXPECT_NEAR(ok(calculate_consumption({{0, 10, 10}}, k12L200, fresh)).volumeConsumedL,
              10 * 20 * (1.01325 + 10 * 0.0980665) / 1.01325, 1e-9);
}

TEST(ConsumptionCalculate, SegmentsOfNoOrNegativeDurationAddNothing) {
  const double one = ok(calculate_consumption({{0, 10, 10}}, k12L200, kSea)).volumeConsumedL;
  // Exact equality is meant here: a skipped segment must leave the sum untouched. A duration of -5
  // may not give gas back either.
  EXPECT_EQ(ok(calculate_consumption({{0, 10, 10}, {10, 30, 0}}, k12L200, kSea)).volumeConsumedL, one);
  EXPECT_EQ(ok(calculate_consumption({{0, 10, 10}, {10, 30, -5}}, k12L200, kSea)).volumeConsumedL, one);
  EXPECT_EQ(ok(calculate_consumption({}, k12L200, kSea)).volumeConsumedL, 0.0);
  // A negative depth (plain path) breathes like the surface.
  EXPECT_EQ(ok(calculate_consumption({{0, -3, 10}}, k12L200, kSea)).volumeConsumedL,
            ok(calculate_consumption({{0, 0, 10}}, k12L200, kSea)).volumeConsumedL);
}

TEST(ConsumptionCalculate, Deficit) {
  // 1 L/min at the surface from a 1 L cylinder at 10 bar, Ps 1 bar: 1 bar a minute.
  const BreathingConfig one{1, 1.0, WaterType::Salt, std::nullopt};
  // Twelve minutes use 12 L, which is 12 bar from this cylinder against the 10 it holds. The
  // shortfall is 2 in both units because the cylinder is 1 L, while the remaining values stop at 0
  // instead of going negative.
  const auto over = ok(calculate_consumption({{0, 0, 12}}, {1, 10}, one));
  EXPECT_EQ(over.remainingBar, 0.0);
  EXPECT_EQ(over.remainingFraction, 0.0);
  EXPECT_EQ(over.deficitL, 2.0);
  EXPECT_EQ(over.deficitBar, 2.0);
  // Using the last bar exactly leaves nothing, yet it is not a deficit.
  const auto exact = ok(calculate_consumption({{0, 0, 10}}, {1, 10}, one));
  EXPECT_FALSE(exact.deficitL);
  EXPECT_EQ(exact.remainingBar, 0.0);
  const auto hair = ok(calculate_consumption({{0, 0, 10 + 1e-10}}, {1, 10}, one));
  EXPECT_FALSE(hair.deficitBar);  // within 1e-9 bar
}

TEST(ConsumptionCalculate, PlainPathAnswersNonFiniteAsNull) {
  // A cylinder of size 0 holds no gas, so the whole volume is missing and deficitL equals
  // volumeConsumedL. Turning litres into bar divides by 0, and the infinite pressures are written
  // as null. The remaining values still come out as 0.0.
  const auto empty_tank = ok(calculate_consumption({{0, 10, 10}}, {0, 200}, kSea));
  EXPECT_EQ(json::write(consumption_json(empty_tank)),
            R"({"deficitBar":null,"deficitL":)" + json::write_number(empty_tank.volumeConsumedL) +
                R"(,"pressureConsumedBar":null,"remainingBar":0.0,"remainingFraction":0.0,"volumeConsumedL":)" +
                json::write_number(empty_tank.volumeConsumedL) + "}");
  EXPECT_EQ(empty_tank.deficitL, empty_tank.volumeConsumedL);

  // A surface pressure of 0 makes the pressure ratio infinite, so the volume itself is infinite
  // and both deficits follow it to null.
  const auto no_surface = ok(calculate_consumption({{0, 10, 10}}, k12L200, {20, 0.0, WaterType::Salt, std::nullopt}));
  EXPECT_EQ(json::write(consumption_json(no_surface)),
            R"({"deficitBar":null,"deficitL":null,"pressureConsumedBar":null,"remainingBar":0.0,)"
            R"("remainingFraction":0.0,"volumeConsumedL":null})");
}

TEST(ConsumptionTurnPressure, ThirdsRule) {
  // Surface segments at Ps 1 bar breathe exactly SAC: 20 L/min from 12 L is 5/3 bar a minute.
  const BreathingConfig flat{20, 1.0, WaterType::Salt, std::nullopt};
  const double third = 1.0 / 3.0;
  // Thirty minutes take 600 L, or 50 bar. A third of 200 is held in reserve and half of the rest,
  // 66.667 bar, may be spent going out. The plan needs less than that, so it sets the turn at 200
  // - 50 = 150.
  const auto plan = ok(turn_pressure({{0, 0, 30}}, k12L200, flat, third));  // 50 bar out
  EXPECT_EQ(plan.turnPressureBar, 150.0);
  EXPECT_FALSE(plan.limitedByGas);
  EXPECT_NEAR(plan.reserveBar, 66.667, 1e-3);
  EXPECT_NEAR(plan.outboundAllowanceBar, 66.667, 1e-3);
  EXPECT_EQ(plan.gasToSwitchBar, 50.0);
  // Now the plan wants 960 L, or 80 bar, more than the 66.667 allowed. The allowance decides: 200
  // - 66.667 = 133.333, rounded up to 134. gasToSwitchBar still reports the planned 80.
  const auto gas = ok(turn_pressure({{0, 0, 48}}, k12L200, flat, third));  // 80 bar out
  EXPECT_EQ(gas.turnPressureBar, 134.0);
  EXPECT_TRUE(gas.limitedByGas);
  // The first 40 characters end right after the limitedBy value, so the rounding of the later
  // members plays no part.
  EXPECT_EQ(json::write(turn_pressure_json(gas)).substr(0, 40), R"({"gasToSwitchBar":80.0,"limitedBy":"gas")");

  const auto empty = ok(turn_pressure({}, k12L200, flat, third));
  EXPECT_EQ(empty.turnPressureBar, 200.0);
  EXPECT_FALSE(empty.limitedByGas);

  // With everything in reserve nothing may be spent, so the turn comes at once, at 200 bar. One
  // minute of planned gas already exceeds the allowance of 0, hence limited by gas.
  const auto all_reserve = ok(turn_pressure({{0, 0, 1}}, k12L200, flat, 1.0));
  EXPECT_EQ(all_reserve.turnPressureBar, 200.0);
  EXPECT_EQ(all_reserve.outboundAllowanceBar, 0.0);
  EXPECT_TRUE(all_reserve.limitedByGas);

  // The turn pressure is rounded up to whole bar: 149.98 gives 150, 150.02 gives 151.
  EXPECT_EQ(ok(turn_pressure({{0, 0, 30.01}}, k12L200, flat, third)).turnPressureBar, 150.0);
  EXPECT_EQ(ok(turn_pressure({{0, 0, 29.99}}, k12L200, flat, third)).turnPressureBar, 151.0);

  // Plain path: an empty cylinder uses nothing; a fraction over 1 counts as 1.
  const auto no_tank = ok(turn_pressure({{0, 10, 10}}, {0, 200}, flat, third));
  EXPECT_EQ(no_tank.gasToSwitchBar, 0.0);
  EXPECT_EQ(ok(turn_pressure({{0, 0, 30}}, k12L200, flat, 1.5)).reserveBar, 200.0);
}

TEST(ConsumptionWaypointGas, ReserveScalesTheNeed) {
  // The need is divided by 1 - reserve: half kept back doubles the volume to carry, and the bar
  // figure is that doubled volume over 12 L. minimumVolumeL stays free of the reserve.
  const auto none = ok(waypoint_gas({{0, 10, 10}}, k12L200, kSea, 0.0));
  const auto half = ok(waypoint_gas({{0, 10, 10}}, k12L200, kSea, 0.5));
  EXPECT_EQ(half.minimumVolumeL, none.minimumVolumeL);
  EXPECT_EQ(half.minimumVolumeWithReserveL, 2 * none.minimumVolumeL);
  EXPECT_EQ(half.minimumBarRequired, 2 * none.minimumVolumeL / 12);
  EXPECT_EQ(half.reserveFraction, 0.5);

  // Keeping back the whole fill divides by 0. The infinite need is written as null, not as a large
  // number.
  const auto all = ok(waypoint_gas({{0, 10, 10}}, k12L200, kSea, 1.0));
  EXPECT_EQ(json::write(waypoint_gas_json(all)),
            R"({"minimumBarRequired":null,"minimumVolumeL":)" + json::write_number(none.minimumVolumeL) +
                R"(,"minimumVolumeWithReserveL":null,"reserveFraction":1.0})");
  const auto over = ok(waypoint_gas({{0, 10, 10}}, k12L200, kSea, 1.5));  // plain path, clamped
  EXPECT_EQ(over.reserveFraction, 1.0);
  EXPECT_TRUE(std::isinf(over.minimumVolumeWithReserveL));
  // A cylinder of size 0 asks for 0 bar here, whereas calculate_consumption reports its pressure
  // as infinite.
  EXPECT_EQ(ok(waypoint_gas({{0, 10, 10}}, {0, 200}, kSea, 0.5)).minimumBarRequired, 0.0);
}

TEST(ConsumptionMaxTime, WalksTheSegmentsFromTheirOwnStarts) {
  // 20 L/min at the surface with Ps 1 bar; 10 L x 100 bar, half kept back: 500 L usable.
  const BreathingConfig flat{20, 1.0, WaterType::Salt, std::nullopt};
  const Tank tank{10, 100};
  // The first segment takes 200 of the 500 L. The other 300 last 15 minutes at 20 L/min, counted
  // from that segment's start at 50 and not from 10, where the first one ended.
  const auto within = ok(max_time({{0, 0, 10}, {50, 0, 30}}, tank, flat, 0.5));
  EXPECT_TRUE(within.reachedLimit);
  EXPECT_EQ(within.maxTimeMin, 65.0);  // 15 min into the segment that starts at 50
  EXPECT_EQ(within.gasConsumedL, 500.0);
  EXPECT_EQ(within.remainingBar, 50.0);

  // Fifteen minutes of breathing use 300 L, or 30 of the 100 bar, so the gas outlasts the plan.
  const auto outlasts = ok(max_time({{0, 0, 10}, {10, 0, 5}, {40, 0, 0}}, tank, flat, 0.0));
  EXPECT_FALSE(outlasts.reachedLimit);
  EXPECT_EQ(outlasts.maxTimeMin, 40.0);  // the last segment's start + duration, whatever its duration
  EXPECT_EQ(outlasts.gasConsumedL, 300.0);
  EXPECT_EQ(outlasts.remainingBar, 70.0);
  EXPECT_EQ(json::write(max_time_json(outlasts)),
            R"({"gasConsumedL":300.0,"maxTimeMin":40.0,"reachedLimit":false,"remainingBar":70.0})");

  // No usable gas in either pair: all of it is kept back, or the cylinder starts at 0 bar. The
  // segment of no duration at 3 is passed over, and the limit falls at the start of the next one,
  // 7. Only the first pair spells out its type, as the list's element type is deduced from it.
  for (const auto& [t, f] : {std::pair<Tank, double>{tank, 1.0}, {Tank{10, 0}, 0.0}}) {
    const auto none = ok(max_time({{3, 0, 0}, {7, 0, 10}}, t, flat, f));
    EXPECT_TRUE(none.reachedLimit);
    EXPECT_EQ(none.maxTimeMin, 7.0);
  }
  // With no segments there is no end time to report, so the answer is 0.
  EXPECT_EQ(ok(max_time({}, tank, flat, 0.0)).maxTimeMin, 0.0);
}

// Through the dispatcher, from JSON arguments.
const testing::CommandHarness& commands() {
  // Built on first use and then shared by the command tests, which only see it as const.
  static const testing::CommandHarness harness;
  return harness;
}

// The answer parsed; a rejection fails the test.
json::Value answer_value(std::string_view command, const std::string& arguments) {
  const auto a = commands().call(command, arguments);
  EXPECT_TRUE(a.ok()) << command << " " << arguments << ": " << a.message();
  // After a rejection an empty object is parsed in place of the answer, so member lookups in the
  // caller find nothing.
  auto v = json::parse(a.ok() ? a.json() : "{}");
  return v.ok() ? *v : json::Value();
}

// The answer text, or "error: <message>".
std::string answer(std::string_view command, const std::string& arguments) {
  const auto a = commands().call(command, arguments);
  return a.ok() ? a.json() : "error: " + a.message();
}

TEST(ConsumptionCommands, AcceptanceAndKeyOrder) {
  const std::string one_segment =
      R"({"segments":[{"startTimeMin":0,"depthM":10,"durationMin":10}],"tank":{"sizeL":12,"startPressureBar":200},)"
      R"("config":{"sacLPerMin":20,"surfacePressureBar":1.01325,"waterType":"salt"}})";
  const auto r = answer_value("consumption_calculate", one_segment);
  // The two writes match only if the answer's members already stand in sorted key order.
  EXPECT_EQ(json::write(r, json::KeyOrder::AsBuilt), json::write(r, json::KeyOrder::Sorted));
  // A missing member would be a null pointer, so the test stops here rather than reading through
  // it.
  ASSERT_NE(r.find("volumeConsumedL"), nullptr);
  EXPECT_NEAR(r.find("volumeConsumedL")->as_double(), 398.407, 1e-3);
  EXPECT_NEAR(r.find("pressureConsumedBar")->as_double(), 33.2006, 1e-4);
  EXPECT_NEAR(r.find("remainingBar")->as_double(), 166.799, 1e-3);
  EXPECT_TRUE(r.find("deficitL")->is_null());
  EXPECT_TRUE(r.find("deficitBar")->is_null());

  // Array forms and spellings that mean the same.
  EXPECT_EQ(answer("consumption_calculate",
                   R"({"segments":[[0,10,10]],"tank":[12,200],"config":[20,1.01325,{"salt":null},null]})"),
            answer("consumption_calculate", one_segment));

  const std::string rest = R"("tank":[12,200],"config":{"sacLPerMin":20,"surfacePressureBar":1,"waterType":"fresh"})";
  // Depth 0 and a surface pressure of 1 give a ratio of 1, so the water type has no effect: 600 L,
  // or 50 bar, as in the thirds test.
  const std::string turn = R"({"outboundSegments":[[0,0,30]],)" + rest + R"(,"reserveFraction":0.3333333333333333})";
  for (const auto& [command, arguments] :
       {std::pair<std::string, std::string>{"consumption_turn_pressure", turn},
        {"consumption_waypoint_gas", R"({"remainingSegments":[[0,0,30]],)" + rest + R"(,"reserveFraction":0.5})"},
        {"consumption_max_time", R"({"segments":[[0,0,30]],)" + rest + R"(,"reserveFraction":0.5})"}}) {
    const auto v = answer_value(command, arguments);
    EXPECT_TRUE(v.is_object()) << command;
    EXPECT_EQ(json::write(v, json::KeyOrder::AsBuilt), json::write(v, json::KeyOrder::Sorted)) << command;
  }
  // The text is compared to the last digit. Reserve and allowance are both two thirds of 100 but
  // come from different steps, 200 x f and (200 - reserve) / 2, so they end in 6 and 7.
  EXPECT_EQ(answer("consumption_turn_pressure", turn),
            R"({"gasToSwitchBar":50.0,"limitedBy":"plan","outboundAllowanceBar":66.66666666666667,)"
            R"("reserveBar":66.66666666666666,"turnPressureBar":150.0})");
}

// Arguments are read in the order segments, tank, config, reserveFraction, and the first bad one
// is reported. The shared cfg is itself wrong, with its rate given as a string, so a row that
// names segments or tank also shows that config was not reached first.
TEST(ConsumptionCommands, ArgumentErrorsInArgumentOrder) {
  const std::string seg = "[[0,10,10]]";
  const std::string tank = "[12,200]";
  const std::string cfg = R"(["20",1.01325,"salt"])";
  struct Case {
    std::string segments, tank, config, reserve;
    std::string error;
  };
  const std::string p = "error: invalid args `";
  // Within an object, missing fields are named in declaration order: the first such row lacks
  // durationMin too, but startTimeMin is reported. A config array may leave out its fourth
  // element, the altitude, which is why the last row gets as far as reserveFraction. Variant names
  // are case-sensitive.
  const std::vector<Case> cases = {
      {"[[0,10]]", "[12]", cfg, R"("x")", p + "segments` for command `consumption_max_time`: invalid length 2, expected struct DiveSegment with 3 elements"},
      {R"([{"depthM":1}])", tank, cfg, "1", p + "segments` for command `consumption_max_time`: missing field `startTimeMin`"},
      {R"([{"startTimeMin":0,"durationMin":1}])", tank, cfg, "1", p + "segments` for command `consumption_max_time`: missing field `depthM`"},
      {R"([{"startTimeMin":0,"depthM":1,"depthM":2,"durationMin":1}])", tank, cfg, "1", p + "segments` for command `consumption_max_time`: duplicate field `depthM`"},
      {seg, "[12]", cfg, R"("x")", p + "tank` for command `consumption_max_time`: invalid length 1, expected struct Tank with 2 elements"},
      {seg, R"({"startPressureBar":1})", cfg, R"("x")", p + "tank` for command `consumption_max_time`: missing field `sizeL`"},
      {seg, tank, cfg, R"("x")", p + "config` for command `consumption_max_time`: invalid type: string \"20\", expected f64"},
      {seg, tank, "[20,1]", R"("x")", p + "config` for command `consumption_max_time`: invalid length 2, expected struct BreathingConfig with 4 elements"},
      {seg, tank, R"({"sacLPerMin":20,"surfacePressureBar":1})", R"("x")", p + "config` for command `consumption_max_time`: missing field `waterType`"},
      {seg, tank, R"([20,1,"Salt"])", R"("x")", p + "config` for command `consumption_max_time`: unknown variant `Salt`, expected one of `salt`, `fresh`, `en13319`"},
      {seg, tank, R"([20,1,"salt"])", R"("0.5")", p + "reserveFraction` for command `consumption_max_time`: invalid type: string \"0.5\", expected f64"},
  };
  for (const auto& c : cases) {
    // The pieces are spliced in as raw JSON, so a row can hold any shape, including the wrong
    // type.
    const std::string arguments = R"({"segments":)" + c.segments + R"(,"tank":)" + c.tank + R"(,"config":)" + c.config +
                                  R"(,"reserveFraction":)" + c.reserve + "}";
    EXPECT_EQ(answer("consumption_max_time", arguments), c.error);
  }
  const std::string rest = R"("tank":)" + tank + R"(,"config":)" + cfg;
  EXPECT_EQ(answer("consumption_calculate", R"({"segments":{},)" + rest + "}"),
            "error: invalid args `segments` for command `consumption_calculate`: invalid type: map, expected a sequence");
  EXPECT_EQ(answer("consumption_turn_pressure", R"({"outboundSegments":7,)" + rest + R"(,"reserveFraction":0})"),
            "error: invalid args `outboundSegments` for command `consumption_turn_pressure`: invalid type: integer `7`, "
            "expected a sequence");
  EXPECT_EQ(answer("consumption_waypoint_gas", R"({"remainingSegments":[1],)" + rest + R"(,"reserveFraction":0})"),
            "error: invalid args `remainingSegments` for command `consumption_waypoint_gas`: invalid type: integer `1`, "
            "expected struct DiveSegment");
  // Each command reads its segments under its own key; the others are not looked at.
  EXPECT_EQ(answer("consumption_turn_pressure", R"({"segments":[[0,10,10]],)" + rest + R"(,"reserveFraction":0})"),
            "error: invalid args `outboundSegments` for command `consumption_turn_pressure`: command "
            "consumption_turn_pressure missing required key outboundSegments");
  // An empty segment list is fine, so the missing reserveFraction is what gets reported.
  EXPECT_EQ(answer("consumption_waypoint_gas", R"({"remainingSegments":[],"tank":[12,200],"config":[20,1,"salt"]})"),
            "error: invalid args `reserveFraction` for command `consumption_waypoint_gas`: command "
            "consumption_waypoint_gas missing required key reserveFraction");
}

}  // namespace
}  // namespace quorvane::tools

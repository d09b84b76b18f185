// Whether a plan's gases reach its deepest level, as the planner screen asks
// before planning.
#include "gas/gas_set_check.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "json/parse.hpp"
#include "json/write.hpp"

namespace quorvane::gas {
namespace {

using plan::PlannedGas;
using plan::PlannedGasUse;

// Both limits are optional. The open-circuit limit is stored apart from maxPpo2 and set only when
// given, so a case can tell a gas with its own open-circuit limit from one that has just the
// general limit.
PlannedGas gas(double o2, double he, PlannedGasUse use, std::optional<double> max_ppo2 = std::nullopt,
               std::optional<double> oc_limit = std::nullopt) {
  PlannedGas g;
  g.o2Percent = o2;
  g.hePercent = he;
  g.useType = use;
  g.maxPpo2 = max_ppo2;
  if (oc_limit) g.limitsOc = plan::GasCircuitLimits{oc_limit, std::nullopt};
  return g;
}

// Builds a plan with 20 minutes at each depth. The function may share its name with the namespace:
// lookup of a name before :: ignores functions, so plan::PlanInput still resolves.
plan::PlanInput plan(std::vector<double> depths, std::vector<PlannedGas> gases, bool ccr = false) {
  plan::PlanInput in;
  for (double d : depths) in.levels.push_back(plan::DiveLevel{d, 20});
  in.gases = std::move(gases);
  in.config.ccrMode = ccr;
  in.config.gfLow = 0.3;
  in.config.gfHigh = 0.85;
  return in;
}

// The 1.4 bar limit puts this gas's depth limit at 56 m in salt water at sea level, and the depths
// in the table are chosen around that figure.
const PlannedGas kAir = gas(21, 0, PlannedGasUse::BottomGas, 1.4);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The name is printed with a failing expectation, since the loop gives no other hint about which
// row it was on.
struct Case {
  const char* name;
  plan::PlanInput input;
  std::optional<plan::PlanIssueCode> code;  // none: the empty list
};

TEST(CheckGasSet, Cases) {
  using plan::PlanIssueCode;
  // Neighbouring rows differ in as little as possible, so that one rule decides each. In {20, 60,
  // 30} the deepest level is neither first nor last, and {NaN, 60} checks that a leading NaN does
  // not hide the 60. Reaching rows expect no code, but so do rows where the check ends early, such
  // as a plan without gases or levels.
  const Case cases[] = {
      // Air at 1.4 bar: MOD floor((1.4/0.21 − 1.01325)/0.1005181625) = 56 m.
      {"air reaches 40 m", plan({40}, {kAir}), std::nullopt},
      {"air reaches its own MOD of 56 m", plan({56}, {kAir}), std::nullopt},
      {"air does not reach 57 m", plan({57}, {kAir}), PlanIssueCode::GasSetNoBreathableAtMaxDepth},
      {"air does not reach 60 m", plan({20, 60, 30}, {kAir}), PlanIssueCode::GasSetNoBreathableAtMaxDepth},
      // Fresh water gives more metres per bar: 1.4/0.21 − 1.01325 = 5.65342 bar = 57.6 m.
      {"fresh water", [] {
         // Salt water fails at this same 57 m in the row above, so the water type alone turns the
         // answer.
         auto in = plan({57}, {kAir});
         in.config.waterType = plan::WaterType::Fresh;
         return in;
       }(),
       std::nullopt},
      // At 2000 m the surface is at 0.7931 bar, which adds about 2 m.
      {"altitude", [] {
         // (1.4 / 0.21 − 0.7931) / 0.1005181625 = 58.4 m, so 58 m is reached, although at sea
         // level the limit is 56 m.
         auto in = plan({58}, {kAir});
         in.config.altitudeM = 2000;
         return in;
       }(),
       std::nullopt},
      {"a later deco gas does not help but a reaching one anywhere does",
       plan({60}, {gas(50, 0, PlannedGasUse::DecoGas), gas(18, 45, PlannedGasUse::TravelGas)}), std::nullopt},
      {"diluent and oxygen do not count on open circuit",
       plan({60}, {kAir, gas(10, 70, PlannedGasUse::CcrDiluent), gas(100, 0, PlannedGasUse::CcrOxygen)}),
       PlanIssueCode::GasSetNoBreathableAtMaxDepth},
      {"rebreather with diluent and oxygen only, shallow",
       plan({10}, {gas(21, 0, PlannedGasUse::CcrDiluent), gas(100, 0, PlannedGasUse::CcrOxygen)}, true),
       PlanIssueCode::GasSetNoBailoutAtMaxDepth},
      {"rebreather bottom gas is no bailout", plan({10}, {kAir}, true), PlanIssueCode::GasSetNoBailoutAtMaxDepth},
      {"rebreather with a reaching bailout",
       plan({40}, {gas(21, 0, PlannedGasUse::CcrDiluent), gas(21, 0, PlannedGasUse::OcBailout)}, true), std::nullopt},
      // 1.1 bar alone reaches 42 m; the open-circuit limit of 1.6 reaches 65 m.
      {"the open-circuit limit of a diluent bailout decides",
       plan({60}, {gas(21, 0, PlannedGasUse::DiluentBailout, 1.1, 1.6)}, true), std::nullopt},
      {"a diluent bailout on its own 1.1 bar", plan({60}, {gas(21, 0, PlannedGasUse::DiluentBailout, 1.1)}, true),
       PlanIssueCode::GasSetNoBailoutAtMaxDepth},
      {"a counted gas without oxygen ends the check",
       plan({60}, {gas(0, 0, PlannedGasUse::BottomGas), kAir}), std::nullopt},
      {"a gas after one that reaches is not looked at",
       plan({40}, {kAir, gas(0, 0, PlannedGasUse::BottomGas)}), std::nullopt},
      {"a zero-oxygen gas after the air at 60 m still ends the check",
       plan({60}, {kAir, gas(0, 0, PlannedGasUse::BottomGas)}), std::nullopt},
      {"no levels", plan({}, {kAir}), std::nullopt},
      {"levels at the surface only", plan({0, 0}, {kAir}), std::nullopt},
      {"a level that is not a number is ignored", plan({kNaN, 60}, {kAir}),
       PlanIssueCode::GasSetNoBreathableAtMaxDepth},
      {"no gases", plan({60}, {}), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto issues = check_gas_set(c.input);
    if (!c.code) {
      EXPECT_TRUE(issues.empty()) << c.name;
      // With no issue expected there is no first element to inspect, so the row ends here.
      continue;
    }
    // Guards the indexing below. A failed ASSERT leaves the whole test, so the rows after it are
    // not run.
    ASSERT_EQ(issues.size(), 1u) << c.name;
    EXPECT_EQ(issues[0].code, *c.code) << c.name;
    EXPECT_FALSE(issues[0].timeMin.has_value()) << c.name;
    // The issue concerns the plan as a whole: it has no time, and its scope is the default one,
    // which the command test below shows written as "primary".
    EXPECT_EQ(issues[0].scope, plan::PlanIssueScope{}) << c.name;
  }
}

TEST(CheckGasSet, TextsNameTheRoundedDepth) {
  // 59.5 m is shown as 60 and 40.4 m further down as 40, so the text rounds to the nearest metre.
  auto oc = check_gas_set(plan({59.5}, {kAir}));
  ASSERT_EQ(oc.size(), 1u);
  EXPECT_EQ(oc[0].severity, plan::Severity::Error);
  EXPECT_EQ(oc[0].message, "No gas can be breathed at the plan's maximum depth (60 m). Adjust your mixes or the depth.");

  // The diluent does not count as bailout, so the list is not empty even at a depth where it could
  // be breathed. On a rebreather this is a warning, since the text allows for a deliberate choice,
  // while on open circuit it is an error.
  auto ccr = check_gas_set(plan({40.4}, {gas(21, 0, PlannedGasUse::CcrDiluent)}, true));
  ASSERT_EQ(ccr.size(), 1u);
  EXPECT_EQ(ccr[0].severity, plan::Severity::Warning);
  EXPECT_EQ(ccr[0].message,
            "No open-circuit bailout reaches 40 m. Deliberate on a dual-rebreather dive; otherwise carry a bailout "
            "mix that reaches the bottom.");
}

TEST(CheckGasSetCommand, AnswersTheIssueListOrTheReadersText) {
  const std::string config =
      R"("config":{"algorithm":"Buhlmann","gfLow":0.3,"gfHigh":0.85,"ccrMode":false,"ccrSetpoints":[],)"
      R"("waterType":"Salt","altitudeM":0})";
  // Only the depth varies between requests. Air with a 1.4 bar limit reaches 40 m but not 60 m,
  // which gives one empty answer and one with an issue.
  const auto request = [&](const char* depth) {
    return json::parse(std::string(R"({"levels":[{"depthM":)") + depth +
                       R"(,"bottomTimeMin":20}],"gases":[{"o2Percent":21,"hePercent":0,"useType":"BottomGas",)"
                       R"("maxPpo2":1.4}],)" + config + "}")
        .value();
  };
  EXPECT_EQ(json::write(check_gas_set_command(request("40")).value()), "[]");
  // The whole text is compared, so member order and the explicit null for the time are part of
  // what callers can rely on.
  EXPECT_EQ(json::write(check_gas_set_command(request("60")).value()),
            R"([{"severity":"Error","message":"No gas can be breathed at the plan's maximum depth (60 m). Adjust )"
            R"(your mixes or the depth.","timeMin":null,"code":"gasSetNoBreathableAtMaxDepth","scope":{"kind":"primary"}}])");

  // Both the gases and the config are absent, and the first one in member order is named. The
  // reader's error comes back unchanged as the command's error.
  const auto bad = check_gas_set_command(json::parse(R"({"levels":[]})").value());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "missing field `gases`");
}

}  // namespace
}  // namespace quorvane::gas

// plan_ccr_bailout and plan_scenario_tissues through the dispatcher, on the
// real engines and the shared plan fixtures; a worker that throws.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json/parse.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "planner/value_marking.hpp"
#include "qv_test_paths.hpp"
#include "scenarios/commands.hpp"
#include "scenarios/fake_planner.hpp"
#include "support/command_harness.hpp"

namespace quorvane::scenarios {
namespace {

const quorvane::testing::CommandHarness& commands() {
  static const quorvane::testing::CommandHarness harness;
  return harness;
}

json::Value fixture_input(std::string_view name) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/" + std::string(name));
  std::stringstream text;
  text << in.rdbuf();
  return *json::parse(text.str())->find("input");
}

json::Value* member(json::Value& object, std::string_view key) {
  for (auto& m : object.as_object()) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

void set_config(json::Value& input, std::string key, json::Value value) {
  json::Value& config = *member(input, "config");
  if (json::Value* old = member(config, key)) {
    *old = std::move(value);
  } else {
    config.push(std::move(key), std::move(value));
  }
}

json::Value overrun_rows(std::vector<std::pair<double, double>> rows) {
  json::Value list = json::Value::array();
  for (const auto& [time, depth] : rows) {
    json::Value row = json::Value::object();
    row.push("extraTimeMin", time);
    row.push("extraDepthM", depth);
    list.push_back(std::move(row));
  }
  json::Value config = json::Value::object();
  config.push("enabled", true);
  config.push("rows", std::move(list));
  return config;
}

// The answer parsed, or a failure naming the rejection.
json::Value call(std::string_view command, const json::Value& arguments) {
  const auto answer = commands().call(command, json::write(arguments));
  EXPECT_TRUE(answer.ok()) << answer.message();
  if (!answer.ok()) return json::Value();
  return *json::parse(answer.json());
}

std::string rejection(std::string_view command, const json::Value& arguments) {
  const auto answer = commands().call(command, json::write(arguments));
  return answer.ok() ? "answered " + answer.json() : answer.message();
}

json::Value input_args(json::Value input) {
  json::Value arguments = json::Value::object();
  arguments.push("input", std::move(input));
  return arguments;
}

json::Value tissue_args(json::Value input, std::string id) {
  json::Value arguments = input_args(std::move(input));
  arguments.push("scenarioId", std::move(id));
  return arguments;
}

std::vector<std::string> keys(const json::Value& object) {
  std::vector<std::string> out;
  for (const auto& m : object.as_object()) out.push_back(m.key);
  return out;
}

std::vector<std::string> ids(const json::Value& options) {
  std::vector<std::string> out;
  for (const auto& o : options.as_array()) out.push_back(o.find("id")->as_string());
  return out;
}

// Every ppN2Bar and ppHeBar of a plan document that is marked (marking it
// again changes nothing); how many there were.
std::size_t expect_marked(const json::Value& plan, const std::string& where) {
  std::size_t seen = 0;
  for (const auto& step : plan.find("steps")->as_array()) {
    const json::Value* detail = step.find("gasDetail");
    if (!detail) continue;
    for (const char* key : {"ppN2Bar", "ppHeBar"}) {
      const double v = detail->find(key)->as_double();
      EXPECT_EQ(planner::mark_plan_value(v), v) << where << " " << key;
      ++seen;
    }
  }
  return seen;
}

// ---------------------------------------------------------------------------
// plan_ccr_bailout

TEST(PlanCcrBailoutCommand, OpenCircuitFixture) {
  json::Value input = fixture_input("plan_trimix_two_deco.json");
  set_config(input, "overrunConfig", overrun_rows({{5, 0}}));
  const json::Value answer = call("plan_ccr_bailout", input_args(input));
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(keys(answer), (std::vector<std::string>{"bailoutAtMin", "bailoutDepthM", "scenarios", "warnings",
                                                    "contingencies", "worstDecoScenarioId", "worstGasScenarioId",
                                                    "lossOfDeco", "overruns"}));
  EXPECT_TRUE(answer.find("scenarios")->as_array().empty());
  EXPECT_TRUE(answer.find("contingencies")->as_array().empty());
  EXPECT_TRUE(answer.find("worstDecoScenarioId")->is_null());
  EXPECT_TRUE(answer.find("worstGasScenarioId")->is_null());
  EXPECT_TRUE(answer.find("warnings")->as_array().empty());
  EXPECT_EQ(ids(*answer.find("lossOfDeco")), (std::vector<std::string>{"lod:all", "lod:g1", "lod:g2"}));
  const json::Value& overruns = *answer.find("overruns");
  EXPECT_EQ(ids(overruns), std::vector<std::string>{"ovr:5x0"});
  EXPECT_EQ(ids(*overruns.as_array()[0].find("lossOfDeco")),
            (std::vector<std::string>{"ovr:5x0/lod:all", "ovr:5x0/lod:g1", "ovr:5x0/lod:g2"}));

  // The bailout point is the dive's last step at its greatest depth.
  const json::Value dive = call("plan_dive", input_args(input));
  double at = 0, depth = -1;
  for (const auto& step : dive.find("steps")->as_array()) {
    if (step.find("depthM")->as_double() >= depth) {
      depth = step.find("depthM")->as_double();
      at = step.find("timeMin")->as_double();
    }
  }
  EXPECT_EQ(depth, 60);
  EXPECT_EQ(answer.find("bailoutDepthM")->as_double(), depth);
  EXPECT_EQ(answer.find("bailoutAtMin")->as_double(), at);
  EXPECT_GT(expect_marked(*answer.find("lossOfDeco")->as_array()[0].find("output"), "lod:all"), 0U);
}

TEST(PlanCcrBailoutCommand, RebreatherFixtureWithNestedOverrunBailoutsMarked) {
  json::Value input = fixture_input("plan_ccr_bailout.json");
  set_config(input, "overrunConfig", overrun_rows({{5, 3}}));
  set_config(input, "includeTissues", true);
  json::Value contingency = json::Value::object();
  contingency.push("enabled", true);
  set_config(input, "contingencyConfig", contingency);
  const json::Value answer = call("plan_ccr_bailout", input_args(input));
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(ids(*answer.find("scenarios")), (std::vector<std::string>{"all", "g2", "g3"}));
  EXPECT_EQ(answer.find("bailoutDepthM")->as_double(), 70);
  EXPECT_TRUE(answer.find("lossOfDeco")->as_array().empty());
  // The oxygen-failure contingencies, and the worst of them named by id.
  const std::vector<std::string> contingencies = ids(*answer.find("contingencies"));
  ASSERT_FALSE(contingencies.empty());
  for (const char* worst : {"worstDecoScenarioId", "worstGasScenarioId"}) {
    ASSERT_TRUE(answer.find(worst)->is_string()) << worst;
    EXPECT_NE(std::find(contingencies.begin(), contingencies.end(), answer.find(worst)->as_string()), contingencies.end());
  }

  std::size_t values = 0;
  for (const auto& option : answer.find("scenarios")->as_array()) {
    const json::Value& plan = *option.find("output");
    values += expect_marked(plan, option.find("id")->as_string());
    // No tissue reports in an analysis, whatever the request asks.
    for (const auto& step : plan.find("steps")->as_array()) EXPECT_FALSE(step.find("tissues"));
  }
  const json::Value& overrun = answer.find("overruns")->as_array().at(0);
  values += expect_marked(*overrun.find("output"), "ovr:5x3");
  const json::Value& nested = *overrun.find("bailouts");
  EXPECT_EQ(ids(nested), (std::vector<std::string>{"ovr:5x3/all", "ovr:5x3/g2", "ovr:5x3/g3"}));
  for (const auto& option : nested.as_array()) values += expect_marked(*option.find("output"), "nested");
  EXPECT_GT(values, 100U);
}

TEST(PlanCcrBailoutCommand, Rejections) {
  EXPECT_EQ(rejection("plan_ccr_bailout", json::Value::object()),
            "invalid args `input` for command `plan_ccr_bailout`: command plan_ccr_bailout missing required key input");
  json::Value no_levels = fixture_input("plan_ccr_bailout.json");
  no_levels.as_object().erase(no_levels.as_object().begin());
  EXPECT_EQ(rejection("plan_ccr_bailout", input_args(no_levels)), "missing field `levels`");

  json::Value frontier = fixture_input("plan_ccr_bailout.json");
  set_config(frontier, "algorithm", "HybridFrontier");
  EXPECT_EQ(rejection("plan_ccr_bailout", input_args(frontier)),
            "Bailout planning supports the Bühlmann and Thalmann algorithms.");

  json::Value no_diluent = fixture_input("plan_ccr_bailout.json");
  json::Value& gases = *member(no_diluent, "gases");
  gases.as_array().erase(gases.as_array().begin());
  EXPECT_EQ(rejection("plan_ccr_bailout", input_args(no_diluent)),
            "A closed-circuit plan needs a diluent. Add one before planning.");
}

// A worker that throws rejects its call with the runtime's text for the
// failed task; the next call is answered as usual.
TEST(PlanCcrBailoutCommand, AWorkerThatThrowsRejectsOnlyItsCall) {
  test::FakePlanner fake;
  std::atomic<bool> broken{true};
  fake.answer = [&broken](const test::PlannerCall&) {
    if (broken) throw std::runtime_error("planner broke");
    return ScenarioPlan{test::plan_of(10), 20, 40, std::nullopt};
  };
  const ScenarioPlanners planners = fake.planners();
  const quorvane::testing::CommandHarness harness(
      [&](dispatch::Registry& registry) { register_scenario_commands(registry, planners); });
  const std::string arguments = json::write(input_args(fixture_input("plan_ccr_bailout.json")));
  for (const char* command : {"plan_ccr_bailout", "plan_scenario_tissues"}) {
    broken = true;
    std::string call_arguments = arguments;
    if (std::string_view(command) == "plan_scenario_tissues") {
      call_arguments.insert(call_arguments.size() - 1, R"(,"scenarioId":"all")");
    }
    const auto failed = harness.call(command, call_arguments);
    ASSERT_FALSE(failed.ok()) << command;
    EXPECT_TRUE(std::regex_match(failed.message(), std::regex("task [0-9]+ panicked with message planner broke")))
        << failed.message();
    broken = false;
    const auto next = harness.call(command, call_arguments);
    EXPECT_TRUE(next.ok()) << command << ": " << next.message();
  }
}

// ---------------------------------------------------------------------------
// plan_scenario_tissues

TEST(PlanScenarioTissuesCommand, RebreatherBailoutOfAnOverrunDive) {
  const json::Value input = fixture_input("plan_ccr_bailout.json");
  const json::Value answer = call("plan_scenario_tissues", tissue_args(input, "ovr:5x3/all"));
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(keys(answer), (std::vector<std::string>{"scenarioId", "steps"}));
  EXPECT_EQ(answer.find("scenarioId")->as_string(), "ovr:5x3/all");
  const auto& steps = answer.find("steps")->as_array();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(keys(steps[0]), (std::vector<std::string>{"timeMin", "depthM", "tissues"}));
  const auto& rows = steps[0].find("tissues")->as_array();
  ASSERT_EQ(rows.size(), 16U);
  EXPECT_EQ(keys(rows[0]), (std::vector<std::string>{"compartment", "halfTimeMin", "n2Loading", "heLoading", "mValue",
                                                     "saturationPercent", "isLeading", "gfPercent", "isControlling"}));
  EXPECT_TRUE(rows[0].find("compartment")->is_integer());
  EXPECT_EQ(rows[15].find("compartment")->as_uint(), 15U);
  // The deepened dive reaches 73 m.
  double deepest = 0;
  for (const auto& step : steps) deepest = std::max(deepest, step.find("depthM")->as_double());
  EXPECT_EQ(deepest, 73);

  // The same scenario without the overrun stays at 70 m.
  const json::Value plain = call("plan_scenario_tissues", tissue_args(input, "all"));
  deepest = 0;
  for (const auto& step : plain.find("steps")->as_array()) deepest = std::max(deepest, step.find("depthM")->as_double());
  EXPECT_EQ(deepest, 70);
}

TEST(PlanScenarioTissuesCommand, OpenCircuitScenariosAndErrors) {
  const json::Value trimix = fixture_input("plan_trimix_two_deco.json");
  const json::Value lost = call("plan_scenario_tissues", tissue_args(trimix, "lod:g1"));
  ASSERT_TRUE(lost.is_object());
  EXPECT_FALSE(lost.find("steps")->as_array().empty());
  // An overrun whose dive passes a level's bounds is refused as the overrun
  // it is (not as the diver's own level, nor as no scenario at all), never
  // answered as a dive without steps.
  EXPECT_EQ(rejection("plan_scenario_tissues", tissue_args(trimix, "ovr:0x1000")),
            "Overrun 'ovr:0x1000' takes level 1 to 1060 m, past the 300 m a level can have. Set it in range and plan "
            "again.");
  EXPECT_EQ(rejection("plan_scenario_tissues", tissue_args(trimix, "ovr:0x250")),
            "Overrun 'ovr:0x250' takes level 1 to 310 m, past the 300 m a level can have. Set it in range and plan "
            "again.");
  EXPECT_EQ(rejection("plan_scenario_tissues", tissue_args(trimix, "ovr:2000x0")),
            "Overrun 'ovr:2000x0' takes level 1 to 2025 min, past the 1440 min a level can have. Set it in range and "
            "plan again.");

  EXPECT_EQ(rejection("plan_scenario_tissues", tissue_args(trimix, "all")),
            "No scenario 'all' in this plan's cylinder-loss set");
  EXPECT_EQ(rejection("plan_scenario_tissues", input_args(trimix)),
            "invalid args `scenarioId` for command `plan_scenario_tissues`: command plan_scenario_tissues missing "
            "required key scenarioId");
  json::Value numeric_id = input_args(trimix);
  numeric_id.push("scenarioId", 5);
  EXPECT_TRUE(rejection("plan_scenario_tissues", numeric_id)
                  .starts_with("invalid args `scenarioId` for command `plan_scenario_tissues`: invalid type"));
}

// A scenario answers its series or refuses the id, on every model: where the
// plan reports compartments (Bühlmann, or a hybrid plan that fell back on it)
// the series has steps; a hybrid plan, whose rows carry no report, is refused
// with a sentence rather than answered as a series without steps.
TEST(PlanScenarioTissuesCommand, HybridScenariosAnswerTheirSeriesOrAreRefused) {
  const std::string no_series = "' has no tissue series: its plan reports no compartments at its rows.";
  std::size_t refused = 0;
  for (const char* id : {"ovr:5x3", "lod:all"}) {
    json::Value trimix = fixture_input("plan_trimix_two_deco.json");
    const json::Value plain = call("plan_scenario_tissues", tissue_args(trimix, id));
    ASSERT_TRUE(plain.is_object()) << id;
    EXPECT_FALSE(plain.find("steps")->as_array().empty()) << id;
    for (const char* algorithm : {"HybridMaxCeiling", "HybridFrontier"}) {
      set_config(trimix, "algorithm", json::Value(algorithm));
      const auto answer = commands().call("plan_scenario_tissues", json::write(tissue_args(trimix, id)));
      if (answer.ok()) {
        EXPECT_FALSE(json::parse(answer.json())->find("steps")->as_array().empty()) << algorithm << " " << id;
      } else {
        EXPECT_EQ(answer.message(), std::string("Scenario '") + id + no_series) << algorithm;
        ++refused;
      }
    }
  }
  // Hybrid Max Ceiling plans every one of them itself.
  EXPECT_GE(refused, 2u);
}

}  // namespace
}  // namespace quorvane::scenarios

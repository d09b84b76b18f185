#pragma once
// A planner for the scenario producers' tests: it records every call (which
// entry, with which spec and request) and answers what the test tells it, so
// enumeration, ids, labels, caps and scoping are seen without the engines.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scenarios/scenario_requests.hpp"

namespace quorvane::scenarios::test {

struct PlannerCall {
  std::string entry;  // "buhlmann", "thalmann" or "dive"
  std::optional<BailoutSpec> spec;
  plan::PlanInput input;
};

// A plan that ran `runtime_min` with `tts_min` to the surface.
inline plan::PlanResult plan_of(double runtime_min, double tts_min = 5) {
  plan::PlanResult plan;
  plan.summary.totalRuntimeMin = runtime_min;
  plan.summary.ttsMin = tts_min;
  plan.series.emplace();
  return plan;
}

struct FakePlanner {
  std::vector<PlannerCall> calls;
  // The producers call their entries from several threads at once when the
  // command gives them the runtime's pool: calls are recorded and answered
  // one at a time.
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  // The answer to a call; by default a 10 min plan that bails out at 20 min
  // and 40 m.
  std::function<ScenarioPlan(const PlannerCall&)> answer = [](const PlannerCall&) {
    return ScenarioPlan{plan_of(10), 20, 40, std::nullopt};
  };

  ScenarioPlanners planners() {
    auto model = [this](std::string name) {
      return [this, name](const plan::PlanContext& plan, const BailoutSpec* spec) {
        const std::lock_guard<std::mutex> lock(*mutex);
        calls.push_back({name, spec ? std::optional<BailoutSpec>(*spec) : std::nullopt, plan.input});
        return answer(calls.back());
      };
    };
    return ScenarioPlanners{model("buhlmann"), model("thalmann"), [this](plan::PlanInput input) {
                              const std::lock_guard<std::mutex> lock(*mutex);
                              calls.push_back({"dive", std::nullopt, std::move(input)});
                              return answer(calls.back()).plan;
                            }};
  }

  // The gas indices of each call's open-circuit bailout.
  std::vector<std::vector<uint64_t>> bailout_gases() const {
    std::vector<std::vector<uint64_t>> out;
    for (const PlannerCall& c : calls) {
      if (c.spec) out.push_back(std::get<deco::OpenCircuitBailout>(c.spec->action).bailout_gas_indices);
    }
    return out;
  }
};

}  // namespace quorvane::scenarios::test

// The whole schedule planner on three typical plans: a no-stop air dive, a
// trimix dive with two decompression gases and a deep rebreather dive with
// bailout gases. Reported as time per plan.
#include <benchmark/benchmark.h>

#include <vector>

#include "deco/schedule_planner.hpp"

namespace {

using namespace quorvane;
using plan::PlannedGas;
using plan::PlannedGasUse;
using plan::PlanInput;

// Gas shares are percentages: 21 and 35 leave 44 for the remainder.
PlannedGas planned(double o2, double he, PlannedGasUse use) {
  PlannedGas g;
  g.o2Percent = o2;
  g.hePercent = he;
  g.useType = use;
  return g;
}

// Builds a plan with a single level, in metres and minutes. The gas list is taken by value and
// moved in, which spares a second copy.
PlanInput plan(double depth, double minutes, std::vector<PlannedGas> gases) {
  PlanInput in;
  plan::DiveLevel l;
  l.depthM = depth;
  l.bottomTimeMin = minutes;
  in.levels.push_back(l);
  in.gases = std::move(gases);
  // Gradient factors are fractions, unlike the gas shares in percent.
  in.config.gfLow = 0.3;
  in.config.gfHigh = 0.8;
  return in;
}

void run_plan(benchmark::State& state, const PlanInput& in) {
  // The entry state and the plan context are made once, before the loop, so their cost stays out
  // of the reported time and each iteration plans the same dive.
  const deco::BuhlmannDiveState entry = deco::buhlmann_surface_state(in.config);
  const plan::PlanContext plan_context = plan::make_plan_context(in);
  for (auto _ : state) {
    deco::BuhlmannOutcome out = deco::buhlmann_schedule_planner(plan_context, nullptr, entry);
    // Marks the outcome as used; otherwise the optimizer could drop work whose result nobody
    // reads.
    benchmark::DoNotOptimize(out);
  }
}

void BM_Plan40mAirNoStop(benchmark::State& state) {
  run_plan(state, plan(40, 8, {planned(21, 0, PlannedGasUse::BottomGas)}));
}
BENCHMARK(BM_Plan40mAirNoStop);

void BM_Plan60mTrimixTwoDecoGases(benchmark::State& state) {
  run_plan(state, plan(60, 25,
                       {planned(21, 35, PlannedGasUse::BottomGas), planned(50, 0, PlannedGasUse::DecoGas),
                        planned(100, 0, PlannedGasUse::DecoGas)}));
}
BENCHMARK(BM_Plan60mTrimixTwoDecoGases);

void BM_Plan100mCcrWithBailout(benchmark::State& state) {
  PlanInput in = plan(100, 20,
                      {planned(10, 70, PlannedGasUse::CcrDiluent), planned(15, 55, PlannedGasUse::OcBailout),
                       planned(50, 0, PlannedGasUse::OcBailout), planned(100, 0, PlannedGasUse::CcrOxygen)});
  // The rebreather settings must be in place before run_plan, which derives the entry state and
  // the context from this input.
  in.config.ccrMode = true;
  in.config.ccrSetpoints = {{0.7, {plan::SetpointSwitch::Kind::AtDepth, 0}},
                            {1.3, {plan::SetpointSwitch::Kind::AtDepth, 20}}};
  run_plan(state, in);
}
BENCHMARK(BM_Plan100mCcrWithBailout);

}  // namespace

BENCHMARK_MAIN();

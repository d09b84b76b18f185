// Tissue arithmetic of the decompression models: the inner loop of every plan
// (one constant-pressure advance per schedule minute, one ramp per ascent or
// descent leg) and of the hybrid search.
#include <benchmark/benchmark.h>

#include "deco/model.hpp"
#include "deco/zhl16c.hpp"

namespace {

using quorvane::deco::InertPressures;
using quorvane::deco::SitePressures;
using quorvane::deco::ZhL16cModel;

constexpr double kPs = 1.01325;
constexpr double kK = 0.1005181625;

// One minute at 40 m on 21/35: all 16 compartments, both gases.
void BM_ZhL16cAdvanceConstant(benchmark::State& state) {
  const ZhL16cModel model;
  auto tissues = model.surface_state(kPs);
  const double ambient = kPs + 40 * kK;
  const InertPressures inspired{(ambient - 0.0627) * 0.44, (ambient - 0.0627) * 0.35};
  for (auto _ : state) {
    model.advance(tissues, 1.0, inspired, ambient);
    benchmark::DoNotOptimize(tissues);
  }
}
BENCHMARK(BM_ZhL16cAdvanceConstant);

// A 3 m ascent leg at 9 m/min from 40 m on 21/35.
void BM_ZhL16cAdvanceRamp(benchmark::State& state) {
  const ZhL16cModel model;
  auto tissues = model.surface_state(kPs);
  const double p0 = kPs + 40 * kK;
  const double p1 = kPs + 37 * kK;
  const InertPressures start{(p0 - 0.0627) * 0.44, (p0 - 0.0627) * 0.35};
  const InertPressures end{(p1 - 0.0627) * 0.44, (p1 - 0.0627) * 0.35};
  for (auto _ : state) {
    model.advance_ramp(tissues, 3.0 / 9.0, start, end, p0, p1);
    benchmark::DoNotOptimize(tissues);
  }
}
BENCHMARK(BM_ZhL16cAdvanceRamp);

// The ceiling the stop loop asks for after every advance.
void BM_ZhL16cCeilingDepth(benchmark::State& state) {
  const ZhL16cModel model;
  const SitePressures site = quorvane::deco::site_pressures(kPs, kK);
  auto tissues = model.surface_state(kPs);
  const double ambient = kPs + 60 * kK;
  model.advance(tissues, 30.0, InertPressures{(ambient - 0.0627) * 0.3, (ambient - 0.0627) * 0.5}, ambient);
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorvane::deco::ceiling_depth(model, tissues, 0.3, site));
  }
}
BENCHMARK(BM_ZhL16cCeilingDepth);

// The tissue rows a schedule row carries when the plan asks for them.
void BM_ZhL16cCompartmentReport(benchmark::State& state) {
  const ZhL16cModel model;
  const SitePressures site = quorvane::deco::site_pressures(kPs, kK);
  auto tissues = model.surface_state(kPs);
  const double ambient = kPs + 30 * kK;
  model.advance(tissues, 25.0, InertPressures{(ambient - 0.0627) * 0.79, 0.0}, ambient);
  for (auto _ : state) {
    benchmark::DoNotOptimize(model.compartment_report(tissues, ambient, site));
  }
}
BENCHMARK(BM_ZhL16cCompartmentReport);

}  // namespace

BENCHMARK_MAIN();

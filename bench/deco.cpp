// Tissue arithmetic of the decompression models: the inner loop of every plan
// (one constant-pressure advance per schedule minute, one ramp per ascent or
// descent leg) and of the hybrid search. Each benchmark runs on ZH-L16C and on
// one Thalmann set of each compartment count (9, 5, 3).
#include <benchmark/benchmark.h>

#include "deco/model.hpp"
#include "deco/thalmann_model.hpp"
#include "deco/zhl16c.hpp"

namespace {

using quorvane::deco::InertPressures;
using quorvane::deco::SitePressures;
using quorvane::deco::VVal79Model;
using quorvane::deco::XValHe8023Model;
using quorvane::deco::XValHe9040Model;
using quorvane::deco::ZhL16cModel;

constexpr double kPs = 1.01325;
constexpr double kK = 0.1005181625;

// Inspired inert pressures of 21/35 at an ambient pressure.
InertPressures trimix_at(double ambient) { return {(ambient - 0.0627) * 0.44, (ambient - 0.0627) * 0.35}; }

// One minute at 40 m on 21/35: every compartment, both gases.
template <class Model>
void BM_AdvanceConstant(benchmark::State& state) {
  const Model model;
  auto tissues = model.surface_state(kPs);
  const double ambient = kPs + 40 * kK;
  for (auto _ : state) {
    model.advance(tissues, 1.0, trimix_at(ambient), ambient);
    benchmark::DoNotOptimize(tissues);
  }
}
BENCHMARK(BM_AdvanceConstant<ZhL16cModel>);
BENCHMARK(BM_AdvanceConstant<VVal79Model>);
BENCHMARK(BM_AdvanceConstant<XValHe9040Model>);
BENCHMARK(BM_AdvanceConstant<XValHe8023Model>);

// A 3 m ascent leg from 40 m lasting range(0) / 90 minutes: 30 is 9 m/min
// (4 Thalmann sub-steps), 450 a five-minute leg (30 sub-steps).
template <class Model>
void BM_AdvanceRamp(benchmark::State& state) {
  const Model model;
  auto tissues = model.surface_state(kPs);
  const double minutes = static_cast<double>(state.range(0)) / 90.0;
  const double p0 = kPs + 40 * kK;
  const double p1 = kPs + 37 * kK;
  for (auto _ : state) {
    model.advance_ramp(tissues, minutes, trimix_at(p0), trimix_at(p1), p0, p1);
    benchmark::DoNotOptimize(tissues);
  }
}
BENCHMARK(BM_AdvanceRamp<ZhL16cModel>)->Arg(30);
BENCHMARK(BM_AdvanceRamp<VVal79Model>)->Arg(30)->Arg(450);
BENCHMARK(BM_AdvanceRamp<XValHe9040Model>)->Arg(30)->Arg(450);

// The ceiling the stop loop asks for after every advance.
template <class Model>
void BM_CeilingDepth(benchmark::State& state) {
  const Model model;
  const SitePressures site = quorvane::deco::site_pressures(kPs, kK);
  auto tissues = model.surface_state(kPs);
  const double ambient = kPs + 60 * kK;
  model.advance(tissues, 30.0, InertPressures{(ambient - 0.0627) * 0.3, (ambient - 0.0627) * 0.5}, ambient);
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorvane::deco::ceiling_depth(model, tissues, 0.3, site));
  }
}
BENCHMARK(BM_CeilingDepth<ZhL16cModel>);
BENCHMARK(BM_CeilingDepth<VVal79Model>);
BENCHMARK(BM_CeilingDepth<XValHe9040Model>);

// The tissue rows a schedule row carries when the plan asks for them.
template <class Model>
void BM_CompartmentReport(benchmark::State& state) {
  const Model model;
  const SitePressures site = quorvane::deco::site_pressures(kPs, kK);
  auto tissues = model.surface_state(kPs);
  const double ambient = kPs + 30 * kK;
  model.advance(tissues, 25.0, InertPressures{(ambient - 0.0627) * 0.79, 0.0}, ambient);
  for (auto _ : state) {
    benchmark::DoNotOptimize(model.compartment_report(tissues, ambient, site));
  }
}
BENCHMARK(BM_CompartmentReport<ZhL16cModel>);
BENCHMARK(BM_CompartmentReport<VVal79Model>);
BENCHMARK(BM_CompartmentReport<XValHe9040Model>);

}  // namespace

BENCHMARK_MAIN();

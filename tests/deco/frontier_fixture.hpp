#pragma once
// Hybrid tissue states at the end of the bottom time of the shared plan
// fixtures, for the frontier search's tests and benchmark: the diver descends
// at 20 m/min and stays at the level's depth for its time, on the first gas
// (open circuit) or on the loop at the deepest setpoint (closed circuit).
#include <algorithm>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "deco/hybrid_state.hpp"
#include "deco/thalmann_kinetics.hpp"
#include "json/parse.hpp"
#include "plan/plan_context.hpp"
#include "plan/plan_read.hpp"
#include "qv_test_paths.hpp"

namespace quorvane::deco::test {

struct FrontierStart {
  plan::PlanContext context;
  HybridTissueState state;
  std::size_t gas = 0;  // the gas the ascent starts on
  double depthM = 0;
  double runtimeS = 0;
};

inline plan::PlanInput fixture_input(const std::string& name) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/" + name);
  std::stringstream text;
  text << in.rdbuf();
  auto doc = json::parse(text.str());
  if (!doc) throw std::runtime_error("unreadable fixture " + name);
  auto input = plan::deserialize_plan_input(*doc->find("input"));
  if (!input) throw std::runtime_error("undecodable fixture " + name);
  return *input;
}

// `start_gas`: the gas the ascent starts on (the bailout of a loop dive).
inline FrontierStart fixture_bottom_state(const std::string& name, std::size_t start_gas) {
  FrontierStart f{plan::make_plan_context(fixture_input(name)), {}, start_gas, 0, 0};
  const plan::SitePressures& site = f.context.site;
  const plan::PlanConfig& cfg = f.context.config();
  const plan::PlannerGas& bottom = f.context.gases.front();
  const double setpoint = cfg.ccrMode ? cfg.ccrSetpoints.back().ppo2Bar : 0.0;
  const double f_n2 = std::max(1.0 - bottom.o2_fraction - bottom.he_fraction, 0.0);
  auto inspired = [&](double ambient) {
    const double alveolar = std::max(ambient - 0.0627, 0.0);
    if (!cfg.ccrMode) return InertPressures{f_n2 * alveolar, bottom.he_fraction * alveolar};
    const double inert = std::max(alveolar - std::min(setpoint, ambient), 0.0);
    const double share = f_n2 + bottom.he_fraction;
    return InertPressures{inert * f_n2 / share, inert * bottom.he_fraction / share};
  };

  f.state = make_hybrid_state(init_thalmann_tissues(cfg.thalmannVariant, site.plan_surface_bar),
                              surface_saturated_tissues(site.plan_surface_bar), site.plan_surface_bar,
                              static_cast<uint8_t>(cfg.thalmannVariant));
  const auto& level = f.context.input.levels.front();
  f.depthM = level.depthM;
  const double descent_min = level.depthM / 20.0;
  const double p0 = site.ambient_at(0.0);
  const double p1 = site.ambient_at(level.depthM);
  visit_thalmann_model(cfg.thalmannVariant, [&](const auto& model) {
    using TM = std::decay_t<decltype(model)>;
    schreiner_update(f.state.buhlmann, descent_min, inspired(p0), inspired(p1));
    lem_ramp(descent_min, inspired(p0).n2, inspired(p0).he, inspired(p1).n2, inspired(p1).he, p0, p1,
             [&](double dt, double n2, double he, double amb) {
               lem_advance<TM::kCompartmentCount>(TM::rows(), thalmann_n2<TM>(f.state), thalmann_he<TM>(f.state),
                                                  dt, n2, he, amb);
             });
    haldane_update(f.state.buhlmann, level.bottomTimeMin, inspired(p1));
    lem_advance<TM::kCompartmentCount>(TM::rows(), thalmann_n2<TM>(f.state), thalmann_he<TM>(f.state),
                                       level.bottomTimeMin, inspired(p1).n2, inspired(p1).he, p1);
  });
  f.runtimeS = (descent_min + level.bottomTimeMin) * 60.0;
  return f;
}

}  // namespace quorvane::deco::test

#include "tools/minimum_gas.hpp"
#include "json/members.hpp"

#include <algorithm>
#include <cmath>


namespace quorvane::tools {
namespace {

// A stop is never reckoned shallower than this: a "surface" target still
// means a stop at 3 m.
constexpr double kShallowestStopM = 3.0;
constexpr double kPressureStepBar = 5.0;

Status validate(const MinimumGasInput& in) {
  if (!std::isfinite(in.depth_m) || !std::isfinite(in.target_depth_m)) {
    return make_error("Enter both the depth and the target depth.");
  }
  if (in.target_depth_m < 0.0) return make_error("Target depth must be 0 metres or deeper.");
  if (!(in.target_depth_m < in.depth_m)) return make_error("Depth must be deeper than the target depth.");
  if (!std::isfinite(in.rmv_l_per_min) || !(in.rmv_l_per_min > 0.0)) {
    return make_error("RMV must be more than 0 litres per minute.");
  }
  if (!std::isfinite(in.stress_factor) || in.stress_factor < 1.0) return make_error("Stress factor must be 1 or more.");
  if (in.divers == 0) return make_error("Use at least one diver.");
  if (!std::isfinite(in.problem_solving_min) || in.problem_solving_min < 0.0) {
    return make_error("Problem-solving time must be 0 minutes or more.");
  }
  if (!std::isfinite(in.ascent_rate_m_per_min) || !(in.ascent_rate_m_per_min > 0.0)) {
    return make_error("Ascent rate must be more than 0 metres per minute.");
  }
  if (!std::isfinite(in.stop_min) || in.stop_min < 0.0) return make_error("Stop time must be 0 minutes or more.");
  if (!std::isfinite(in.cylinder_size_l) || !(in.cylinder_size_l > 0.0)) {
    return make_error("Cylinder size must be more than 0 litres.");
  }
  if (in.cylinder_count == 0) return make_error("Use at least one cylinder.");
  if (in.altitude_m && (!std::isfinite(*in.altitude_m) || *in.altitude_m < 0.0)) {
    return make_error("Altitude must be 0 metres (sea level) or higher.");
  }
  return ok_status();
}

}  // namespace

MinimumGasResult minimum_gas(const MinimumGasInput& in, double x) {
  const double k = plan::water_pressure_per_metre(in.water_type);
  const double bottom = in.depth_m * k + x;
  const double ascent_mean = (in.target_depth_m * k + x + bottom) * 0.5;
  const double ascent_time = (in.depth_m - in.target_depth_m) / in.ascent_rate_m_per_min;
  const double stop = in.stop_min > 0.0 ? std::max(in.target_depth_m, kShallowestStopM) * k + x : 0.0;
  // Litres at 1 bar; at altitude the surface volume is referred to the site's
  // lower pressure, which makes the need larger there.
  const double gas = static_cast<double>(in.divers) * (in.rmv_l_per_min * in.stress_factor) *
                     (in.stop_min * stop + ascent_mean * ascent_time + bottom * in.problem_solving_min) /
                     std::min(x, 1.0);

  MinimumGasResult out;
  out.volume_l = std::ceil(gas - 1e-9);
  const double cylinders_l = static_cast<double>(in.cylinder_count) * in.cylinder_size_l;
  out.pressure_bar = kPressureStepBar * std::ceil(out.volume_l / cylinders_l / kPressureStepBar - 1e-9);
  out.ascent_time_min = ascent_time;
  out.avg_ascent_ambient_bar = ascent_mean;
  return out;
}

Result<MinimumGasResult> minimum_gas_calculator(const MinimumGasInput& in) {
  QV_TRY(validate(in));
  const MinimumGasResult site = minimum_gas(in, plan::site_surface_pressure(in.altitude_m));
  const MinimumGasResult sea = minimum_gas(in, plan::kStandardSurfacePressureBar);
  MinimumGasResult out = site;
  out.volume_l = std::max(site.volume_l, sea.volume_l);
  out.pressure_bar = std::max(site.pressure_bar, sea.pressure_bar);
  return out;
}

// The members in the order this answer has always listed them.
json::Value minimum_gas_json(const MinimumGasResult& r) {
  constexpr auto members = [](auto& o, const MinimumGasResult& m) {
    o.put("volumeL", m.volume_l);
    o.put("pressureBar", m.pressure_bar);
    o.put("ascentTimeMin", m.ascent_time_min);
    o.put("avgAscentAmbientBar", m.avg_ascent_ambient_bar);
  };
  return json::tree_object(r, members, json::KeyOrder::AsBuilt);
}

const json::RecordReader<MinimumGasInput>& minimum_gas_input_reader() {
  using M = MinimumGasInput;
  static const auto reader = json::RecordReader<M>("MinimumGasInput")
                                 .required("depthM", &M::depth_m, json::read_f64)
                                 .required("targetDepthM", &M::target_depth_m, json::read_f64)
                                 .required("rmvLPerMin", &M::rmv_l_per_min, json::read_f64)
                                 .required("stressFactor", &M::stress_factor, json::read_f64)
                                 .required("divers", &M::divers, json::read_u32)
                                 .required("problemSolvingMin", &M::problem_solving_min, json::read_f64)
                                 .required("ascentRateMPerMin", &M::ascent_rate_m_per_min, json::read_f64)
                                 .required("stopMin", &M::stop_min, json::read_f64)
                                 .required("cylinderSizeL", &M::cylinder_size_l, json::read_f64)
                                 .required("cylinderCount", &M::cylinder_count, json::read_u32)
                                 .required("waterType", &M::water_type, std::cref(plan::water_type_reader()))
                                 .optional("altitudeM", &M::altitude_m, json::read_f64);
  return reader;
}

}  // namespace quorvane::tools

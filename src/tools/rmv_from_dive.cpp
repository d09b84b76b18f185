#include "tools/rmv_from_dive.hpp"
#include "json/members.hpp"

#include <algorithm>
#include <cmath>


namespace quorvane::tools {

Result<RmvFromDiveResult> rmv_from_dive(const RmvFromDiveInput& in) {
  if (!std::isfinite(in.cylinder_size_l) || !(in.cylinder_size_l > 0.0)) {
    return make_error("Cylinder size must be more than 0 litres.");
  }
  if (in.cylinder_count == 0) return make_error("Use at least one cylinder.");
  if (!std::isfinite(in.start_pressure_bar) || !std::isfinite(in.end_pressure_bar)) {
    return make_error("Enter both the start and end pressures.");
  }
  if (in.end_pressure_bar < 0.0) return make_error("End pressure cannot be below 0 bar.");
  if (!(in.start_pressure_bar > in.end_pressure_bar)) {
    return make_error("Start pressure must be higher than end pressure.");
  }
  if (!std::isfinite(in.duration_min) || !(in.duration_min > 0.0)) {
    return make_error("Time must be more than 0 minutes.");
  }
  if (!std::isfinite(in.avg_depth_m) || in.avg_depth_m < 0.0) {
    return make_error("Average depth must be 0 metres or deeper.");
  }
  if (in.altitude_m && (!std::isfinite(*in.altitude_m) || *in.altitude_m < 0.0)) {
    return make_error("Altitude must be 0 metres (sea level) or higher.");
  }

  const double ps = plan::site_surface_pressure(in.altitude_m);
  const double k = plan::water_pressure_per_metre(in.water_type);
  const double drop = in.start_pressure_bar - in.end_pressure_bar;
  RmvFromDiveResult out;
  out.gas_used_l = in.cylinder_size_l * static_cast<double>(in.cylinder_count) * drop;
  out.avg_ambient_bar = in.avg_depth_m * k + ps;
  // Minutes of breathing at surface pressure. At altitude (Ps below 1 bar) the
  // divisor stays 1 bar, which reports the rate a sea-level diver would use.
  const double surface_minutes = in.duration_min * out.avg_ambient_bar / std::max(ps, 1.0);
  out.rmv_l_per_min = out.gas_used_l / surface_minutes;
  out.sac_bar_per_min = drop / surface_minutes;
  return out;
}

// The members in the order this answer has always listed them.
json::Value rmv_from_dive_json(const RmvFromDiveResult& r) {
  constexpr auto members = [](auto& o, const RmvFromDiveResult& m) {
    o.put("gasUsedL", m.gas_used_l);
    o.put("rmvLPerMin", m.rmv_l_per_min);
    o.put("sacBarPerMin", m.sac_bar_per_min);
    o.put("avgAmbientBar", m.avg_ambient_bar);
  };
  return json::tree_object(r, members, json::KeyOrder::AsBuilt);
}

const json::RecordReader<RmvFromDiveInput>& rmv_from_dive_input_reader() {
  using R = RmvFromDiveInput;
  static const auto reader = json::RecordReader<R>("RmvFromDiveInput")
                                 .required("cylinderSizeL", &R::cylinder_size_l, json::read_f64)
                                 .required("cylinderCount", &R::cylinder_count, json::read_u32)
                                 .required("startPressureBar", &R::start_pressure_bar, json::read_f64)
                                 .required("endPressureBar", &R::end_pressure_bar, json::read_f64)
                                 .required("durationMin", &R::duration_min, json::read_f64)
                                 .required("avgDepthM", &R::avg_depth_m, json::read_f64)
                                 .required("waterType", &R::water_type, std::cref(plan::water_type_reader()))
                                 .optional("altitudeM", &R::altitude_m, json::read_f64);
  return reader;
}

}  // namespace quorvane::tools

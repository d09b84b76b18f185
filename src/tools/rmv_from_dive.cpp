/*
 * Works out a breathing rate by dividing the gas used, and the pressure drop, by the dive time
 * converted to minutes at the surface. The reader fills the input from JSON, rmv_from_dive checks
 * and computes, and rmv_from_dive_json lists the figures. The checks run first because the
 * divisions rely on a positive time and the rates on a positive pressure drop.
 */
#include "tools/rmv_from_dive.hpp"
#include "json/members.hpp"

#include <algorithm>
#include <cmath>


namespace quorvane::tools {

Result<RmvFromDiveResult> rmv_from_dive(const RmvFromDiveInput& in) {
  if (!std::isfinite(in.cylinderSizeL) || !(in.cylinderSizeL > 0.0)) {
    return make_error("Cylinder size must be more than 0 litres.");
  }
  if (in.cylinderCount == 0) return make_error("Use at least one cylinder.");
  // Both pressures must be finite before they are compared, since infinity would pass the tests
  // below and spoil the subtraction.
  if (!std::isfinite(in.startPressureBar) || !std::isfinite(in.endPressureBar)) {
    return make_error("Enter both the start and end pressures.");
  }
  if (in.endPressureBar < 0.0) return make_error("End pressure cannot be below 0 bar.");
  // Equal pressures fail too, so the drop is above zero from here on.
  if (!(in.startPressureBar > in.endPressureBar)) {
    return make_error("Start pressure must be higher than end pressure.");
  }
  if (!std::isfinite(in.durationMin) || !(in.durationMin > 0.0)) {
    return make_error("Time must be more than 0 minutes.");
  }
  if (!std::isfinite(in.avgDepthM) || in.avgDepthM < 0.0) {
    return make_error("Average depth must be 0 metres or deeper.");
  }
  // A missing altitude is accepted and handed on as it is.
  if (in.altitudeM && (!std::isfinite(*in.altitudeM) || *in.altitudeM < 0.0)) {
    return make_error("Altitude must be 0 metres (sea level) or higher.");
  }

  const double ps = plan::site_surface_pressure(in.altitudeM);
  const double k = plan::water_pressure_per_metre(in.waterType);
  const double drop = in.startPressureBar - in.endPressureBar;
  RmvFromDiveResult out;
  // Two 12 L cylinders going from 200 to 50 bar give 2 * 12 * 150 = 3600 L.
  out.gasUsedL = in.cylinderSizeL * static_cast<double>(in.cylinderCount) * drop;
  out.avgAmbientBar = in.avgDepthM * k + ps;
  // Minutes of breathing at surface pressure. At altitude (Ps below 1 bar) the
  // divisor stays 1 bar, which reports the rate a sea-level diver would use.
  const double surface_minutes = in.durationMin * out.avgAmbientBar / std::max(ps, 1.0);
  // With those 3600 L, 40 minutes at an average 3 bar and a surface pressure of 1 bar make 120
  // surface minutes, so 30 L/min.
  out.rmvLPerMin = out.gasUsedL / surface_minutes;
  // The same dive gives 150 / 120 = 1.25 bar/min, which times the 24 L of total cylinder volume is
  // the 30 L/min again.
  out.sacBarPerMin = drop / surface_minutes;
  return out;
}

// The members in the order this answer has always listed them.
json::Value rmv_from_dive_json(const RmvFromDiveResult& r) {
  constexpr auto members = [](auto& o, const RmvFromDiveResult& m) {
    o.put("gasUsedL", m.gasUsedL);
    o.put("rmvLPerMin", m.rmvLPerMin);
    o.put("sacBarPerMin", m.sacBarPerMin);
    o.put("avgAmbientBar", m.avgAmbientBar);
  };
  return json::tree_object(r, members, json::KeyOrder::AsBuilt);
}

const json::RecordReader<RmvFromDiveInput>& rmv_from_dive_input_reader() {
  using R = RmvFromDiveInput;
  // Fields follow the struct's order, with the optional altitude last so the shorter array can
  // leave it out. std::cref refers to the shared water-type reader instead of copying it.
  static const auto reader = json::RecordReader<R>("RmvFromDiveInput")
                                 .required("cylinderSizeL", &R::cylinderSizeL, json::read_f64)
                                 .required("cylinderCount", &R::cylinderCount, json::read_u32)
                                 .required("startPressureBar", &R::startPressureBar, json::read_f64)
                                 .required("endPressureBar", &R::endPressureBar, json::read_f64)
                                 .required("durationMin", &R::durationMin, json::read_f64)
                                 .required("avgDepthM", &R::avgDepthM, json::read_f64)
                                 .required("waterType", &R::waterType, std::cref(plan::water_type_reader()))
                                 .optional("altitudeM", &R::altitudeM, json::read_f64);
  return reader;
}

}  // namespace quorvane::tools

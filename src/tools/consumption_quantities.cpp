#include "tools/consumption_quantities.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quorvane::tools {
namespace {

// An envelope limit of the segment check, reported under its own name.
Checked<double> within_envelope(double value, double max, std::string_view field) {
  if (value > max) return QuantityError{QuantityError::OutOfRange{field, value, 0.0, max}};
  return value;
}

}  // namespace

Error invariant_error(std::string_view invariant, const QuantityError& error) {
  return make_error(fmt::format("{}: {}", invariant, error.debug_string()));
}

const json::RecordReader<DiveSegment>& dive_segment_reader() {
  static const auto reader = json::RecordReader<DiveSegment>("DiveSegment")
                                 .required("startTimeMin", &DiveSegment::start_time_min, json::read_f64)
                                 .required("depthM", &DiveSegment::depth_m, json::read_f64)
                                 .required("durationMin", &DiveSegment::duration_min, json::read_f64);
  return reader;
}

const json::RecordReader<Tank>& tank_reader() {
  static const auto reader = json::RecordReader<Tank>("Tank")
                                 .required("sizeL", &Tank::size_l, json::read_f64)
                                 .required("startPressureBar", &Tank::start_pressure_bar, json::read_f64);
  return reader;
}

const json::RecordReader<BreathingConfig>& breathing_config_reader() {
  using B = BreathingConfig;
  static const auto reader = json::RecordReader<B>("BreathingConfig")
                                 .required("sacLPerMin", &B::sac_l_per_min, json::read_f64)
                                 .required("surfacePressureBar", &B::surface_pressure_bar, json::read_f64)
                                 .required("waterType", &B::water_type, std::cref(plan::water_type_reader()))
                                 .optional("altitudeM", &B::altitude_m, json::read_f64);
  return reader;
}

double surface_pressure(const BreathingConfig& config) {
  if (config.altitude_m) return plan::site_surface_pressure(config.altitude_m);
  return config.surface_pressure_bar;
}

Checked<ValidatedSegments> validate_segments(const std::vector<DiveSegment>& segments) {
  ValidatedSegments out;
  out.reserve(segments.size());
  for (const DiveSegment& s : segments) {
    const auto start = RuntimeMinutes::make(s.start_time_min);
    if (!start.ok()) return start.error();
    const auto depth = DepthMeters::make(s.depth_m);
    if (!depth.ok()) return depth.error();
    const auto duration = SegmentDurationMinutes::make(s.duration_min);
    if (!duration.ok()) return duration.error();
    const auto deep = within_envelope(s.depth_m, kMaxSegmentDepthM, "DiveSegment.depth_m (validated-path envelope)");
    if (!deep.ok()) return deep.error();
    const auto long_ =
        within_envelope(s.duration_min, kMaxSegmentDurationMin, "DiveSegment.duration_min (validated-path envelope)");
    if (!long_.ok()) return long_.error();
    out.push_back(ValidatedSegment{start.value(), depth.value(), duration.value()});
  }
  return out;
}

Result<RmvLitresPerMinute> rmv_at_depth(DepthMeters depth, SurfaceGasConsumptionLitresPerMinute sac,
                                        SurfacePressureBar surface, WaterType water) {
  const double ps = surface.value();
  QV_TRY_ASSIGN(ambient,
                expect_quantity<AmbientPressureBar>(ps + depth.value() * plan::water_pressure_per_metre(water), invariant::kAmbient));
  return expect_quantity<RmvLitresPerMinute>(sac.value() * ambient.value() / ps, invariant::kRmv);
}

double plain_rmv_at_depth(double depth_m, double sac, double surface_bar, WaterType water) {
  const double ambient = surface_bar + std::max(depth_m, 0.0) * plan::water_pressure_per_metre(water);
  return sac * ambient / surface_bar;
}

Result<VolumeLitres> segment_gas_volume(const ValidatedSegments& segments, SurfaceGasConsumptionLitresPerMinute sac,
                                        SurfacePressureBar surface, WaterType water) {
  double sum = 0.0;
  for (const ValidatedSegment& s : segments) {
    if (!(s.duration.value() > 0.0)) continue;
    QV_TRY_ASSIGN(rmv, rmv_at_depth(s.depth, sac, surface, water));
    sum += s.duration.value() * rmv.value();
  }
  return expect_quantity<VolumeLitres>(sum, invariant::kSegmentSum);
}

double plain_segment_gas_volume(const std::vector<DiveSegment>& segments, double sac, double surface_bar,
                                WaterType water) {
  double sum = 0.0;
  for (const DiveSegment& s : segments) {
    if (!(s.duration_min > 0.0)) continue;
    sum += s.duration_min * plain_rmv_at_depth(s.depth_m, sac, surface_bar, water);
  }
  return sum;
}

}  // namespace quorvane::tools

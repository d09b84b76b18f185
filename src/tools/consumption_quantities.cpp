/*
 * Reads the consumption records and supplies the gas arithmetic in a typed and a plain form.
 * Segment validation turns raw records into typed ones, which the typed volume sum feeds one by
 * one to the rate at depth. The plain pair follows the same formulas on raw numbers, with a clamp
 * on depth in place of errors. A change to one form of a formula has to be made in the other too,
 * or the answers would jump where inputs cross from one path to the other.
 */
#include "tools/consumption_quantities.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quorvane::tools {
namespace {

// An envelope limit of the segment check, reported under its own name.
Checked<double> within_envelope(double value, double max, std::string_view field) {
  // Only the upper end is tested; the 0 merely completes the range in the error. The lower end is
  // left to the typed checks that run before.
  if (value > max) return QuantityError{QuantityError::OutOfRange{field, value, 0.0, max}};
  return value;
}

}  // namespace

Error invariant_error(std::string_view invariant, const QuantityError& error) {
  return make_error(fmt::format("{}: {}", invariant, error.debug_string()));
}

const json::RecordReader<DiveSegment>& dive_segment_reader() {
  // Built on the first call and kept for the rest of the program, so callers may hold the returned
  // reference.
  static const auto reader = json::RecordReader<DiveSegment>("DiveSegment")
                                 .required("startTimeMin", &DiveSegment::startTimeMin, json::read_f64)
                                 .required("depthM", &DiveSegment::depthM, json::read_f64)
                                 .required("durationMin", &DiveSegment::durationMin, json::read_f64);
  return reader;
}

const json::RecordReader<Tank>& tank_reader() {
  static const auto reader = json::RecordReader<Tank>("Tank")
                                 .required("sizeL", &Tank::sizeL, json::read_f64)
                                 .required("startPressureBar", &Tank::startPressureBar, json::read_f64);
  return reader;
}

const json::RecordReader<BreathingConfig>& breathing_config_reader() {
  using B = BreathingConfig;
  // The water type reader is passed by reference rather than copied, so it has to live as long as
  // this static one.
  static const auto reader = json::RecordReader<B>("BreathingConfig")
                                 .required("sacLPerMin", &B::sacLPerMin, json::read_f64)
                                 .required("surfacePressureBar", &B::surfacePressureBar, json::read_f64)
                                 .required("waterType", &B::waterType, std::cref(plan::water_type_reader()))
                                 .optional("altitudeM", &B::altitudeM, json::read_f64);
  return reader;
}

double surface_pressure(const BreathingConfig& config) {
  // Tests presence, not value: an altitude of 0 still overrides the configured pressure.
  if (config.altitudeM) return plan::site_surface_pressure(config.altitudeM);
  return config.surfacePressureBar;
}

// The result matches the input in length and order, which lets callers use one index for both. An
// empty list passes and gives an empty result.
Checked<ValidatedSegments> validate_segments(const std::vector<DiveSegment>& segments) {
  ValidatedSegments out;
  out.reserve(segments.size());
  for (const DiveSegment& s : segments) {
    const auto start = RuntimeMinutes::make(s.startTimeMin);
    if (!start.ok()) return start.error();
    const auto depth = DepthMeters::make(s.depthM);
    if (!depth.ok()) return depth.error();
    const auto duration = SegmentDurationMinutes::make(s.durationMin);
    if (!duration.ok()) return duration.error();
    // The envelope is checked apart from the types because it belongs to this path alone; the
    // duration type, for one, has no upper limit of its own.
    const auto deep = within_envelope(s.depthM, kMaxSegmentDepthM, "DiveSegment.depth_m (validated-path envelope)");
    if (!deep.ok()) return deep.error();
    const auto long_ =
        within_envelope(s.durationMin, kMaxSegmentDurationMin, "DiveSegment.duration_min (validated-path envelope)");
    if (!long_.ok()) return long_.error();
    out.push_back(ValidatedSegment{start.value(), depth.value(), duration.value()});
  }
  return out;
}

// Scales the surface rate by ambient over surface pressure: 20 L/min at 3 bar ambient over a 1 bar
// surface is 60 L/min. The typed surface pressure is at least 0.3 bar, so the division is sound.
Result<RmvLitresPerMinute> rmv_at_depth(DepthMeters depth, SurfaceGasConsumptionLitresPerMinute sac,
                                        SurfacePressureBar surface, WaterType water) {
  const double ps = surface.value();
  QV_TRY_ASSIGN(ambient,
                expect_quantity<AmbientPressureBar>(ps + depth.value() * plan::water_pressure_per_metre(water), invariant::kAmbient));
  return expect_quantity<RmvLitresPerMinute>(sac.value() * ambient.value() / ps, invariant::kRmv);
}

// Nothing is checked here: a surface pressure of 0 yields an infinity or NaN that passes on to the
// caller.
double plain_rmv_at_depth(double depth_m, double sac, double surface_bar, WaterType water) {
  const double ambient = surface_bar + std::max(depth_m, 0.0) * plan::water_pressure_per_metre(water);
  return sac * ambient / surface_bar;
}

// Adds duration times rate, so 20 minutes at 60 L/min and 5 at 20 L/min give 1300 litres. Start
// times play no part, and an empty list gives 0.
Result<VolumeLitres> segment_gas_volume(const ValidatedSegments& segments, SurfaceGasConsumptionLitresPerMinute sac,
                                        SurfacePressureBar surface, WaterType water) {
  double sum = 0.0;
  for (const ValidatedSegment& s : segments) {
    if (!(s.duration.value() > 0.0)) continue;
    QV_TRY_ASSIGN(rmv, rmv_at_depth(s.depth, sac, surface, water));
    sum += s.duration.value() * rmv.value();
  }
  // The sum is checked once at the end; the limits on depth, duration, rate and surface pressure
  // keep it finite.
  return expect_quantity<VolumeLitres>(sum, invariant::kSegmentSum);
}

double plain_segment_gas_volume(const std::vector<DiveSegment>& segments, double sac, double surface_bar,
                                WaterType water) {
  double sum = 0.0;
  for (const DiveSegment& s : segments) {
    // Drops negative and NaN durations as well as zero, so a bad segment cannot lower the total or
    // spoil it.
    if (!(s.durationMin > 0.0)) continue;
    sum += s.durationMin * plain_rmv_at_depth(s.depthM, sac, surface_bar, water);
  }
  return sum;
}

}  // namespace quorvane::tools

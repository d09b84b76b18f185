#pragma once
// Typed consumption quantities, the segment, cylinder and breathing records
// of the gas-consumption commands, and the gas volume of a segment list.
//
// The consumption commands never refuse a number for its range: each one
// first tries to build every input as a typed quantity. When all of them
// hold, it computes on the typed values (the validated path), where a NaN or
// a negative volume cannot arise; when any fails it computes the same formulas
// on plain numbers with a few clamps (the plain path) and still answers.
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "json/read.hpp"
#include "plan/quantities.hpp"
#include "plan/tool_site.hpp"

namespace quorvane::tools {

using plan::AmbientPressureBar;
using plan::Checked;
using plan::DepthMeters;
using plan::QuantityError;
using plan::WaterType;

// ---------------------------------------------------------------------------
// Consumption quantities

namespace detail {
using plan::detail::kInf;
// clang-format off
struct RuntimeTag { static constexpr std::string_view name = "RuntimeMinutes"; static constexpr double min = 0, max = kInf; static constexpr bool min_exclusive = false; };
struct DurationTag { static constexpr std::string_view name = "SegmentDurationMinutes"; static constexpr double min = 0, max = kInf; static constexpr bool min_exclusive = false; };
struct CylinderVolumeTag { static constexpr std::string_view name = "CylinderVolumeLitres"; static constexpr double min = 0, max = 10000; static constexpr bool min_exclusive = true; };
struct CylinderPressureTag { static constexpr std::string_view name = "CylinderPressureBar"; static constexpr double min = 0, max = 10000; static constexpr bool min_exclusive = false; };
struct SacTag { static constexpr std::string_view name = "SurfaceGasConsumptionLitresPerMinute"; static constexpr double min = 0, max = 1000; static constexpr bool min_exclusive = false; };
struct SurfacePressureTag { static constexpr std::string_view name = "SurfacePressureBar"; static constexpr double min = 0.3, max = 1.1; static constexpr bool min_exclusive = false; };
struct RmvTag { static constexpr std::string_view name = "RmvLitresPerMinute"; static constexpr double min = 0, max = kInf; static constexpr bool min_exclusive = false; };
struct VolumeTag { static constexpr std::string_view name = "VolumeLitres"; static constexpr double min = 0, max = kInf; static constexpr bool min_exclusive = false; };
// clang-format on
template <class Tag>
using Quantity = plan::detail::Quantity<Tag>;
}  // namespace detail

using RuntimeMinutes = detail::Quantity<detail::RuntimeTag>;
using SegmentDurationMinutes = detail::Quantity<detail::DurationTag>;
using CylinderVolumeLitres = detail::Quantity<detail::CylinderVolumeTag>;
using CylinderPressureBar = detail::Quantity<detail::CylinderPressureTag>;
using SurfaceGasConsumptionLitresPerMinute = detail::Quantity<detail::SacTag>;
using SurfacePressureBar = detail::Quantity<detail::SurfacePressureTag>;
using RmvLitresPerMinute = detail::Quantity<detail::RmvTag>;
using VolumeLitres = detail::Quantity<detail::VolumeTag>;

// Envelope of a validated segment: deep and long enough for any dive, small
// enough that every sum of segment volumes stays finite.
inline constexpr double kMaxSegmentDepthM = 1000;
inline constexpr double kMaxSegmentDurationMin = 100000;

// ---------------------------------------------------------------------------
// Records

struct DiveSegment {
  double startTimeMin = 0;  // runtime at the segment's start
  double depthM = 0;
  double durationMin = 0;
};

struct Tank {
  double sizeL = 0;  // water volume
  double startPressureBar = 0;
};

struct BreathingConfig {
  double sacLPerMin = 0;
  double surfacePressureBar = 0;
  WaterType waterType = WaterType::Salt;
  std::optional<double> altitudeM;  // wins over surface_pressure_bar when given
};

const json::RecordReader<DiveSegment>& dive_segment_reader();
const json::RecordReader<Tank>& tank_reader();
const json::RecordReader<BreathingConfig>& breathing_config_reader();

// A segment list whose every value passed the segment check.
struct ValidatedSegment {
  RuntimeMinutes start;
  DepthMeters depth;
  SegmentDurationMinutes duration;
};
using ValidatedSegments = std::vector<ValidatedSegment>;

// ---------------------------------------------------------------------------
// Shared steps

// Surface pressure: from a given altitude, else `surface_pressure_bar` as it
// is. Not clamped here.
double surface_pressure(const BreathingConfig& config);

// Checks each segment in order (start, depth, duration, depth envelope,
// duration envelope) and stops at the first failure.
Checked<ValidatedSegments> validate_segments(const std::vector<DiveSegment>& segments);

// Invariant texts of the validated path.
namespace invariant {
inline constexpr std::string_view kAmbient = "finite depth ≥ 0 m over a positive surface pressure is a finite pressure > 0";
inline constexpr std::string_view kRmv = "a non-negative SAC scaled by a finite positive pressure ratio is a finite RMV ≥ 0";
inline constexpr std::string_view kSegmentSum = "envelope-bounded segment volumes sum to a finite volume ≥ 0";
inline constexpr std::string_view kCylinderContent = "envelope-bounded size × pressure is a finite volume ≥ 0";
}  // namespace invariant

// The error of a broken invariant: the invariant's text, ": ", the error.
Error invariant_error(std::string_view invariant, const QuantityError& error);

// Builds a quantity that cannot fail on validated inputs; a failure is a
// program fault reported as that invariant.
template <class Q>
Result<Q> expect_quantity(double value, std::string_view invariant) {
  auto q = Q::make(value);
  if (!q.ok()) return invariant_error(invariant, q.error());
  return q.value();
}

// Consumption rate at depth on the validated path.
Result<RmvLitresPerMinute> rmv_at_depth(DepthMeters depth, SurfaceGasConsumptionLitresPerMinute sac,
                                        SurfacePressureBar surface, WaterType water);
// The same on the plain path: a negative depth counts as the surface.
double plain_rmv_at_depth(double depth_m, double sac, double surface_bar, WaterType water);

// Gas (litres at surface pressure) that the segments use, segments of no
// duration skipped.
Result<VolumeLitres> segment_gas_volume(const ValidatedSegments& segments, SurfaceGasConsumptionLitresPerMinute sac,
                                        SurfacePressureBar surface, WaterType water);
double plain_segment_gas_volume(const std::vector<DiveSegment>& segments, double sac, double surface_bar,
                                WaterType water);

}  // namespace quorvane::tools

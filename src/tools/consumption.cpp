#include "tools/consumption.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>

#include "json/write.hpp"
#include "json/members.hpp"

namespace quorvane::tools {
namespace {

// Rounding up to whole bar with a tolerance, so a whole number computed as a
// hair above itself stays that number.
constexpr double kRoundingTolerance = 1e-9;

// One command's inputs, on the validated path when every one of them builds
// as a typed quantity, else on the plain path.
class Breathing {
 public:
  Breathing(const std::vector<DiveSegment>& segments, const Tank& tank, const BreathingConfig& config,
            std::optional<double> reserve_fraction)
      : segments_(segments),
        size_(tank.size_l),
        start_(tank.start_pressure_bar),
        sac_(config.sac_l_per_min),
        surface_(surface_pressure(config)),
        water_(config.water_type) {
    const auto size = CylinderVolumeLitres::make(size_);
    const auto start = CylinderPressureBar::make(start_);
    const auto sac = SurfaceGasConsumptionLitresPerMinute::make(sac_);
    const auto surface = SurfacePressureBar::make(surface_);
    const bool reserve_ok = !reserve_fraction || (std::isfinite(*reserve_fraction) && *reserve_fraction >= 0.0 &&
                                                  *reserve_fraction <= 1.0);
    auto checked = validate_segments(segments);
    // Why a value failed is of no interest: the plain path answers anyway.
    if (size.ok() && start.ok() && sac.ok() && surface.ok() && reserve_ok && checked.ok()) {
      typed_.emplace(Typed{size.value(), start.value(), sac.value(), surface.value(), checked.value()});
    }
  }

  bool validated() const { return typed_.has_value(); }
  double size() const { return size_; }
  double start() const { return start_; }

  // The reserve fraction as the command uses it: held within [0, 1] on the
  // plain path (on the validated path it already is).
  double reserve(double fraction) const { return validated() ? fraction : std::clamp(fraction, 0.0, 1.0); }

  Result<double> volume() const {
    if (!typed_) return plain_segment_gas_volume(segments_, sac_, surface_, water_);
    QV_TRY_ASSIGN(v, segment_gas_volume(typed_->segments, typed_->sac, typed_->surface, water_));
    return v.value();
  }

  // Gas in the full cylinder, litres at surface pressure.
  Result<double> cylinder_content() const {
    const double content = size_ * start_;
    if (!typed_) return content;
    QV_TRY_ASSIGN(v, expect_quantity<VolumeLitres>(content, invariant::kCylinderContent));
    return v.value();
  }

  Result<double> rmv(std::size_t segment) const {
    if (!typed_) return plain_rmv_at_depth(segments_[segment].depth_m, sac_, surface_, water_);
    QV_TRY_ASSIGN(v, rmv_at_depth(typed_->segments[segment].depth, typed_->sac, typed_->surface, water_));
    return v.value();
  }

 private:
  struct Typed {
    CylinderVolumeLitres size;
    CylinderPressureBar start;
    SurfaceGasConsumptionLitresPerMinute sac;
    SurfacePressureBar surface;
    ValidatedSegments segments;
  };

  const std::vector<DiveSegment>& segments_;
  double size_;
  double start_;
  double sac_;
  double surface_;
  WaterType water_;
  std::optional<Typed> typed_;
};

double ceil_tolerant(double x) { return std::ceil(x - kRoundingTolerance); }

}  // namespace

bool takes_validated_path(const std::vector<DiveSegment>& segments, const Tank& tank, const BreathingConfig& config,
                          std::optional<double> reserve_fraction) {
  return Breathing(segments, tank, config, reserve_fraction).validated();
}

Result<ConsumptionResult> calculate_consumption(const std::vector<DiveSegment>& segments, const Tank& tank,
                                                const BreathingConfig& config) {
  const Breathing b(segments, tank, config, std::nullopt);
  QV_TRY_ASSIGN(vol, b.volume());
  QV_TRY_ASSIGN(avail, b.cylinder_content());
  const double p0 = b.start();
  ConsumptionResult r;
  r.volume_consumed_l = vol;
  r.pressure_consumed_bar = vol / b.size();
  const double left = p0 - r.pressure_consumed_bar;
  r.remaining_bar = left > 0.0 ? left : 0.0;  // a NaN difference leaves nothing
  r.remaining_fraction = avail > 0.0 ? b.size() * r.remaining_bar / avail : 0.0;
  if (r.pressure_consumed_bar - p0 > kRoundingTolerance) {
    r.deficit_l = vol - avail;
    r.deficit_bar = r.pressure_consumed_bar - p0;
  }
  return r;
}

Result<TurnPressureResult> turn_pressure(const std::vector<DiveSegment>& outbound, const Tank& tank,
                                         const BreathingConfig& config, double reserve_fraction) {
  const Breathing b(outbound, tank, config, reserve_fraction);
  QV_TRY_ASSIGN(vol, b.volume());
  const double p0 = b.start();
  const double f = b.reserve(reserve_fraction);
  double used = vol / b.size();
  if (!b.validated() && b.size() <= 0.0) used = 0.0;
  TurnPressureResult r;
  r.gas_to_switch_bar = used;
  r.reserve_bar = f * p0;
  // Half of the gas above the reserve may be spent going out (thirds rule
  // with a reserve of one third).
  r.outbound_allowance_bar = std::fmax((p0 - r.reserve_bar) * 0.5, 0.0);
  if (r.reserve_bar >= p0) {
    r.turn_pressure_bar = p0;
  } else {
    const double turn = std::fmax(ceil_tolerant(p0 - std::fmin(used, r.outbound_allowance_bar)),
                                  ceil_tolerant(r.reserve_bar));
    r.turn_pressure_bar = std::fmin(turn, p0);
  }
  r.limited_by_gas = used > r.outbound_allowance_bar;
  return r;
}

Result<WaypointGasResult> waypoint_gas(const std::vector<DiveSegment>& remaining, const Tank& tank,
                                       const BreathingConfig& config, double reserve_fraction) {
  const Breathing b(remaining, tank, config, reserve_fraction);
  QV_TRY_ASSIGN(vol, b.volume());
  WaypointGasResult r;
  r.reserve_fraction = b.reserve(reserve_fraction);
  r.minimum_volume_l = vol;
  r.minimum_volume_with_reserve_l =
      r.reserve_fraction < 1.0 ? vol / (1.0 - r.reserve_fraction) : std::numeric_limits<double>::infinity();
  r.minimum_bar_required = r.minimum_volume_with_reserve_l / b.size();
  if (!b.validated() && b.size() <= 0.0) r.minimum_bar_required = 0.0;
  return r;
}

Result<MaxTimeResult> max_time(const std::vector<DiveSegment>& segments, const Tank& tank,
                               const BreathingConfig& config, double reserve_fraction) {
  const Breathing b(segments, tank, config, reserve_fraction);
  QV_TRY_ASSIGN(avail, b.cylinder_content());
  const double usable = (1.0 - b.reserve(reserve_fraction)) * avail;
  MaxTimeResult r;
  double consumed = 0.0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const DiveSegment& s = segments[i];
    if (!(s.duration_min > 0.0)) continue;
    QV_TRY_ASSIGN(rmv, b.rmv(i));
    const double next = consumed + s.duration_min * rmv;
    if (next >= usable) {
      // The time inside a segment runs from the segment's own start.
      const double t = rmv > 0.0 ? std::fmin((usable - consumed) / rmv, s.duration_min) : s.duration_min;
      r.max_time_min = s.start_time_min + t;
      consumed = usable;
      r.reached_limit = true;
      break;
    }
    consumed = next;
  }
  if (!r.reached_limit) {
    r.max_time_min = segments.empty() ? 0.0 : segments.back().start_time_min + segments.back().duration_min;
  }
  r.gas_consumed_l = consumed;
  r.remaining_bar = std::fmax(b.start() - consumed / b.size(), 0.0);
  return r;
}

namespace {

constexpr auto consumption_members = [](auto& o, const ConsumptionResult& r) {
  o.put("deficitBar", r.deficit_bar);
  o.put("deficitL", r.deficit_l);
  o.put("pressureConsumedBar", r.pressure_consumed_bar);
  o.put("remainingBar", r.remaining_bar);
  o.put("remainingFraction", r.remaining_fraction);
  o.put("volumeConsumedL", r.volume_consumed_l);
};

constexpr auto turn_pressure_members = [](auto& o, const TurnPressureResult& r) {
  o.put("gasToSwitchBar", r.gas_to_switch_bar);
  o.put("limitedBy", r.limited_by_gas ? "gas" : "plan");
  o.put("outboundAllowanceBar", r.outbound_allowance_bar);
  o.put("reserveBar", r.reserve_bar);
  o.put("turnPressureBar", r.turn_pressure_bar);
};

constexpr auto waypoint_gas_members = [](auto& o, const WaypointGasResult& r) {
  o.put("minimumBarRequired", r.minimum_bar_required);
  o.put("minimumVolumeL", r.minimum_volume_l);
  o.put("minimumVolumeWithReserveL", r.minimum_volume_with_reserve_l);
  o.put("reserveFraction", r.reserve_fraction);
};

constexpr auto max_time_members = [](auto& o, const MaxTimeResult& r) {
  o.put("gasConsumedL", r.gas_consumed_l);
  o.put("maxTimeMin", r.max_time_min);
  o.put("reachedLimit", r.reached_limit);
  o.put("remainingBar", r.remaining_bar);
};

}  // namespace

json::Value consumption_json(const ConsumptionResult& r) { return json::tree_object(r, consumption_members); }
json::Value turn_pressure_json(const TurnPressureResult& r) { return json::tree_object(r, turn_pressure_members); }
json::Value waypoint_gas_json(const WaypointGasResult& r) { return json::tree_object(r, waypoint_gas_members); }
json::Value max_time_json(const MaxTimeResult& r) { return json::tree_object(r, max_time_members); }

}  // namespace quorvane::tools

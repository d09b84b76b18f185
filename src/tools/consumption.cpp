/*
 * Works out gas use, turn pressure, waypoint gas and the longest dive time for one cylinder. Each
 * computation first builds a Breathing, which settles once whether the inputs run on typed or
 * plain numbers. The formulas then ask it for the gas volume, the cylinder content or the rate of
 * one segment, so they read the same on both paths apart from a few guards against a cylinder size
 * of zero or less. Results are filled as plain structs, and the member lists near the end turn
 * them into JSON objects.
 */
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
  // Keeps a reference to the segment list, which must therefore outlive the object; the other
  // inputs are copied as plain numbers. The surface pressure is resolved here, so an altitude that
  // gives a value outside the typed range also leads to the plain path.
  Breathing(const std::vector<DiveSegment>& segments, const Tank& tank, const BreathingConfig& config,
            std::optional<double> reserve_fraction)
      : segments_(segments),
        size_(tank.sizeL),
        start_(tank.startPressureBar),
        sac_(config.sacLPerMin),
        surface_(surface_pressure(config)),
        water_(config.waterType) {
    const auto size = CylinderVolumeLitres::make(size_);
    const auto start = CylinderPressureBar::make(start_);
    const auto sac = SurfaceGasConsumptionLitresPerMinute::make(sac_);
    const auto surface = SurfacePressureBar::make(surface_);
    // A missing fraction passes, for commands that have no reserve. The finite test comes first
    // and turns away NaN and infinity.
    const bool reserve_ok = !reserve_fraction || (std::isfinite(*reserve_fraction) && *reserve_fraction >= 0.0 &&
                                                  *reserve_fraction <= 1.0);
    auto checked = validate_segments(segments);
    // Why a value failed is of no interest: the plain path answers anyway.
    if (size.ok() && start.ok() && sac.ok() && surface.ok() && reserve_ok && checked.ok()) {
      // One failed input leaves the whole object on the plain path; typed and plain values are
      // never mixed within a command.
      typed_.emplace(Typed{size.value(), start.value(), sac.value(), surface.value(), checked.value()});
    }
  }

  bool validated() const { return typed_.has_value(); }
  double size() const { return size_; }
  double start() const { return start_; }

  // The reserve fraction as the command uses it: held within [0, 1] on the
  // plain path (on the validated path it already is).
  double reserve(double fraction) const { return validated() ? fraction : std::clamp(fraction, 0.0, 1.0); }

  // Both branches leave out segments without a positive duration. Only the typed branch can return
  // an error, from a broken invariant.
  Result<double> volume() const {
    if (!typed_) return plain_segment_gas_volume(segments_, sac_, surface_, water_);
    QV_TRY_ASSIGN(v, segment_gas_volume(typed_->segments, typed_->sac, typed_->surface, water_));
    return v.value();
  }

  // Gas in the full cylinder, litres at surface pressure.
  Result<double> cylinder_content() const {
    // A 12 litre cylinder at 200 bar holds 2400 litres. The typed limits of 10000 on both factors
    // keep a validated product finite; the plain product goes out unchecked.
    const double content = size_ * start_;
    if (!typed_) return content;
    QV_TRY_ASSIGN(v, expect_quantity<VolumeLitres>(content, invariant::kCylinderContent));
    return v.value();
  }

  // The index must be below the segment count. It fits both lists because validation adds one
  // typed entry per segment in the same order.
  Result<double> rmv(std::size_t segment) const {
    if (!typed_) return plain_rmv_at_depth(segments_[segment].depthM, sac_, surface_, water_);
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

  // Borrowed from the caller, and still read by volume() and rmv() on the plain path.
  const std::vector<DiveSegment>& segments_;
  double size_;
  double start_;
  double sac_;
  double surface_;
  WaterType water_;
  // Being filled is itself the mark of the validated path, so there is no separate flag to keep in
  // step.
  std::optional<Typed> typed_;
};

// Takes 150.0000000001 to 150, while 150.2 still goes up to 151.
double ceil_tolerant(double x) { return std::ceil(x - kRoundingTolerance); }

}  // namespace

// Builds the same object as the computations and asks it, so this answer cannot drift from the
// path they take.
bool takes_validated_path(const std::vector<DiveSegment>& segments, const Tank& tank, const BreathingConfig& config,
                          std::optional<double> reserve_fraction) {
  return Breathing(segments, tank, config, reserve_fraction).validated();
}

// From 12 litres at 200 bar, a profile using 1800 litres takes 150 bar, leaves 50 bar and a
// fraction of 600 / 2400 = 0.25. One using 3000 litres takes 250 bar, leaves 0 and reports a
// deficit of 600 litres and 50 bar.
Result<ConsumptionResult> calculate_consumption(const std::vector<DiveSegment>& segments, const Tank& tank,
                                                const BreathingConfig& config) {
  const Breathing b(segments, tank, config, std::nullopt);
  QV_TRY_ASSIGN(vol, b.volume());
  QV_TRY_ASSIGN(avail, b.cylinder_content());
  const double p0 = b.start();
  ConsumptionResult r;
  r.volumeConsumedL = vol;
  r.pressureConsumedBar = vol / b.size();
  const double left = p0 - r.pressureConsumedBar;
  r.remainingBar = left > 0.0 ? left : 0.0;  // a NaN difference leaves nothing
  // A cylinder at 0 bar is a valid input, so the test on the content avoids dividing zero by zero.
  r.remainingFraction = avail > 0.0 ? b.size() * r.remainingBar / avail : 0.0;
  // The tolerance keeps a cylinder emptied exactly from showing a deficit through rounding noise.
  // A NaN compares false and leaves both deficit fields unset.
  if (r.pressureConsumedBar - p0 > kRoundingTolerance) {
    r.deficitL = vol - avail;
    r.deficitBar = r.pressureConsumedBar - p0;
  }
  return r;
}

// With 200 bar and a reserve of one third, reserve and allowance are both about 66.7 bar. A leg
// using 50 bar turns at 150 and is limited by the plan; one using 80 bar is held to the allowance,
// turns at 133.3 rounded up to 134, and is limited by gas.
Result<TurnPressureResult> turn_pressure(const std::vector<DiveSegment>& outbound, const Tank& tank,
                                         const BreathingConfig& config, double reserve_fraction) {
  const Breathing b(outbound, tank, config, reserve_fraction);
  QV_TRY_ASSIGN(vol, b.volume());
  const double p0 = b.start();
  const double f = b.reserve(reserve_fraction);
  double used = vol / b.size();
  // The division above is meaningless for a size of zero or less, which the typed size excludes,
  // so the plain path reports no usage instead.
  if (!b.validated() && b.size() <= 0.0) used = 0.0;
  TurnPressureResult r;
  r.gasToSwitchBar = used;
  r.reserveBar = f * p0;
  // Half of the gas above the reserve may be spent going out (thirds rule
  // with a reserve of one third).
  r.outboundAllowanceBar = std::fmax((p0 - r.reserveBar) * 0.5, 0.0);
  // Holds for a reserve fraction of 1 or a start pressure of 0: nothing may be spent, so the turn
  // is at the start pressure.
  if (r.reserveBar >= p0) {
    r.turnPressureBar = p0;
  } else {
    // Rounding goes up because a higher turn pressure leaves more gas for the way back. The
    // reserve is rounded the same way and acts as the floor.
    const double turn = std::fmax(ceil_tolerant(p0 - std::fmin(used, r.outboundAllowanceBar)),
                                  ceil_tolerant(r.reserveBar));
    // Rounding can pass the start: 199.5 bar with nothing used becomes 200 and is brought back to
    // 199.5.
    r.turnPressureBar = std::fmin(turn, p0);
  }
  // Compares the uncapped usage; a leg that uses exactly the allowance still counts as limited by
  // the plan.
  r.limitedByGas = used > r.outboundAllowanceBar;
  return r;
}

// The reserve is a share of the total to carry, not an addition to the need: 600 litres with a
// fraction of 0.25 gives 600 / 0.75 = 800 litres, or 80 bar in a 10 litre cylinder. The start
// pressure enters none of these figures and matters only for the choice of path.
Result<WaypointGasResult> waypoint_gas(const std::vector<DiveSegment>& remaining, const Tank& tank,
                                       const BreathingConfig& config, double reserve_fraction) {
  const Breathing b(remaining, tank, config, reserve_fraction);
  QV_TRY_ASSIGN(vol, b.volume());
  WaypointGasResult r;
  r.reserveFraction = b.reserve(reserve_fraction);
  r.minimumVolumeL = vol;
  r.minimumVolumeWithReserveL =
      r.reserveFraction < 1.0 ? vol / (1.0 - r.reserveFraction) : std::numeric_limits<double>::infinity();
  r.minimumBarRequired = r.minimumVolumeWithReserveL / b.size();
  // Replaces the quotient for a size of zero or less, including an infinite one from a full
  // reserve.
  if (!b.validated() && b.size() <= 0.0) r.minimumBarRequired = 0.0;
  return r;
}

// Walks the segments until the usable gas runs out. With 2400 litres and a reserve of 0.25, 1800
// are usable: 20 minutes at 60 L/min take 1200, and the next segment, starting at minute 20 and
// using 30 L/min, lasts 600 / 30 = 20 minutes more, so the answer is 40.
Result<MaxTimeResult> max_time(const std::vector<DiveSegment>& segments, const Tank& tank,
                               const BreathingConfig& config, double reserve_fraction) {
  const Breathing b(segments, tank, config, reserve_fraction);
  QV_TRY_ASSIGN(avail, b.cylinder_content());
  const double usable = (1.0 - b.reserve(reserve_fraction)) * avail;
  MaxTimeResult r;
  double consumed = 0.0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const DiveSegment& s = segments[i];
    // Written as a negation so that a NaN duration is skipped along with zero and negative ones.
    if (!(s.durationMin > 0.0)) continue;
    QV_TRY_ASSIGN(rmv, b.rmv(i));
    const double next = consumed + s.durationMin * rmv;
    // Using up the gas exactly at a segment's end counts as reaching the limit. With nothing
    // usable and a rate of 0 this also holds, and the whole duration is taken to avoid dividing by
    // zero.
    if (next >= usable) {
      // The time inside a segment runs from the segment's own start.
      const double t = rmv > 0.0 ? std::fmin((usable - consumed) / rmv, s.durationMin) : s.durationMin;
      r.maxTimeMin = s.startTimeMin + t;
      // Set to the limit itself, so the remaining pressure below comes out as the reserve.
      consumed = usable;
      r.reachedLimit = true;
      break;
    }
    consumed = next;
  }
  if (!r.reachedLimit) {
    // The end comes from the last segment in the list, so the list is taken to be in time order.
    r.maxTimeMin = segments.empty() ? 0.0 : segments.back().startTimeMin + segments.back().durationMin;
  }
  r.gasConsumedL = consumed;
  // fmax also turns a NaN into 0, as when a size of 0 meets a consumption of 0.
  r.remainingBar = std::fmax(b.start() - consumed / b.size(), 0.0);
  return r;
}

namespace {

// The keys stand in ascending byte order by hand, as in the three lists below; a new member
// belongs in its sorted place, not at the end.
constexpr auto consumption_members = [](auto& o, const ConsumptionResult& r) {
  o.put("deficitBar", r.deficitBar);
  o.put("deficitL", r.deficitL);
  o.put("pressureConsumedBar", r.pressureConsumedBar);
  o.put("remainingBar", r.remainingBar);
  o.put("remainingFraction", r.remainingFraction);
  o.put("volumeConsumedL", r.volumeConsumedL);
};

constexpr auto turn_pressure_members = [](auto& o, const TurnPressureResult& r) {
  o.put("gasToSwitchBar", r.gasToSwitchBar);
  // The flag leaves as a word, so readers of the answer depend on these two spellings.
  o.put("limitedBy", r.limitedByGas ? "gas" : "plan");
  o.put("outboundAllowanceBar", r.outboundAllowanceBar);
  o.put("reserveBar", r.reserveBar);
  o.put("turnPressureBar", r.turnPressureBar);
};

constexpr auto waypoint_gas_members = [](auto& o, const WaypointGasResult& r) {
  o.put("minimumBarRequired", r.minimumBarRequired);
  o.put("minimumVolumeL", r.minimumVolumeL);
  // Infinite for a reserve fraction of 1, which reaches the reader as null.
  o.put("minimumVolumeWithReserveL", r.minimumVolumeWithReserveL);
  o.put("reserveFraction", r.reserveFraction);
};

constexpr auto max_time_members = [](auto& o, const MaxTimeResult& r) {
  o.put("gasConsumedL", r.gasConsumedL);
  o.put("maxTimeMin", r.maxTimeMin);
  o.put("reachedLimit", r.reachedLimit);
  o.put("remainingBar", r.remainingBar);
};

}  // namespace

json::Value consumption_json(const ConsumptionResult& r) { return json::tree_object(r, consumption_members); }
json::Value turn_pressure_json(const TurnPressureResult& r) { return json::tree_object(r, turn_pressure_members); }
json::Value waypoint_gas_json(const WaypointGasResult& r) { return json::tree_object(r, waypoint_gas_members); }
json::Value max_time_json(const MaxTimeResult& r) { return json::tree_object(r, max_time_members); }

}  // namespace quorvane::tools

/*
 * Judges a gas switch at one depth by the change in nitrogen, helium and narcotic depth, and
 * searches for a mix that passes. Nitrogen is the remainder of each mix, and the enabled checks
 * append violations in a fixed order; the switch is safe when none was added. The search puts each
 * whole-percent candidate through that same judgement, so changing a check changes both answers.
 * The rest reads the command's input and writes verdicts and gases as JSON.
 */
#include "gas/icd.hpp"
#include "json/members.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace quorvane::gas {
namespace {

// The check always works in salt water at sea level, so that one switch gets
// the same verdict from the tools and from every plan.
constexpr double kSurfaceBar = 1.01325;
constexpr double kSaltBarPerMetre = 0.1005181625;
constexpr double kAirNitrogenFraction = 0.79;

double ambient_bar(double depth_m) { return kSurfaceBar + kSaltBarPerMetre * depth_m; }

// Equivalent air depth of a nitrogen percentage at ambient pressure p.
double ead_m(double p, double n2_percent) {
  // At 40 m p is about 5.034 bar, so 50 % nitrogen gives (3.186 - 1.013) / 0.1005 = 21.62, rounded
  // up to 21.7 m. A mix with too little nitrogen for a positive depth gives 0.
  return ceil_tenth((p * n2_percent / 100 / kAirNitrogenFraction - kSurfaceBar) / kSaltBarPerMetre);
}

// Joins several lambdas into one overload set for std::visit. Since each lambda here names its own
// type, a new violation kind without a matching lambda does not compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

std::string_view icd_violation_kind(const IcdViolation& violation) {
  return std::visit(Overloaded{
                        [](const icd::N2FractionIncreaseTooLarge&) { return std::string_view("n2FractionIncreaseTooLarge"); },
                        [](const icd::HeFractionDecreaseTooLarge&) { return std::string_view("heFractionDecreaseTooLarge"); },
                        [](const icd::PpN2IncreaseTooLarge&) { return std::string_view("ppN2IncreaseTooLarge"); },
                        [](const icd::PpHeDecreaseTooLarge&) { return std::string_view("ppHeDecreaseTooLarge"); },
                        [](const icd::SwitchAtCeiling&) { return std::string_view("switchAtCeiling"); },
                        [](const icd::EadMismatch&) { return std::string_view("eadMismatch"); },
                    },
                    violation);
}

IcdCheckResult evaluate_icd_switch(const IcdSwitchQuery& q, const IcdCheckConfig& c) {
  const double from_n2 = 100 - q.from.o2Percent - q.from.hePercent;
  const double to_n2 = 100 - q.to.o2Percent - q.to.hePercent;
  const double p = ambient_bar(q.depth_m);
  // Both differences are signed so that positive is the unfavourable direction. From 18/45 to 50/0
  // nitrogen goes from 37 to 50, a rise of 13, and helium drops by 45.
  const double n2_rise = to_n2 - from_n2;
  const double he_drop = q.from.hePercent - q.to.hePercent;

  IcdCheckResult out;
  auto& v = out.violations;
  // The negated comparison also reports a NaN rise, which a plain > would let through. A rise
  // equal to the limit passes.
  if (c.checkN2FractionIncrease && !(n2_rise <= c.maxN2FractionIncrease)) {
    v.emplace_back(icd::N2FractionIncreaseTooLarge{n2_rise, c.maxN2FractionIncrease});
  }
  if (c.checkHeFractionDecrease && he_drop > c.maxHeFractionDecrease) {
    v.emplace_back(icd::HeFractionDecreaseTooLarge{he_drop, c.maxHeFractionDecrease});
  }
  if (c.checkPpn2Increase) {
    // The rise of 13 points at 21 m, where p is about 3.124 bar, is 0.406 bar. The same switch can
    // therefore pass when shallow and fail when deep.
    const double pp_rise = n2_rise / 100 * p;
    if (pp_rise > c.maxPpn2Increase) v.emplace_back(icd::PpN2IncreaseTooLarge{pp_rise, c.maxPpn2Increase});
  }
  if (c.checkPpheDecrease) {
    const double pp_drop = he_drop / 100 * p;
    if (pp_drop > c.maxPpheDecrease) v.emplace_back(icd::PpHeDecreaseTooLarge{pp_drop, c.maxPpheDecrease});
  }
  // Without a ceiling the check is skipped. A switch exactly at the ceiling counts as a violation,
  // just like one above it.
  if (c.checkCeilingSwitch && q.ceiling_m && q.depth_m <= *q.ceiling_m) {
    v.emplace_back(icd::SwitchAtCeiling{*q.ceiling_m});
  }
  // Narcosis only jumps when helium appears or disappears; between two
  // trimixes, or two helium-free mixes, the fraction checks above suffice.
  if (c.checkEadConsistency && (q.from.hePercent > 0) != (q.to.hePercent > 0)) {
    const double from_ead = ead_m(p, from_n2);
    const double to_ead = ead_m(p, to_n2);
    // The difference is taken between depths already rounded to tenths, and in either direction.
    // 18/45 to 50/0 at 21 m compares 4.5 m with 9.6 m, a difference of 5.1 m.
    const double diff = std::fabs(from_ead - to_ead);
    if (c.eadToleranceM < diff) v.emplace_back(icd::EadMismatch{from_ead, to_ead, diff});
  }
  out.safe = v.empty();
  return out;
}

std::optional<GasMix> find_safe_switch_gas(double from_o2_percent, double from_he_percent, double depth_m,
                                           std::optional<double> ceiling_m, const IcdCheckConfig& config) {
  // Oxygen up to 1.4 bar at the depth, but 16 % is always tried, also where
  // it is already past 1.4 bar: a deep switch still gets an answer.
  const double bound = std::floor(1.4 / (kSaltBarPerMetre * depth_m + kSurfaceBar) * 100);
  // NaN is replaced and the bound clamped before the cast, because converting NaN or an
  // out-of-range double to int is undefined. At 40 m the bound is floor(27.8) = 27.
  int upper = std::isnan(bound) ? 0 : static_cast<int>(std::clamp(bound, 0.0, 255.0));
  // At 100 m the bound is 12 and is raised to 16, so only 16 % is tried; at the surface it is 138
  // and is cut to 100.
  upper = std::min(std::max(upper, 16), 100);

  const double from_n2 = 100 - from_o2_percent - from_he_percent;
  std::optional<GasMix> best;
  double best_rise = 0;
  double best_drop = 0;
  IcdSwitchQuery q;
  q.from = GasMix{from_o2_percent, from_he_percent};
  q.depth_m = depth_m;
  q.ceiling_m = ceiling_m;
  for (int o2 = 16; o2 <= upper; ++o2) {
    for (int he = 0; he <= 100 - o2; ++he) {
      q.to = GasMix{static_cast<double>(o2), static_cast<double>(he)};
      // The ceiling check does not depend on the candidate, so when it is enabled and the depth is
      // at or above the ceiling, every mix fails and the search finds none.
      if (!evaluate_icd_switch(q, config).safe) continue;
      const double rise = (100 - o2 - he) - from_n2;
      const double drop = from_he_percent - he;
      // A negative rise, which lowers nitrogen, ranks ahead of zero. Mixes with the same nitrogen
      // are ranked by helium: from 18/45, 20/50 beats 21/49, because both change nitrogen by -7
      // but the drops are -5 and -4.
      if (!best || rise < best_rise || (rise == best_rise && drop < best_drop)) {
        best = q.to;
        best_rise = rise;
        best_drop = drop;
      }
    }
  }
  return best;
}

// ---- Command arguments and answers -----------------------------------------------

const json::RecordReader<IcdSwitchInput>& icd_switch_input_reader() {
  // Built once and kept for the whole run, since the function hands out a reference. The std::cref
  // wrappers refer to the mix reader, which is static as well.
  static const auto reader =
      json::RecordReader<IcdSwitchInput>("IcdSwitchInput")
          .required("fromGas", &IcdSwitchInput::fromGas, std::cref(gas_mix_reader()))
          .required("toGas", &IcdSwitchInput::toGas, std::cref(gas_mix_reader()))
          .required("depthM", &IcdSwitchInput::depthM, json::read_f64)
          .optional_positional("ceilingM", &IcdSwitchInput::ceilingM, json::read_f64);
  return reader;
}

namespace {

// The records' members in the order the answers have always listed them.

constexpr auto violation_members = [](auto& o, const IcdViolation& violation) {
  o.put("kind", icd_violation_kind(violation));
  // Fraction checks write members ending in Pct and pressure checks members ending in Bar, so a
  // consumer must look at the kind before it reads the figures.
  std::visit(Overloaded{
                 [&](const icd::N2FractionIncreaseTooLarge& x) {
                   o.put("actualPct", x.actualPct);
                   o.put("limitPct", x.limitPct);
                 },
                 [&](const icd::HeFractionDecreaseTooLarge& x) {
                   o.put("actualPct", x.actualPct);
                   o.put("limitPct", x.limitPct);
                 },
                 [&](const icd::PpN2IncreaseTooLarge& x) {
                   o.put("actualBar", x.actualBar);
                   o.put("limitBar", x.limitBar);
                 },
                 [&](const icd::PpHeDecreaseTooLarge& x) {
                   o.put("actualBar", x.actualBar);
                   o.put("limitBar", x.limitBar);
                 },
                 [&](const icd::SwitchAtCeiling& x) { o.put("ceilingM", x.ceilingM); },
                 [&](const icd::EadMismatch& x) {
                   o.put("fromEadM", x.fromEadM);
                   o.put("toEadM", x.toEadM);
                   o.put("diffM", x.diffM);
                 },
             },
             violation);
};

constexpr auto check_result_members = [](auto& o, const IcdCheckResult& result) {
  o.put("safe", result.safe);
  // Reuses the single-violation members, so an entry in this list has the same layout as
  // icd_violation_to_json gives.
  o.objects("violations", result.violations, violation_members);
};

// The names match those gas_mix_reader requires, so a suggested gas can be sent back as a
// command's gas.
constexpr auto mix_members = [](auto& o, const GasMix& gas) {
  o.put("o2Percent", gas.o2Percent);
  o.put("hePercent", gas.hePercent);
};

}  // namespace

json::Value icd_violation_to_json(const IcdViolation& violation) {
  return json::tree_object(violation, violation_members, json::KeyOrder::AsBuilt);
}

json::Value icd_check_result_to_json(const IcdCheckResult& result) {
  return json::tree_object(result, check_result_members, json::KeyOrder::AsBuilt);
}

json::Value safe_switch_gas_to_json(const std::optional<GasMix>& gas) {
  // Finding no gas is an ordinary answer here, written as null rather than as an error or an empty
  // object.
  if (!gas) return json::Value();
  return json::tree_object(*gas, mix_members, json::KeyOrder::AsBuilt);
}

}  // namespace quorvane::gas

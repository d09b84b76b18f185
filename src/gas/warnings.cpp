/*
 * Turns an advisory of the gas tools into a finished warning, and writes lists of warnings as
 * JSON. The kind of the advisory drives everything: it picks a table row for the issue code and
 * severity, and a switch case for the English text built from the advisory's numbers and names.
 * The conversion to a warning joins those two results, and the JSON member is written from
 * warnings, not from advisories. The functions share only the constant table, so they can be
 * called in any order.
 */
#include "gas/warnings.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "text/format.hpp"

namespace quorvane::gas {
namespace {

// What a kind decides without its numbers. Rows are found by position and don't name their kind,
// so a new enumerator needs its row at the same place: Hypoxic has the value 7 and takes the
// eighth row. Surplus rows fail to compile, but missing ones would be filled with zero values.
struct KindRow {
  PlanIssueCode code;
  Severity severity;
};

// Indexed by MixAdvisoryKind.
constexpr std::array<KindRow, kMixAdvisoryKindCount> kKinds{{
    {PlanIssueCode::MixDensityAboveLimit, Severity::Warning},
    {PlanIssueCode::MixDensityAboveAdvisory, Severity::Warning},
    {PlanIssueCode::MixHeliumFreeTooDeep, Severity::Error},
    {PlanIssueCode::MixEadAboveAdvisory, Severity::Warning},
    {PlanIssueCode::MixPpo2AboveAbsolute, Severity::Error},
    {PlanIssueCode::MixPpo2AboveTarget, Severity::Warning},
    {PlanIssueCode::MixModShallowerThanDepth, Severity::Error},
    {PlanIssueCode::MixHypoxic, Severity::Error},
    {PlanIssueCode::MixNearHypoxic, Severity::Warning},
    {PlanIssueCode::SupplyTargetSizeInvalid, Severity::Error},
    {PlanIssueCode::SupplySourceSizeInvalid, Severity::Error},
    {PlanIssueCode::SupplySourcePressureInvalid, Severity::Error},
    {PlanIssueCode::SupplySourcesTruncated, Severity::Warning},
    {PlanIssueCode::SupplyStepNotPlannable, Severity::Error},
    {PlanIssueCode::BlendRequiresBleedDown, Severity::Error},
    {PlanIssueCode::BlendTargetUnreachable, Severity::Error},
    {PlanIssueCode::GasTemperatureOutOfRange, Severity::Warning},
}};

// The index is not checked, so the kind must be a declared enumerator. The reference points into
// the constant table and stays valid.
const KindRow& row(MixAdvisoryKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

using text::fixed;

// The parts may view temporaries made in the argument list: these live until the calling
// expression ends, and the result owns its own copy.
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

}  // namespace

PlanIssueCode advisory_code(MixAdvisoryKind kind) { return row(kind).code; }
Severity advisory_severity(MixAdvisoryKind kind) { return row(kind).severity; }

std::string gas_advisory_text(const MixAdvisory& a) {
  // Every one-number text prints the limit, never the measured value, except
  // the temperature text, which names the temperature the user gave.
  switch (a.kind) {
    case MixAdvisoryKind::DensityAboveLimit:
      return join({"Too dense at this depth, past the ", fixed(a.second, 1),
                   " g/L limit. Adding helium is highly recommended."});
    // The decimal matters: an advisory of 5.2 g/L would read 5 without it.
    case MixAdvisoryKind::DensityAboveAdvisory:
      return join({"Getting dense at this depth, past the ", fixed(a.second, 1),
                   " g/L advisory. Consider adding helium."});
    case MixAdvisoryKind::HeliumFreeTooDeep:
      return join({"No helium past ", fixed(a.second, 0), a.diluent ? " m as a diluent" : " m on open circuit",
                   ": add helium for this depth."});
    case MixAdvisoryKind::EadAboveAdvisory:
      return join({"More narcotic than the ", fixed(a.second, 0), " m you have set as your limit"});
    case MixAdvisoryKind::Ppo2AboveAbsolute:
      return join({"Oxygen pressure past the ", fixed(a.second, 1), " bar ceiling at this depth"});
    case MixAdvisoryKind::Ppo2AboveTarget:
      return join({"Oxygen pressure past your ", fixed(a.second, 1), " bar target"});
    // With first 33 and second 40 the text reads "at 40 m" and "only to 33 m".
    case MixAdvisoryKind::ModShallowerThanDepth:
      // The producer keeps the MOD as the first number and the depth as the second.
      return join({"Past its oxygen limit at ", fixed(a.second, 0), " m: this mix is safe only to ",
                   fixed(a.first, 0), " m"});
    // Two decimals keep close pressures apart: 0.16 and 0.18 would both read 0.2 with one.
    case MixAdvisoryKind::Hypoxic: {
      std::string out = join({"Not enough oxygen to breathe here: ppO₂ ", fixed(a.first, 2), " bar is below the ",
                              fixed(a.second, 2), " bar floor"});
      // A depth of 0 means none is known, so the sentence is left out.
      if (a.third > 0) out.append(join({". Breathable from ", fixed(a.third, 1), " m"}));
      return out;
    }
    case MixAdvisoryKind::NearHypoxic:
      return join({"Oxygen is thin here: ppO₂ ", fixed(a.first, 2), " bar, below the ", fixed(a.second, 2),
                   " bar advisory"});
    case MixAdvisoryKind::SupplyTargetSizeInvalid:
      return "Target cylinder size must be a positive number of litres";
    case MixAdvisoryKind::SupplySourceSizeInvalid:
      return join({a.source_name, " source ", std::to_string(a.source_number),
                   ": cylinder size must be a positive number of litres"});
    case MixAdvisoryKind::SupplySourcePressureInvalid:
      return join({a.source_name, " source ", std::to_string(a.source_number),
                   ": pressure must be a non-negative number of bar"});
    case MixAdvisoryKind::SupplySourcesTruncated:
      return join({a.source_name, ": only the first ", std::to_string(a.source_number), " source cylinders are used"});
    case MixAdvisoryKind::SupplyStepNotPlannable:
      return a.text;
    // Rounding down matters for the gas left behind: 99.7 prints 99, where rounding to the nearest
    // bar would print 100 and leave too much.
    case MixAdvisoryKind::BlendRequiresBleedDown:
      // Bleeding to a whole bar below the exact figure never leaves too much
      // behind. The figure often lands a hair under a whole bar (a 100 bar
      // bleed comes out as 99.99999999999999), which must still read 100.
      return join({"Bleed the cylinder from ", fixed(a.second, 0), " bar down to ",
                   fixed(std::floor(a.first + 1e-9), 0),
                   " bar first: it already holds more of one gas than this mix allows"});
    case MixAdvisoryKind::BlendTargetUnreachable:
      return "This mix cannot be made by adding oxygen, helium and air to this cylinder";
    // The range is written out in the text, so a change to the accepted temperatures has to be
    // made here too.
    case MixAdvisoryKind::GasTemperatureOutOfRange:
      return join({"Density worked out at 0 °C: a gas temperature of ", fixed(a.first, 0),
                   " °C is outside -5 to 50 °C"});
  }
  // Reached only by a value outside the enum. Without a default case, compilers can warn when a
  // new kind has no text.
  return {};
}

// Taken by value so that the text can be moved out; a caller that still needs its advisory passes
// a copy.
Warning advisory_to_warning(MixAdvisory advisory) {
  Warning w;
  w.severity = advisory_severity(advisory.kind);
  w.code = advisory_code(advisory.kind);
  // Moving spares the copy that gas_advisory_text, which gets a const advisory, has to make for
  // this kind.
  w.message = advisory.kind == MixAdvisoryKind::SupplyStepNotPlannable ? std::move(advisory.text)
                                                                        : gas_advisory_text(advisory);
  return w;
}

void warning_list_member(json::TreeMembers& object, const std::vector<Warning>& warnings) {
  constexpr auto members = [](auto& o, const Warning& w) {
    o.put("severity", plan::severity_name(w.severity));
    o.put("message", w.message);
    o.put("code", plan::issue_code_name(w.code));
  };
  object.objects("warnings", warnings, members);
}

}  // namespace quorvane::gas

/*
 * Checks how advisories about a gas mix become text, warnings and finally JSON. An advisory
 * carries a kind and up to three numbers, plus a source name, a source number or a ready text for
 * some kinds; the text function picks and rounds what its kind needs. The conversion adds a
 * severity and a code to that text, and the list writer appends the resulting warnings to a JSON
 * object that may already hold other members. The expected strings are compared in full, so a
 * change of wording, rounding or member order shows here.
 */
#include "gas/warnings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json/write.hpp"

namespace quorvane::gas {
namespace {

// The meaning of the three numbers depends on the kind. For ModShallowerThanDepth they are the
// oxygen limit depth and the actual depth, for BlendRequiresBleedDown the pressure to bleed to and
// the present one.
MixAdvisory make(MixAdvisoryKind kind, double first = 0, double second = 0, double third = 0) {
  MixAdvisory a;
  a.kind = kind;
  a.first = first;
  a.second = second;
  a.third = third;
  return a;
}

TEST(GasAdvisoryText, EveryKindWithItsNumbers) {
  using K = MixAdvisoryKind;
  // The same kind has two wordings. This flag switches the sentence from "on open circuit" to "as
  // a diluent".
  MixAdvisory diluent = make(K::HeliumFreeTooDeep, 50, 40);
  diluent.diluent = true;
  MixAdvisory size = make(K::SupplySourceSizeInvalid);
  size.source_name = "Helium";
  size.source_number = 2;
  // Copied from the size advisory to keep its source name and number, so that only the kind
  // differs.
  MixAdvisory pressure = size;
  pressure.kind = K::SupplySourcePressureInvalid;
  MixAdvisory truncated = make(K::SupplySourcesTruncated);
  truncated.source_name = "Oxygen";
  // For this kind the number is the count of cylinders that are used, not the position of one. In
  // the two source messages above it is printed as given, with nothing added.
  truncated.source_number = 4;
  struct Case {
    MixAdvisory advisory;
    const char* text;
  };
  // Limits come from the advisory, not from fixed text. The target of 1.25 bar prints as 1.2, and
  // a ppO2 of 0.101325 as 0.10 with two decimals. For Hypoxic, a third number of 0 leaves out the
  // "Breathable from" sentence. The bleed pressure is rounded down, 87.9 to 87, because 88 bar
  // would still hold too much gas.
  const Case cases[] = {
      {make(K::DensityAboveLimit, 7.1, 6.2), "Too dense at this depth, past the 6.2 g/L limit. Adding helium is highly recommended."},
      {make(K::DensityAboveAdvisory, 5.5, 5.2), "Getting dense at this depth, past the 5.2 g/L advisory. Consider adding helium."},
      {make(K::HeliumFreeTooDeep, 56, 55), "No helium past 55 m on open circuit: add helium for this depth."},
      {diluent, "No helium past 40 m as a diluent: add helium for this depth."},
      {make(K::EadAboveAdvisory, 41.3, 30), "More narcotic than the 30 m you have set as your limit"},
      {make(K::Ppo2AboveAbsolute, 1.7, 1.6), "Oxygen pressure past the 1.6 bar ceiling at this depth"},
      {make(K::Ppo2AboveTarget, 1.5, 1.25), "Oxygen pressure past your 1.2 bar target"},  // one decimal, tie to even
      {make(K::ModShallowerThanDepth, 33, 40), "Past its oxygen limit at 40 m: this mix is safe only to 33 m"},
      {make(K::Hypoxic, 0.101325, 0.16, 0), "Not enough oxygen to breathe here: ppO₂ 0.10 bar is below the 0.16 bar floor"},
      {make(K::Hypoxic, 0.1, 0.16, 5.9), "Not enough oxygen to breathe here: ppO₂ 0.10 bar is below the 0.16 bar floor. Breathable from 5.9 m"},
      {make(K::NearHypoxic, 0.172, 0.18), "Oxygen is thin here: ppO₂ 0.17 bar, below the 0.18 bar advisory"},
      {make(K::SupplyTargetSizeInvalid), "Target cylinder size must be a positive number of litres"},
      {size, "Helium source 2: cylinder size must be a positive number of litres"},
      {pressure, "Helium source 2: pressure must be a non-negative number of bar"},
      {truncated, "Oxygen: only the first 4 source cylinders are used"},
      {make(K::BlendRequiresBleedDown, 87.9, 200), "Bleed the cylinder from 200 bar down to 87 bar first: it already holds more of one gas than this mix allows"},
      // A bleed pressure a hair under a whole bar after binary rounding reads as that bar.
      {make(K::BlendRequiresBleedDown, 99.99999999999999, 150), "Bleed the cylinder from 150 bar down to 100 bar first: it already holds more of one gas than this mix allows"},
      {make(K::BlendTargetUnreachable), "This mix cannot be made by adding oxygen, helium and air to this cylinder"},
      {make(K::GasTemperatureOutOfRange, 60), "Density worked out at 0 °C: a gas temperature of 60 °C is outside -5 to 50 °C"},
  };
  for (const Case& c : cases) EXPECT_EQ(gas_advisory_text(c.advisory), c.text);
}

TEST(AdvisoryToWarning, SeverityCodeAndOwnText) {
  const Warning hypoxic = advisory_to_warning(make(MixAdvisoryKind::Hypoxic, 0.1, 0.16));
  EXPECT_EQ(hypoxic.severity, Severity::Error);
  EXPECT_EQ(hypoxic.code, PlanIssueCode::MixHypoxic);

  MixAdvisory step = make(MixAdvisoryKind::SupplyStepNotPlannable);
  // This kind takes its message from the advisory's own text instead of building one from numbers.
  step.text = "Helium cannot be added from these cylinders";
  const Warning w = advisory_to_warning(step);
  EXPECT_EQ(w.message, "Helium cannot be added from these cylinders");
  EXPECT_EQ(w.code, PlanIssueCode::SupplyStepNotPlannable);
  EXPECT_EQ(w.severity, Severity::Error);
  EXPECT_EQ(advisory_severity(MixAdvisoryKind::SupplySourcesTruncated), Severity::Warning);
  EXPECT_EQ(advisory_code(MixAdvisoryKind::GasTemperatureOutOfRange), PlanIssueCode::GasTemperatureOutOfRange);
}

TEST(WarningListMember, MembersInOrderAndNames) {
  json::Value out = json::Value::object();
  // The members object writes into the value it was given, so that value has to outlive it.
  // AsBuilt keeps the order of the calls, which the expected string below depends on.
  json::TreeMembers members(out, json::KeyOrder::AsBuilt);
  members.put("ppo2Status", check_status_name(CheckStatus::Error));
  members.put("modStatus", check_status_name(CheckStatus::Warning));
  members.put("densityStatus", check_status_name(CheckStatus::Ok));
  warning_list_member(members, {Warning{Severity::Info, "note", PlanIssueCode::Unspecified},
                                Warning{Severity::Error, "too deep", PlanIssueCode::MixHeliumFreeTooDeep},
                                Warning{Severity::Warning, "dense", PlanIssueCode::MixDensityAboveAdvisory}});
  // A status is written in lower case but a severity with a capital, so "error" and "Error" both
  // occur in one object. The warnings keep the order they were passed in, not sorted by severity,
  // and an Unspecified code is written out rather than dropped.
  EXPECT_EQ(json::write(out),
            R"({"ppo2Status":"error","modStatus":"warning","densityStatus":"ok","warnings":[)"
            R"({"severity":"Info","message":"note","code":"unspecified"},)"
            R"({"severity":"Error","message":"too deep","code":"mixHeliumFreeTooDeep"},)"
            R"({"severity":"Warning","message":"dense","code":"mixDensityAboveAdvisory"}]})");

  json::Value empty = json::Value::object();
  json::TreeMembers empty_members(empty, json::KeyOrder::AsBuilt);
  // An empty list still writes the member, as an empty array.
  warning_list_member(empty_members, {});
  EXPECT_EQ(json::write(empty), R"({"warnings":[]})");
}

}  // namespace
}  // namespace quorvane::gas

#pragma once
// The seven Thalmann linear-exponential (LEM) parameter sets.
//
// Every number of every set lives in exactly one place: the row arrays below.
// The catalogue records point at those arrays and the model instances
// (thalmann_model.hpp) bind the same arrays at compile time, so the table the
// hybrid planners read and the rows the per-set planners compute with cannot
// drift apart.
//
// The surface M-values were published in feet of sea water; the stored bar
// value is fsw × (1.01325 / 33), the factor rounded first and the product
// rounded once, exactly as `fsw_to_bar` computes it at compile time.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "plan/plan_config.hpp"

namespace quorvane::deco {

using plan::ThalmannVariant;

// One compartment of a set: half-times in minutes, M-value line in bar.
// The tolerated total inert tension at ambient pressure P is
// m0Bar + mSlope × (P − PsPlan).
struct ThalmannCompartment {
  double n2_half_time_min;
  double n2_washout_factor;  // scales the nitrogen rate while the tension is above the inspired pressure
  double he_half_time_min;
  double he_washout_factor;
  double m0_bar;   // tolerated total tension (N2 + He) at the surface
  double m_slope;  // rise of the tolerated tension per bar of ambient pressure
};

// Descriptive record of one set. Only `compartments` is read by computations;
// the texts are for whatever lists the sets to a user.
struct ThalmannParameterSet {
  std::optional<double> pdcs_percent;  // target probability of DCS; none for VVal-79
  std::span<const ThalmannCompartment> compartments;
  std::string_view id;
  std::string_view name;
  std::string_view description;
  std::string_view category;
  // Two trailing figures every record carries (0 and 300.0); no computation
  // reads them. Kept so the records stay complete.
  double reserved_zero;
  double reserved_three_hundred;
};

inline constexpr double kBarPerFsw = 1.01325 / 33.0;
constexpr double fsw_to_bar(double fsw) { return fsw * kBarPerFsw; }

namespace detail {
// VVal-79 rows: helium half-time = nitrogen half-time / 2.65, washout 1, slope 1.
constexpr ThalmannCompartment vval79_row(double n2_half_time, double m0_fsw) {
  return {n2_half_time, 1.0, n2_half_time / 2.65, 1.0, fsw_to_bar(m0_fsw), 1.0};
}
// XVal rows: helium behaves as nitrogen (same half-time, same washout factor).
constexpr ThalmannCompartment xval_row(double half_time, double washout, double m0_fsw, double slope) {
  return {half_time, washout, half_time, washout, fsw_to_bar(m0_fsw), slope};
}

// The slow compartment of each PDCS target, shared by the three- and the
// five-compartment set of that target.
inline constexpr ThalmannCompartment kSlow023 = xval_row(210.0, 1.0, 34.165, 1.0);
inline constexpr ThalmannCompartment kSlow040 = xval_row(200.0, 1.0, 38.274, 1.188);
inline constexpr ThalmannCompartment kSlow050 = xval_row(190.0, 1.0, 40.437, 1.31);

// Rows 0-3 of every XVal-He-9 set: fast, fast washout (washout twice the
// uptake rate), reduced washout (0.67) and the 120-minute reference row whose
// M-value line rises twice as fast as the ambient pressure.
inline constexpr ThalmannCompartment kHe9Fast = xval_row(10.0, 1.0, 85.0, 1.0);
inline constexpr ThalmannCompartment kHe9FastWashout = xval_row(20.0, 2.0, 64.0, 1.0);
inline constexpr ThalmannCompartment kHe9ReducedWashout = xval_row(20.0, 0.67, 83.0, 1.0);
inline constexpr ThalmannCompartment kHe9Reference = xval_row(120.0, 1.0, 41.731, 2.0);
}  // namespace detail

inline constexpr std::array<ThalmannCompartment, 9> kVVal79Rows{{
    detail::vval79_row(5.0, 99.3),
    detail::vval79_row(10.0, 87.7),
    detail::vval79_row(20.0, 78.0),
    detail::vval79_row(40.0, 56.0),
    detail::vval79_row(80.0, 48.5),
    detail::vval79_row(120.0, 45.5),
    detail::vval79_row(160.0, 44.5),
    detail::vval79_row(200.0, 44.0),
    detail::vval79_row(240.0, 43.5),
}};

inline constexpr std::array<ThalmannCompartment, 3> kXValHe8023Rows{{
    detail::xval_row(10.0, 1.0, 66.016, 1.0),
    detail::xval_row(20.0, 0.67, 82.825, 1.0),
    detail::kSlow023,
}};
inline constexpr std::array<ThalmannCompartment, 3> kXValHe8040Rows{{
    detail::xval_row(10.0, 1.0, 70.82, 1.0),
    detail::xval_row(20.0, 0.67, 83.204, 1.0),
    detail::kSlow040,
}};
inline constexpr std::array<ThalmannCompartment, 3> kXValHe8050Rows{{
    detail::xval_row(10.0, 1.0, 71.5, 1.0),
    detail::xval_row(20.0, 0.67, 83.171, 1.0),
    detail::kSlow050,
}};

inline constexpr std::array<ThalmannCompartment, 5> kXValHe9023Rows{{
    detail::kHe9Fast, detail::kHe9FastWashout, detail::kHe9ReducedWashout, detail::kHe9Reference, detail::kSlow023}};
inline constexpr std::array<ThalmannCompartment, 5> kXValHe9040Rows{{
    detail::kHe9Fast, detail::kHe9FastWashout, detail::kHe9ReducedWashout, detail::kHe9Reference, detail::kSlow040}};
inline constexpr std::array<ThalmannCompartment, 5> kXValHe9050Rows{{
    detail::kHe9Fast, detail::kHe9FastWashout, detail::kHe9ReducedWashout, detail::kHe9Reference, detail::kSlow050}};

// The rows of a set, chosen when the program is built.
template <ThalmannVariant V>
constexpr const auto& thalmann_rows() {
  if constexpr (V == ThalmannVariant::VVal79) return kVVal79Rows;
  else if constexpr (V == ThalmannVariant::XValHe8023) return kXValHe8023Rows;
  else if constexpr (V == ThalmannVariant::XValHe9023) return kXValHe9023Rows;
  else if constexpr (V == ThalmannVariant::XValHe8040) return kXValHe8040Rows;
  else if constexpr (V == ThalmannVariant::XValHe9040) return kXValHe9040Rows;
  else if constexpr (V == ThalmannVariant::XValHe8050) return kXValHe8050Rows;
  else return kXValHe9050Rows;
}

// 9 for VVal-79, 3 for the XVal-He-8 sets (odd values), 5 for the XVal-He-9
// sets (even values from 2).
constexpr std::size_t thalmann_compartment_count(ThalmannVariant v) {
  const auto i = static_cast<std::size_t>(v);
  if (i == 0) return 9;
  return i % 2 == 1 ? 3 : 5;
}

namespace detail {
inline constexpr std::string_view kHeO2CcrCategory = "He-O₂ CCR (1.3 atm PO₂)";
}  // namespace detail

// The catalogue in its listing order: VVal-79, the three XVal-He-8 sets, the
// three XVal-He-9 sets.
inline constexpr std::array<ThalmannParameterSet, 7> kThalmannCatalogue{{
    {std::nullopt, kVVal79Rows, "VVal-79", "VVal-79 (Air/N₂-O₂)",
     "9-compartment air and N₂-O₂ parameter set from the 2016 NEDU report on the LEM air and N₂-O₂ "
     "decompression algorithm. Used in the U.S. Navy air decompression tables; suits OC air and N₂-O₂ "
     "(nitrox) diving. No PDCS target: the tables are deterministic, with the margin implied by man-testing.",
     "Air / N₂-O₂ OC", 0.0, 300.0},
    {2.3, kXValHe8023Rows, "XVal-He-8_023", "XVal-He-8_023 (He-O₂ CCR, 2.3%)",
     "3-compartment He-O₂ CCR parameter set fitted to 2.3 % PDCS LEM-he8n25 schedules (NEDU TR 18-05, 2018). "
     "Intended (per the claimed but UNVERIFIED source) for 1.3 atm constant PO₂ He-O₂ diving to 300 fsw - not "
     "independently validated in this codebase. 3-compartment baseline variant - XVal-He-9_023 is preferred for "
     "its superior no-stop-limit compatibility. SDR=0.67 on the 20-min compartment produces the characteristic "
     "intermediate deco stops.",
     detail::kHeO2CcrCategory, 0.0, 300.0},
    {4.0, kXValHe8040Rows, "XVal-He-8_040", "XVal-He-8_040 (He-O₂ CCR, 4.0%)",
     "3-compartment He-O₂ CCR parameter set for accelerated decompression at 4 % PDCS (NEDU TR 18-05, 2018). "
     "β1=1.188 on the 200-min slow compartment characteristically shortens long shallow stops relative to 2.3 % "
     "variants. Intended for operations where shorter decompression time is accepted at higher DCS risk; requires "
     "mission justification. Not designed to match Navy Diving Manual no-stop limits.",
     detail::kHeO2CcrCategory, 0.0, 300.0},
    {5.0, kXValHe8050Rows, "XVal-He-8_050", "XVal-He-8_050 (He-O₂ CCR, 5.0%)",
     "3-compartment He-O₂ CCR parameter set for highly accelerated decompression at 5 % PDCS (NEDU TR 18-05, "
     "2018). β1=1.310 on the 190-min slow compartment produces the most aggressively shortened shallow stops of "
     "any NEDU variant. Only appropriate for exceptional operational circumstances with explicit medical "
     "authority; DCS risk is approximately double the standard 2.3 % target.",
     detail::kHeO2CcrCategory, 0.0, 300.0},
    {2.3, kXValHe9023Rows, "XVal-He-9_023", "XVal-He-9_023 (He-O₂ CCR, 2.3%)",
     "5-compartment He-O₂ CCR parameter set matched to 2.3 % PDCS LEM-he8n25 schedules (NEDU TR 18-05, 2018). "
     "Adds fast-washout (SDR=2) and 120-min reference compartments over XVal-He-8_023 to reproduce XVal-He-4 "
     "no-stop limits for 90 fsw and deeper. Intended (per the claimed but UNVERIFIED source) for 1.3 atm PO₂ "
     "He-O₂ CCR diving to 300 fsw; the claim that it covers the full Navy Diving Manual depth range is not "
     "independently verified.",
     detail::kHeO2CcrCategory, 0.0, 300.0},
    {4.0, kXValHe9040Rows, "XVal-He-9_040", "XVal-He-9_040 (He-O₂ CCR, 4.0%)",
     "5-compartment He-O₂ CCR parameter set for accelerated decompression at 4 % PDCS (NEDU TR 18-05, 2018). "
     "Combines the XVal-He-9_023 fast/reference compartments with the XVal-He-8_040 slow compartment "
     "(β1=1.188). No-stop limits are the same as XVal-He-9_023 for 90 fsw and deeper; supports repetitive group "
     "designators consistent with the 1.3 atm PO₂ He-O₂ Decompression Tables.",
     detail::kHeO2CcrCategory, 0.0, 300.0},
    {5.0, kXValHe9050Rows, "XVal-He-9_050", "XVal-He-9_050 (He-O₂ CCR, 5.0%)",
     "5-compartment He-O₂ CCR parameter set for highly accelerated decompression at 5 % PDCS (NEDU TR 18-05, "
     "2018). Combines XVal-He-9_023 fast/reference compartments with the XVal-He-8_050 slow compartment "
     "(β1=1.310). Same no-stop limits as XVal-He-9_023 for 90 fsw and deeper; supports repetitive group "
     "designators. Intended for extended single dives under special authority.",
     detail::kHeO2CcrCategory, 0.0, 300.0},
}};

namespace detail {
// Catalogue position of each variant, in the order of the enumeration.
inline constexpr std::array<std::size_t, 7> kCatalogueIndexOfVariant{0, 1, 4, 2, 5, 3, 6};
}  // namespace detail

// The record of a variant. Every variant names a set, so there is no failure.
constexpr const ThalmannParameterSet& thalmann_parameter_set(ThalmannVariant v) {
  return kThalmannCatalogue[detail::kCatalogueIndexOfVariant[static_cast<std::size_t>(v)]];
}

}  // namespace quorvane::deco

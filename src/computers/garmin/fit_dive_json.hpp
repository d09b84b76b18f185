#pragma once
// A Garmin dive as the dive document the front end stores: depths in tenths
// of a metre (stop depths in metres), partial pressures in hundredths of a
// bar, times in seconds, measured values as reals.
#include <optional>
#include <string>
#include <string_view>

#include "computers/dive_document.hpp"
#include "computers/garmin/fit_dives.hpp"

namespace quorvane::computers::garmin {

// "Freedive", "Gauge", "CC" or "OC" for a dive mode of fit_dives.hpp.
std::string computer_mode_for(std::string_view dive_mode);

DiveDocument fit_dive_to_json(const FitDive& dive, const std::optional<std::string>& serial_number,
                              const std::optional<std::string>& product,
                              const std::optional<std::string>& firmware_version);

// The same document appended to `out` as JSON text with sorted keys, the
// text json::write makes of dive_document_value(fit_dive_to_json(...)), but
// a sample at a time: a long dive is never held as a tree of JSON values
// beside its text.
void write_fit_dive(std::string& out, const FitDive& dive, const std::optional<std::string>& serial_number,
                    const std::optional<std::string>& product, const std::optional<std::string>& firmware_version);

}  // namespace quorvane::computers::garmin

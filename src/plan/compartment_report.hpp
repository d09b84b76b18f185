#pragma once
// One row of a compartment report: a tissue compartment's loading at one point
// of a schedule, built by the decompression engines and written wherever a
// result carries tissues.
#include <cstdint>
#include <vector>

#include "json/value.hpp"

namespace quorvane::plan {

struct CompartmentReport {
  uint64_t compartment = 0;  // position in the model's table, from 0
  double halfTimeMin = 0;    // nitrogen half-time
  double n2Loading = 0;      // bar
  double heLoading = 0;      // bar
  double mValue = 0;         // bar, at the ambient pressure of the report
  double saturationPercent = 0;
  double gfPercent = 0;
  bool isLeading = false;      // greatest saturation percentage
  bool isControlling = false;  // greatest gradient-factor percentage
  friend bool operator==(const CompartmentReport&, const CompartmentReport&) = default;
};

// One object per row, in list order. Non-finite numbers become null.
json::Value compartment_report_to_json(const std::vector<CompartmentReport>& rows);

}  // namespace quorvane::plan

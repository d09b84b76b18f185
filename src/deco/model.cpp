/*
 * Picks two rows of a compartment report in one pass, then clears old marks before setting the new
 * ones, which may fall on the same row.
 */
#include "deco/model.hpp"

#include <cmath>
#include <limits>

namespace quorvane::deco {

void mark_leading_and_controlling(std::vector<plan::CompartmentReport>& rows) {
  if (rows.empty()) return;
  std::size_t leading = 0;
  std::size_t controlling = 0;
  double best_saturation = -std::numeric_limits<double>::infinity();
  double best_gf = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A NaN value also takes the mark, but fmax leaves the best unchanged.
    if (!(rows[i].saturationPercent < best_saturation)) leading = i;
    if (!(rows[i].gfPercent < best_gf)) controlling = i;
    best_saturation = std::fmax(best_saturation, rows[i].saturationPercent);
    best_gf = std::fmax(best_gf, rows[i].gfPercent);
  }
  for (auto& row : rows) row.isLeading = row.isControlling = false;
  rows[leading].isLeading = true;
  rows[controlling].isControlling = true;
}

}  // namespace quorvane::deco

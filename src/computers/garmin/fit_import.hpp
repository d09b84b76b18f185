#pragma once
// Importing Garmin dives from a FIT file, from a path or from Base64 text,
// without a device. The conversion to ImportedDive records is shared with the
// Garmin download paths.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "computers/garmin/fit_dives.hpp"
#include "core/result.hpp"
#include "dispatch/registry.hpp"
#include "json/value.hpp"

namespace quorvane::computers::garmin {

// The largest FIT file an import reads: a ten-hour dive's file, 36,000
// records of up to about a hundred bytes each, more than twice over; and
// small enough that the worst file within it, messages of nothing but
// one-byte fields, decodes in about half a second of one core
// (bench/fit_import.cpp).
inline constexpr std::uint64_t kFitImportMaxBytes = 8ull * 1024 * 1024;

// One {"log": dive document, "manifest": manifest entry} per dive, in order;
// `file_index` numbers the file on its device (0 for an import). Write the
// array with sorted keys.
json::Value fit_to_imported_dives(const FitFileSummary& summary, std::uint16_t file_index);

// The same array as JSON text with sorted keys, written dive by dive and
// sample by sample: what the import commands answer.
std::string imported_dives_text(const FitFileSummary& summary, std::uint16_t file_index);

// The whole regular file at `path`, at most kFitImportMaxBytes. A FIFO or a
// device is refused without waiting on it.
Result<std::vector<std::uint8_t>> read_fit_file(const std::string& path);

// The import commands' work, as run on the blocking pool: the JSON answer.
Result<std::string> import_fit_path(const std::string& path);
Result<std::string> import_fit_base64(std::string data_base64);

// import_garmin_fit and import_garmin_fit_data.
void register_fit_import_commands(dispatch::Registry& registry);

}  // namespace quorvane::computers::garmin

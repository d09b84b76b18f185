#pragma once
// A Garmin dive file cut into dives. read_fit_summary decodes the file once,
// gathers what the dives need into a FitFileContext (compact rows, not the
// messages themselves), and cuts it into one dive per lap, or one for the
// whole file when it has no lap (read_fit_samples).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "computers/garmin/fit_decoder.hpp"
#include "core/result.hpp"

namespace quorvane::computers::garmin {

// What one file may hold. The longest real dives are about ten hours of
// records at one a second, 36,000 of them; each bound is far above that and
// far below what would take the import seconds or hundreds of megabytes.
// The records, events, gases and dive summaries a file's dives are cut from.
inline constexpr std::size_t kFitRowLimit = 100'000;
// Laps, one dive each.
inline constexpr std::size_t kFitLapLimit = 1'000;
// The samples and events of one file's dives together: overlapping laps could
// otherwise multiply a file's records.
inline constexpr std::size_t kFitDiveItemLimit = 100'000;

struct FitLimits {
  std::size_t rows = kFitRowLimit;
  std::size_t laps = kFitLapLimit;
  std::size_t items = kFitDiveItemLimit;
};

struct FitPosition {
  double lat = 0.0;  // degrees
  double lon = 0.0;
  friend bool operator==(const FitPosition&, const FitPosition&) = default;
};

struct FitLap {
  std::uint32_t start_time = 0;  // Unix seconds
  double elapsed_min = 0.0;
  std::optional<std::uint32_t> message_index;
  std::optional<FitPosition> start_position;
  std::optional<FitPosition> end_position;
};

struct FitDiveSummary {
  std::optional<double> max_depth;         // m
  std::optional<double> avg_depth;         // m
  std::optional<double> bottom_time;       // min
  std::optional<double> surface_interval;  // min
  std::optional<double> end_cns;           // %
  std::optional<double> o2_toxicity;       // OTU
  std::optional<std::uint32_t> dive_number;
};

struct FitGas {
  std::uint32_t message_index = 0;
  double oxygen = 21.0;  // %
  double helium = 0.0;   // %
  std::string status = "enabled";
  std::string mode = "openCircuit";
};

// What the dives read of one record message with a timestamp.
struct FitRecordRow {
  std::uint32_t timestamp = 0;  // Unix seconds
  std::optional<double> depth;
  std::optional<double> temperature;
  std::optional<double> po2;
  std::optional<double> ndl_min;
  std::optional<double> next_stop_depth;  // m
  std::optional<double> next_stop_min;
  std::optional<double> cns_load;
  std::optional<FitPosition> position;
};

// What the dives read of one event message with a timestamp and an event.
struct FitEventRow {
  std::uint32_t timestamp = 0;
  std::string event;  // text form of `event`
  std::optional<std::string> dive_alert;
  std::optional<double> gas_switched;
  std::optional<double> data;
};

struct FitFileContext {
  std::string dive_mode = "diving";
  std::optional<FitPosition> session_position;
  std::optional<double> gf_low;
  std::optional<double> gf_high;
  std::vector<FitGas> gases;
  std::vector<FitLap> laps;
  std::vector<std::pair<std::uint32_t, FitDiveSummary>> lap_summaries;
  FitDiveSummary file_summary;
  std::vector<FitRecordRow> records;  // file order; records without a timestamp are left out
  std::vector<FitEventRow> events;    // the same for events
};

struct FitSample {
  double time_min = 0.0;
  double depth = 0.0;  // m
  std::optional<double> temperature;
  std::optional<double> po2;
  std::optional<double> ndl_min;
  std::optional<double> next_stop_depth;
  std::optional<double> next_stop_min;
  std::optional<double> cns_load;
};

struct FitEvent {
  std::string kind;
  std::optional<std::string> detail;
  std::optional<std::uint32_t> gas_index;
  double time_min = 0.0;
};

struct FitDive {
  std::uint32_t start_time = 0;  // Unix seconds
  double duration_min = 0.0;
  std::string dive_mode;
  std::optional<double> gf_low;
  std::optional<double> gf_high;
  std::optional<double> max_depth;
  std::optional<double> avg_depth;
  std::optional<double> surface_interval;
  std::optional<double> end_cns;
  std::optional<double> o2_toxicity;
  std::optional<std::uint32_t> dive_number;
  std::optional<FitPosition> entry_position;
  std::optional<FitPosition> exit_position;
  std::vector<FitSample> samples;
  std::vector<FitGas> gases;
  std::vector<FitEvent> events;
};

struct FitFileSummary {
  std::vector<FitDive> dives;
  std::optional<std::string> serial_number;
  std::optional<std::string> product;
  std::optional<std::string> firmware_version;
};

// Decodes a whole FIT file and cuts it into dives. Fails with the decoder's
// text, when the file holds more rows or laps than `limits` allow, or when
// the dives would hold more than its items in samples and events together;
// a file without dives is not an error.
Result<FitFileSummary> read_fit_summary(std::span<const std::uint8_t> bytes, const FitLimits& limits = {});

// The positions of a file's records and of its events in order of time (file
// order among equal times). Made once for a file, it lets each lap find the
// rows of its window without walking every row: a file of many laps costs
// its rows, not its laps times its rows.
struct FitTimeOrder {
  std::vector<std::uint32_t> records;
  std::vector<std::uint32_t> events;
};
FitTimeOrder fit_time_order(const FitFileContext& context);

// One dive: the records and events within the lap's window (from its start
// for its elapsed time, both ends included), or, without a lap, from the
// first record on, in file order. Nothing when the window holds no record.
// `order` is fit_time_order of `context`; without it, it is made here.
std::optional<FitDive> read_fit_samples(const FitFileContext& context, const FitLap* lap, const FitTimeOrder& order);
std::optional<FitDive> read_fit_samples(const FitFileContext& context, const FitLap* lap);

// The mappings of the file's enumerations onto the dive's texts; each takes
// the profile's value name or the plain number.
std::string dive_mode_from_sub_sport(const FitValue& sub_sport);
std::string gas_status_from_fit(const FitValue& status);
std::string gas_mode_from_fit(const FitValue& mode);

// A number clamped to [0, 4294967295] and truncated; NaN gives 0.
std::uint32_t clamp_u32(double value);
// The same for the unsigned 64-bit range.
std::uint64_t clamp_u64(double value);

}  // namespace quorvane::computers::garmin

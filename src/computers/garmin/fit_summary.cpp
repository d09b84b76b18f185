/*
 * Reads a FIT file into its device details and its list of dives. The decoder hands each message
 * to a Gatherer, which sorts it by kind into a FitFileContext and stops keeping data once a limit
 * is passed. After the whole file is decoded, read_fit_samples cuts that context into one dive per
 * lap, or a single dive when there are no laps. Building dives has to wait until then, because
 * summaries, gases and settings may come after the records they apply to. The conversions from FIT
 * values to the program's own words and integer ranges are here too.
 */
#include "computers/garmin/fit_dives.hpp"

#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "text/format.hpp"

namespace quorvane::computers::garmin {
namespace {

// A missing field and a value that is not a number both come out empty, so callers need just one
// check.
std::optional<double> number_of(const FitMessage& m, std::string_view name) {
  const FitField* f = m.field(name);
  return f ? fit_value_number(f->value) : std::nullopt;
}

std::optional<std::string> text_of(const FitMessage& m, std::string_view name) {
  const FitField* f = m.field(name);
  return f ? std::optional<std::string>(fit_value_text(f->value)) : std::nullopt;
}

// Positions are stored in semicircles: 2^31 of them make 180 degrees.
std::optional<FitPosition> position_of(const FitMessage& m, std::string_view lat, std::string_view lon) {
  // Both coordinates are required; half a position is dropped. A stored 1073741824, which is 2^30,
  // becomes 90 degrees.
  const auto a = number_of(m, lat);
  const auto b = number_of(m, lon);
  if (!a || !b) return std::nullopt;
  constexpr double kDegreesPerSemicircle = 180.0 / 2147483648.0;
  return FitPosition{*a * kDegreesPerSemicircle, *b * kDegreesPerSemicircle};
}

// Keeps an absent value absent instead of turning it into 0. Used to bring seconds to minutes.
std::optional<double> divided(std::optional<double> value, double by) {
  if (!value) return std::nullopt;
  return *value / by;
}

// The decoded times are in seconds and the summary keeps minutes, so a bottom_time of 2700 becomes
// 45.
FitDiveSummary summary_of(const FitMessage& m) {
  FitDiveSummary s;
  s.max_depth = number_of(m, "max_depth");
  s.avg_depth = number_of(m, "avg_depth");
  s.bottom_time = divided(number_of(m, "bottom_time"), 60.0);
  s.surface_interval = divided(number_of(m, "surface_interval"), 60.0);
  s.end_cns = number_of(m, "end_cns");
  s.o2_toxicity = number_of(m, "o2_toxicity");
  if (auto n = number_of(m, "dive_number")) s.dive_number = clamp_u32(*n);
  return s;
}

// Fields the message lacks keep the defaults of FitGas.
FitGas gas_of(const FitMessage& m) {
  FitGas g;
  if (auto n = number_of(m, "message_index")) g.message_index = clamp_u32(*n);
  if (auto n = number_of(m, "oxygen_content")) g.oxygen = *n;
  if (auto n = number_of(m, "helium_content")) g.helium = *n;
  if (const FitField* f = m.field("status")) g.status = gas_status_from_fit(f->value);
  if (const FitField* f = m.field("mode")) g.mode = gas_mode_from_fit(f->value);
  return g;
}

std::optional<std::uint32_t> timestamp_of(const FitMessage& m) {
  if (auto n = number_of(m, "timestamp")) return clamp_u32(*n);
  return std::nullopt;
}

// One pass over the file's messages.
class Gatherer {
 public:
  explicit Gatherer(const FitLimits& limits) : limits_(limits) {}

  void operator()(const FitMessage& m) {
    // Past a bound the rest of the file is still checked by the decoder but
    // nothing more of it is kept.
    if (refusal) return;
    const std::string_view kind = m.kind;
    if (kind == "record") {
      add_record(m);
    } else if (kind == "event") {
      add_event(m);
    } else if (kind == "file_id" || kind == "device_info") {
      add_device_texts(m);
    } else if (kind == "session") {
      // For the dive mode the last session that has a sub_sport wins, while for the position the
      // first session with a complete one does.
      if (const FitField* f = m.field("sub_sport")) context.dive_mode = dive_mode_from_sub_sport(f->value);
      if (!context.session_position) context.session_position = position_of(m, "start_position_lat", "start_position_long");
    } else if (kind == "lap") {
      add_lap(m);
    } else if (kind == "dive_settings") {
      // Both gradient factors are replaced together, so a later dive_settings message without them
      // clears the earlier ones.
      context.gf_low = number_of(m, "gf_low");
      context.gf_high = number_of(m, "gf_high");
    } else if (kind == "dive_gas") {
      if (keep_row()) context.gases.push_back(gas_of(m));
    } else if (kind == "dive_summary") {
      // A summary with a reference index is kept for the lap of that index, and summary_for
      // matches the two later. One without it describes the whole file, and a later one replaces
      // it.
      if (auto reference = number_of(m, "reference_index")) {
        if (keep_row()) context.lap_summaries.emplace_back(clamp_u32(*reference), summary_of(m));
      } else {
        context.file_summary = summary_of(m);
      }
    }
  }

  FitFileContext context;
  std::optional<std::string> serial_number;
  std::optional<std::string> product;
  std::optional<std::string> firmware_version;
  // Why the file is refused, once it passed a bound.
  std::optional<std::string> refusal;

 private:
  // Counts one more kept row; false past the bound.
  bool keep_row() {
    // The count goes up before the comparison, so with a limit of 3 the fourth row is refused.
    // Records, events, gases and lap summaries share this one count.
    if (++rows_ <= limits_.rows) return true;
    refusal = fmt::format("This FIT file holds more than {} records, events and other dive messages", limits_.rows);
    return false;
  }

  void add_record(const FitMessage& m) {
    // A record without a timestamp lies outside every dive's window.
    const auto timestamp = timestamp_of(m);
    if (!timestamp) return;
    FitRecordRow r;
    r.timestamp = *timestamp;
    r.depth = number_of(m, "depth");
    r.temperature = number_of(m, "temperature");
    r.po2 = number_of(m, "po2");
    r.ndl_min = divided(number_of(m, "ndl_time"), 60.0);
    r.next_stop_depth = number_of(m, "next_stop_depth");
    r.next_stop_min = divided(number_of(m, "next_stop_time"), 60.0);
    r.cns_load = number_of(m, "cns_load");
    r.position = position_of(m, "position_lat", "position_long");
    // The row is counted last, so records dropped for want of a timestamp do not use up the limit.
    if (keep_row()) context.records.push_back(std::move(r));
  }

  void add_event(const FitMessage& m) {
    const auto timestamp = timestamp_of(m);
    auto event = text_of(m, "event");
    // An event needs both a time to fall within a dive and a name to give it a kind.
    if (!timestamp || !event) return;
    FitEventRow e;
    e.timestamp = *timestamp;
    e.event = std::move(*event);
    e.dive_alert = text_of(m, "dive_alert");
    e.gas_switched = number_of(m, "gas_switched");
    e.data = number_of(m, "data");
    if (keep_row()) context.events.push_back(std::move(e));
  }

  // Each text comes from the first message that has it.
  void add_device_texts(const FitMessage& m) {
    if (!serial_number) {
      if (auto n = number_of(m, "serial_number")) serial_number = std::to_string(clamp_u32(*n));
    }
    if (!product) {
      // The names are tried from most to least readable: a written name, then the named product,
      // then the bare number. The choice is made within one message, so a plain number found first
      // is not replaced by a name in a later message.
      for (std::string_view name : {"product_name", "garmin_product", "product"}) {
        if (const FitField* f = m.field(name)) {
          product = fit_value_text(f->value);
          break;
        }
      }
    }
    if (!firmware_version) {
      if (auto n = number_of(m, "software_version")) firmware_version = text::shortest(*n);
    }
  }

  // A lap without a start time cannot place its window and is skipped. Without an elapsed time it
  // counts as 0 minutes, which leaves a window of the single start second. Laps have their own
  // limit, apart from the row count.
  void add_lap(const FitMessage& m) {
    const auto start = number_of(m, "start_time");
    if (!start) return;
    FitLap lap;
    lap.start_time = clamp_u32(*start);
    lap.elapsed_min = number_of(m, "total_elapsed_time").value_or(0.0) / 60.0;
    if (auto n = number_of(m, "message_index")) lap.message_index = clamp_u32(*n);
    lap.start_position = position_of(m, "start_position_lat", "start_position_long");
    lap.end_position = position_of(m, "end_position_lat", "end_position_long");
    // Each lap is a dive of the answer.
    if (context.laps.size() >= limits_.laps) {
      refusal = fmt::format("This FIT file holds more than {} laps", limits_.laps);
      return;
    }
    context.laps.push_back(lap);
  }

  FitLimits limits_;
  std::size_t rows_ = 0;
};

}  // namespace

// The negated comparison also catches NaN, which becomes 0 like negative numbers. Both bounds are
// checked before the cast, because casting a double outside the integer's range is undefined.
// Fractions are cut off: 2.9 gives 2.
std::uint32_t clamp_u32(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

std::uint64_t clamp_u64(double value) {
  if (!(value > 0.0)) return 0;
  // 2^64: the first value past the range.
  if (value >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(value);
}

// The value is text when the decoder found a name for it and a number otherwise, so both forms are
// handled. An unknown text is passed on as it is, while an unknown or missing number becomes
// "diving".
std::string dive_mode_from_sub_sport(const FitValue& sub_sport) {
  if (const std::string* text = sub_sport.text()) {
    if (*text == "single_gas_diving") return "singleGas";
    if (*text == "multi_gas_diving") return "multiGas";
    if (*text == "gauge_diving") return "gauge";
    if (*text == "apnea_diving") return "apnea";
    if (*text == "apnea_hunting") return "apneaHunting";
    if (*text == "ccr_diving") return "ccr";
    return *text;
  }
  const auto n = fit_value_number(sub_sport);
  if (!n) return "diving";
  if (*n == 53) return "singleGas";
  if (*n == 54) return "multiGas";
  if (*n == 55) return "gauge";
  if (*n == 56) return "apnea";
  if (*n == 57) return "apneaHunting";
  if (*n == 63) return "ccr";
  return "diving";
}

// Of the numbers, 0 and 2 have their own words; others, and a value with no number, count as
// enabled.
std::string gas_status_from_fit(const FitValue& status) {
  if (const std::string* text = status.text()) return *text == "backup_only" ? "backupOnly" : *text;
  const auto n = fit_value_number(status);
  if (n && *n == 0) return "disabled";
  if (n && *n == 2) return "backupOnly";
  return "enabled";
}

// A number other than 1, or none at all, is taken as open circuit. Unknown text is passed on
// unchanged.
std::string gas_mode_from_fit(const FitValue& mode) {
  if (const std::string* text = mode.text()) {
    if (*text == "open_circuit") return "openCircuit";
    if (*text == "closed_circuit_diluent") return "closedCircuitDiluent";
    return *text;
  }
  const auto n = fit_value_number(mode);
  return n && *n == 1 ? "closedCircuitDiluent" : "openCircuit";
}

Result<FitFileSummary> read_fit_summary(std::span<const std::uint8_t> bytes, const FitLimits& limits) {
  Gatherer gather(limits);
  // std::ref hands over this very object, so what it gathered is still here afterwards even if the
  // callable is copied on the way. A decoding error is returned before the refusal is looked at.
  QV_TRY(decode_fit(bytes, std::ref(gather)));
  if (gather.refusal) return Error{*gather.refusal};

  FitFileSummary out;
  out.serial_number = std::move(gather.serial_number);
  out.product = std::move(gather.product);
  out.firmware_version = std::move(gather.firmware_version);

  const FitFileContext& context = gather.context;
  std::size_t items = 0;
  // An empty dive is skipped and is not an error. The item count runs across the dives of the file
  // and is checked before the dive is stored. It guards against laps whose windows overlap, since
  // a record inside several windows is copied into each of those dives.
  const auto add = [&](std::optional<FitDive> dive) -> Status {
    if (!dive) return ok_status();
    items += dive->samples.size() + dive->events.size();
    if (items > limits.items) {
      return Error{fmt::format("The dives of this FIT file hold more than {} samples and events", limits.items)};
    }
    out.dives.push_back(std::move(*dive));
    return ok_status();
  };
  // Sorted once here, so that a file with many laps does not sort its rows again for each of them.
  const FitTimeOrder order = fit_time_order(context);
  if (context.laps.empty()) {
    QV_TRY(add(read_fit_samples(context, nullptr, order)));
  } else {
    for (const FitLap& lap : context.laps) QV_TRY(add(read_fit_samples(context, &lap, order)));
  }
  return out;
}

}  // namespace quorvane::computers::garmin

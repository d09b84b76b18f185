#include "plan/schedule_legs.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace quorvane::planner {
namespace {

constexpr double kDepthToleranceM = 1e-9;

bool same_gas(const ScheduleStep& a, const ScheduleStep& b) { return a.gas == b.gas && a.mode == b.mode; }

// Unicode White_Space code points (the labels are UTF-8 text from the user's
// own gas names in some callers, so more than ASCII blanks may surround them).
bool is_unicode_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Length of the white space character at the start of `s` (0 when none).
std::size_t leading_space_len(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return is_unicode_space(b0) ? 1 : 0;
  std::size_t len = 0;
  uint32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else {
    return 0;  // four-byte characters hold no white space
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return is_unicode_space(cp) ? len : 0;
}

// Length of the white space character at the end of `s` (0 when none).
std::size_t trailing_space_len(std::string_view s) {
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    const std::string_view tail = s.substr(s.size() - len);
    const auto b = static_cast<unsigned char>(tail[0]);
    if ((b & 0xC0) == 0x80) continue;  // still inside the character
    return leading_space_len(tail) == len ? len : 0;
  }
  return 0;
}

std::string_view trim(std::string_view s) {
  while (std::size_t n = leading_space_len(s)) s.remove_prefix(n);
  while (std::size_t n = trailing_space_len(s)) s.remove_suffix(n);
  return s;
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// A whole text as a decimal number (an optional sign, digits with an optional
// point and exponent, or inf / nan); anything else is no number.
std::optional<double> read_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

ScheduleLeg segment_transition(std::span<const ScheduleStep> steps, std::size_t n) {
  const ScheduleStep& end = steps[n];
  ScheduleLeg leg;
  leg.gas = end.gas;
  leg.mode = end.mode;
  leg.endDepthM = end.depthM;
  leg.endTimeMin = end.timeMin;
  if (end.mode == CircuitMode::CC) leg.endPpo2 = end.ppo2;
  leg.endsOnLevel = end.stepType == StepType::Level;

  const auto point = [&leg] {
    leg.startDepthM = leg.endDepthM;
    leg.startTimeMin = leg.endTimeMin;
    leg.startPpo2 = leg.endPpo2;
    return leg;
  };
  if (n == 0) return point();

  const ScheduleStep& prev = steps[n - 1];
  const bool same = same_gas(prev, end);
  if (prev.depthM > end.depthM + kDepthToleranceM) {
    const bool loop_change = prev.mode == CircuitMode::CC && end.mode == CircuitMode::CC && !same;
    const bool open_change = prev.mode == CircuitMode::OC && !same;
    if (loop_change || open_change) return point();
  }
  leg.startDepthM = prev.depthM;
  leg.startTimeMin = prev.timeMin;
  if (end.mode == CircuitMode::CC) {
    if (prev.mode == CircuitMode::OC || prev.gas != end.gas) {
      leg.startPpo2 = end.ppo2;
    } else {
      leg.startPpo2 = prev.ppo2 ? prev.ppo2 : end.ppo2;
    }
  }
  return leg;
}

std::vector<ScheduleLeg> schedule_legs(std::span<const ScheduleStep> steps) {
  std::vector<ScheduleLeg> legs;
  legs.reserve(steps.size());
  for (std::size_t n = 0; n < steps.size(); ++n) legs.push_back(segment_transition(steps, n));
  return legs;
}

std::pair<double, double> fractions_from_label(std::string_view label) {
  const std::string_view text = trim(label);
  if (equals_ascii_ci(text, "100%")) return {1.0, 0.0};
  if (equals_ascii_ci(text, "air")) return {0.21, 0.0};
  if (!text.empty() && text.back() == '%') {
    if (const auto x = read_number(text.substr(0, text.size() - 1))) return {*x / 100.0, 0.0};
  }
  if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    const auto a = read_number(text.substr(0, slash));
    const auto b = read_number(text.substr(slash + 1));
    if (a && b) return {*a / 100.0, *b / 100.0};
  }
  return {0.21, 0.0};
}

}  // namespace quorvane::planner

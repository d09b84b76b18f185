#pragma once
// Three-level status of a limit check: within the advisory, past the advisory,
// past the limit. Written as "ok", "warning" and "error".
#include <cstdint>
#include <string_view>

namespace quorvane::plan {

enum class CheckStatus : uint8_t { Ok, Warning, Error };

constexpr std::string_view check_status_name(CheckStatus status) {
  switch (status) {
    case CheckStatus::Warning: return "warning";
    case CheckStatus::Error: return "error";
    case CheckStatus::Ok: break;
  }
  return "ok";
}

// "error" above the limit, "warning" above the advisory, else "ok" (both strict).
constexpr CheckStatus check_against(double value, double advisory, double limit) {
  if (value > limit) return CheckStatus::Error;
  if (value > advisory) return CheckStatus::Warning;
  return CheckStatus::Ok;
}

}  // namespace quorvane::plan

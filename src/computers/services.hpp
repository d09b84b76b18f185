#pragma once
// The GATT services by which the two vendors' dive computers are found.
#include <string_view>

namespace quorvane::computers {

inline constexpr std::string_view kShearwaterService = "fe25c237-0ece-443c-b0aa-e02033e7029d";
// The 16-bit service 0xFE1F in the Bluetooth base UUID.
inline constexpr std::string_view kGarminService = "0000fe1f-0000-1000-8000-00805f9b34fb";

}  // namespace quorvane::computers

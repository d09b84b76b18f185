#pragma once
// How large an update may be. The program is a few tens of MiB; the bound is
// there so that a broken or hostile server cannot fill the disk.
#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace quorvane::update {

inline constexpr std::uint64_t kMaxUpdateBytes = 512ull * 1024 * 1024;

// "the file is larger than 512 MiB"
inline std::string larger_than_text(std::uint64_t max_bytes) {
  return fmt::format("the file is larger than {} MiB", max_bytes / (1024 * 1024));
}

}  // namespace quorvane::update

#pragma once
// The hash and slot rule shared by the asset bundle's build tool and its
// run-time lookup. Both sides include this one header so the table the tool
// writes is the table the program reads.
#include <cstdint>
#include <string_view>

#include "config/siphash.hpp"

namespace quorvane::config {

struct BundleHashes {
  uint32_t g = 0;   // chooses the displacement pair
  uint32_t f1 = 0;  // multiplied by d1
  uint32_t f2 = 0;  // added as is
};

struct DisplacementPair {
  uint32_t d1 = 0;
  uint32_t d2 = 0;
};

// SipHash-1-3/128 keyed (0, hash_key) over the key's bytes exactly: no length
// prefix, no terminator. g and f1 are the upper and lower halves of the first
// output word, f2 the lower half of the second.
inline BundleHashes bundle_hash(std::string_view key, uint64_t hash_key) {
  const SipHash128 h = siphash13_128(key.data(), key.size(), 0, hash_key);
  return BundleHashes{static_cast<uint32_t>(h.h1 >> 32), static_cast<uint32_t>(h.h1),
                      static_cast<uint32_t>(h.h2)};
}

// The slot a key lands on once its pair is known; products and sums wrap at
// 32 bits before the remainder is taken. `slots` must not be zero.
inline uint32_t bundle_slot(const BundleHashes& h, DisplacementPair pair, uint32_t slots) {
  const uint32_t mixed = pair.d2 + h.f1 * pair.d1 + h.f2;
  return mixed % slots;
}

}  // namespace quorvane::config

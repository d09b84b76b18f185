#pragma once
// SipHash with a selectable number of rounds and the 128-bit output. The asset
// bundle's perfect-hash table is keyed with SipHash-1-3 (the build tool and the
// run-time lookup must agree bit for bit), which libsodium does not offer; it
// only has SipHash-2-4. The round count is a parameter so the tests can check
// this code against libsodium's SipHash-2-4-128.
#include <array>
#include <cstddef>
#include <cstdint>

namespace quorvane::config {

struct SipHash128 {
  uint64_t h1 = 0;  // first output word
  uint64_t h2 = 0;  // second output word
};

// Hashes `size` bytes at `data` (read as little-endian words, as SipHash
// specifies) with the key (k0, k1), `c_rounds` compression and `d_rounds`
// finalisation rounds.
SipHash128 siphash128(const void* data, size_t size, uint64_t k0, uint64_t k1, int c_rounds, int d_rounds);

// SipHash-1-3 with 128-bit output.
inline SipHash128 siphash13_128(const void* data, size_t size, uint64_t k0, uint64_t k1) {
  return siphash128(data, size, k0, k1, 1, 3);
}

// SipHash-2-4 with the 64-bit output (libsodium's), under a 16-byte key whose
// first and last eight bytes are the two key words in little-endian order. The
// eight output bytes are read as a little-endian word, as the reference
// vectors write them.
uint64_t siphash24_64(const void* data, size_t size, const std::array<unsigned char, 16>& key);

}  // namespace quorvane::config

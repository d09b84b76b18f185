/*
 * Computes keyed SipHash values two ways. The 128-bit path seeds a four-word state from the key,
 * absorbs the input in eight-byte words, then folds out two words; the 64-bit path calls
 * libsodium. Both assemble words with load_le64.
 */
#include "config/siphash.hpp"

#include <sodium.h>

namespace quorvane::config {
namespace {

// `b` must stay within 1 to 63, as a shift by 64 is undefined.
constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
  uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
  void rounds(int n) {
    for (int i = 0; i < n; ++i) round();
  }
  void absorb(uint64_t m, int c_rounds) {
    v3 ^= m;
    rounds(c_rounds);
    v0 ^= m;
  }
  uint64_t fold() const { return v0 ^ v1 ^ v2 ^ v3; }
};

// Needs eight readable bytes; building by shifts makes host byte order and alignment irrelevant.
uint64_t load_le64(const unsigned char* p) {
  uint64_t w = 0;
  for (int i = 7; i >= 0; --i) w = (w << 8) | p[i];
  return w;
}

}  // namespace

SipHash128 siphash128(const void* data, size_t size, uint64_t k0, uint64_t k1, int c_rounds, int d_rounds) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  s.v1 ^= 0xee;  // marks the 128-bit variant

  size_t i = 0;
  for (; i + 8 <= size; i += 8) s.absorb(load_le64(bytes + i), c_rounds);
  // Last word: the remaining bytes, with the length's low byte on top.
  uint64_t last = static_cast<uint64_t>(size) << 56;
  // For size 11, i is 8 and bytes 8 to 10 fill bits 0 to 23. At most seven bytes remain, so the
  // length byte stays intact.
  for (size_t j = 0; i + j < size; ++j) last |= static_cast<uint64_t>(bytes[i + j]) << (8 * j);
  s.absorb(last, c_rounds);

  SipHash128 out;
  s.v2 ^= 0xee;
  s.rounds(d_rounds);
  out.h1 = s.fold();
  // The second word continues from the state that gave h1, so this order matters.
  s.v1 ^= 0xdd;
  s.rounds(d_rounds);
  out.h2 = s.fold();
  return out;
}

uint64_t siphash24_64(const void* data, size_t size, const std::array<unsigned char, 16>& key) {
  static_assert(crypto_shorthash_siphash24_KEYBYTES == 16 && crypto_shorthash_siphash24_BYTES == 8);
  unsigned char out[crypto_shorthash_siphash24_BYTES];
  crypto_shorthash_siphash24(out, static_cast<const unsigned char*>(data), size, key.data());
  return load_le64(out);
}

}  // namespace quorvane::config

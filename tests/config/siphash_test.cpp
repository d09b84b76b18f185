#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/bundle_hash.hpp"
#include "config/siphash.hpp"

namespace quorvane::config {
namespace {

// The round structure, word loading and 128-bit finalisation are shared by
// every SipHash variant; libsodium's SipHash-2-4-128 checks them for every
// tail length.
TEST(SipHash, MatchesLibsodiumSipHash24Of128Bits) {
  ASSERT_GE(sodium_init(), 0);
  unsigned char key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(i * 17 + 3);
  uint64_t k0 = 0, k1 = 0;
  std::memcpy(&k0, key, 8);  // little-endian host, as SipHash reads its key
  std::memcpy(&k1, key + 8, 8);
  std::vector<unsigned char> message;
  for (size_t len = 0; len <= 40; ++len) {
    unsigned char expected[16];
    crypto_shorthash_siphashx24(expected, message.data(), message.size(), key);
    const SipHash128 got = siphash128(message.data(), message.size(), k0, k1, 2, 4);
    unsigned char actual[16];
    std::memcpy(actual, &got.h1, 8);
    std::memcpy(actual + 8, &got.h2, 8);
    EXPECT_EQ(0, std::memcmp(expected, actual, 16)) << "length " << len;
    message.push_back(static_cast<unsigned char>(len * 7 + 1));
  }
}

// The bundle's own examples: with hash key 0xe207de9eb6020399, 34 pairs and
// 169 slots, "/index.html" takes pair 29 = (0, 118) and lands on slot 103,
// "/splashscreen.html" takes pair 8 = (0, 35) and lands on slot 34.
TEST(BundleHash, ReproducesTheBuildsHashExamples) {
  constexpr uint64_t kKey = 0xe207de9eb6020399ULL;
  struct Case {
    const char* key;
    uint32_t pair_index;
    DisplacementPair pair;
    uint32_t slot;
  };
  const Case cases[] = {
      {"/index.html", 29, {0, 118}, 103},
      {"/splashscreen.html", 8, {0, 35}, 34},
  };
  for (const Case& c : cases) {
    const BundleHashes h = bundle_hash(c.key, kKey);
    EXPECT_EQ(h.g % 34, c.pair_index) << c.key;
    EXPECT_EQ(bundle_slot(h, c.pair, 169), c.slot) << c.key;
  }
}

}  // namespace
}  // namespace quorvane::config

// Fuzzes the asset lookup and serving with arbitrary request paths, and the
// Brotli decoding with cut-short or altered streams of the embedded bundle and
// with arbitrary bytes.
//
// Input: a request path, then optionally '\n' and bytes that pick an entry,
// a cut, and a byte to alter, and that are also decoded as a stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "config/asset_bundle.hpp"

using quorvane::config::AssetBundle;
using quorvane::config::AssetEntry;

namespace {

// Arbitrary streams can describe far more output than they hold; the limit
// keeps a run's memory bounded.
constexpr size_t kDecodeLimit = 1 << 20;

const AssetBundle& bundle() {
  static const AssetBundle b = quorvane::config::embedded_asset_bundle();
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string_view path = input.substr(0, newline);
  const std::string_view rest = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);

  const auto served = quorvane::config::serve_asset(bundle(), path);
  // index.html is always in the bundle, so every path gets an answer.
  if (!served.ok() || served->content_type.empty()) std::abort();
  const auto direct = quorvane::config::get_asset(bundle(), path);
  if (direct && quorvane::config::find_asset_entry(bundle(), path) == nullptr) std::abort();

  if (rest.size() >= 6) {
    const auto* r = reinterpret_cast<const uint8_t*>(rest.data());
    const size_t index = (static_cast<size_t>(r[0]) << 8 | r[1]) % bundle().entries.size();
    std::vector<AssetEntry> entries(bundle().entries.begin(), bundle().entries.end());
    const AssetEntry& original = bundle().entries[index];
    std::vector<uint8_t> stream(original.data.begin(), original.data.end());
    const size_t cut = (static_cast<size_t>(r[2]) << 8 | r[3]) % (stream.size() + 1);
    stream.resize(cut);
    if (!stream.empty()) stream[(static_cast<size_t>(r[4]) << 8 | r[5]) % stream.size()] ^= r[5] | 1;
    entries[index].data = stream;
    AssetBundle altered = bundle();
    altered.entries = entries;
    // An altered stream may or may not decode; it must never crash.
    (void)quorvane::config::get_asset(altered, original.key);
    // A stream cut short (and otherwise intact) is always absent.
    if (cut < original.data.size()) {
      std::vector<uint8_t> truncated(original.data.begin(), original.data.begin() + static_cast<std::ptrdiff_t>(cut));
      entries[index].data = truncated;
      if (quorvane::config::get_asset(altered, original.key).has_value()) std::abort();
    }
  }
  (void)quorvane::config::decode_brotli_stream(
      std::span(reinterpret_cast<const uint8_t*>(rest.data()), rest.size()), kDecodeLimit);
  return 0;
}

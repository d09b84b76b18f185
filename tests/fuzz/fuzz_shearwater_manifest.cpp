// Feeds any bytes to the Shearwater manifest's block reading as a complete
// frame, and every record it keeps to the entry and its text.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "computers/shearwater/manifest.hpp"

namespace shearwater = quorvane::computers::shearwater;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> frame(data, size);
  const auto block = shearwater::parse_manifest_block(frame);
  std::vector<quorvane::computers::ManifestEntry> entries;
  for (const auto& record : block.records) {
    if (record.size() != shearwater::kManifestRecordSize || record[0] != 0xA5 || record[1] != 0xC4) std::abort();
    entries.push_back(shearwater::manifest_entry(
        std::span<const std::uint8_t, shearwater::kManifestRecordSize>(record.data(), record.size())));
    if (entries.back().id.size() != 17) std::abort();
  }
  const std::string text = shearwater::manifest_text(entries);
  if (text.empty() || text.front() != '[') std::abort();
  return 0;
}

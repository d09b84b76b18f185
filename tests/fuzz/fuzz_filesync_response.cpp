// Feeds any bytes to the FileSync response and entry parsers and to the
// tunnel: malformed protobuf must end quietly, never crash or read past the
// message.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "computers/garmin/protobuf.hpp"

using namespace quorvane::computers::garmin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto response = parse_filesync_response(bytes);
  if (const auto* page = std::get_if<ListingPage>(&response)) {
    for (const auto& e : page->entries) {
      if (e.raw.size() > size) std::abort();
    }
  }
  const auto entry = parse_filesync_entry(bytes);
  if (entry.raw.size() != size) std::abort();

  auto chunk = parse_tunnel_chunk(bytes);
  if (chunk.ok()) {
    ProtobufAssembly assembly;
    auto whole = accumulate_tunnel_chunk(assembly, *chunk);
    if (whole.ok() && *whole && (*whole)->size() > chunk->total) std::abort();
  }
  return 0;
}

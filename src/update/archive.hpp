#pragma once
// Updates arrive either as the program file itself or as a tar archive
// (optionally compressed) that holds it. Only an archive of exactly one
// regular file is accepted: no links, no absolute paths, no "..".
#include <cstdint>
#include <functional>
#include <span>

#include "core/result.hpp"

namespace quorvane::update {

enum class PayloadKind { Program, TarArchive };

// Looks at the file open as `fd` (read from its start): a tar archive, plain
// or compressed in a form libarchive reads, or anything else, which is taken
// as the program itself.
Result<PayloadKind> payload_kind(int fd);

using ChunkSink = std::function<Status(std::span<const std::uint8_t>)>;

// Hands the contents of the archive's one regular file to `sink`, chunk by
// chunk. Fails, with the reason, for any other archive shape, when the
// contents would pass `max_bytes`, or with the sink's own error.
Status unpack_single_file(int fd, const ChunkSink& sink, std::uint64_t max_bytes);

}  // namespace quorvane::update

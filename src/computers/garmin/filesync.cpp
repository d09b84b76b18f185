/*
 * Lists and downloads dive files over an open link, either through FileSync protobuf messages or
 * through the legacy directory and download requests. The exchanges share one pattern: send a
 * request, take items from the link one by one, answer messages that are not part of the exchange,
 * and give up at a deadline. Listing tries FileSync first and falls back to the legacy directory,
 * while a download follows the type of its entry. A FileSync file arrives compressed on a second
 * channel, whose state is kept in link.receiver, and is inflated once the watch closes the
 * transfer.
 */
#include "computers/garmin/filesync.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <zlib.h>

#include "computers/garmin/crc16.hpp"
#include "computers/garmin/le_bytes.hpp"
#include "log/log.hpp"

namespace quorvane::computers::garmin {

namespace {

using namespace std::chrono_literals;

// Each exchange has a receive limit for one wait and a budget for the whole. The budget is tested
// between receives, so a listing that starts its last wait just before 60 s can run about 8 s
// longer.
constexpr auto kListingReceive = 8s;
constexpr auto kDiveListingBudget = 60s;
constexpr auto kDirectoryBudget = 30s;
constexpr auto kLegacyReceive = 15s;
constexpr auto kLegacyBudget = 150s;
constexpr auto kV2Receive = 10s;
constexpr auto kV2Budget = 300s;

// The first listing request carries no offset; later ones ask for 100, 200 and so on.
constexpr std::uint64_t kPageStep = 100;
// The last page asked for is at 20,000.
constexpr std::uint64_t kLastPageBefore = 19'999;

constexpr std::uint32_t kDiveFileMinSize = 3000;
constexpr std::string_view kFitActivityType = "FIT_TYPE_4";

constexpr std::uint8_t kDirectoryDiveType = 128;
constexpr std::uint8_t kDirectoryDiveSubtype = 4;

// The watch may grant the transfer channel under any of these.
constexpr std::uint16_t kTransferServices[] = {8216, 16408, 24600, 40984, 49176, 57368};

bool is_tunnel(GfdiKind kind) { return kind == GfdiKind::ProtobufRequest || kind == GfdiKind::ProtobufResponse; }

// Acknowledges a tunnel chunk (also one that accumulation then ignores) and
// adds it to `assembly`: the whole message once it is complete.
runtime::Task<Result<std::optional<Bytes>>> take_tunnel_chunk(GfdiLink& link, const GfdiMessage& message,
                                                              ProtobufAssembly& assembly) {
  auto chunk = parse_tunnel_chunk(message.payload);
  if (!chunk.ok()) co_return std::move(chunk).take_error();
  auto acked = co_await acknowledge_tunnel_chunk(link, message.kind, *chunk);
  if (!acked.ok()) co_return std::move(acked).take_error();
  co_return accumulate_tunnel_chunk(assembly, *chunk);
}

std::string optional_text(const std::optional<std::int64_t>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

// Removes every member of that key before appending, so duplicates collapse into one and the
// member moves to the end, whereas put() replaces in place.
void set_member(json::Object& object, std::string key, json::Value value) {
  std::erase_if(object, [&](const json::Member& m) { return m.key == key; });
  object.push_back(json::Member{std::move(key), std::move(value)});
}

// The figure in the text is fixed, so it has to be changed by hand along with kMaxDownload.
Error limit_error(std::string_view what) {
  return Error{fmt::format("File {} exceeds the 64 MiB download limit", what), ErrorKind::Protocol};
}

}  // namespace

// Asks for page after page until a response adds no new pair of ids. The map is keyed by (id1,
// id2), so the result comes out in ascending id order and a file reported twice keeps its first
// record.
runtime::Task<Result<std::vector<FileSyncEntry>>> filesync_listing(GfdiLink& link, runtime::Duration budget) {
  auto sent = co_await send_protobuf_request(link, build_listing_request(std::nullopt));
  if (!sent.ok()) co_return std::move(sent).take_error();
  // One deadline spans all pages; a new page does not extend it.
  const auto deadline = runtime::deadline_after(runtime::now(), budget);
  std::uint64_t offset = 0;
  std::map<std::pair<std::uint64_t, std::uint64_t>, FileSyncEntry> entries;
  // Lives outside the loop because one message may be spread over several chunks, each taken in
  // its own turn.
  ProtobufAssembly assembly;
  for (;;) {
    if (runtime::now() >= deadline) co_return Error{"FileSync listing timed out", ErrorKind::Timeout};
    auto item = co_await receive_gfdi_message(link, kListingReceive);
    if (!item.ok()) co_return std::move(item).take_error();
    const auto* message = std::get_if<GfdiMessage>(&*item);
    if (message == nullptr) continue;
    if (!is_tunnel(message->kind)) {
      // While this loop reads the link, the watch's unrelated messages arrive here as well and
      // have to be answered from here.
      auto answered = co_await answer_device_message(link, *message);
      if (!answered.ok()) co_return std::move(answered).take_error();
      continue;
    }
    auto complete = co_await take_tunnel_chunk(link, *message, assembly);
    if (!complete.ok()) co_return std::move(complete).take_error();
    if (!*complete) continue;
    auto response = parse_filesync_response(**complete);
    auto* page = std::get_if<ListingPage>(&response);
    if (page == nullptr) continue;
    const std::size_t before = entries.size();
    for (auto& entry : page->entries) {
      const auto key = std::make_pair(entry.id1, entry.id2);
      entries.try_emplace(key, std::move(entry));
    }
    // With 250 files in pages of 100, the requests without offset and at 100 and 200 each add
    // entries, and the one at 300 adds none and ends the listing. An empty first page ends it too,
    // as a success with no files. At offset 19,900 one more page is still asked for; at 20,000 the
    // loop stops even if entries were new.
    if (entries.size() == before || offset > kLastPageBefore) {
      log::info(kProtocolLog, "[garmin] FileSync listing: {} file(s) (paged to offset {})", entries.size(), offset);
      std::vector<FileSyncEntry> out;
      out.reserve(entries.size());
      for (auto& [key, entry] : entries) out.push_back(std::move(entry));
      co_return out;
    }
    offset += kPageStep;
    sent = co_await send_protobuf_request(link, build_listing_request(offset));
    if (!sent.ok()) co_return std::move(sent).take_error();
  }
}

std::vector<FileSyncEntry> dive_files_of(const std::vector<FileSyncEntry>& entries) {
  std::vector<FileSyncEntry> dives;
  for (const auto& e : entries) {
    // A type name decides by itself when there is one, whatever the size. Without a name the size
    // decides: 3000 bytes count as a dive, 2999 do not.
    if (e.type_name == kFitActivityType || (e.type_name.empty() && e.size >= kDiveFileMinSize)) dives.push_back(e);
  }
  // Largest id1 first, which manifest_entries_of relies on for its dive numbers. Files with equal
  // id1 keep their input order.
  std::stable_sort(dives.begin(), dives.end(), [](const FileSyncEntry& a, const FileSyncEntry& b) {
    return a.id1 > b.id1;
  });
  return dives;
}

Result<std::vector<LegacyDirectoryEntry>> parse_legacy_directory(std::span<const std::uint8_t> directory) {
  // The directory is a run of 16-byte records: 48 bytes hold three, 50 are refused whole instead
  // of being read in part. An empty directory gives an empty list.
  if (directory.size() % 16 != 0) {
    return Error{fmt::format("Directory length {} is not a multiple of 16", directory.size()), ErrorKind::Protocol};
  }
  std::vector<LegacyDirectoryEntry> out;
  for (std::size_t at = 0; at < directory.size(); at += 16) {
    const auto record = directory.subspan(at, 16);
    if (record[2] != kDirectoryDiveType || record[3] != kDirectoryDiveSubtype) continue;
    // The index is in bytes 0 and 1 and the timestamp in bytes 12 to 15, both low byte first.
    out.push_back(LegacyDirectoryEntry{u16_le(record, 0), record[2], record[3], u32_le(record, 12)});
  }
  // Latest timestamp first; records with the same timestamp stay in directory order.
  std::stable_sort(out.begin(), out.end(), [](const LegacyDirectoryEntry& a, const LegacyDirectoryEntry& b) {
    return a.timestamp > b.timestamp;
  });
  return out;
}

runtime::Task<Result<std::vector<ListingEntry>>> list_dive_files(GfdiLink& link) {
  auto listed = co_await filesync_listing(link, kDiveListingBudget);
  if (listed.ok()) {
    const auto& all = *listed;
    auto dives = dive_files_of(all);
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> last;
    for (const auto& d : dives) {
      // The upper half of id1 is taken as seconds from kGarminEpochUnix. Widening to 64 bits
      // before the addition keeps it from wrapping; the result goes into the log line only.
      const std::int64_t at = static_cast<std::int64_t>(d.id1 >> 32) + kGarminEpochUnix;
      first = first ? std::min(*first, at) : at;
      last = last ? std::max(*last, at) : at;
    }
    // Counts files by the top byte of id1, the type code and whether they have a name, so the log
    // shows what the classification had to work with.
    std::map<std::tuple<unsigned, std::uint32_t, bool>, std::size_t> buckets;
    for (const auto& e : all) ++buckets[{static_cast<unsigned>(e.id1 >> 56), e.type_code, !e.type_name.empty()}];
    std::string histogram = "{";
    for (const auto& [key, count] : buckets) {
      if (histogram.size() > 1) histogram += ", ";
      histogram += fmt::format("({}, {}, {}): {}", std::get<0>(key), std::get<1>(key), std::get<2>(key), count);
    }
    histogram += "}";
    log::info(kProtocolLog,
              "[garmin] listing: {} file(s) → {} dive(s); dive time span unix {}..{}; buckets (id1_top, code, "
              "named)→count: {}",
              all.size(), dives.size(), optional_text(first), optional_text(last), histogram);
    // From five files on, fewer than two dives raises a warning; the listing is returned all the
    // same.
    if (all.size() > 4 && dives.size() < 2) {
      log::warn(kProtocolLog,
                "[garmin] only {} dive(s) from {} files — dive classification may be off; see the bucket "
                "histogram above",
                dives.size(), all.size());
    }
    co_return std::vector<ListingEntry>(std::make_move_iterator(dives.begin()), std::make_move_iterator(dives.end()));
  }

  // Any FileSync error leads here, a timeout included, and is only logged, so the caller sees the
  // outcome of the legacy path. A FileSync listing without dives is a success and does not fall
  // back.
  log::info(kProtocolLog, "[garmin] FileSync v2 listing failed ({}); trying legacy directory", listed.error());
  // Index 0 is the directory itself, fetched like any other legacy file but on a shorter budget.
  auto directory = co_await legacy_download(link, 0, kDirectoryBudget);
  if (!directory.ok()) co_return std::move(directory).take_error();
  auto records = parse_legacy_directory(*directory);
  if (!records.ok()) co_return std::move(records).take_error();
  co_return std::vector<ListingEntry>(records->begin(), records->end());
}

runtime::Task<Result<Bytes>> legacy_download(GfdiLink& link, std::uint16_t file_index, runtime::Duration budget) {
  // The order and widths are the wire layout: 2 + 4 + 1 + 2 + 4 = 13 bytes, of which only the
  // index varies.
  Bytes request;
  put_u16_le(request, file_index);
  put_u32_le(request, 0);
  request.push_back(1);
  put_u16_le(request, 0);
  put_u32_le(request, 0);
  auto sent = co_await send_gfdi_message(link, GfdiKind::DownloadRequest, 0, request);
  if (!sent.ok()) co_return std::move(sent).take_error();
  const auto deadline = runtime::deadline_after(runtime::now(), budget);

  Bytes received;
  std::uint16_t running_crc = 0;
  // Stays empty until the watch's response announces the size; data chunks are accepted before
  // that as well.
  std::optional<std::uint32_t> size;
  bool finished = false;
  while (!finished) {
    if (runtime::now() >= deadline) {
      co_return Error{fmt::format("File {} download timed out", file_index), ErrorKind::Timeout};
    }
    auto item = co_await receive_gfdi_message(link, kLegacyReceive);
    if (!item.ok()) co_return std::move(item).take_error();
    const auto* message = std::get_if<GfdiMessage>(&*item);
    if (message == nullptr) continue;
    const auto& p = message->payload;
    if (message->kind == GfdiKind::Response) {
      if (p.size() < 3) co_return Error{"Response payload too short", ErrorKind::Protocol};
      // Responses to other requests can turn up in between and are passed over.
      if (u16_le(p, 0) != kDownloadRequestId) continue;
      if (p[2] >= 1 && p[2] <= 5) {
        co_return Error{fmt::format("Download request rejected (status {})", p[2]), ErrorKind::Protocol};
      }
      // Checked after the status because a refusal needs just three bytes, while the download
      // status in byte 3 and the size in bytes 4 to 7 need eight.
      if (p.size() < 8) co_return Error{"Download status payload too short", ErrorKind::Protocol};
      if (p[3] != 0) co_return Error{fmt::format("Download not ready (download status {})", p[3]), ErrorKind::Protocol};
      size = u32_le(p, 4);
      // The size only tells when the file is complete; it reserves nothing.
      if (*size > kMaxDownload) co_return limit_error(std::to_string(file_index));
      // A file of size 0 is already complete, so the loop ends without waiting for a chunk.
      if (*size == 0) finished = true;
    } else if (message->kind == GfdiKind::FileTransferData) {
      // Seven bytes precede the data: the CRC is at 1, the offset at 3 and the data begins at 7. A
      // payload of exactly seven is an empty chunk, which is valid and ends the download.
      if (p.size() <= 6) co_return Error{"FileTransferData payload too short", ErrorKind::Protocol};
      const std::uint16_t crc = u16_le(p, 1);
      const std::uint32_t offset = u32_le(p, 3);
      // Chunks must follow each other without gap or repeat: after 500 bytes, only offset 500 is
      // accepted.
      if (offset != static_cast<std::uint32_t>(received.size())) {
        co_return Error{fmt::format("Chunk offset mismatch: expected {}, got {}", received.size(), offset),
                        ErrorKind::Protocol};
      }
      const auto data = std::span<const std::uint8_t>(p).subspan(7);
      // The chunk's CRC covers the file from its start up to the end of this chunk, so the
      // computation continues from the previous value.
      const std::uint16_t computed = crc16(data, running_crc);
      if (computed != crc) {
        co_return Error{fmt::format("Chunk CRC mismatch at offset {}: expected {:#06x}, computed {:#06x}", offset, crc,
                                    computed),
                        ErrorKind::Protocol};
      }
      // The announced size does not bound what arrives, so the limit is applied to the real data
      // too, before it is stored.
      if (received.size() + data.size() > kMaxDownload) co_return limit_error(std::to_string(file_index));
      running_crc = crc;
      received.insert(received.end(), data.begin(), data.end());
      // Without an announced size, only an empty chunk can end the download.
      finished = (size && received.size() >= *size) || data.empty();
      Bytes ack;
      put_u16_le(ack, kFileTransferDataId);
      ack.push_back(0);
      ack.push_back(0);
      // The total received is also the offset expected next. The last chunk is acknowledged as
      // well, since `finished` is not tested until the loop comes round.
      put_u32_le(ack, static_cast<std::uint32_t>(received.size()));
      auto acked = co_await send_gfdi_message(link, GfdiKind::Response, 0, ack);
      if (!acked.ok()) co_return std::move(acked).take_error();
    } else {
      auto answered = co_await answer_device_message(link, *message);
      if (!answered.ok()) co_return std::move(answered).take_error();
    }
  }
  co_return received;
}

namespace {

// The exchange has a fixed order: request the file, receive its handle, register for the transfer
// service, receive the grant, send the start packet, collect data packets, and finish on the close
// notice. Each turn of the loop handles one item, and the locals record how far the exchange has
// come.
runtime::Task<Result<Bytes>> v2_download(GfdiLink& link, const FileSyncEntry& entry) {
  // A download that ended in an error may have left this flag set.
  link.receiver.second_channel_open = false;
  log::info(kProtocolLog, "[garmin] FileSync download: id {}/{}, {} B listed", entry.id1, entry.id2, entry.size);
  auto sent = co_await send_protobuf_request(link, build_download_request(entry.raw));
  if (!sent.ok()) co_return std::move(sent).take_error();
  const auto deadline = runtime::deadline_after(runtime::now(), kV2Budget);

  std::optional<std::uint32_t> file_handle;
  bool transfer_requested = false;
  bool first_packet_seen = false;
  Bytes compressed;
  ProtobufAssembly assembly;
  for (;;) {
    if (runtime::now() >= deadline) co_return Error{"FileSync download timed out", ErrorKind::Timeout};
    auto item = co_await receive_gfdi_message(link, kV2Receive);
    if (!item.ok()) co_return std::move(item).take_error();

    if (auto* packet = std::get_if<SecondChannelPacket>(&*item)) {
      // The first packet on the channel is the watch's own header, not data.
      if (!first_packet_seen) {
        first_packet_seen = true;
        continue;
      }
      // Bounds the compressed bytes; inflate_zlib applies the same limit again to the inflated
      // ones.
      if (compressed.size() + packet->data.size() > kMaxDownload) {
        co_return limit_error(fmt::format("{}/{}", entry.id1, entry.id2));
      }
      compressed.insert(compressed.end(), packet->data.begin(), packet->data.end());
      continue;
    }

    if (auto* control = std::get_if<ControlMessage>(&*item)) {
      if (const auto* granted = std::get_if<RegistrationResponse>(control)) {
        const bool transfer = std::find(std::begin(kTransferServices), std::end(kTransferServices),
                                        granted->service) != std::end(kTransferServices);
        // A refused grant, or one for another service, is skipped and the loop keeps waiting for a
        // matching one until a limit is reached.
        if (granted->status != 0 || !transfer) continue;
        // Set before the start packet is written, so the receiver knows the channel by the time
        // the watch can react to that packet.
        link.receiver.second_channel_open = true;
        link.receiver.second_channel_handle = granted->handle;
        if (!file_handle) co_return Error{"Transfer granted before a file handle", ErrorKind::Protocol};
        // Seven bytes: channel handle, two zeros, the low 16 bits of the file handle with the low
        // byte first, two zeros. Channel 5 and file handle 0x0102 give {5, 0, 0, 2, 1, 0, 0}.
        Bytes start{granted->handle, 0, 0};
        put_u16_le(start, static_cast<std::uint16_t>(*file_handle));
        put_u16_le(start, 0);
        auto written = co_await write_gfdi_packet(*link.access, std::move(start));
        if (!written.ok()) co_return std::move(written).take_error();
      } else if (const auto* closed = std::get_if<CloseNotice>(control)) {
        // A close notice that comes before this download has asked for the channel cannot be the
        // end of its transfer.
        if (closed->service != kFileTransferService || !transfer_requested) continue;
        log::info(kProtocolLog, "[garmin] transfer closed after {} compressed bytes", compressed.size());
        link.receiver.second_channel_open = false;
        // The close notice is what marks the end; the listed size is not compared. A transfer cut
        // short surfaces as an inflate error, because the stream lacks its end.
        co_return inflate_zlib(compressed);
      }
      continue;
    }

    const auto& message = std::get<GfdiMessage>(*item);
    if (!is_tunnel(message.kind)) {
      auto answered = co_await answer_device_message(link, message);
      if (!answered.ok()) co_return std::move(answered).take_error();
      continue;
    }
    auto complete = co_await take_tunnel_chunk(link, message, assembly);
    if (!complete.ok()) co_return std::move(complete).take_error();
    if (!*complete) continue;
    const auto response = parse_filesync_response(**complete);
    const auto* file = std::get_if<FileResponse>(&response);
    if (file == nullptr) continue;
    if (file->status != 0) co_return Error{fmt::format("File refused (status {})", file->status), ErrorKind::Protocol};
    // Stored before the registration is written, because the grant that answers it needs the
    // handle for the start packet.
    file_handle = file->handle;
    transfer_requested = true;
    auto written = co_await write_control_request(*link.access, kControlRegister, kFileTransferService);
    if (!written.ok()) co_return std::move(written).take_error();
  }
}

}  // namespace

runtime::Task<Result<Bytes>> filesync_download(GfdiLink& link, const ListingEntry& entry) {
  if (const auto* v2 = std::get_if<FileSyncEntry>(&entry)) co_return co_await v2_download(link, *v2);
  const auto index = std::get<LegacyDirectoryEntry>(entry).file_index;
  auto bytes = co_await legacy_download(link, index, kLegacyBudget);
  if (bytes.ok()) {
    // Follows a successful legacy file download only, and its outcome is ignored because the bytes
    // are already in hand. The directory is read through legacy_download directly and so skips
    // this message.
    Bytes done;
    put_u16_le(done, index);
    done.push_back(0x10);
    (void)co_await send_gfdi_message(link, GfdiKind::CreateFile, 0, done);
  }
  co_return bytes;
}

namespace {

// Runs a zlib stream through the decoder: with `out` empty it only counts
// what the stream holds (into a small scratch buffer), else it writes it to
// `out`. Stops as soon as the stream goes past kMaxDownload.
Result<std::size_t> run_inflate(std::span<const std::uint8_t> compressed, std::span<std::uint8_t> out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return Error{"zlib inflate failed: out of memory", ErrorKind::Internal};
  std::vector<std::uint8_t> scratch(out.empty() ? 1 << 16 : 0);
  stream.next_in = const_cast<Bytef*>(compressed.data());  // zlib's API is not const-correct
  stream.avail_in = static_cast<uInt>(compressed.size());
  int ret = Z_OK;
  // Ends at the end of the stream, on an error, or past the limit. Truncated input cannot keep it
  // turning: zlib returns Z_BUF_ERROR once it can make no progress.
  while (ret == Z_OK && stream.total_out <= kMaxDownload) {
    if (out.empty()) {
      // Each turn overwrites the scratch buffer from its start, since counting needs just
      // total_out.
      stream.next_out = scratch.data();
      stream.avail_out = static_cast<uInt>(scratch.size());
    } else {
      // total_out is both the count so far and the next write position.
      stream.next_out = out.data() + stream.total_out;
      stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    }
    ret = inflate(&stream, Z_NO_FLUSH);
  }
  // The total and the message are copied out before inflateEnd releases the stream's state.
  const std::size_t produced = stream.total_out;
  const std::string failure = stream.msg != nullptr ? stream.msg : zError(ret);
  inflateEnd(&stream);
  // Tested before `ret`, because a stream stopped by the limit may still report Z_OK. A stream of
  // exactly kMaxDownload bytes passes.
  if (produced > kMaxDownload) {
    return Error{fmt::format("zlib inflate failed: inflated data exceeds {} bytes", kMaxDownload), ErrorKind::Protocol};
  }
  if (ret != Z_STREAM_END) return Error{"zlib inflate failed: " + failure, ErrorKind::Protocol};
  return produced;
}

}  // namespace

Result<Bytes> inflate_zlib(std::span<const std::uint8_t> compressed) {
  // Two passes: the first learns the size without keeping anything, so a
  // stream that inflates past the limit (a zlib bomb) never costs more than
  // the scratch buffer, and a good one is written once into a buffer of its
  // exact size.
  auto size = run_inflate(compressed, {});
  if (!size.ok()) return std::move(size).take_error();
  Bytes out(*size);
  // An empty stream must return here: an empty `out` would put run_inflate back into counting
  // mode.
  if (*size == 0) return out;
  auto written = run_inflate(compressed, out);
  if (!written.ok()) return std::move(written).take_error();
  return out;
}

// Low byte first, id1 in bytes 0 to 7 and id2 in 8 to 15: an id1 of 0x0102 starts with 2, 1 and
// six zeros. The length of 16 is what tells resolve_record_address that this is a v2 address.
std::vector<std::uint8_t> v2_record_address(std::uint64_t id1, std::uint64_t id2) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(id1 >> (8 * i)));
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(id2 >> (8 * i)));
  return out;
}

void reidentify_v2_dives(json::Value& dives, std::uint64_t id1, std::uint64_t id2) {
  if (!dives.is_array()) return;
  json::Array address;
  for (std::uint8_t b : v2_record_address(id1, id2)) address.emplace_back(static_cast<unsigned>(b));
  const std::string base = fmt::format("garmin2-{:016x}{:016x}", id1, id2);
  auto& list = dives.as_array();
  for (std::size_t i = 0; i < list.size(); ++i) {
    // An element that is not an object, or has no manifest object, is left as it is but still uses
    // up its position in the numbering.
    if (!list[i].is_object()) continue;
    json::Value* manifest = nullptr;
    for (auto& member : list[i].as_object()) {
      if (member.key == "manifest") manifest = &member.value;
    }
    if (manifest == nullptr || !manifest->is_object()) continue;
    auto& fields = manifest->as_object();
    // One file can hold several dives: the first takes the plain id, which equals the one in the
    // listing, and the next ones end in -1, -2 and so on. They all share one address, as it names
    // the file.
    set_member(fields, "id", i == 0 ? base : fmt::format("{}-{}", base, i));
    set_member(fields, "record_address_start", address);
    set_member(fields, "record_address_end", address);
  }
}

}  // namespace quorvane::computers::garmin

/*
 * Fetches the list of stored dives over Bluetooth LE and turns it into JSON text. get_manifest
 * takes the device lock, connects and subscribes, then leaves the exchange to list_records, which
 * joins notifications into block frames. parse_manifest_block un-escapes a frame and picks out the
 * dive records. After unsubscribing, get_manifest decodes each record with manifest_entry and
 * writes the list with manifest_text, in the order the blocks delivered them.
 */
#include "computers/shearwater/manifest.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include "computers/log_text.hpp"
#include "computers/shearwater/connection.hpp"
#include "computers/shearwater/framing.hpp"
#include "computers/shearwater/link.hpp"
#include "json/write.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::computers::shearwater {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kInitRequest[] = {0x35, 0x00, 0x34, 0xE0, 0x00, 0x00, 0x00};
constexpr std::uint8_t kQuitRequest[] = {0x37};

// Un-escaped, a block frame starts 01 FF, a byte, 00 and two bytes the
// listing ignores; the records follow.
constexpr std::size_t kBlockHeaderSize = 6;
constexpr std::size_t kBadHeaderShown = 10;

// The computer's replies to the init request arrive within this; they are
// dropped before the blocks are asked.
constexpr auto kAfterInit = 500ms;
// Twelve blocks of up to 10 s each would add up to 120 s, so the limit for the whole listing can
// run out well before every block has used its own.
constexpr auto kBlockLimit = 10s;
constexpr auto kListingLimit = 40s;
constexpr std::string_view kListingTimedOut = "Manifest download timed out after 40 s";

constexpr std::uint8_t kSignature[] = {0xA5, 0xC4};

// An empty span gives 0. Spans longer than eight bytes would lose their leading bytes.
std::uint64_t big_endian(std::span<const std::uint8_t> bytes) {
  std::uint64_t v = 0;
  for (std::uint8_t b : bytes) v = (v << 8) | b;
  return v;
}

const char* depth_unit_name(std::uint8_t unit) {
  switch (unit) {
    case 0: return "meters";
    case 1: return "feet";
    default: return "unknown";
  }
}

const char* dive_mode_name(std::uint8_t mode) {
  constexpr const char* kModes[] = {"CC/BO", "OC Tec", "Gauge", "PPO2 Display", "SC/BO", "CC/BO 2", "OC Rec", "Freedive"};
  return mode < std::size(kModes) ? kModes[mode] : "Unknown";
}

// Steps of the listing once the notifications flow: init, twelve blocks,
// quit. The records of every block, or the first failure.
runtime::Task<Result<std::vector<Bytes>>> list_records(DeviceGuard& device, NotificationQueue& queue) {
  // The deadline is set once, before the first request, and shared by the pause and every wait for
  // a notification. Time spent on one block is therefore gone for the later ones.
  const CommandLimit limit{runtime::deadline_after(runtime::now(), kListingLimit), kListingTimedOut};

  auto sent = co_await send_request(device, request_payload(kInitRequest));
  if (!sent.ok()) co_return std::move(sent).take_error();
  auto paused = co_await pause_within(kAfterInit, limit);
  if (!paused.ok()) co_return std::move(paused).take_error();
  // Whatever is still queued here answers the init request. Left in place, it would be taken for
  // the start of block 1's frame and spoil its header.
  while (queue.try_receive()) {
  }
  log::info(kProtocolLog, "[manifest] Init sent, starting block requests");

  std::vector<Bytes> records;
  for (std::uint8_t block = 1; block <= kManifestBlocks; ++block) {
    sent = co_await send_request(device, block_request(block));
    if (!sent.ok()) co_return std::move(sent).take_error();
    const runtime::TimePoint block_deadline = runtime::deadline_after(runtime::now(), kBlockLimit);
    Bytes frame;
    // Notifications that hold only their two leading bytes add nothing; a
    // notification that arrives after a frame was complete belongs to the
    // next block's frame.
    while (frame.empty() || frame.back() != kSlipEnd) {
      // Tested before each wait, so a block that keeps sending pieces without reaching its end
      // byte within 10 s fails the listing with its number in the message.
      if (runtime::now() > block_deadline) co_return Error{fmt::format("Timeout on block {}", block)};
      auto notification = co_await receive_notification(queue, limit);
      if (!notification.ok()) co_return std::move(notification).take_error();
      // A frame can span several notifications, and the two leading bytes of each are not part of
      // it: a 20-byte notification adds 18 bytes.
      if (notification->size() > 2) frame.insert(frame.end(), notification->begin() + 2, notification->end());
    }
    log::info(kProtocolLog, "[manifest] Block {} complete ({} bytes)", block, frame.size());

    ManifestBlock parsed = parse_manifest_block(frame);
    if (!parsed.header_ok) {
      const auto shown = std::span<const std::uint8_t>(frame).first(std::min(frame.size(), kBadHeaderShown));
      log::warn(kProtocolLog, "[manifest] Bad frame header: {}", hex_dump(shown));
      continue;
    }
    // A frame with nothing after its header has no records. The loop goes on, since an empty block
    // does not end the listing.
    if (parsed.unescaped_size <= kBlockHeaderSize) continue;
    log::info(kProtocolLog, "[manifest] Block: {} entries", parsed.records.size());
    for (Bytes& record : parsed.records) records.push_back(std::move(record));
  }

  // Sent once all blocks have been handled. If this send fails, the listing fails too, even though
  // the records have been collected.
  sent = co_await send_request(device, request_payload(kQuitRequest));
  if (!sent.ok()) co_return std::move(sent).take_error();
  log::info(kProtocolLog, "[manifest] Done - {} entries", records.size());
  co_return records;
}

}  // namespace

ManifestBlock parse_manifest_block(std::span<const std::uint8_t> escaped_frame) {
  ManifestBlock block;
  // The header is checked as the bytes arrived, before un-escaping.
  const auto& f = escaped_frame;
  block.header_ok = f.size() >= kBlockHeaderSize && f[0] == 0x01 && f[1] == 0xFF && f[3] == 0x00;
  if (!block.header_ok) return block;
  const Bytes plain = unescape_frame(escaped_frame);
  block.unescaped_size = plain.size();
  // Stops before a tail shorter than a record: 70 bytes hold the header and two records, and 101
  // bytes still give two, because the third would end at 102.
  for (std::size_t at = kBlockHeaderSize; at + kManifestRecordSize <= plain.size(); at += kManifestRecordSize) {
    // A record without the signature is skipped without ending the loop, so dives stored after it
    // are still found.
    if (plain[at] == kSignature[0] && plain[at + 1] == kSignature[1]) {
      block.records.emplace_back(plain.begin() + static_cast<std::ptrdiff_t>(at),
                                 plain.begin() + static_cast<std::ptrdiff_t>(at + kManifestRecordSize));
    }
  }
  return block;
}

// The fixed extent of the span makes 32 bytes a precondition, so the offsets below need no checks.
// The id is built from the two addresses at bytes 20 to 27, so the same record gives the same id
// on each listing.
ManifestEntry manifest_entry(std::span<const std::uint8_t, kManifestRecordSize> r) {
  const auto bytes = std::span<const std::uint8_t>(r);
  ManifestEntry e;
  const auto start = bytes.subspan(20, 4);
  const auto end = bytes.subspan(24, 4);
  e.id = hex_text(start) + "-" + hex_text(end);
  e.dive_number = big_endian(bytes.subspan(2, 2));
  e.start_time = big_endian(bytes.subspan(4, 4));
  e.end_time = big_endian(bytes.subspan(8, 4));
  e.duration = big_endian(bytes.subspan(12, 4));
  // Stored in tenths of the depth unit.
  e.max_depth = static_cast<double>(big_endian(bytes.subspan(16, 2))) / 10.0;
  // A raw 185 becomes 18.5, in the unit that depth_units names; nothing is converted between
  // meters and feet.
  e.avg_depth = static_cast<double>(big_endian(bytes.subspan(18, 2))) / 10.0;
  e.record_address_start.assign(start.begin(), start.end());
  e.record_address_end.assign(end.begin(), end.end());
  e.depth_units = depth_unit_name(bytes[28]);
  e.computer_mode = dive_mode_name(bytes[30]);
  e.manifest_version = bytes[31];
  return e;
}

std::string manifest_text(const std::vector<ManifestEntry>& entries) {
  json::Array list;
  list.reserve(entries.size());
  for (const ManifestEntry& e : entries) list.push_back(manifest_entry_value(e));
  return json::write(json::Value(std::move(list)));
}

// The parameters are taken by value because the coroutine suspends and may resume after the
// caller's own objects are gone.
runtime::Task<Result<dispatch::ResultJson>> get_manifest(std::shared_ptr<BleAccess> access, std::string address) {
  log::info(kCommandLog, "[ble] get_manifest - acquiring lock for {}", address);
  // The guard stays in scope until the coroutine ends, so the connection, the listing and the
  // unsubscribe all happen under one lock.
  auto device = co_await access->lock_device();
  auto connected = co_await ensure_connected(device, address);
  if (!connected.ok()) co_return std::move(connected).take_error();
  log::info(kCommandLog, "[ble] get_manifest - connected, opening session");
  auto queue = co_await subscribe_notifications(device);
  if (!queue.ok()) co_return std::move(queue).take_error();

  auto records = co_await list_records(device, *queue);
  // Runs whether the listing succeeded or failed. Its own result is dropped so that it cannot
  // replace the listing's outcome.
  static_cast<void>(co_await shearwater_unsubscribe(device));

  std::optional<std::string> failure;
  std::vector<ManifestEntry> entries;
  if (records.ok()) {
    for (const Bytes& record : *records) {
      // parse_manifest_block cuts each record to exactly 32 bytes, which the fixed-size span
      // depends on.
      entries.push_back(manifest_entry(std::span<const std::uint8_t, kManifestRecordSize>(record.data(), kManifestRecordSize)));
    }
  } else {
    // Kept instead of returned at once, so the closing log line reports failures as well as
    // successes.
    failure = records.error();
  }
  log::info(kCommandLog, "[ble] get_manifest - done: {} entries (err={})", entries.size(), debug_optional_text(failure));
  if (failure) co_return Error{std::move(*failure)};
  co_return dispatch::ResultJson{manifest_text(entries)};
}

}  // namespace quorvane::computers::shearwater

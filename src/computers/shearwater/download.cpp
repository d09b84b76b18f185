#include "computers/shearwater/download.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "computers/log_text.hpp"
#include "computers/shearwater/connection.hpp"
#include "computers/shearwater/dive_log.hpp"
#include "computers/shearwater/framing.hpp"
#include "computers/shearwater/link.hpp"
#include "json/write.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::computers::shearwater {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kEndRequest[] = {0x37};
// The computer's acknowledgement of the download request, which may turn up
// inside any notification; such a notification carries nothing else.
constexpr std::uint8_t kDownloadReply[] = {0x01, 0xFF, 0x04, 0x00, 0x75, 0x10, 0x82};
constexpr std::uint8_t kEndOfTransfer[] = {0x77, 0x00, 0xC0};
constexpr std::size_t kNotificationPrefix = 2;
constexpr std::size_t kFrameHeaderSize = 6;
constexpr std::size_t kRecordAddressSize = 4;

// Replies to the download request arrive within this; they are dropped.
constexpr auto kAfterRequest = 500ms;
constexpr auto kTransferLimit = 120s;
constexpr std::string_view kTransferTimedOut = "Dive download timed out after 120 s";

// Why a transfer did not bring the whole dive.
constexpr const char* kEndedEarly =
    "Dive download incomplete: the computer ended the transfer before the end of the dive";
constexpr const char* kOutOfBlocks = "Dive download incomplete: the dive did not end within 255 blocks";
constexpr const char* kPartRecord = "Dive download corrupted: the data does not end on a whole record";

// The header of a block's reply frame, un-escaped: 01 FF, the length, 00,
// then the reply to a transfer request, 76 and the number of the block it
// carries (which the computer's answer to any other request does not).
constexpr std::size_t kBlockNumberAt = 5;
bool reply_header(std::span<const std::uint8_t> plain) {
  return plain.size() >= kFrameHeaderSize && plain[0] == 0x01 && plain[1] == 0xFF && plain[3] == 0x00;
}

// Built outside the coroutines, as request_payload is (link.hpp). The first
// address byte is not sent; 80 stands in its place.
Bytes download_request(const std::vector<std::uint8_t>& address) {
  return Bytes{0x35, 0x10, 0x34, 0x80, address[1], address[2], address[3]};
}

bool contains(std::span<const std::uint8_t> haystack, std::span<const std::uint8_t> needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// T1 to T9 of one transfer: the parsed records, or the first failure.
runtime::Task<Result<std::vector<json::Value>>> transfer(DeviceGuard& device, NotificationQueue& queue,
                                                         Bytes download_request, CommandLimit limit) {
  auto sent = co_await send_request(device, std::move(download_request));
  if (!sent.ok()) co_return std::move(sent).take_error();
  auto paused = co_await pause_within(kAfterRequest, limit);
  if (!paused.ok()) co_return std::move(paused).take_error();
  while (queue.try_receive()) {
  }

  DiveTransfer dive;
  std::uint8_t counter = 1;
  bool out_of_blocks = false;
  for (;;) {
    sent = co_await send_request(device, block_request(counter));
    if (!sent.ok()) co_return std::move(sent).take_error();
    DiveTransfer::Progress progress = DiveTransfer::Progress::NeedMore;
    while (progress == DiveTransfer::Progress::NeedMore) {
      auto notification = co_await receive_notification(queue, limit);
      if (!notification.ok()) co_return std::move(notification).take_error();
      auto taken = dive.take(*notification);
      if (!taken.ok()) co_return std::move(taken).take_error();
      progress = *taken;
    }
    if (progress == DiveTransfer::Progress::TransferComplete) break;
    if (dive.corrupted()) break;
    // The counter is one byte: 255 blocks are all a dive can ask for.
    if (++counter == 0) {
      out_of_blocks = true;
      break;
    }
    if (dive.final_record_done()) break;
  }

  sent = co_await send_request(device, request_payload(kEndRequest));
  if (!sent.ok()) co_return std::move(sent).take_error();
  auto whole = dive.whole(out_of_blocks);
  if (!whole.ok()) co_return std::move(whole).take_error();
  co_return dive.records();
}

}  // namespace

bool unpack_log_bits(std::span<const std::uint8_t> packed, Bytes& out, std::size_t limit) {
  const std::size_t kept = out.size();
  const std::size_t groups = packed.size() * 8 / 9;
  for (std::size_t g = 0; g < groups; ++g) {
    // The 9 bits of group g start at bit 9g, most significant bit first.
    std::uint16_t bits = 0;
    for (std::size_t i = 0; i < 9; ++i) {
      const std::size_t bit = g * 9 + i;
      bits = static_cast<std::uint16_t>((bits << 1) | ((packed[bit / 8] >> (7 - bit % 8)) & 1U));
    }
    const auto low = static_cast<std::uint8_t>(bits & 0xFF);
    const bool literal = (bits & 0x100) != 0;
    const std::size_t adds = literal ? 1 : low;
    if (out.size() + adds > limit) {
      out.resize(kept);
      return false;
    }
    if (literal) {
      out.push_back(low);
    } else {
      out.insert(out.end(), low, 0);
    }
  }
  return true;
}

bool DiveTransfer::is_this_blocks_reply(std::span<const std::uint8_t> frame) const {
  const Bytes plain = unescape_frame(frame);
  return reply_header(plain) && plain[kBlockNumberAt] == block_;
}

Result<DiveTransfer::Progress> DiveTransfer::take(std::span<const std::uint8_t> n) {
  // The markers stand between frames only: inside a frame the same bytes are
  // the dive's data (a block whose data ends 77 00 ends its frame 77 00 C0).
  // A notification that is this block's whole reply frame is that frame,
  // whatever its last bytes.
  if (frame_.empty() && n.size() > kNotificationPrefix) {
    if (n.size() >= std::size(kEndOfTransfer) && std::equal(n.end() - 3, n.end(), std::begin(kEndOfTransfer)) &&
        !is_this_blocks_reply(n.subspan(kNotificationPrefix))) {
      return Progress::TransferComplete;
    }
    if (n.size() >= std::size(kDownloadReply) && contains(n, kDownloadReply)) return Progress::NeedMore;
  }
  if (n.size() > kNotificationPrefix) {
    if (frame_.size() + n.size() - kNotificationPrefix > kMaxFrameBytes) return Error{std::string(kDownloadTooLarge)};
    frame_.insert(frame_.end(), n.begin() + kNotificationPrefix, n.end());
  }
  if (frame_.empty() || frame_.back() != kSlipEnd) return Progress::NeedMore;
  auto decoded = decode_frame();
  frame_.clear();
  if (!decoded.ok()) return std::move(decoded).take_error();
  return Progress::BlockDone;
}

Status DiveTransfer::decode_frame() {
  // The whole frame is escaped, its header too: un-escaped first, so that a
  // block numbered C0 or DB keeps a header of six bytes.
  const Bytes plain = unescape_frame(frame_);
  const unsigned block = block_++;
  if (corrupted()) return ok_status();
  if (!reply_header(plain)) {
    corruption_ = fmt::format("Dive download corrupted: the reply to block {} is not a block of the dive", block);
    return ok_status();
  }
  if (plain[kBlockNumberAt] != block) {
    corruption_ = fmt::format("Dive download corrupted: block {} came where block {} was asked for",
                              plain[kBlockNumberAt], block);
    return ok_status();
  }
  const auto packed = std::span<const std::uint8_t>(plain).subspan(kFrameHeaderSize);
  const std::size_t before = decoded_.size();
  if (!unpack_log_bits(packed, decoded_, before + (kMaxUnpackedBytes - unpacked_total_))) {
    return Error{std::string(kDownloadTooLarge)};
  }
  unpacked_total_ += decoded_.size() - before;

  std::size_t at = 0;
  for (; decoded_.size() - at >= kLogRecordSize; at += kLogRecordSize) {
    // Each record is stored XORed with the one before it.
    for (std::size_t i = 0; i < kLogRecordSize; ++i) previous_[i] ^= decoded_[at + i];
    if (previous_[0] == kFinalRecord) final_seen_ = true;
    records_.push_back(parse_log_record(previous_));
    check_.add(records_.back());
  }
  decoded_.erase(decoded_.begin(), decoded_.begin() + static_cast<std::ptrdiff_t>(at));
  return ok_status();
}

Status DiveTransfer::whole(bool out_of_blocks) const {
  if (corruption_) return make_error(*corruption_, ErrorKind::Protocol);
  if (const auto& failure = check_.failure()) return make_error(*failure, ErrorKind::Protocol);
  if (!final_seen_) return make_error(out_of_blocks ? kOutOfBlocks : kEndedEarly, ErrorKind::Protocol);
  if (!decoded_.empty()) return make_error(kPartRecord, ErrorKind::Protocol);
  return check_.finish();
}

runtime::Task<Result<dispatch::ResultJson>> download_dive(std::shared_ptr<BleAccess> access, std::string address,
                                                          std::vector<std::uint8_t> record_address) {
  log::info(kCommandLog, "[ble] download_dive - acquiring lock for {}", address);
  auto device = co_await access->lock_device();
  auto connected = co_await ensure_connected(device, address);
  if (!connected.ok()) co_return std::move(connected).take_error();
  log::info(kCommandLog, "[ble] download_dive - connected, opening session");
  if (record_address.size() != kRecordAddressSize) co_return Error{"Address must be exactly 4 bytes"};
  auto queue = co_await subscribe_notifications(device);
  if (!queue.ok()) co_return std::move(queue).take_error();

  const CommandLimit limit{runtime::deadline_after(runtime::now(), kTransferLimit), kTransferTimedOut};
  auto records = co_await transfer(device, *queue, download_request(record_address), limit);
  static_cast<void>(co_await shearwater_unsubscribe(device));

  std::optional<std::string> failure;
  if (!records.ok()) failure = records.error();
  log::info(kCommandLog, "[ble] download_dive - done (err={})", debug_optional_text(failure));
  if (failure) co_return Error{std::move(*failure)};
  co_return dispatch::ResultJson{
      json::write(dive_document_value(assemble_dive_log(*records)), json::KeyOrder::Sorted)};
}

}  // namespace quorvane::computers::shearwater

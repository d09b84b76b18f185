// Feeds any bytes to the Shearwater dive download's receiving side: cut into
// notifications, reassembled into frames, un-escaped, unpacked from 9-bit
// groups, XOR-chained, parsed and checked record by record; then the records
// become a dive document. Nothing may crash, hang or grow without bound.
//
// The first byte chooses how: its low bits the notification size, so that
// frames split anywhere; its high bit whether the rest is notifications as
// they arrive (clear) or reply frames, each ended by its C0, that are cut into
// notifications here (set), so that a whole dive gets past the framing and
// mutations of it reach the checks of its records.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "computers/shearwater/dive_log.hpp"
#include "computers/shearwater/download.hpp"
#include "computers/shearwater/framing.hpp"
#include "json/write.hpp"

namespace shearwater = quorvane::computers::shearwater;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> input(data, size);
  const std::size_t chunk = 1 + input[0] % 40;
  const bool frames = (input[0] & 0x80) != 0;
  shearwater::DiveTransfer transfer;
  std::vector<std::uint8_t> notification;
  const auto take = [&](std::span<const std::uint8_t> piece) {
    auto progress = transfer.take(piece);
    if (!progress.ok() && progress.error().empty()) std::abort();
    return progress.ok() && *progress != shearwater::DiveTransfer::Progress::TransferComplete;
  };
  for (std::size_t at = 1; at < size;) {
    if (!frames) {
      const auto piece = input.subspan(at, std::min(chunk, size - at));
      at += piece.size();
      if (!take(piece)) break;
      continue;
    }
    // One frame, up to its C0, in notifications of `chunk` bytes after a
    // 2-byte prefix.
    std::size_t end = at;
    while (end < size && input[end] != shearwater::kSlipEnd) ++end;
    end = std::min(end + 1, size);
    bool going = true;
    for (std::size_t from = at; going && from < end; from += chunk) {
      notification.assign({0x00, 0x00});
      const auto piece = input.subspan(from, std::min(chunk, end - from));
      notification.insert(notification.end(), piece.begin(), piece.end());
      going = take(notification);
    }
    if (!going || transfer.corrupted() || transfer.final_record_done()) break;
    at = end;
  }
  // Whatever came, the verdict on it is ok or says why not.
  const auto whole = transfer.whole(false);
  if (!whole.ok() && whole.error().empty()) std::abort();
  // The pieces on their own too.
  const auto plain = shearwater::unescape_frame(input);
  if (plain.size() > size) std::abort();
  quorvane::computers::Bytes unpacked;
  if (shearwater::unpack_log_bits(input, unpacked, 1 << 16) && unpacked.size() > 255 * size) std::abort();
  if (size >= shearwater::kLogRecordSize) {
    shearwater::LogRecord record{};
    std::copy(data, data + shearwater::kLogRecordSize, record.begin());
    if (!shearwater::parse_log_record(record).is_object()) std::abort();
  }
  const auto document = shearwater::assemble_dive_log(transfer.records());
  const std::string text =
      quorvane::json::write(quorvane::computers::dive_document_value(document), quorvane::json::KeyOrder::Sorted);
  if (text.empty() || text.front() != '{') std::abort();
  return 0;
}

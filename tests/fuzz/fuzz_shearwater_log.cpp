// Feeds any bytes to the Shearwater dive download's receiving side: cut into
// notifications, reassembled into frames, un-escaped, unpacked from 9-bit
// groups, XOR-chained and parsed record by record; then the records become
// a dive document. Nothing may crash, hang or grow without bound.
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
  // The first byte chooses the notification size, so frames split anywhere.
  const std::size_t chunk = 1 + input[0] % 40;
  shearwater::DiveTransfer transfer;
  for (std::size_t at = 1; at < size; at += chunk) {
    const auto piece = input.subspan(at, std::min(chunk, size - at));
    auto progress = transfer.take(piece);
    if (!progress.ok()) {
      if (progress.error().empty()) std::abort();
      return 0;
    }
    if (*progress == shearwater::DiveTransfer::Progress::TransferComplete) break;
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

/*
 * Packs and unpacks the frames exchanged with a Garmin device. An outgoing message gets a length,
 * an id and a CRC from encode_gfdi_frame, and cobs_encode then removes zero bytes so that zero can
 * mark the frame's ends. Incoming packets go to GfdiReceiver::accept, which tells channels apart
 * by the first byte: control and second-channel packets are returned at once, while GFDI bytes are
 * collected until a zero ends the frame. Finished frames are unstuffed, checked and queued, so a
 * caller has to drain next_queued after accept.
 */
#include "computers/garmin/gfdi.hpp"

#include <array>
#include <fmt/format.h>

#include "computers/garmin/crc16.hpp"
#include "computers/garmin/le_bytes.hpp"
#include "log/log.hpp"

namespace quorvane::computers::garmin {

namespace {

struct KindId {
  GfdiKind kind;
  std::uint16_t id;
};

// Read in both directions, so each kind and each id should appear once; with a duplicate, the
// first row would win.
constexpr std::array<KindId, 13> kKindIds{{
    {GfdiKind::Response, kResponseId},
    {GfdiKind::DownloadRequest, kDownloadRequestId},
    {GfdiKind::FileTransferData, kFileTransferDataId},
    {GfdiKind::DeviceInformation, kDeviceInformationId},
    {GfdiKind::Id5050, 5050},
    {GfdiKind::SystemEvent, kSystemEventId},
    {GfdiKind::Id5031, 5031},
    {GfdiKind::CreateFile, 5008},
    {GfdiKind::Id5009, 5009},
    {GfdiKind::CurrentTimeRequest, kCurrentTimeRequestId},
    {GfdiKind::ProtobufRequest, kProtobufRequestId},
    {GfdiKind::ProtobufResponse, kProtobufResponseId},
    {GfdiKind::Echo5101, kEcho5101Id},
}};

}  // namespace

GfdiKind gfdi_kind_of(std::uint16_t id) {
  for (const auto& k : kKindIds) {
    if (k.id == id) return k.kind;
  }
  return GfdiKind::Other;
}

// Other has no row and gives 0, which is why encode_gfdi_frame takes the id separately for that
// kind.
std::uint16_t gfdi_id_of(GfdiKind kind) {
  for (const auto& k : kKindIds) {
    if (k.kind == kind) return k.id;
  }
  return 0;
}

// The length counts the whole frame: two bytes each for length, id and CRC, plus the payload, so
// 10 payload bytes give 16. The field has 16 bits, so the payload must not exceed 65529 bytes. The
// CRC is computed over what precedes it and has to be appended last.
Bytes encode_gfdi_frame(GfdiKind kind, std::uint16_t id, std::span<const std::uint8_t> payload) {
  Bytes frame;
  frame.reserve(payload.size() + 6);
  put_u16_le(frame, static_cast<std::uint16_t>(payload.size() + 6));
  put_u16_le(frame, kind == GfdiKind::Other ? id : gfdi_id_of(kind));
  frame.insert(frame.end(), payload.begin(), payload.end());
  put_u16_le(frame, crc16(frame));
  return frame;
}

// Each block starts with a code byte, one more than the number of data bytes after it, and stands
// for a zero at its end. The bytes 11 00 22 become 00 02 11 02 22 00, with a delimiter at both
// ends. code_at remembers the place kept for the code until the block's length is known.
Bytes cobs_encode(std::span<const std::uint8_t> bytes) {
  Bytes out;
  out.reserve(bytes.size() + bytes.size() / 254 + 3);
  out.push_back(0x00);
  std::size_t code_at = out.size();
  out.push_back(0x00);
  std::uint8_t code = 1;
  auto close_block = [&](std::uint8_t value) {
    out[code_at] = value;
    code_at = out.size();
    out.push_back(0x00);
    code = 1;
  };
  for (std::uint8_t b : bytes) {
    if (b == 0) {
      close_block(code);
      continue;
    }
    out.push_back(b);
    ++code;
    // After 254 bytes without a zero the block is full. Code 0xFF tells the decoder that no zero
    // follows it.
    if (code == 0xFF) close_block(0xFF);
  }
  out[code_at] = code;
  out.push_back(0x00);
  return out;
}

// Expects the bytes between two delimiters, without the delimiters themselves, so a zero code is
// an error.
Result<Bytes> cobs_decode(std::span<const std::uint8_t> bytes) {
  Bytes out;
  out.reserve(bytes.size());
  std::size_t p = 0;
  while (p < bytes.size()) {
    const std::size_t c = bytes[p];
    if (c == 0) return Error{"COBS: zero code byte inside a frame", ErrorKind::Protocol};
    if (p + c > bytes.size()) return Error{"COBS: truncated frame", ErrorKind::Protocol};
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(p + 1),
               bytes.begin() + static_cast<std::ptrdiff_t>(p + c));
    // A zero is put back between blocks, but not after a full one or after the last: 02 11 02 22
    // gives 11 00 22.
    if (c != 0xFF && p + c < bytes.size()) out.push_back(0x00);
    p += c;
  }
  return out;
}

// The size check comes first because the reads below need at least the six bytes of an empty
// frame. Length and CRC must both match before the id is interpreted. In the compact form, a byte
// 2 of 31 means id 5031.
Result<GfdiMessage> decode_gfdi_frame(std::span<const std::uint8_t> frame) {
  if (frame.size() < 6) {
    return Error{fmt::format("GFDI frame too short: {} bytes", frame.size()), ErrorKind::Protocol};
  }
  const std::uint16_t length = u16_le(frame, 0);
  if (length != frame.size()) {
    return Error{fmt::format("GFDI length mismatch: header says {}, buffer is {}", length, frame.size()),
                 ErrorKind::Protocol};
  }
  const std::uint16_t expected = u16_le(frame, frame.size() - 2);
  const std::uint16_t computed = crc16(frame.first(frame.size() - 2));
  if (expected != computed) {
    return Error{fmt::format("GFDI CRC mismatch: expected {:#06x}, computed {:#06x}", expected, computed),
                 ErrorKind::Protocol};
  }
  // Devices may send the compact id: top bit of byte 3 set, id 5000 + byte 2.
  const std::uint16_t id = (frame[3] & 0x80) != 0 ? static_cast<std::uint16_t>(5000 + frame[2]) : u16_le(frame, 2);
  return GfdiMessage{gfdi_kind_of(id), id, Bytes(frame.begin() + 4, frame.end() - 2)};
}

// Each case checks the size its reads need before touching the bytes. A registration response
// needs 14 bytes; the fifteenth is optional and counts as false when absent. Unknown types are
// returned with their number and are not an error.
Result<ControlMessage> parse_control_frame(std::span<const std::uint8_t> packet) {
  if (packet.empty() || packet[0] != 0) return Error{"Not a control-channel frame", ErrorKind::Protocol};
  if (packet.size() < 2) return Error{"Control frame too short", ErrorKind::Protocol};
  switch (packet[1]) {
    case 1:
      if (packet.size() < 14) {
        return Error{fmt::format("Register response too short: {}", packet.size()), ErrorKind::Protocol};
      }
      return ControlMessage{RegistrationResponse{u16_le(packet, 10), packet[12], packet[13],
                                                 packet.size() > 14 && packet[14] != 0}};
    case 2:
    case 3:
      if (packet.size() < 12) {
        return Error{fmt::format("Close frame too short: {}", packet.size()), ErrorKind::Protocol};
      }
      return ControlMessage{CloseNotice{u16_le(packet, 10)}};
    case 6:
      return ControlMessage{CloseAllResponse{}};
    default:
      return ControlMessage{UnknownControl{packet[1]}};
  }
}

// The request is 13 bytes long: ten of fixed header, the service number in little-endian order and
// a closing zero.
Bytes control_request(std::uint8_t type, std::uint16_t service) {
  Bytes out{0x00, type, 0x02, 0, 0, 0, 0, 0, 0, 0};
  put_u16_le(out, service);
  out.push_back(0x00);
  return out;
}

// One packet can complete several frames, so call this until it returns nothing.
std::optional<GfdiMessage> GfdiReceiver::next_queued() {
  if (queue_.empty()) return std::nullopt;
  GfdiMessage m = std::move(queue_.front());
  queue_.pop_front();
  return m;
}

void GfdiReceiver::end_frame() {
  // The delimiter ends the dropped frame, and collecting starts afresh with the next byte.
  if (overlong_) {
    overlong_ = false;
    return;
  }
  if (reassembly_.empty()) return;  // an opening delimiter
  Bytes stuffed;
  // The swap empties the buffer before any check can fail, so a bad frame leaves nothing behind in
  // the next one.
  stuffed.swap(reassembly_);
  auto frame = cobs_decode(stuffed);
  if (!frame.ok()) {
    log::warn(kProtocolLog, "[garmin] COBS error: {}", frame.error());
    return;
  }
  auto message = decode_gfdi_frame(*frame);
  if (!message.ok()) {
    log::warn(kProtocolLog, "[garmin] bad GFDI frame: {}", message.error());
    return;
  }
  queue_.push_back(std::move(*message));
}

// GFDI packets return nothing even when they complete a message, because it goes to the queue.
// Frames may span packets, so the buffer and the overlong flag carry over between calls.
std::optional<GfdiItem> GfdiReceiver::accept(std::span<const std::uint8_t> packet) {
  if (packet.empty()) return std::nullopt;
  const std::uint8_t h = packet[0];
  // Handle 0 belongs to the control channel, so a gfdi_handle of 0 must not match here.
  if (h != 0 && h == gfdi_handle) {
    for (std::uint8_t b : packet.subspan(1)) {
      if (b == 0) {
        end_frame();
      } else if (overlong_) {
        continue;  // the rest of a frame already dropped
      } else if (reassembly_.size() < kMaxStuffedFrame) {
        reassembly_.push_back(b);
      } else {
        // No frame is this long: a device that never sends a delimiter must
        // not grow the buffer without end.
        log::warn(kProtocolLog, "[garmin] bad GFDI frame: more than {} bytes without a delimiter",
                  kMaxStuffedFrame);
        reassembly_.clear();
        // clear alone would keep the memory of the oversized buffer.
        reassembly_.shrink_to_fit();
        overlong_ = true;
      }
    }
    return std::nullopt;
  }
  if (h == 0) {
    auto control = parse_control_frame(packet);
    // A malformed control packet is dropped without a log entry.
    if (!control.ok()) return std::nullopt;
    return GfdiItem{std::move(*control)};
  }
  if (second_channel_open && h == second_channel_handle) {
    // The handle byte is removed and the rest is passed on uninterpreted.
    return GfdiItem{SecondChannelPacket{Bytes(packet.begin() + 1, packet.end())}};
  }
  return std::nullopt;
}

}  // namespace quorvane::computers::garmin

/*
 * Builds and reads the payloads carried in GFDI messages: protobuf messages for file sync, the
 * tunnel chunks that transport them, and the fixed replies to the watch. Requests are assembled
 * from the inside out, because each enclosing field needs the length of its finished content.
 * Reading goes the other way: a cursor walks the fields of one level and hands out views, over
 * which a new cursor walks the next level. Tunnel chunks are first joined into a whole message by
 * accumulate_tunnel_chunk, whose state lives with the caller.
 */
#include "computers/garmin/protobuf.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "computers/garmin/le_bytes.hpp"
#include "computers/garmin/utf8_text.hpp"

namespace quorvane::computers::garmin {

namespace {

// The two 8-byte zero fields (1 and 2) of the listing request's fields 4 and 5.
constexpr std::uint8_t kZeroRange[18] = {0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

// Seven bits per byte, lowest first, with the top bit set on all but the last byte. 300 becomes AC
// 02, and 0 still takes one byte.
void write_varint(Bytes& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

// Gives nothing when the input ends inside the number or it runs past ten bytes. The cursor has
// then already moved, so it cannot be used to try again.
std::optional<std::uint64_t> read_varint(ProtobufCursor& cursor) {
  std::uint64_t value = 0;
  for (int i = 0; i < 10; ++i) {
    if (cursor.at_end()) return std::nullopt;
    const std::uint8_t b = cursor.bytes[cursor.pos++];
    if (i == 9) {
      // The tenth byte carries bit 63 only.
      if ((b & 0x80) != 0) return std::nullopt;
      return value | (static_cast<std::uint64_t>(b & 0x01) << 63);
    }
    value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) return value;
  }
  return std::nullopt;
}

// The end of the input and a malformed field both give an empty result, so loops over the fields
// stop at damage and keep what they had read. Bytes of a length-delimited field are a view into
// the cursor's input, which must outlive them.
std::optional<ProtobufField> next_protobuf_field(ProtobufCursor& cursor) {
  if (cursor.at_end()) return std::nullopt;
  const auto key = read_varint(cursor);
  // The low three bits are the wire type and the rest the field number: 0x12 is field 2,
  // length-delimited. A key below 8 would mean field 0, which protobuf does not allow.
  if (!key || *key < 8 || *key >= (std::uint64_t{1} << 32)) return std::nullopt;
  ProtobufField field;
  field.number = static_cast<std::uint32_t>(*key >> 3);
  const std::size_t left = cursor.bytes.size() - cursor.pos;
  switch (*key & 7) {
    case 0: {
      const auto v = read_varint(cursor);
      if (!v) return std::nullopt;
      field.type = WireType::Varint;
      field.scalar = *v;
      return field;
    }
    case 1:
    case 5: {
      const std::size_t width = (*key & 7) == 1 ? 8 : 4;
      if (left < width) return std::nullopt;
      for (std::size_t i = 0; i < width; ++i) {
        field.scalar |= static_cast<std::uint64_t>(cursor.bytes[cursor.pos + i]) << (8 * i);
      }
      cursor.pos += width;
      field.type = width == 8 ? WireType::Fixed64 : WireType::Fixed32;
      return field;
    }
    case 2: {
      const auto length = read_varint(cursor);
      // The comparison is made in 64 bits against what is left, before the narrowing cast, so a
      // huge length cannot wrap and pass.
      if (!length || *length > cursor.bytes.size() - cursor.pos) return std::nullopt;
      field.type = WireType::LengthDelimited;
      field.bytes = cursor.bytes.subspan(cursor.pos, static_cast<std::size_t>(*length));
      cursor.pos += static_cast<std::size_t>(*length);
      return field;
    }
    default:
      return std::nullopt;
  }
}

// The first match wins. A field with the right number but another wire type is skipped, and the
// result is a view into `message`.
std::optional<std::span<const std::uint8_t>> find_len_field(std::span<const std::uint8_t> message,
                                                            std::uint32_t number) {
  ProtobufCursor cursor{message};
  while (auto field = next_protobuf_field(cursor)) {
    if (field->number == number && field->type == WireType::LengthDelimited) return field->bytes;
  }
  return std::nullopt;
}

// The key takes one or two bytes, so `number` must be between 1 and 2047. Field 43 has key 346,
// written as DA 02.
void write_len_field(Bytes& out, std::uint32_t number, std::span<const std::uint8_t> bytes) {
  const std::uint32_t key = number * 8 + 2;
  if (number < 16) {
    out.push_back(static_cast<std::uint8_t>(key));
  } else {
    out.push_back(static_cast<std::uint8_t>((key & 0x7F) | 0x80));
    out.push_back(static_cast<std::uint8_t>(number >> 4));
  }
  write_varint(out, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

Bytes wrap_filesync_request(std::uint32_t inner_field, std::span<const std::uint8_t> inner) {
  Bytes filesync;
  write_len_field(filesync, inner_field, inner);
  Bytes message;
  write_len_field(message, 43, filesync);
  return message;
}

// Without an offset, field 2 is left out altogether, not sent as 0.
Bytes build_listing_request(std::optional<std::uint64_t> page_offset) {
  Bytes page;
  if (page_offset) {
    page.push_back(0x10);  // field 2, varint
    write_varint(page, *page_offset);
  }
  write_len_field(page, 4, kZeroRange);
  write_len_field(page, 5, kZeroRange);
  return wrap_filesync_request(9, page);
}

Bytes build_download_request(std::span<const std::uint8_t> raw_entry) {
  Bytes inner;
  // The entry goes back byte for byte, which is why FileSyncEntry keeps its raw bytes beside the
  // parsed values.
  write_len_field(inner, 1, raw_entry);
  // Fields 2 = 24, 3 = 0, 4 = 0, 5 = 15, as the watch expects them.
  const std::uint8_t rest[] = {0x10, 0x18, 0x18, 0x00, 0x20, 0x00, 0x28, 0x0F};
  inner.insert(inner.end(), std::begin(rest), std::end(rest));
  return wrap_filesync_request(1, inner);
}

// Fields that are absent keep their defaults, and a repeated field overwrites the earlier value.
// Numbers are accepted as varint or fixed width.
FileSyncEntry parse_filesync_entry(std::span<const std::uint8_t> entry) {
  FileSyncEntry out;
  out.raw.assign(entry.begin(), entry.end());
  ProtobufCursor cursor{entry};
  while (auto field = next_protobuf_field(cursor)) {
    if ((field->number == 1 || field->number == 2) && field->type == WireType::LengthDelimited) {
      ProtobufCursor inner{field->bytes};
      while (auto f = next_protobuf_field(inner)) {
        if (field->number == 1) {
          if (f->number == 1 && f->type != WireType::LengthDelimited) out.id1 = f->scalar;
          if (f->number == 2 && f->type != WireType::LengthDelimited) out.id2 = f->scalar;
        } else {
          if (f->number == 2 && f->type == WireType::LengthDelimited) {
            out.type_name = lossy_utf8(f->bytes);
          }
          if (f->number == 3 && f->type != WireType::LengthDelimited) {
            out.type_code = static_cast<std::uint32_t>(f->scalar);
          }
        }
      }
    } else if (field->number == 3 && field->type != WireType::LengthDelimited) {
      out.size = static_cast<std::uint32_t>(field->scalar);
    }
  }
  return out;
}

// The first of fields 2, 10 and 12 in wire order decides the result, and later ones are not looked
// at. A message without field 43 is NotFileSync; one with it but with none of the three is
// NoFileSyncContent.
FileSyncResponse parse_filesync_response(std::span<const std::uint8_t> message) {
  const auto filesync = find_len_field(message, 43);
  if (!filesync) return NotFileSync{};
  ProtobufCursor cursor{*filesync};
  while (auto field = next_protobuf_field(cursor)) {
    if (field->type != WireType::LengthDelimited) continue;
    if (field->number == 2) {
      FileResponse response;
      ProtobufCursor inner{field->bytes};
      while (auto f = next_protobuf_field(inner)) {
        if (f->type == WireType::LengthDelimited) continue;
        if (f->number == 1) response.status = static_cast<std::uint32_t>(f->scalar);
        if (f->number == 3) response.handle = static_cast<std::uint32_t>(f->scalar);
      }
      return response;
    }
    if (field->number == 10) {
      ListingPage page;
      ProtobufCursor inner{field->bytes};
      while (auto f = next_protobuf_field(inner)) {
        if (f->number == 4 && f->type == WireType::LengthDelimited) {
          page.entries.push_back(parse_filesync_entry(f->bytes));
        }
      }
      return page;
    }
    if (field->number == 12) return parse_filesync_entry(field->bytes);
  }
  return NoFileSyncContent{};
}

Result<TunnelChunk> parse_tunnel_chunk(std::span<const std::uint8_t> payload) {
  // The header is 14 bytes: request id in 2, then offset, total and chunk length in 4 each.
  if (payload.size() < 14) return Error{"Protobuf tunnel payload too short", ErrorKind::Protocol};
  TunnelChunk chunk;
  chunk.request_id = static_cast<std::uint16_t>(payload[0] | (payload[1] << 8));
  chunk.offset = u32_le(payload, 2);
  chunk.total = u32_le(payload, 6);
  // The announced length is cut to the bytes present: a 20-byte payload that claims 50 yields 6.
  const std::size_t length = std::min<std::size_t>(u32_le(payload, 10), payload.size() - 14);
  chunk.data.assign(payload.begin() + 14, payload.begin() + 14 + static_cast<std::ptrdiff_t>(length));
  return chunk;
}

Bytes tunnel_request_payload(std::uint16_t request_id, std::span<const std::uint8_t> message) {
  Bytes out;
  out.reserve(14 + message.size());
  put_u16_le(out, request_id);
  // Offset 0 and equal total and chunk length mark the message as complete in a single chunk.
  put_u32_le(out, 0);
  put_u32_le(out, static_cast<std::uint32_t>(message.size()));
  put_u32_le(out, static_cast<std::uint32_t>(message.size()));
  out.insert(out.end(), message.begin(), message.end());
  return out;
}

Bytes tunnel_ack_payload(std::uint16_t id, const TunnelChunk& chunk) {
  Bytes out;
  put_u16_le(out, id);
  out.push_back(0);
  put_u16_le(out, chunk.request_id);
  put_u32_le(out, chunk.offset);
  put_u16_le(out, 0);
  return out;
}

// An empty optional means that the message is not complete yet. Chunks are matched by offset
// alone, so an assembly takes the chunks of one message at a time.
Result<std::optional<Bytes>> accumulate_tunnel_chunk(ProtobufAssembly& assembly, const TunnelChunk& chunk) {
  // Offset 0 starts over and drops any unfinished message.
  if (chunk.offset == 0) {
    assembly.collected.clear();
    assembly.total = chunk.total;
  }
  // A repeated chunk or one after a gap is ignored and the collected bytes stay. With 375 bytes
  // collected, only offset 375 continues the message.
  if (chunk.offset != assembly.collected.size()) return std::optional<Bytes>{};
  const std::size_t grown = assembly.collected.size() + chunk.data.size();
  // Checked before the bytes are added, so the buffer never grows beyond the limit.
  if (assembly.total > kMaxTunnelMessage || grown > kMaxTunnelMessage) {
    const std::size_t announced = std::max<std::size_t>(assembly.total, grown);
    assembly = ProtobufAssembly{};
    return Error{fmt::format("Protobuf tunnel message too large ({} bytes)", announced), ErrorKind::Protocol};
  }
  assembly.collected.insert(assembly.collected.end(), chunk.data.begin(), chunk.data.end());
  // A total of 0 never counts as complete. Bytes beyond the total are cut off: 375 and then 130
  // bytes against a total of 500 give a message of 500.
  if (assembly.total != 0 && assembly.collected.size() >= assembly.total) {
    Bytes message(assembly.collected.begin(), assembly.collected.begin() + assembly.total);
    assembly = ProtobufAssembly{};
    return std::optional<Bytes>{std::move(message)};
  }
  return std::optional<Bytes>{};
}

Bytes ack_payload(std::uint16_t id) {
  Bytes out;
  put_u16_le(out, id);
  out.push_back(0);
  return out;
}

Bytes device_information_reply(std::span<const std::uint8_t> device_payload) {
  Bytes out;
  put_u16_le(out, kDeviceInformationId);
  out.push_back(0);
  put_u16_le(out, 150);
  put_u16_le(out, 0xFFFF);
  put_u32_le(out, 0xFFFFFFFF);
  put_u16_le(out, 7791);
  put_u16_le(out, 0xFFFF);
  for (std::string_view text : {"Quorvane", "Quorvane", "Quorvane Desktop"}) {
    // Each text is preceded by its length in one byte, so it may have at most 255 bytes.
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
  }
  // The last byte depends on the first two of the watch's payload, read as one number: 96 00 is
  // 150 and gives 1, while 200 or a payload that is too short gives 0.
  const unsigned first = device_payload.size() >= 2 ? (device_payload[0] | (device_payload[1] << 8)) : 0;
  out.push_back(first >= 100 && first <= 199 ? 1 : 0);
  return out;
}

std::uint32_t garmin_time_of_unix(std::int64_t unix_seconds) {
  // Times up to the epoch become 0; the subtraction would otherwise go negative and wrap to a huge
  // unsigned value.
  if (unix_seconds <= kGarminEpochUnix) return 0;
  return static_cast<std::uint32_t>(unix_seconds - kGarminEpochUnix);
}

Bytes time_reply(std::uint32_t garmin_time) {
  Bytes out;
  put_u16_le(out, kCurrentTimeRequestId);
  out.push_back(0);
  put_u32_le(out, 0);
  put_u32_le(out, garmin_time);
  for (int i = 0; i < 3; ++i) put_u32_le(out, 0);
  return out;
}

Bytes echo_5101_reply(std::span<const std::uint8_t> device_payload) {
  Bytes out;
  put_u16_le(out, kEcho5101Id);
  out.push_back(0);
  out.push_back(0);
  out.push_back(0);
  // Copies bytes 1 to 4 of the watch's payload, skipping its first byte; with fewer than 5 bytes
  // the field is 0.
  put_u32_le(out, device_payload.size() >= 5 ? u32_le(device_payload, 1) : 0);
  return out;
}

}  // namespace quorvane::computers::garmin

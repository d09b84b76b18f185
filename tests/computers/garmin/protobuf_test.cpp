// The protobuf subset, the FileSync v2 messages, the tunnel and the answers
// to the watch's own messages.
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "ble/sim_garmin.hpp"
#include "computers/garmin/protobuf.hpp"

namespace quorvane::computers::garmin {
namespace {

// Checks the Garmin wire formats byte by byte: hand-written buffers go into the parsers, and built
// messages are compared with exact expected bytes. The layers rest on each other, so a varint
// fault would also show in the field reader and in the FileSync messages read through it. The
// tunnel test carries one assembly object from call to call, so the order of its chunks matters.
// The last test checks fixed-layout replies by byte offset.
Bytes zeros(std::size_t n) { return Bytes(n, 0x00); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A varint carries seven bits a byte, lowest first: 0x96 0x01 is 22 + (1 << 7) = 150. Nine bytes
// fill 63 bits, so the tenth can add only bit 63; in the row ending in 0x03 its second bit is
// dropped. A tenth byte that asks for an eleventh, a cut-off varint and empty input give no value.
TEST(Protobuf, Varints) {
  const struct {
    Bytes bytes;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {{0x00}, 0},
      {{0x96, 0x01}, 150},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, std::uint64_t{1} << 63},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81}, std::nullopt},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x03}, ~std::uint64_t{0}},
      {{0x80}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    ProtobufCursor cursor{c.bytes};
    EXPECT_EQ(read_varint(cursor), c.value);
  }
}

// A tag is the field number shifted left by three, plus the wire type: 0x1A is 3 << 3 | 2, so
// field 3 with a length.
TEST(Protobuf, FieldsAndTheirEnd) {
  // field 1 varint 5, field 2 fixed64, field 3 bytes "ab", field 4 fixed32, then wire type 3.
  const Bytes message{0x08, 0x05, 0x11, 1, 0, 0, 0, 0, 0, 0, 0x80, 0x1A, 0x02, 'a', 'b',
                      0x25, 4, 0, 0, 0, 0x2B, 0x08, 0x01};
  ProtobufCursor cursor{message};
  auto f = next_protobuf_field(cursor);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->number, 1u);
  EXPECT_EQ(f->scalar, 5u);
  f = next_protobuf_field(cursor);
  EXPECT_EQ(f->scalar, 0x8000000000000001u);
  f = next_protobuf_field(cursor);
  EXPECT_EQ(f->type, WireType::LengthDelimited);
  EXPECT_EQ(Bytes(f->bytes.begin(), f->bytes.end()), (Bytes{'a', 'b'}));
  f = next_protobuf_field(cursor);
  EXPECT_EQ(f->type, WireType::Fixed32);
  EXPECT_EQ(f->scalar, 4u);
  EXPECT_FALSE(next_protobuf_field(cursor));  // wire type 3 ends it all

  // Refused in turn: field number 0, a length of 5 with one byte left, and a fixed64 with one byte
  // instead of eight.
  for (const Bytes& bad : {Bytes{0x00, 0x01}, Bytes{0x0A, 0x05, 0x01}, Bytes{0x09, 0x01}}) {
    ProtobufCursor c{bad};
    EXPECT_FALSE(next_protobuf_field(c));
  }
}

TEST(Protobuf, LengthFieldsAndRequests) {
  Bytes out;
  // The tag 43 << 3 | 2 = 346 needs two varint bytes, 0xDA 0x02.
  write_len_field(out, 43, Bytes{1, 2, 3});
  EXPECT_EQ(out, (Bytes{0xDA, 0x02, 0x03, 1, 2, 3}));

  // A range is 18 bytes (0x12). Two of them with their two-byte headers make 40 (0x28), and the
  // next header makes 42 (0x2A). Passing 100 adds field 2 as 0x10 0x64, so both lengths grow by
  // two.
  const Bytes range = cat({{0x09}, zeros(8), {0x11}, zeros(8)});
  EXPECT_EQ(build_listing_request(std::nullopt),
            cat({{0xDA, 0x02, 0x2A, 0x4A, 0x28, 0x22, 0x12}, range, {0x2A, 0x12}, range}));
  EXPECT_EQ(build_listing_request(100),
            cat({{0xDA, 0x02, 0x2C, 0x4A, 0x2A, 0x10, 0x64, 0x22, 0x12}, range, {0x2A, 0x12}, range}));

  EXPECT_EQ(build_download_request(Bytes{0xAB}),
            (Bytes{0xDA, 0x02, 0x0D, 0x0A, 0x0B, 0x0A, 0x01, 0xAB, 0x10, 0x18, 0x18, 0x00, 0x20, 0x00, 0x28, 0x0F}));
}

TEST(FileSync, EntriesAndResponses) {
  const Bytes entry = testing::SimGarmin::entry_bytes(0x1122334455667788u, 42, "FIT_TYPE_4", 4, 3000);
  const FileSyncEntry parsed = parse_filesync_entry(entry);
  EXPECT_EQ(parsed.id1, 0x1122334455667788u);
  EXPECT_EQ(parsed.id2, 42u);
  EXPECT_EQ(parsed.type_name, "FIT_TYPE_4");
  EXPECT_EQ(parsed.type_code, 4u);
  EXPECT_EQ(parsed.size, 3000u);
  EXPECT_EQ(parsed.raw, entry);

  // A scalar field 1 gives no ids; invalid UTF-8 in the name is replaced.
  const Bytes odd{0x08, 0x07, 0x12, 0x04, 0x12, 0x02, 'A', 0xFF};
  const FileSyncEntry o = parse_filesync_entry(odd);
  EXPECT_EQ(o.id1, 0u);
  EXPECT_EQ(o.type_name, "A\xEF\xBF\xBD");

  // Field 7 before field 2: a file response.
  const Bytes file_response{0xDA, 0x02, 0x08, 0x3A, 0x00, 0x12, 0x04, 0x08, 0x00, 0x18, 0x09};
  // The handle is field 3 (0x18 0x09) inside field 2; the empty field 7 in front must not end the
  // search.
  const auto r = parse_filesync_response(file_response);
  ASSERT_TRUE(std::holds_alternative<FileResponse>(r));
  EXPECT_EQ(std::get<FileResponse>(r).handle, 9u);

  // Built from the inside out, because each length prefix needs the finished inner message. The
  // entry without ids still counts.
  Bytes page;
  write_len_field(page, 4, entry);
  write_len_field(page, 4, odd);
  Bytes fs;
  write_len_field(fs, 10, page);
  Bytes listing;
  write_len_field(listing, 43, fs);
  const auto l = parse_filesync_response(listing);
  ASSERT_TRUE(std::holds_alternative<ListingPage>(l));
  EXPECT_EQ(std::get<ListingPage>(l).entries.size(), 2u);

  EXPECT_TRUE(std::holds_alternative<NotFileSync>(parse_filesync_response(Bytes{0x08, 0x01})));
  EXPECT_TRUE(std::holds_alternative<NoFileSyncContent>(parse_filesync_response(Bytes{0xDA, 0x02, 0x02, 0x08, 0x01})));
}

TunnelChunk chunk_at(std::uint32_t offset, std::uint32_t total, Bytes data) {
  return TunnelChunk{1, offset, total, std::move(data)};
}

TEST(Tunnel, ChunksAndAssembly) {
  // The header is 14 bytes, low byte first: request id (2), then offset, total and data length (4
  // each). Byte 10 is therefore the low byte of the length, and 13 bytes are one too few.
  const Bytes payload = tunnel_request_payload(0x0102, Bytes{0xAA, 0xBB});
  EXPECT_EQ(payload, (Bytes{0x02, 0x01, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0xAA, 0xBB}));
  auto parsed = parse_tunnel_chunk(payload);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->request_id, 0x0102);
  EXPECT_EQ(parsed->data, (Bytes{0xAA, 0xBB}));
  // A length past the end takes what is there.
  Bytes longer = payload;
  longer[10] = 9;
  EXPECT_EQ(parse_tunnel_chunk(longer)->data, (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(parse_tunnel_chunk(zeros(13)).error(), "Protobuf tunnel payload too short");

  EXPECT_EQ(tunnel_ack_payload(5044, TunnelChunk{7, 40, 0, {}}),
            (Bytes{0xB4, 0x13, 0x00, 0x07, 0x00, 0x28, 0, 0, 0, 0x00, 0x00}));

  ProtobufAssembly a;
  // A successful call holds an empty optional until the message is complete. The restart at offset
  // 0 must drop the 20 bytes already collected, or the later chunk at offset 2 would not fit.
  EXPECT_FALSE(*accumulate_tunnel_chunk(a, chunk_at(0, 30, zeros(20))));
  EXPECT_FALSE(*accumulate_tunnel_chunk(a, chunk_at(0, 4, Bytes{1, 2})));  // a restart
  EXPECT_FALSE(*accumulate_tunnel_chunk(a, chunk_at(40, 4, Bytes{9, 9})));  // out of place
  // Two bytes held plus three make five, but the announced total is 4, so the surplus byte is cut.
  auto done = accumulate_tunnel_chunk(a, chunk_at(2, 4, Bytes{3, 4, 5}));
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(**done, (Bytes{1, 2, 3, 4}));
  EXPECT_TRUE(a.collected.empty());

  // The announced total alone causes the refusal; the chunk itself carries one byte.
  EXPECT_EQ(accumulate_tunnel_chunk(a, chunk_at(0, kMaxTunnelMessage + 1, Bytes{1})).error(),
            "Protobuf tunnel message too large (1048577 bytes)");
}

TEST(DeviceAnswers, Payloads) {
  const Bytes reply = device_information_reply({});
  ASSERT_EQ(reply.size(), 51u);
  EXPECT_EQ(reply[0], 0xA0);
  EXPECT_EQ(reply[1], 0x13);
  EXPECT_EQ(reply[3], 150);
  EXPECT_EQ(reply[11], 0x6F);  // 7791
  EXPECT_EQ(reply[12], 0x1E);
  EXPECT_EQ(reply[15], 8);
  EXPECT_EQ(std::string(reply.begin() + 34, reply.begin() + 50), "Quorvane Desktop");
  EXPECT_EQ(reply[50], 0);
  // The last byte is 1 for a request starting with 150 in two bytes; 200, or a request cut to one
  // byte, leaves it 0.
  EXPECT_EQ(device_information_reply(Bytes{150, 0})[50], 1);
  EXPECT_EQ(device_information_reply(Bytes{200, 0})[50], 0);
  EXPECT_EQ(device_information_reply(Bytes{150})[50], 0);

  // Garmin time counts seconds from Unix time 631,065,600; earlier times give 0 instead of
  // wrapping round.
  EXPECT_EQ(garmin_time_of_unix(631'065'601), 1u);
  EXPECT_EQ(garmin_time_of_unix(631'065'600), 0u);
  EXPECT_EQ(garmin_time_of_unix(0), 0u);
  const Bytes t = time_reply(garmin_time_of_unix(631'065'601));
  ASSERT_EQ(t.size(), 23u);
  EXPECT_EQ(t[7], 1);

  // Bytes 1 to 4 of the request end the reply. With only three there, the reply gets four zeros,
  // not a partial copy.
  EXPECT_EQ(echo_5101_reply(Bytes{9, 1, 2, 3, 4}), (Bytes{0xED, 0x13, 0, 0, 0, 1, 2, 3, 4}));
  EXPECT_EQ(echo_5101_reply(Bytes{9, 1, 2, 3}), (Bytes{0xED, 0x13, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace quorvane::computers::garmin

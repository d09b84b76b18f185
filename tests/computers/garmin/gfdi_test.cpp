// GFDI frames, COBS, control packets and the reassembly of notifications.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "app/log_capture.hpp"
#include "computers/garmin/crc16.hpp"
#include "computers/garmin/gfdi.hpp"
#include "computers/garmin/protobuf.hpp"

namespace quorvane::computers::garmin {
namespace {

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(GfdiFrame, WorkedVectors) {
  // 0xBB3D is the well-known check value of CRC-16/ARC for these nine digits, so a changed
  // polynomial, bit order or start value fails here first, before the frame vectors do.
  EXPECT_EQ(crc16(bytes_of("123456789")), 0xBB3D);
  // An empty payload gives the smallest frame, six bytes. The length 06 00 counts itself, the id
  // and the CRC; 88 13 is 0x1388, or 5000, low byte first; the CRC 0x4527 follows, also low byte
  // first.
  EXPECT_EQ(encode_gfdi_frame(GfdiKind::Response, 0, {}), (Bytes{0x06, 0x00, 0x88, 0x13, 0x27, 0x45}));

  const Bytes ack = ack_payload(5050);
  // The acknowledged id goes first, low byte first, then a zero: 5050 is 0x13BA, hence BA 13 00.
  EXPECT_EQ(ack, (Bytes{0xBA, 0x13, 0x00}));
  EXPECT_EQ(ack_payload(5102), (Bytes{0xEE, 0x13, 0x00}));
  const Bytes frame = encode_gfdi_frame(GfdiKind::Response, 0, ack);
  EXPECT_EQ(frame, (Bytes{0x09, 0x00, 0x88, 0x13, 0xBA, 0x13, 0x00, 0x51, 0x4E}));
  // Each zero in the frame turns into the code byte of the next block, which counts itself and the
  // bytes up to the next zero. 09 becomes 02 09, the four bytes 88 13 BA 13 get code 05, and 51 4E
  // get 03. The outer zeros are delimiters, not data.
  EXPECT_EQ(cobs_encode(frame), (Bytes{0x00, 0x02, 0x09, 0x05, 0x88, 0x13, 0xBA, 0x13, 0x03, 0x51, 0x4E, 0x00}));

  // Kind Other takes the id it is given; every other kind its own.
  EXPECT_EQ(encode_gfdi_frame(GfdiKind::Other, 5102, {})[2], 0xEE);
  // The id argument 1 is ignored for a kind in the table: 5043 is 0x13B3, so the low byte is B3.
  EXPECT_EQ(encode_gfdi_frame(GfdiKind::ProtobufRequest, 1, {})[2], 0xB3);
}

TEST(GfdiFrame, KindTableBothWays) {
  // Checking each row in both directions catches an id that is changed in only one of the two
  // mappings.
  const struct {
    std::uint16_t id;
    GfdiKind kind;
  } table[] = {{5000, GfdiKind::Response},          {5002, GfdiKind::DownloadRequest},
               {5004, GfdiKind::FileTransferData},  {5024, GfdiKind::DeviceInformation},
               {5050, GfdiKind::Id5050},            {5030, GfdiKind::SystemEvent},
               {5031, GfdiKind::Id5031},            {5008, GfdiKind::CreateFile},
               {5009, GfdiKind::Id5009},            {5052, GfdiKind::CurrentTimeRequest},
               {5043, GfdiKind::ProtobufRequest},   {5044, GfdiKind::ProtobufResponse},
               {5101, GfdiKind::Echo5101}};
  for (const auto& row : table) {
    EXPECT_EQ(gfdi_kind_of(row.id), row.kind) << row.id;
    EXPECT_EQ(gfdi_id_of(row.kind), row.id) << row.id;
  }
  // Only this direction can be tested for 5102, because Other stands for many ids and has none of
  // its own to map back to.
  EXPECT_EQ(gfdi_kind_of(5102), GfdiKind::Other);
}

TEST(Cobs, EncodesLongBlocksAndDecodesBack) {
  // 254 non-zero bytes fill the largest COBS block exactly. The code FF implies no zero after it,
  // and the encoder still closes with an empty block 01: delimiter, FF, 254 bytes, 01, delimiter
  // make 258.
  const Bytes long_run(254, 0x11);
  const Bytes encoded = cobs_encode(long_run);
  ASSERT_EQ(encoded.size(), 258u);
  EXPECT_EQ(encoded[0], 0x00);
  EXPECT_EQ(encoded[1], 0xFF);
  EXPECT_EQ(encoded[256], 0x01);
  EXPECT_EQ(encoded[257], 0x00);

  // The inputs cover the edges: a full block, no data, a lone zero, leading zeros, a run that
  // needs several blocks (600 is 254 + 254 + 92) and a trailing zero, which must not be lost or
  // doubled.
  for (const Bytes& plain : {long_run, Bytes{}, Bytes{0x00}, Bytes{0x00, 0x00, 0x05}, Bytes(600, 0x42),
                             Bytes{0x01, 0x00, 0x02, 0x00}}) {
    const Bytes e = cobs_encode(plain);
    // cobs_decode takes what lies between the delimiters, so the first and last byte are cut off;
    // left in, they would be read as code bytes.
    auto decoded = cobs_decode(std::span<const std::uint8_t>(e).subspan(1, e.size() - 2));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(*decoded, plain);
  }
}

TEST(Cobs, DecodeErrors) {
  // Code 05 promises four more bytes and only two follow.
  EXPECT_EQ(cobs_decode(Bytes{0x05, 0x01, 0x02}).error(), "COBS: truncated frame");
  // Here 02 01 is a complete block, so the zero falls where the next code byte is due.
  EXPECT_EQ(cobs_decode(Bytes{0x02, 0x01, 0x00, 0x01}).error(), "COBS: zero code byte inside a frame");
}

TEST(GfdiFrame, DecodeChecks) {
  EXPECT_EQ(decode_gfdi_frame(Bytes{1, 2, 3, 4, 5}).error(), "GFDI frame too short: 5 bytes");
  // The CRC bytes belong to a header of 06, so this frame is wrong in both respects. The length
  // message shows that the length is checked before the CRC.
  EXPECT_EQ(decode_gfdi_frame(Bytes{0x07, 0x00, 0x88, 0x13, 0x27, 0x45}).error(),
            "GFDI length mismatch: header says 7, buffer is 6");
  // Only the last byte differs from the valid frame. It is the high half of the CRC, so 0x4527
  // reads as 0x4627.
  EXPECT_EQ(decode_gfdi_frame(Bytes{0x06, 0x00, 0x88, 0x13, 0x27, 0x46}).error(),
            "GFDI CRC mismatch: expected 0x4627, computed 0x4527");

  // Compact id: 2A 80 is 5042, outside the table.
  Bytes compact{0x06, 0x00, 0x2A, 0x80, 0, 0};
  // The CRC covers the length and id, the four bytes ahead of it, as they appear on the wire, so
  // it is taken over the compact form. The id comes out as 5000 + 0x2A, that is 5042.
  const auto crc = crc16(std::span<const std::uint8_t>(compact).first(4));
  compact[4] = static_cast<std::uint8_t>(crc);
  compact[5] = static_cast<std::uint8_t>(crc >> 8);
  auto m = decode_gfdi_frame(compact);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->id, 5042);
  EXPECT_EQ(m->kind, GfdiKind::Other);

  auto full = decode_gfdi_frame(encode_gfdi_frame(GfdiKind::ProtobufResponse, 0, Bytes{7, 8}));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(*full, (GfdiMessage{GfdiKind::ProtobufResponse, 5044, Bytes{7, 8}}));
}

TEST(ControlFrame, Parses) {
  // The service sits in bytes 10 and 11, low byte first: 18 20 is 0x2018, or 8216. The 0 and 7
  // after it fill the next two fields.
  const Bytes registration{0x00, 0x01, 2, 0, 0, 0, 0, 0, 0, 0, 0x18, 0x20, 0x00, 0x07};
  EXPECT_EQ(std::get<RegistrationResponse>(*parse_control_frame(registration)),
            (RegistrationResponse{8216, 0, 7, false}));
  Bytes flagged = registration;
  // The fifteenth byte is optional: without it the flag reads false, as above.
  flagged.push_back(0x01);
  EXPECT_TRUE(std::get<RegistrationResponse>(*parse_control_frame(flagged)).flag);
  EXPECT_EQ(std::get<CloseNotice>(*parse_control_frame(Bytes{0, 3, 2, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00})).service, 1);
  EXPECT_TRUE(std::holds_alternative<CloseAllResponse>(*parse_control_frame(Bytes{0x00, 0x06})));
  // An unknown type is no error; its number is handed on to the caller.
  EXPECT_EQ(std::get<UnknownControl>(*parse_control_frame(Bytes{0x00, 0x09})).type, 9);

  EXPECT_EQ(parse_control_frame(Bytes{0x01, 0x06}).error(), "Not a control-channel frame");
  EXPECT_EQ(parse_control_frame(Bytes{0x00}).error(), "Control frame too short");
  // A register response needs 14 bytes, and the length reported counts the whole frame, channel
  // byte included.
  EXPECT_EQ(parse_control_frame(Bytes{0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}).error(), "Register response too short: 13");
  EXPECT_EQ(parse_control_frame(Bytes{0, 2, 0}).error(), "Close frame too short: 3");
}

TEST(ControlFrame, Requests) {
  // A request carries its type in byte 1 and the service in bytes 10 and 11, low byte first;
  // closing everything uses service 0.
  EXPECT_EQ(control_request(kControlCloseAll, 0), (Bytes{0x00, 0x05, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00}));
  EXPECT_EQ(control_request(kControlRegister, 1), (Bytes{0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00}));
  EXPECT_EQ(control_request(kControlRegister, 8216),
            (Bytes{0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x18, 0x20, 0x00}));
}

// Puts the handle in front of the data, as the receiver routes by the first byte of every
// notification, including one that merely continues a frame.
Bytes on_handle(std::uint8_t handle, const Bytes& data) {
  Bytes out{handle};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TEST(GfdiReceiver, ReassemblesAcrossAndWithinNotifications) {
  GfdiReceiver r;
  r.gfdi_handle = 3;
  const Bytes a = cobs_encode(encode_gfdi_frame(GfdiKind::Id5050, 0, Bytes{1}));
  const Bytes b = cobs_encode(encode_gfdi_frame(GfdiKind::Echo5101, 0, Bytes{2}));

  // Split: the closing zero comes with the second notification.
  EXPECT_FALSE(r.accept(on_handle(3, Bytes(a.begin(), a.end() - 1))));
  // accept() returns nothing for GFDI data, complete or not; finished frames are fetched with
  // next_queued(), which stays empty until the closing zero arrives.
  EXPECT_FALSE(r.next_queued());
  EXPECT_FALSE(r.accept(on_handle(3, Bytes{0x00})));
  auto first = r.next_queued();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, 5050);
  EXPECT_FALSE(r.next_queued());

  // Joined: both frames in one notification.
  Bytes joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  EXPECT_FALSE(r.accept(on_handle(3, joined)));
  EXPECT_EQ(r.next_queued()->id, 5050);
  EXPECT_EQ(r.next_queued()->id, 5101);
  EXPECT_FALSE(r.next_queued());

  // Other handles: control packets come back, the rest is dropped.
  EXPECT_FALSE(r.accept(Bytes{0x00}));
  EXPECT_TRUE(std::holds_alternative<CloseAllResponse>(std::get<ControlMessage>(*r.accept(Bytes{0x00, 0x06}))));
  // Handle 7 means nothing until the second channel is marked open; the same bytes are delivered
  // below once it is.
  EXPECT_FALSE(r.accept(Bytes{0x07, 0x01, 0x02}));
  r.second_channel_open = true;
  r.second_channel_handle = 7;
  EXPECT_EQ(std::get<SecondChannelPacket>(*r.accept(Bytes{0x07, 0x01, 0x02})).data, (Bytes{0x01, 0x02}));
  // A GFDI handle with no data behind it, and a notification with no bytes at all, are both
  // accepted quietly.
  EXPECT_FALSE(r.accept(Bytes{0x03}));
  EXPECT_FALSE(r.accept(Bytes{}));
}

TEST(GfdiReceiver, DropsBadFramesWithAWarning) {
  testing::LogCapture log;
  GfdiReceiver r;
  r.gfdi_handle = 3;
  Bytes bad_crc = encode_gfdi_frame(GfdiKind::Id5050, 0, Bytes{1});
  bad_crc.back() ^= 0xFF;
  // Well-formed COBS around five bytes, so the failure comes from the frame check and not from the
  // decoder.
  Bytes stream = cobs_encode(Bytes{1, 2, 3, 4, 5});
  const Bytes c = cobs_encode(bad_crc);
  stream.insert(stream.end(), c.begin(), c.end());
  const Bytes good = cobs_encode(encode_gfdi_frame(GfdiKind::Id5031, 0, {}));
  stream.insert(stream.end(), good.begin(), good.end());
  r.accept(on_handle(3, stream));
  r.accept(on_handle(3, Bytes{0x05, 0x01, 0x00}));  // truncated COBS block
  // The good frame survives both the bad ones before it and the broken block after it: an error
  // costs one frame, not the stream.
  EXPECT_EQ(r.next_queued()->id, 5031);
  EXPECT_FALSE(r.next_queued());
  const auto lines = log.lines();
  // Exactly one warning for each bad frame. The adjacent zeros where two encoded frames meet form
  // an empty run, which must not be reported.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[quorvane_lib::garmin::protocol][WARN] [garmin] bad GFDI frame: GFDI frame too short: 5 bytes");
  EXPECT_NE(lines[1].find("[garmin] bad GFDI frame: GFDI CRC mismatch: expected 0x"), std::string::npos);
  EXPECT_EQ(lines[2], "[quorvane_lib::garmin::protocol][WARN] [garmin] COBS error: COBS: truncated frame");
}

TEST(GfdiReceiver, DropsARunLongerThanAnyFrame) {
  testing::LogCapture log;
  GfdiReceiver r;
  r.gfdi_handle = 3;
  const Bytes run(4096, 0x42);
  // The run holds no zero, so no frame ever ends. The loop stops once the total sent has passed
  // kMaxStuffedFrame.
  for (std::size_t sent = 0; sent <= GfdiReceiver::kMaxStuffedFrame; sent += run.size()) r.accept(on_handle(3, run));
  r.accept(on_handle(3, Bytes{0x42, 0x00}));  // the dropped frame's end
  const Bytes good = cobs_encode(encode_gfdi_frame(GfdiKind::Id5031, 0, {}));
  r.accept(on_handle(3, good));
  EXPECT_EQ(r.next_queued()->id, 5031);
  EXPECT_FALSE(r.next_queued());
  const auto lines = log.lines();
  // One warning for the whole run. Had the tail 42 00 been taken as a new frame, its code 0x42
  // would promise 65 missing bytes and add a COBS error.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[garmin] bad GFDI frame: more than"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::computers::garmin

/*
 * Checks the byte-level framing with fixed examples, then feeds the output of frame_request
 * through unescape_frame to show that the two agree. The hex formatters are checked separately,
 * and no test shares state with another.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "computers/shearwater/framing.hpp"

namespace quorvane::computers::shearwater {
namespace {

Bytes filled(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

TEST(FrameRequest, HeaderLengthEscapingAndEnd) {
  const struct {
    const char* name;
    Bytes payload;
    // The fifth byte is the payload size plus one, counted before escaping: C0 DB gives 0x03
    // although it takes four bytes in the frame.
    Bytes frame;
  } cases[] = {
      {"one byte", {0x37}, {0x01, 0x00, 0xFF, 0x01, 0x02, 0x00, 0x37, 0xC0}},
      {"empty", {}, {0x01, 0x00, 0xFF, 0x01, 0x01, 0x00, 0xC0}},
      {"end and escape bytes", {0xC0, 0xDB}, {0x01, 0x00, 0xFF, 0x01, 0x03, 0x00, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0}},
      {"closing request", {0x2E, 0x90, 0x20, 0x00}, {0x01, 0x00, 0xFF, 0x01, 0x05, 0x00, 0x2E, 0x90, 0x20, 0x00, 0xC0}},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_request(c.payload), c.frame) << c.name;
}

TEST(FrameRequest, TheLengthByteKeepsItsLowEightBits) {
  // 255 + 1 = 256 leaves 0x00 in the low byte; the payload itself is not cut.
  const Bytes f255 = frame_request(filled(255, 0x11));
  EXPECT_EQ(f255[4], 0x00);
  EXPECT_EQ(f255.size(), 7u + 255u);
  const Bytes f300 = frame_request(filled(300, 0x11));
  // 300 + 1 = 0x12D, so 0x2D remains.
  EXPECT_EQ(f300[4], 0x2D);
  EXPECT_EQ(f300.size(), 7u + 300u);
  // A length of 0xBF + 1 = 0xC0 is itself escaped.
  const Bytes f191 = frame_request(filled(191, 0x11));
  EXPECT_EQ(Bytes(f191.begin() + 4, f191.begin() + 7), (Bytes{0xDB, 0xDC, 0x00}));
}

TEST(UnescapeFrame, StopsAtTheEndByteAndUndoesEscapes) {
  // A trailing lone DB yields nothing, DB before an ordinary byte is dropped, and input without C0
  // is read to its end.
  const struct {
    Bytes in;
    Bytes out;
  } cases[] = {
      {{0xDB, 0xDC, 0xDB, 0xDD, 0x41, 0xC0, 0x42}, {0xC0, 0xDB, 0x41}},
      {{0xDB}, {}},
      {{0xDB, 0x41}, {0x41}},
      {{0xC0, 0x41}, {}},
      {{0x01, 0xFF, 0x03, 0x00, 0x10, 0x20}, {0x01, 0xFF, 0x03, 0x00, 0x10, 0x20}},
  };
  for (const auto& c : cases) EXPECT_EQ(unescape_frame(c.in), c.out);
}

TEST(UnescapeFrame, UndoesFrameRequest) {
  Bytes payload;
  for (int i = 0; i < 256; ++i) payload.push_back(static_cast<std::uint8_t>(i));
  // The payload holds every byte value, so both escapes occur; the six header bytes stay in front
  // and the end byte goes.
  const Bytes back = unescape_frame(frame_request(payload));
  ASSERT_EQ(back.size(), 6u + payload.size());
  EXPECT_EQ(Bytes(back.begin() + 6, back.end()), payload);
}

TEST(HexText, DumpAndText) {
  EXPECT_EQ(hex_dump(Bytes{0x35, 0x00, 0x34, 0xE0, 0x00, 0x00, 0x00}), "35 00 34 e0 00 00 00");
  EXPECT_EQ(hex_dump(Bytes{}), "");
  EXPECT_EQ(hex_text(Bytes{0x00, 0x01, 0xA2, 0xC0}), "0001a2c0");
  EXPECT_EQ(hex_text(Bytes{}), "");
}

}  // namespace
}  // namespace quorvane::computers::shearwater

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/base64.hpp"

namespace quorvane::codec {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64Decode, AcceptsCanonicalText) {
  const struct {
    std::string text;
    std::string decoded;
  } cases[] = {
      {"QUJD", "ABC"},
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJDRA==", "ABCD"},
      {"+/+/", "\xfb\xff\xbf"},
  };
  for (const auto& c : cases) {
    const auto r = base64_decode(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(*r, bytes_of(c.decoded)) << c.text;
  }
}

TEST(Base64Decode, RefusesWithTheReasonAndPlace) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"QUJ", "Invalid padding"},
      {"QU D", "Invalid symbol 32, offset 2."},
      {"QUJD\n", "Invalid symbol 10, offset 4."},
      // URL-safe symbols belong to another alphabet.
      {"QU-D", "Invalid symbol 45, offset 2."},
      {"QUJD_w==", "Invalid symbol 95, offset 4."},
      // A "=" followed by anything is reported at the "=".
      {"QQ==QUJD", "Invalid symbol 61, offset 2."},
      {"QQ=A", "Invalid symbol 61, offset 2."},
      {"QQ=\n", "Invalid symbol 61, offset 2."},
      // Whitespace or line breaks anywhere.
      {" QUJD", "Invalid symbol 32, offset 0."},
      {"QUJD\r\nQUJD", "Invalid symbol 13, offset 4."},
      {"QUJD\x80", "Invalid symbol 128, offset 4."},
      // Bytes from 0x80 up are no symbols, also where the length and padding
      // would make a valid text ("é" is 0xC3 0xA9).
      {"\xc3\xa9" "AA", "Invalid symbol 195, offset 0."},
      {"QUJ\xff", "Invalid symbol 255, offset 3."},
      // A last group of one symbol cannot carry a byte.
      {"Q", "Invalid input length: 1"},
      {"QUJDQ", "Invalid input length: 5"},
      {"Q===", "Invalid input length: 1"},
      // Padding missing, too long or not completing the group.
      {"QQ", "Invalid padding"},
      {"QQ=", "Invalid padding"},
      {"QQ===", "Invalid padding"},
      {"QUI==", "Invalid padding"},
      {"QUJD=", "Invalid padding"},
      {"QUJD====", "Invalid padding"},
      // Bits beyond the decoded bytes must be zero ("QR==" and "QUJ=" would
      // otherwise decode to the same bytes as "QQ==" and "QUI=").
      {"QR==", "Invalid last symbol 82, offset 1."},
      {"QUJ=", "Invalid last symbol 74, offset 2."},
  };
  for (const auto& c : cases) {
    const auto r = base64_decode(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

// Every byte value in every place of one group: the 64 symbols decode to
// their six bits in that place, "=" is only padding at the end, and every
// other byte is refused at its offset.
TEST(Base64Decode, EveryByteInEveryPlaceOfAGroup) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t place = 0; place < 4; ++place) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string text = "AAAA";
      text[place] = static_cast<char>(byte);
      const auto r = base64_decode(text);
      const std::size_t symbol = alphabet.find(static_cast<char>(byte));
      if (symbol != std::string::npos) {
        const std::uint32_t group = static_cast<std::uint32_t>(symbol) << (6 * (3 - place));
        ASSERT_TRUE(r.ok()) << place << ' ' << byte << ": " << r.error();
        EXPECT_EQ(*r, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(group >> 16),
                                                 static_cast<std::uint8_t>(group >> 8),
                                                 static_cast<std::uint8_t>(group)}))
            << place << ' ' << byte;
      } else if (byte == '=' && place == 3) {
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, (std::vector<std::uint8_t>{0, 0}));
      } else {
        ASSERT_FALSE(r.ok()) << place << ' ' << byte;
        EXPECT_EQ(r.error(), "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(place) + ".");
      }
    }
  }
}

// The decoder says yes or no; the explanation of a no is worked out apart from
// it. Every short text over a mix of good and bad symbols must either decode
// or get one of the specific reasons, never the catch-all.
TEST(Base64Decode, EveryRefusalHasASpecificReason) {
  const std::string symbols = "AEw/=- ";
  std::vector<std::string> texts{""};
  for (int length = 1; length <= 6; ++length) {
    std::vector<std::string> longer;
    for (const auto& t : texts) {
      if (t.size() + 1 != static_cast<std::size_t>(length)) continue;
      for (char s : symbols) longer.push_back(t + s);
    }
    texts.insert(texts.end(), longer.begin(), longer.end());
  }
  for (const auto& t : texts) {
    const auto r = base64_decode(t);
    if (!r.ok()) {
      EXPECT_NE(r.error(), "Invalid Base64 text") << '"' << t << '"';
    }
  }
}

TEST(Base64Encode, RoundTripsEveryLength) {
  std::vector<std::uint8_t> data;
  for (int n = 0; n < 40; ++n) {
    const std::string text = base64_encode(data);
    EXPECT_EQ(text.size(), (data.size() + 2) / 3 * 4);
    const auto back = base64_decode(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.error();
    EXPECT_EQ(*back, data);
    data.push_back(static_cast<std::uint8_t>(n * 37 + 251));
  }
  EXPECT_EQ(base64_encode(bytes_of("ABC")), "QUJD");
  EXPECT_EQ(base64_encode(bytes_of("AB")), "QUI=");
}

}  // namespace
}  // namespace quorvane::codec

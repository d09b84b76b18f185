/*
 * Pins what z85_encode returns: four bytes become five characters, empty input gives empty text,
 * and a length that leaves a remainder is refused with an error.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "codec/z85.hpp"

namespace quorvane::codec {
namespace {

TEST(Z85Encode, EncodesTheReferenceVector) {
  const std::array<std::uint8_t, 8> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  const auto text = z85_encode(bytes);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "HelloWorld");
}

TEST(Z85Encode, CoversTheWholeAlphabetRange) {
  EXPECT_EQ(*z85_encode(std::array<std::uint8_t, 4>{0, 0, 0, 0}), "00000");
  // The big-endian value 4294967295 has the base-85 digits 82, 23, 54, 12, 0, so the first
  // character of a group never goes past digit 82, "%".
  EXPECT_EQ(*z85_encode(std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}), "%nSc0");
  EXPECT_EQ(*z85_encode(std::vector<std::uint8_t>{}), "");
}

TEST(Z85Encode, AKeyOfSixteenBytesIsTwentyCharacters) {
  std::array<std::uint8_t, 16> key{};
  // Fills 0x00, 0x11 up to 0xFF; 15 * 17 = 255 still fits a byte.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 17);
  const auto text = z85_encode(key);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text->size(), 20u);
}

TEST(Z85Encode, RefusesLengthsThatAreNotWholeGroups) {
  const std::vector<std::uint8_t> five(5, 1);
  const auto text = z85_encode(five);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "Z85 input length 5 is not a multiple of 4");
}

}  // namespace
}  // namespace quorvane::codec

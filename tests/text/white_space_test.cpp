#include <gtest/gtest.h>

#include "text/white_space.hpp"

namespace quorvane::text {
namespace {

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{"", ""}, Case{"   ", ""}, Case{" \t\r\n\v\f", ""}, Case{"/start", "/start"},
                        Case{"  /a b  ", "/a b"},
                        // no-break space, em space, ideographic space, line separator, NEL
                        Case{"\xc2\xa0\xe2\x80\x83/x\xe3\x80\x80\xe2\x80\xa8\xc2\x85", "/x"},
                        // zero-width space is not white space in Unicode's sense
                        Case{"\xe2\x80\x8b/x", "\xe2\x80\x8b/x"},
                        // bytes that are not UTF-8 are kept as they are
                        Case{" \xff ", "\xff"}}) {
    EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace quorvane::text

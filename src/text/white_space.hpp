#pragma once
// White space as Unicode defines it (the White_Space property: the ASCII
// blanks and line breaks, NEL, no-break space, the typographic spaces, the
// line and paragraph separators, the ideographic space, ...), for texts the
// front end sends that must not count when they hold nothing but blanks.
#include <string_view>

namespace quorvane::text {

// `text` without the white space at both ends. Bytes that are not valid
// UTF-8 count as ordinary characters and are kept.
std::string_view trim_white_space(std::string_view text);

}  // namespace quorvane::text

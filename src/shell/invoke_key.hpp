#pragma once
// The per-launch invoke key: 16 bytes from the operating system's random
// source written as 20 characters of Z85. Pages get it through the bridge
// script; a call without it is refused.
#include <string>

#include "core/result.hpp"

namespace quorvane::shell {

Result<std::string> make_invoke_key();

}  // namespace quorvane::shell

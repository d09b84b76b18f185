/*
 * Draws 16 bytes from getrandom and encodes them as text, or returns an error.
 */
#include "shell/invoke_key.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "codec/z85.hpp"

namespace quorvane::shell {


Result<std::string> make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // May deliver fewer bytes than asked: after 10, the next round asks for 6 at offset 10.
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(std::string("the random source failed: ") + std::strerror(errno), ErrorKind::Io);
    }
    filled += static_cast<std::size_t>(n);
  }
  return codec::z85_encode(bytes);
}

}  // namespace quorvane::shell

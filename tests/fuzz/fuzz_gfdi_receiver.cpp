// Feeds any bytes to the GFDI receiver as a run of notifications (the first
// byte of the input says where to cut it): COBS, frame checks, control
// packets and the second channel must never crash, and every message that
// comes out must be one a frame of its size can hold.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>

#include "computers/garmin/gfdi.hpp"

using namespace quorvane::computers::garmin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  GfdiReceiver receiver;
  receiver.gfdi_handle = data[0] & 0x03;
  receiver.second_channel_open = (data[0] & 0x04) != 0;
  receiver.second_channel_handle = 5;
  const std::size_t cut = 1 + data[1] % 64;
  const std::span<const std::uint8_t> rest(data + 2, size - 2);
  for (std::size_t at = 0; at < rest.size(); at += cut) {
    const auto item = receiver.accept(rest.subspan(at, std::min(cut, rest.size() - at)));
    (void)item;
    while (auto m = receiver.next_queued()) {
      if (m->payload.size() > 65535 - 6) std::abort();
      if (m->kind != gfdi_kind_of(m->id)) std::abort();
    }
  }
  return 0;
}

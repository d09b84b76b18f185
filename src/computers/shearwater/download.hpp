#pragma once
// download_dive: one dive fetched from a Shearwater computer and turned into
// its dive document.
//
// The computer is asked for the dive at a record address, then for its log
// block by block (36 01, 36 02, ... up to 255 blocks) until it signals the
// end (a notification ending 77 00 C0 between two blocks) or the final
// record has come whole; 37 ends the session. Each block's reply frame, once
// un-escaped, is a 6-byte header that names the block (01 FF, its length, 00,
// 76 and the block's number, as the reply to a transfer request does) and
// packed data: 9-bit groups, most significant bit first, where a group
// starting with 1 carries one byte and a group starting with 0 a run of that
// many zero bytes. The unpacked stream is a chain of 32-byte log records,
// each XORed with the record before it.
//
// Nothing in the protocol checks the data: no checksum, and because of the
// XOR chain one bad bit changes every later record. So a dive is answered
// only when it came whole and says what a dive says: every block in its
// turn, ending on its final record with no data left over, and records that
// pass DiveLogCheck (dive_check.hpp). Anything else (the computer ending the
// transfer early, the 255 blocks running out, a block out of turn, records
// that disagree) answers an error that says so, and nothing of it reaches
// the diver's log.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "computers/ble_access.hpp"
#include "computers/ble_client.hpp"
#include "computers/shearwater/dive_check.hpp"
#include "computers/shearwater/log_record.hpp"
#include "core/result.hpp"
#include "dispatch/registry.hpp"
#include "json/value.hpp"
#include "runtime/task.hpp"

namespace quorvane::computers::shearwater {

// A device that never ends a frame, or sends long zero runs, must not make
// the download grow without bound; a long dive needs far less.
inline constexpr std::size_t kMaxFrameBytes = 64 * 1024;
inline constexpr std::size_t kMaxUnpackedBytes = 8 * 1024 * 1024;
inline constexpr std::string_view kDownloadTooLarge = "Dive download data too large";

// Appends the bytes that the 9-bit groups of `packed` stand for to `out`;
// bits after the last whole group are ignored. False, with `out` left as it
// was, when `out` would grow past `limit` bytes.
bool unpack_log_bits(std::span<const std::uint8_t> packed, Bytes& out, std::size_t limit);

// The receiving side of one dive transfer: notifications in, parsed log
// records out.
class DiveTransfer {
 public:
  enum class Progress {
    NeedMore,          // the block's frame is not complete yet
    BlockDone,         // a frame was complete and has been decoded
    TransferComplete,  // the computer signalled the end
  };

  DiveTransfer() { previous_.fill(0); }

  // Takes one notification as it arrived. Fails only when the data grows
  // past the limits above.
  Result<Progress> take(std::span<const std::uint8_t> notification);

  // The final record has come and no part of a record waits.
  bool final_record_done() const { return final_seen_ && decoded_.empty(); }
  // The records can no longer be the dive's; more blocks cannot mend that.
  bool corrupted() const { return corruption_.has_value() || check_.failure().has_value(); }
  // Once the transfer has ended: ok when the records make the whole dive,
  // otherwise the error that tells why not. `out_of_blocks`: the transfer
  // ended because all 255 blocks had been asked for.
  Status whole(bool out_of_blocks) const;
  // The parsed records, in arrival order.
  const std::vector<json::Value>& records() const { return records_; }

 private:
  bool is_this_blocks_reply(std::span<const std::uint8_t> frame) const;
  Status decode_frame();

  Bytes frame_;
  Bytes decoded_;
  LogRecord previous_{};
  std::vector<json::Value> records_;
  DiveLogCheck check_;
  std::size_t unpacked_total_ = 0;
  // The number of the block whose reply is awaited.
  unsigned block_ = 1;
  bool final_seen_ = false;
  std::optional<std::string> corruption_;  // a block out of turn, as the error says it
};

// The whole command: `record_address` must hold 4 bytes; its first is not
// sent. The dive document as JSON text with sorted keys, or the error.
runtime::Task<Result<dispatch::ResultJson>> download_dive(std::shared_ptr<BleAccess> access, std::string address,
                                                 std::vector<std::uint8_t> record_address);

}  // namespace quorvane::computers::shearwater

#pragma once
// SimShearwater: a Shearwater dive computer's GATT side for the fake client.
// It reassembles each request from the writes (SLIP, ended by C0), takes the
// payload out of its frame, and answers as the computer does:
//  - the manifest: after the init request (35 00 34 E0 ..), each block
//    request 36 01 .. 36 0C gets one reply frame carrying the next share of
//    the manifest records (a frame with no share still carries a 32-byte
//    empty piece);
//  - a dive: after a download request (35 10 34 80 ..), the log records are
//    encoded the way the computer stores them (each XORed with the one before,
//    packed into 9-bit groups with zero runs, behind a 6-byte header that
//    names the block, SLIP, C0) cut into frames of `block_bytes` record
//    bytes; block request n gets frame n, and the request after the last
//    frame gets the end marker (a notification ending 77 00 C0);
//  - any payload scripted with answer(): the scripted replies instead.
// Every frame goes out cut into notifications of `notification_size` frame
// bytes, each after a 2-byte prefix, `reply_delay` after the request.
//
//   auto sim = std::make_shared<SimShearwater>();
//   sim->serve_manifest(read_hex_records("manifest.hex"));
//   sim->serve_dive(read_hex_records("dive.hex"));
//   client->add_device(shearwater_device("C4:DD:57:01:02:03", "Perdix", sim));
//   ... sim->requests() holds every payload the host sent.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ble/fake_ble_client.hpp"
#include "computers/ble_client.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::testing {

class SimShearwater final : public FakePeripheral {
 public:
  // How the simulated computer misbehaves.
  struct Knobs {
    std::size_t notification_size = 18;  // frame bytes per notification
    runtime::Duration reply_delay = std::chrono::milliseconds(50);
    // Block requests from this number on get no answer at all...
    std::optional<unsigned> silent_from_block;
    // ...or, with noise, 3-byte notifications of other data, one a second
    // for this long, and no frame.
    std::optional<unsigned> noise_from_block;
    runtime::Duration noise_for = std::chrono::seconds(15);
    // The manifest frame of this block starts 02 FF instead of 01 FF.
    std::optional<unsigned> bad_header_block;
    // A 1-byte and a 2-byte notification go before every frame.
    bool tiny_notifications = false;
    // The dive frames of these blocks carry noise instead of their packed
    // log, as much of it, with their header, escaping and C0 as usual.
    std::set<unsigned> noise_blocks;
    // Block request n gets the end marker instead of its frame.
    std::optional<unsigned> end_marker_at_block;
    // One notification from the middle of this block's frame never arrives;
    // the rest still ends with C0.
    std::optional<unsigned> lost_notification_block;
    // This block's frame stops after its first notification, and the end
    // marker follows.
    std::optional<unsigned> end_inside_block;
    // Block request n gets frame block_order[n-1] (numbered from 1), which
    // names the block it is; past the list, the end marker. Empty: in order.
    std::vector<unsigned> block_order;
  };

  // On `request`, sends each reply in turn, the first after `delay`.
  void answer(Bytes request, std::vector<Bytes> replies, runtime::Duration delay = {});
  // The manifest the computer lists: 32-byte records, shared out over the
  // twelve blocks in order.
  void serve_manifest(std::vector<Bytes> records);
  // The dive the computer sends for any record address: 32-byte log records.
  void serve_dive(std::vector<Bytes> records, std::size_t block_bytes = 200);
  // The frames the computer sends for a dive, as they are.
  void serve_frames(std::vector<Bytes> frames);
  void set_knobs(Knobs knobs);

  // The payloads received so far, in order.
  std::vector<Bytes> requests() const;

  // 01 FF (n+1) 00 + payload, escaped, ended by C0.
  static Bytes reply_frame(const Bytes& payload);
  // One block's reply frame for `chained` record bytes (already XORed with
  // the record before): the header 01 FF (n+1) 00 76 `block`, the packed
  // bytes, all escaped, C0.
  static Bytes dive_frame(const Bytes& chained, std::uint8_t block = 1);
  // The same for bytes already packed.
  static Bytes packed_frame(const Bytes& packed, std::uint8_t block);
  // `records` (32 bytes each) as the computer stores them: each XORed with
  // the record before it.
  static Bytes chain_records(const std::vector<Bytes>& records);
  // The reply frames of a chained log, `block_bytes` of it each.
  static std::vector<Bytes> encode_chained(const Bytes& chained, std::size_t block_bytes);
  // The dive's reply frames, as the computer encodes `records`.
  static std::vector<Bytes> encode_dive(const std::vector<Bytes>& records, std::size_t block_bytes);
  // The 9-bit packing of `plain`: a byte that is not zero as 1 and its 8
  // bits, a run of 1 to 255 zero bytes as 0 and the run's length; the last
  // byte filled up with zero bits.
  static Bytes pack_log_bits(const Bytes& plain);

  std::vector<GattCharacteristic> characteristics() const override;
  void on_write(const std::string& characteristic, const Bytes& data, PeripheralLink& link) override;

 private:
  struct Script {
    std::vector<Bytes> replies;
    runtime::Duration delay;
  };
  enum class Mode { Idle, Manifest, Dive };

  void answer_payload(const Bytes& payload, PeripheralLink& link);  // caller holds m_
  void answer_dive_block(unsigned block, PeripheralLink& link);   // caller holds m_
  void send_frame(const Bytes& frame, runtime::Duration after, PeripheralLink& link);
  Bytes prefixed(Bytes body);

  mutable std::mutex m_;
  Bytes partial_;
  std::vector<Bytes> requests_;
  std::map<Bytes, Script> script_;
  std::uint8_t sequence_ = 0;
  Knobs knobs_;
  Mode mode_ = Mode::Idle;
  std::vector<Bytes> manifest_;
  std::vector<Bytes> dive_frames_;
};

// A Shearwater computer in range, advertising the Shearwater service, with
// `sim` as its GATT side.
FakeDevice shearwater_device(std::string address, std::string name,
                             std::shared_ptr<SimShearwater> sim = std::make_shared<SimShearwater>());

// A fixture of tests/fixtures/shearwater: one record per line as hexadecimal
// digits.
std::vector<Bytes> read_hex_records(const std::string& name);

}  // namespace quorvane::testing

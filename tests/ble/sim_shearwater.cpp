/*
 * Plays the device end of a download in tests: it turns the host's writes into requests and
 * answers them with framed notifications. on_write gathers bytes up to the frame end, strips the
 * header, logs the payload and passes it to answer_payload. That tries the scripted replies first,
 * then the two init requests, which set mode_, and then block requests, which are answered
 * according to mode_; a block request before any init gets no frame. The static encoders build the
 * frames that serve_dive stores. One mutex guards the shared state, and the answering helpers run
 * while on_write holds it, so they must not lock it again.
 */
#include "ble/sim_shearwater.hpp"

#include <algorithm>
#include <fstream>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "computers/services.hpp"
#include "computers/shearwater/framing.hpp"
#include "computers/shearwater/link.hpp"
#include "qv_test_paths.hpp"

namespace quorvane::testing {

namespace shearwater = computers::shearwater;

namespace {

constexpr std::size_t kRecordSize = 32;
constexpr std::uint8_t kManifestBlocks = 12;
const Bytes kEndOfTransfer{0x77, 0x00, 0xC0};
// The length byte 04 counts the three payload bytes 75 10 82 plus one, as in reply_frame, but no
// C0 follows.
const Bytes kDownloadReply{0x01, 0xFF, 0x04, 0x00, 0x75, 0x10, 0x82};

// The size test comes first, so that a payload shorter than head is not read past its end.
bool starts_with(const Bytes& payload, std::initializer_list<std::uint8_t> head) {
  return payload.size() >= head.size() && std::equal(head.begin(), head.end(), payload.begin());
}

// 01 C0 DB becomes 01 DB DC DB DD. No C0 is left inside the result, so the one reply_frame appends
// can only mean the end of the frame.
Bytes slip_escape(const Bytes& plain) {
  Bytes out;
  for (std::uint8_t b : plain) {
    if (b == 0xC0 || b == 0xDB) {
      out.push_back(0xDB);
      out.push_back(b == 0xC0 ? 0xDC : 0xDD);
    } else {
      out.push_back(b);
    }
  }
  return out;
}

}  // namespace

// A second script for the same payload replaces the first. The match is on the whole payload, not
// on how it starts.
void SimShearwater::answer(Bytes request, std::vector<Bytes> replies, runtime::Duration delay) {
  std::lock_guard lock(m_);
  script_[std::move(request)] = Script{std::move(replies), delay};
}

void SimShearwater::serve_manifest(std::vector<Bytes> records) {
  std::lock_guard lock(m_);
  manifest_ = std::move(records);
}

// The encoding runs before the lock is taken; if a record has the wrong size it throws, and the
// dive served so far stays in place.
void SimShearwater::serve_dive(std::vector<Bytes> records, std::size_t block_bytes) {
  auto frames = encode_dive(records, block_bytes);
  std::lock_guard lock(m_);
  dive_frames_ = std::move(frames);
}

void SimShearwater::serve_frames(std::vector<Bytes> frames) {
  std::lock_guard lock(m_);
  dive_frames_ = std::move(frames);
}

void SimShearwater::set_knobs(Knobs knobs) {
  std::lock_guard lock(m_);
  knobs_ = knobs;
}

std::vector<Bytes> SimShearwater::requests() const {
  std::lock_guard lock(m_);
  return requests_;
}

// The length is taken before escaping, so escape bytes do not count: a 34-byte payload gives 35,
// 0x23, however many bytes are doubled.
Bytes SimShearwater::reply_frame(const Bytes& payload) {
  Bytes plain{0x01, 0xFF, static_cast<std::uint8_t>(payload.size() + 1), 0x00};
  plain.insert(plain.end(), payload.begin(), payload.end());
  Bytes frame = slip_escape(plain);
  frame.push_back(0xC0);
  return frame;
}

// Traced for 05 00 00 00: the groups are 1 00000101 and 0 00000011. The first emits 82 and keeps
// one bit, the second emits 80 and keeps two, and the final fill gives C0, so the result is 82 80
// C0.
Bytes SimShearwater::pack_log_bits(const Bytes& plain) {
  Bytes out;
  std::uint32_t acc = 0;
  int bits = 0;
  auto put9 = [&](std::uint16_t group) {
    acc = (acc << 9) | group;
    bits += 9;
    // At most seven bits wait from the group before, so at most sixteen are pending here; at
    // sixteen the loop emits two bytes.
    while (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
      bits -= 8;
    }
    acc &= (1U << bits) - 1U;
  };
  for (std::size_t i = 0; i < plain.size();) {
    if (plain[i] != 0) {
      put9(static_cast<std::uint16_t>(0x100 | plain[i]));
      ++i;
      continue;
    }
    std::size_t run = 0;
    // The length has eight bits, so a run stops at 255 and the rest starts a new group: 300 zeros
    // become runs of 255 and 45.
    while (i < plain.size() && plain[i] == 0 && run < 255) {
      ++run;
      ++i;
    }
    put9(static_cast<std::uint16_t>(run));
  }
  if (bits > 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
  return out;
}

// The first record is XORed with zeros and so stays as it is. After it, bytes that repeat from
// record to record turn into zeros, which pack_log_bits shortens: first bytes 10 and 13 give 10
// and 03.
Bytes SimShearwater::chain_records(const std::vector<Bytes>& records) {
  Bytes chained;
  Bytes previous(kRecordSize, 0);
  for (const Bytes& record : records) {
    if (record.size() != kRecordSize) throw std::invalid_argument("a log record has 32 bytes");
    for (std::size_t i = 0; i < kRecordSize; ++i) chained.push_back(record[i] ^ previous[i]);
    previous = record;
  }
  return chained;
}

std::vector<Bytes> SimShearwater::encode_chained(const Bytes& chained, std::size_t block_bytes) {
  std::vector<Bytes> frames;
  // 450 bytes in blocks of 200 give 200, 200 and 50, numbered 1 to 3. A cut may fall inside a
  // record. block_bytes must be at least 1, or the loop would not advance.
  for (std::size_t at = 0; at < chained.size(); at += block_bytes) {
    const std::size_t end = std::min(chained.size(), at + block_bytes);
    frames.push_back(dive_frame(Bytes(chained.begin() + static_cast<std::ptrdiff_t>(at),
                                      chained.begin() + static_cast<std::ptrdiff_t>(end)),
                                static_cast<std::uint8_t>(frames.size() + 1)));
  }
  return frames;
}

std::vector<Bytes> SimShearwater::encode_dive(const std::vector<Bytes>& records, std::size_t block_bytes) {
  return encode_chained(chain_records(records), block_bytes);
}

Bytes SimShearwater::dive_frame(const Bytes& chained, std::uint8_t block) {
  return packed_frame(pack_log_bits(chained), block);
}

Bytes SimShearwater::packed_frame(const Bytes& packed, std::uint8_t block) {
  // The reply to a transfer request: 76 and the block's number, then the data.
  Bytes payload{0x76, block};
  payload.insert(payload.end(), packed.begin(), packed.end());
  return reply_frame(payload);
}

std::vector<GattCharacteristic> SimShearwater::characteristics() const {
  return {{std::string(shearwater::kService), std::string(shearwater::kCharacteristic)}};
}

// The counter runs on across frames and requests and wraps from 255 to 0; nothing here resets it.
Bytes SimShearwater::prefixed(Bytes body) {
  Bytes notification{sequence_++, 0x00};
  notification.insert(notification.end(), body.begin(), body.end());
  return notification;
}

void SimShearwater::send_frame(const Bytes& frame, runtime::Duration after, PeripheralLink& link) {
  const std::string characteristic(shearwater::kCharacteristic);
  // These two notifications are no longer than the prefix, so they hold no frame bytes, yet they
  // use up sequence numbers.
  if (knobs_.tiny_notifications) {
    link.notify(characteristic, Bytes{sequence_++}, after);
    link.notify(characteristic, Bytes{sequence_++, 0x00}, after);
  }
  // A notification size of 0 counts as 1, since the loop moves forward by this amount.
  const std::size_t size = std::max<std::size_t>(1, knobs_.notification_size);
  for (std::size_t at = 0; at < frame.size(); at += size) {
    const std::size_t end = std::min(frame.size(), at + size);
    link.notify(characteristic,
                prefixed(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(at),
                               frame.begin() + static_cast<std::ptrdiff_t>(end))),
                after);
  }
}

void SimShearwater::answer_payload(const Bytes& payload, PeripheralLink& link) {
  const std::string characteristic(shearwater::kCharacteristic);
  // A script wins over the knobs and the modes, and it leaves mode_ as it was: a scripted init
  // request does not start a manifest or a dive.
  if (auto scripted = script_.find(payload); scripted != script_.end()) {
    for (const Bytes& reply : scripted->second.replies) send_frame(reply_frame(reply), scripted->second.delay, link);
    return;
  }
  const runtime::Duration after = knobs_.reply_delay;
  if (starts_with(payload, {0x35, 0x00, 0x34, 0xE0})) {
    mode_ = Mode::Manifest;
    return;
  }
  if (starts_with(payload, {0x35, 0x10, 0x34, 0x80})) {
    mode_ = Mode::Dive;
    link.notify(characteristic, prefixed(kDownloadReply), after);
    return;
  }
  // Other payloads, such as 37, are already in the request log by now and get no reply.
  if (payload.size() != 2 || payload[0] != 0x36) return;
  const unsigned block = payload[1];
  if (knobs_.silent_from_block && block >= *knobs_.silent_from_block) return;
  if (knobs_.noise_from_block && block >= *knobs_.noise_from_block) {
    for (auto t = std::chrono::seconds(1); t <= knobs_.noise_for; t += std::chrono::seconds(1)) {
      link.notify(characteristic, prefixed(Bytes{0x55}), t);
    }
    return;
  }
  if (mode_ == Mode::Manifest) {
    if (block < 1 || block > kManifestBlocks) return;
    // The share is rounded up, so early blocks fill first: 13 records give 2 per block, blocks 1
    // to 6 are full, block 7 has one and blocks 8 to 12 have none.
    const std::size_t per_block = (manifest_.size() + kManifestBlocks - 1) / kManifestBlocks;
    Bytes body{0x00, 0x00};  // the two header bytes the listing ignores
    for (std::size_t i = (block - 1) * per_block; i < std::min(manifest_.size(), block * per_block); ++i) {
      body.insert(body.end(), manifest_[i].begin(), manifest_[i].end());
    }
    if (body.size() == 2) body.resize(2 + kRecordSize, 0);
    Bytes frame = reply_frame(body);
    // Changed after framing, which works because the leading 01 is not a byte that escaping moves.
    if (knobs_.bad_header_block == block) frame[0] = 0x02;
    send_frame(frame, after, link);
  } else if (mode_ == Mode::Dive) {
    answer_dive_block(block, link);
  }
}

void SimShearwater::answer_dive_block(unsigned block, PeripheralLink& link) {
  const std::string characteristic(shearwater::kCharacteristic);
  const runtime::Duration after = knobs_.reply_delay;
  // With block_order {2, 1}, request 1 gets frame 2, request 2 gets frame 1, and request 3 gets 0,
  // which stands for no frame.
  const unsigned served = knobs_.block_order.empty()          ? block
                          : block <= knobs_.block_order.size() ? knobs_.block_order[block - 1]
                                                               : 0;
  // An unset knob compares unequal to every block number, so it needs no check of its own.
  if (served == 0 || served > dive_frames_.size() || knobs_.end_marker_at_block == block) {
    link.notify(characteristic, prefixed(kEndOfTransfer), after);
    return;
  }
  Bytes frame = dive_frames_[served - 1];
  if (knobs_.noise_blocks.count(block) != 0) {
    // The same number of packed bytes, drawn from a generator seeded with
    // the block number, so that every run sends the same noise.
    const std::size_t packed = shearwater::unescape_frame(frame).size() - 6;
    std::minstd_rand noise(block);
    Bytes garbage;
    for (std::size_t i = 0; i < packed; ++i) garbage.push_back(static_cast<std::uint8_t>(noise() >> 8));
    frame = packed_frame(garbage, static_cast<std::uint8_t>(served));
  }
  const std::size_t size = std::max<std::size_t>(1, knobs_.notification_size);
  if (knobs_.end_inside_block == block) {
    // Taking at most all but the last byte holds back the C0 even when the whole frame would fit
    // in one notification, so the frame cannot complete.
    send_frame(Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(std::min(size, frame.size() - 1))),
               after, link);
    link.notify(characteristic, prefixed(kEndOfTransfer), after);
    return;
  }
  if (knobs_.lost_notification_block == block && frame.size() > 2 * size) {
    // With 18-byte notifications and a 180-byte frame, bytes 90 to 107 go, exactly the sixth
    // notification. The cut comes before the prefixes are numbered, so the sequence shows no gap.
    const std::size_t lost = (frame.size() / size / 2) * size;
    frame.erase(frame.begin() + static_cast<std::ptrdiff_t>(lost),
                frame.begin() + static_cast<std::ptrdiff_t>(lost + size));
  }
  send_frame(frame, after, link);
}

void SimShearwater::on_write(const std::string& characteristic, const Bytes& data, PeripheralLink& link) {
  if (characteristic != shearwater::kCharacteristic) return;
  std::lock_guard lock(m_);
  // A request may be spread over several writes, or one write may hold several; partial_ keeps the
  // unfinished rest between calls.
  for (std::uint8_t b : data) {
    partial_.push_back(b);
    if (b != shearwater::kSlipEnd) continue;
    Bytes unescaped = shearwater::unescape_frame(partial_);
    partial_.clear();
    // 01 00 FF 01 (n+1) 00, then the payload.
    if (unescaped.size() < 6) continue;
    Bytes payload(unescaped.begin() + 6, unescaped.end());
    requests_.push_back(payload);
    answer_payload(payload, link);
  }
}

FakeDevice shearwater_device(std::string address, std::string name, std::shared_ptr<SimShearwater> sim) {
  FakeDevice device;
  device.address = std::move(address);
  device.name = std::move(name);
  device.services = {std::string(computers::kShearwaterService)};
  device.peripheral = std::move(sim);
  return device;
}

std::vector<Bytes> read_hex_records(const std::string& name) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/shearwater/" + name);
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::vector<Bytes> records;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    Bytes record;
    // "0a1f" gives 0A 1F; an odd last character is ignored. Record length is not checked here, but
    // chain_records throws on anything other than 32 bytes.
    for (std::size_t i = 0; i + 1 < line.size(); i += 2) {
      record.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
    }
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace quorvane::testing

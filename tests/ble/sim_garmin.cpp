/*
 * Acts as the GATT side of a Garmin device, answering the host's writes with notifications.
 * on_write sorts each write by its first byte into a control request, the start of a raw file
 * transfer, or a piece of COBS-framed messages, which it joins, decodes and passes to on_message.
 * Messages sent back go through send_all, which frames them, applies the scripted faults and cuts
 * them into notifications. on_write holds m_ throughout, and the helpers it calls rely on that and
 * do not lock. For a raw transfer the order matters: a download request selects the file, and a
 * later write on the transfer handle streams it.
 */
#include "ble/sim_garmin.hpp"

#include <algorithm>
#include <utility>

#include <zlib.h>

#include "computers/garmin/crc16.hpp"
#include "computers/garmin/le_bytes.hpp"
#include "computers/garmin/link.hpp"
#include "computers/garmin/protobuf.hpp"
#include "computers/services.hpp"

namespace quorvane::testing {

namespace garmin = computers::garmin;
using garmin::GfdiKind;
using garmin::put_u16_le;
using garmin::put_u32_le;

namespace {

void put_u64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<garmin::GfdiMessage> SimGarmin::received() const {
  std::lock_guard lock(m_);
  return received_;
}

std::vector<Bytes> SimGarmin::control_requests() const {
  std::lock_guard lock(m_);
  return control_;
}

std::vector<std::uint64_t> SimGarmin::page_offsets() const {
  std::lock_guard lock(m_);
  return offsets_;
}

std::vector<Bytes> SimGarmin::raw_writes() const {
  std::lock_guard lock(m_);
  return raw_writes_;
}

Bytes SimGarmin::entry_bytes(std::uint64_t id1, std::uint64_t id2, const std::string& type_name,
                             std::uint32_t type_code, std::uint32_t size) {
  // The bytes are protobuf written by hand, where a tag is the field number times 8 plus the wire
  // type: 0x09 and 0x11 are fields 1 and 2 as fixed 64-bit values, 0x18 is field 3 as a varint. A
  // size of 300 therefore ends the entry as 0x18 0xAC 0x02.
  Bytes ids{0x09};
  put_u64(ids, id1);
  ids.push_back(0x11);
  put_u64(ids, id2);
  Bytes type;
  if (!type_name.empty()) {
    garmin::write_len_field(type, 2, Bytes(type_name.begin(), type_name.end()));
  }
  type.push_back(0x18);
  garmin::write_varint(type, type_code);
  Bytes entry;
  garmin::write_len_field(entry, 1, ids);
  garmin::write_len_field(entry, 2, type);
  entry.push_back(0x18);
  garmin::write_varint(entry, size);
  return entry;
}

Bytes SimGarmin::zlib(const Bytes& content) {
  uLongf size = compressBound(static_cast<uLong>(content.size()));
  Bytes out(size);
  compress2(out.data(), &size, content.data(), static_cast<uLong>(content.size()), Z_BEST_COMPRESSION);
  out.resize(size);
  return out;
}

Bytes SimGarmin::packet(std::uint8_t handle, const Bytes& frame) {
  Bytes out{handle};
  const Bytes stuffed = garmin::cobs_encode(frame);
  out.insert(out.end(), stuffed.begin(), stuffed.end());
  return out;
}

Bytes SimGarmin::registration(std::uint16_t service, std::uint8_t status, std::uint8_t handle) {
  // The service number lands at offsets 10 and 11, low byte first, the same place on_control reads
  // it from in a request; status and handle follow at 12 and 13.
  Bytes out{0x00, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0};
  put_u16_le(out, service);
  out.push_back(status);
  out.push_back(handle);
  out.push_back(0x00);
  return out;
}

Bytes SimGarmin::close_notice(std::uint16_t service) {
  Bytes out{0x00, 0x02, 0x02, 0, 0, 0, 0, 0, 0, 0};
  put_u16_le(out, service);
  return out;
}

// Must not take m_: the client asks for this list while holding its own lock, and on_write takes
// the two locks in the opposite order, so locking here could deadlock.
std::vector<GattCharacteristic> SimGarmin::characteristics() const {
  return {{std::string(garmin::kGfdiService), std::string(garmin::kNotifyCharacteristic)},
          {std::string(garmin::kGfdiService), std::string(garmin::kWriteCharacteristic)}};
}

void SimGarmin::send(GfdiKind kind, std::uint16_t id, const Bytes& payload, PeripheralLink& link,
                     runtime::Duration after) {
  send_all({Outgoing{kind, id, payload}}, link, after);
}

void SimGarmin::send_all(const std::vector<Outgoing>& messages, PeripheralLink& link, runtime::Duration after) {
  const std::string notify(garmin::kNotifyCharacteristic);
  std::vector<Bytes> streams;
  for (const auto& m : messages) {
    Bytes frame = garmin::encode_gfdi_frame(m.kind, m.id, m.payload);
    const std::uint16_t id = m.kind == GfdiKind::Other ? m.id : garmin::gfdi_id_of(m.kind);
    // Ids from 5000 to 5127 can go out in a short form: 5037 becomes 37 with 0x80 in the high
    // byte, so 0x25 0x80. The CRC covers the id, so it is computed again over all but the last two
    // bytes and stored low byte first.
    if (compact_ids && id >= 5000 && id < 5128) {
      frame[2] = static_cast<std::uint8_t>(id - 5000);
      frame[3] = 0x80;
      const std::uint16_t crc = garmin::crc16(std::span<const std::uint8_t>(frame).first(frame.size() - 2));
      frame[frame.size() - 2] = static_cast<std::uint8_t>(crc);
      frame[frame.size() - 1] = static_cast<std::uint8_t>(crc >> 8);
    }
    if (corrupt_crcs > 0) {
      --corrupt_crcs;
      // Done after the CRC is final and before the COBS step, so the frame still unpacks and only
      // its check fails. The counter spoils that many frames, then sending goes back to normal.
      frame.back() ^= 0x5A;
    }
    ++sent_frames_;
    Bytes stuffed = garmin::cobs_encode(frame);
    if (join_frames && !streams.empty()) {
      streams.back().insert(streams.back().end(), stuffed.begin(), stuffed.end());
    } else {
      streams.push_back(std::move(stuffed));
    }
  }
  for (const auto& stream : streams) {
    // The size leaves out the handle byte: a stream of 45 bytes cut at 20 gives notifications of
    // 21, 21 and 6 bytes. notification_size must not be 0, or the loop would not advance. The
    // pieces share one delay and rely on the link to keep their order.
    for (std::size_t at = 0; at < stream.size(); at += notification_size) {
      Bytes n{gfdi_handle};
      const std::size_t end = std::min(stream.size(), at + notification_size);
      n.insert(n.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
               stream.begin() + static_cast<std::ptrdiff_t>(end));
      link.notify(notify, std::move(n), after);
    }
  }
}

void SimGarmin::on_write(const std::string& characteristic, const Bytes& data, PeripheralLink& link) {
  if (characteristic != garmin::kWriteCharacteristic || data.empty()) return;
  std::lock_guard lock(m_);
  if (data[0] == 0) {
    on_control(data, link);
    return;
  }
  if (data[0] == transfer_handle && data[0] != gfdi_handle) {
    raw_writes_.push_back(data);
    if (!pending_file_) return;
    // The index was set by the download request, so files must not be reordered between the two
    // writes.
    const File& file = files[*pending_file_];
    const Bytes compressed = file.compressed ? *file.compressed : zlib(file.content);
    const std::string notify(garmin::kNotifyCharacteristic);
    link.notify(notify, Bytes{transfer_handle, 0x01, 0x00, 0xAA, 0x55}, delay);  // the channel's own header
    for (std::size_t at = 0; at < compressed.size(); at += transfer_packet) {
      Bytes n{transfer_handle};
      const std::size_t end = std::min(compressed.size(), at + transfer_packet);
      n.insert(n.end(), compressed.begin() + static_cast<std::ptrdiff_t>(at),
               compressed.begin() + static_cast<std::ptrdiff_t>(end));
      link.notify(notify, std::move(n), delay);
    }
    link.notify(notify, close_notice(8216), delay);
    return;
  }
  if (data[0] != gfdi_handle) return;
  // A frame may span writes or share one: with handle h, {h, 0, 3, 7} and then {h, 9, 0} decode as
  // the one frame 3, 7, 9. A zero with nothing before it is skipped, and a frame that does not
  // decode is dropped without an answer.
  for (std::size_t i = 1; i < data.size(); ++i) {
    if (data[i] != 0) {
      partial_.push_back(data[i]);
      continue;
    }
    if (partial_.empty()) continue;
    auto frame = garmin::cobs_decode(partial_);
    partial_.clear();
    if (!frame.ok()) continue;
    auto message = garmin::decode_gfdi_frame(*frame);
    if (!message.ok()) continue;
    received_.push_back(*message);
    on_message(*message, link);
  }
}

void SimGarmin::on_control(const Bytes& data, PeripheralLink& link) {
  // Recorded before the length check, so requests too short to answer still show up in
  // control_requests.
  control_.push_back(data);
  const std::string notify(garmin::kNotifyCharacteristic);
  if (data.size() < 13) return;
  if (data[1] == garmin::kControlCloseAll) {
    link.notify(notify, Bytes{0x00, 0x06}, delay);
    return;
  }
  if (data[1] != garmin::kControlRegister) return;
  const std::uint16_t service = static_cast<std::uint16_t>(data[10] | (data[11] << 8));
  if (service == garmin::kGfdiServiceNumber) {
    for (const auto& p : before_register_answer) link.notify(notify, p, delay);
    link.notify(notify, registration(service, register_status, gfdi_handle), delay);
    if (register_status != 0) return;
    // Follows the registration answer by one more delay, and chatter counts from there: with a
    // delay of 50 ms, a message set for 200 ms arrives 300 ms after the write.
    if (send_device_information) send(GfdiKind::DeviceInformation, 0, device_information, link, 2 * delay);
    for (const auto& [after, m] : chatter) send(m.kind, m.id, m.payload, link, 2 * delay + after);
  } else if (service == garmin::kFileTransferService) {
    link.notify(notify, registration(transfer_service, 0, transfer_handle), delay);
  }
}

void SimGarmin::on_message(const garmin::GfdiMessage& message, PeripheralLink& link) {
  if (message.kind == GfdiKind::DownloadRequest && message.payload.size() >= 2) {
    if (ignore_downloads > 0) {
      --ignore_downloads;
      return;
    }
    send_legacy(static_cast<std::uint16_t>(message.payload[0] | (message.payload[1] << 8)), link);
    return;
  }
  if (message.kind != GfdiKind::ProtobufRequest || !filesync_v2) return;
  auto chunk = garmin::parse_tunnel_chunk(message.payload);
  if (!chunk.ok()) return;
  const auto filesync = garmin::find_len_field(chunk->data, 43);
  if (!filesync) return;
  if (const auto listing = garmin::find_len_field(*filesync, 9)) {
    std::uint64_t offset = 0;
    garmin::ProtobufCursor cursor{*listing};
    while (auto f = garmin::next_protobuf_field(cursor)) {
      // A request without this field asks for offset 0.
      if (f->number == 2 && f->type == garmin::WireType::Varint) offset = f->scalar;
    }
    offsets_.push_back(offset);
    std::vector<Bytes> entries;
    if (page) {
      entries = page(offset);
    } else {
      // With 5 files and a page size of 2, offset 4 gives one entry and offset 5 gives none; the
      // empty page is still sent.
      for (std::size_t i = offset; i < files.size() && i < offset + page_size; ++i) entries.push_back(files[i].entry);
    }
    Bytes page_message;
    for (const auto& e : entries) garmin::write_len_field(page_message, 4, e);
    Bytes fs;
    garmin::write_len_field(fs, 10, page_message);
    Bytes response;
    garmin::write_len_field(response, 43, fs);
    send_tunnel(chunk->request_id, response, link);
    return;
  }
  if (const auto download = garmin::find_len_field(*filesync, 1)) {
    if (ignore_downloads > 0) {
      --ignore_downloads;
      return;
    }
    const auto raw = garmin::find_len_field(*download, 1);
    Bytes file_response{0x08};
    garmin::write_varint(file_response, file_status);
    file_response.push_back(0x18);
    garmin::write_varint(file_response, 0x1234);
    if (raw) {
      for (std::size_t i = 0; i < files.size(); ++i) {
        // The request names a file by its entry bytes, which must match exactly, length included.
        // The index is kept for the later write that starts the transfer.
        if (std::equal(raw->begin(), raw->end(), files[i].entry.begin(), files[i].entry.end())) pending_file_ = i;
      }
    }
    Bytes fs;
    garmin::write_len_field(fs, 2, file_response);
    Bytes response;
    garmin::write_len_field(response, 43, fs);
    send_tunnel(chunk->request_id, response, link);
  }
}

void SimGarmin::send_tunnel(std::uint16_t request_id, const Bytes& message, PeripheralLink& link) {
  std::vector<Outgoing> chunks;
  std::size_t at = 0;
  // The test comes last so that an empty message still goes out as one chunk. With a tunnel_chunk
  // of 375, 1000 bytes become chunks at offsets 0, 375 and 750 with lengths 375, 375 and 250, each
  // also carrying the full length of 1000. tunnel_chunk must not be 0.
  do {
    const std::size_t n = std::min(tunnel_chunk, message.size() - at);
    Bytes payload;
    put_u16_le(payload, request_id);
    put_u32_le(payload, static_cast<std::uint32_t>(at));
    put_u32_le(payload, static_cast<std::uint32_t>(message.size()));
    put_u32_le(payload, static_cast<std::uint32_t>(n));
    payload.insert(payload.end(), message.begin() + static_cast<std::ptrdiff_t>(at),
                   message.begin() + static_cast<std::ptrdiff_t>(at + n));
    chunks.push_back(Outgoing{GfdiKind::ProtobufResponse, 0, std::move(payload)});
    at += n;
  } while (at < message.size());
  send_all(chunks, link, delay);
}

void SimGarmin::send_legacy(std::uint16_t index, PeripheralLink& link) {
  const auto found = legacy_files.find(index);
  // An unknown index is served as an empty file and not refused.
  const Bytes file = found == legacy_files.end() ? Bytes{} : found->second;
  std::vector<Outgoing> out;
  if (legacy_announce_size) {
    Bytes response;
    put_u16_le(response, garmin::kDownloadRequestId);
    response.push_back(legacy_status);
    response.push_back(legacy_download_status);
    put_u32_le(response, legacy_announced_size.value_or(static_cast<std::uint32_t>(file.size())));
    out.push_back(Outgoing{GfdiKind::Response, 0, std::move(response)});
  }
  const bool accepted = (legacy_status == 0 || legacy_status > 5) && legacy_download_status == 0;
  if (accepted) {
    std::uint16_t running = 0;
    for (std::size_t at = 0; at < file.size(); at += legacy_chunk) {
      const auto data = std::span<const std::uint8_t>(file).subspan(at, std::min(legacy_chunk, file.size() - at));
      // The running CRC covers the file from its start to the end of this chunk, so a receiver has
      // to carry it from chunk to chunk. With legacy_own_crc the chunks after the first carry a
      // CRC of their own data alone.
      running = garmin::crc16(data, running);
      const std::uint16_t crc = legacy_own_crc && at > 0 ? garmin::crc16(data) : running;
      Bytes payload{0x00};
      put_u16_le(payload, crc);
      put_u32_le(payload, static_cast<std::uint32_t>(at));
      payload.insert(payload.end(), data.begin(), data.end());
      out.push_back(Outgoing{GfdiKind::FileTransferData, 0, std::move(payload)});
    }
    // This last chunk has no data: its offset is the file size and its CRC is the running one over
    // the whole file.
    if (legacy_empty_chunk_at_end) {
      Bytes payload{0x00};
      put_u16_le(payload, running);
      put_u32_le(payload, static_cast<std::uint32_t>(file.size()));
      out.push_back(Outgoing{GfdiKind::FileTransferData, 0, std::move(payload)});
    }
  }
  send_all(out, link, delay);
}

FakeDevice garmin_device(std::string address, std::string name, std::shared_ptr<SimGarmin> sim) {
  // Sightings keep their default, a single one at the very start of a scan.
  FakeDevice device;
  device.address = std::move(address);
  device.name = std::move(name);
  device.services = {std::string(computers::kGarminService)};
  device.peripheral = std::move(sim);
  return device;
}

}  // namespace quorvane::testing

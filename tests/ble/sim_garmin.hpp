#pragma once
// SimGarmin: a Garmin watch's GATT side for the fake client. It answers the
// control channel (close all, registrations), speaks GFDI on its handle
// (stuffed frames, full or compact ids, split across notifications or
// joined in one, a bad CRC on request), opens with DeviceInformation once
// GFDI is registered, pages its file list through the protobuf tunnel, and
// sends files: v2 as a zlib stream on a second channel, legacy as chunks
// with a running CRC.
//
//   auto sim = std::make_shared<SimGarmin>();
//   sim->files.push_back({SimGarmin::entry_bytes(id1, id2, "FIT_TYPE_4", 4, 4096), fit_bytes});
//   h.client->add_device(garmin_device("F0:...", "Descent", sim));
//   ... sim->received() holds every GFDI message the host sent.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ble/fake_ble_client.hpp"
#include "computers/garmin/gfdi.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::testing {

class SimGarmin final : public FakePeripheral {
 public:
  struct File {
    Bytes entry;       // the listing entry as the watch sends it
    Bytes content;     // the file
    std::optional<Bytes> compressed{};  // what the v2 transfer sends; zlib of content when absent
  };

  // ---- Script (set before the host starts) ----
  std::uint8_t gfdi_handle = 0x03;
  std::uint8_t transfer_handle = 0x07;
  std::uint8_t register_status = 0;             // the answer to registering GFDI
  std::uint16_t transfer_service = 8216;        // the service the transfer grant names
  bool send_device_information = true;
  Bytes device_information{0x96, 0x00, 0x01, 0x02};  // its payload: protocol 150, ...
  // Sent after GFDI is registered (after DeviceInformation), each at its offset.
  std::vector<std::pair<runtime::Duration, computers::garmin::GfdiMessage>> chatter;
  // Control packets sent right after the GFDI register request, before the answer.
  std::vector<Bytes> before_register_answer;
  runtime::Duration delay = std::chrono::milliseconds(10);  // before each answer

  // Framing of what the watch sends.
  bool compact_ids = false;
  std::size_t notification_size = 20;  // data bytes per notification after the handle
  bool join_frames = false;            // all frames of one answer in one notification
  int corrupt_crcs = 0;                // the next n frames go out with a bad CRC

  bool filesync_v2 = true;  // answers protobuf requests at all
  int ignore_downloads = 0;  // the next n download requests (either method) go unanswered
  // Listing: the files, `page_size` per page; or `page` for a page by offset.
  std::vector<File> files;
  std::size_t page_size = 100;
  std::function<std::vector<Bytes>(std::uint64_t offset)> page;
  std::size_t tunnel_chunk = 64;  // data bytes per 5044 chunk
  std::uint32_t file_status = 0;  // the v2 file response's status
  std::size_t transfer_packet = 100;

  // Legacy download: files by index.
  std::map<std::uint16_t, Bytes> legacy_files;
  std::uint8_t legacy_status = 0;
  std::uint8_t legacy_download_status = 0;
  bool legacy_announce_size = true;
  std::optional<std::uint32_t> legacy_announced_size;  // the file's own size when absent
  bool legacy_empty_chunk_at_end = false;  // a 7-byte chunk after the data
  bool legacy_own_crc = false;             // chunks after the first carry only their own CRC
  std::size_t legacy_chunk = 200;

  // ---- What happened ----
  std::vector<computers::garmin::GfdiMessage> received() const;
  std::vector<Bytes> control_requests() const;
  std::vector<std::uint64_t> page_offsets() const;  // 0 for the first page
  std::vector<Bytes> raw_writes() const;             // second-channel writes

  // ---- Helpers ----
  static Bytes entry_bytes(std::uint64_t id1, std::uint64_t id2, const std::string& type_name,
                           std::uint32_t type_code, std::uint32_t size);
  static Bytes zlib(const Bytes& content);
  // A GFDI packet as the watch sends it on `handle`: handle, 00, stuffed, 00.
  static Bytes packet(std::uint8_t handle, const Bytes& frame);
  static Bytes registration(std::uint16_t service, std::uint8_t status, std::uint8_t handle);
  static Bytes close_notice(std::uint16_t service);

  // Sends a message to the host now (after `after`).
  void send(computers::garmin::GfdiKind kind, std::uint16_t id, const Bytes& payload, PeripheralLink& link,
            runtime::Duration after);

  std::vector<GattCharacteristic> characteristics() const override;
  void on_write(const std::string& characteristic, const Bytes& data, PeripheralLink& link) override;

 private:
  struct Outgoing {
    computers::garmin::GfdiKind kind;
    std::uint16_t id;
    Bytes payload;
  };
  void send_all(const std::vector<Outgoing>& messages, PeripheralLink& link, runtime::Duration after);
  void on_control(const Bytes& data, PeripheralLink& link);
  void on_message(const computers::garmin::GfdiMessage& message, PeripheralLink& link);
  void send_tunnel(std::uint16_t request_id, const Bytes& message, PeripheralLink& link);
  void send_legacy(std::uint16_t index, PeripheralLink& link);

  mutable std::mutex m_;
  Bytes partial_;
  std::vector<computers::garmin::GfdiMessage> received_;
  std::vector<Bytes> control_;
  std::vector<std::uint64_t> offsets_;
  std::vector<Bytes> raw_writes_;
  std::optional<std::size_t> pending_file_;
  std::uint64_t sent_frames_ = 0;
};

// A Garmin watch in range, advertising 0xFE1F, with `sim` as its GATT side.
FakeDevice garmin_device(std::string address, std::string name,
                         std::shared_ptr<SimGarmin> sim = std::make_shared<SimGarmin>());

}  // namespace quorvane::testing

#pragma once
// The GFDI link to a Garmin watch: connecting, registering the GFDI service
// on the control channel and answering the watch's opening exchange, then
// sending messages and receiving what the watch sends, and closing.
//
//   auto connected = co_await garmin_connect_step(access, address);
//   auto link = co_await gfdi_handshake(access);        // a registered link
//   co_await send_gfdi_message(*link, GfdiKind::..., 0, payload);
//   auto item = co_await receive_gfdi_message(*link, 8s);
//   co_await garmin_close_link(*link);
//
// A link is used by one task at a time, under the dive-computer lock.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "computers/ble_access.hpp"
#include "computers/garmin/gfdi.hpp"
#include "computers/garmin/protobuf.hpp"
#include "computers/notifications.hpp"
#include "computers/services.hpp"
#include "core/result.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

namespace quorvane::computers::garmin {

inline constexpr std::string_view kGfdiService = "6a4e2800-667b-11e3-949a-0800200c9a66";
inline constexpr std::string_view kNotifyCharacteristic = "6a4e2810-667b-11e3-949a-0800200c9a66";
inline constexpr std::string_view kWriteCharacteristic = "6a4e2820-667b-11e3-949a-0800200c9a66";

inline constexpr std::string_view kCommandsLog = "quorvane_lib::garmin::commands";

inline constexpr std::uint16_t kGfdiServiceNumber = 1;
inline constexpr std::uint16_t kFileTransferService = 8216;

struct GfdiLink {
  explicit GfdiLink(BleAccess& a) : access(&a) {}

  BleAccess* access;
  NotificationQueue notifications;
  GfdiReceiver receiver;  // reassembly, queued messages, handles
  std::uint16_t next_request_id = 1;
  bool device_information_answered = false;
};

// Writes a packet as it stands to the write characteristic, without
// response: "send failed: {}" when the client refuses it.
runtime::Task<Status> write_gfdi_packet(BleAccess& access, Bytes packet);
// A frame on the link's GFDI handle: handle, 00, stuffed frame, 00.
runtime::Task<Status> send_gfdi_frame(GfdiLink& link, const Bytes& frame);
runtime::Task<Status> send_gfdi_message(GfdiLink& link, GfdiKind kind, std::uint16_t id, const Bytes& payload);
// The 13-byte control request (register a service, close all).
runtime::Task<Status> write_control_request(BleAccess& access, std::uint8_t type, std::uint16_t service);

// One notification within `timeout`: "Timeout waiting for BLE notification"
// or "BLE notification channel closed".
runtime::Task<Result<Bytes>> receive_notification(GfdiLink& link, runtime::Duration timeout);
// The next message, control message or second-channel packet; each wait
// for a notification has the whole `timeout`. Fails only as
// receive_notification does, and the link stays usable.
runtime::Task<Result<GfdiItem>> receive_gfdi_message(GfdiLink& link, runtime::Duration timeout);

// Answers a message the watch sent on its own (acknowledgement,
// DeviceInformation, time, 5101); false for the kinds left to the caller
// (responses, transfer data, tunnel chunks).
runtime::Task<Result<bool>> answer_device_message(GfdiLink& link, const GfdiMessage& message);
// Sends `message` through the tunnel as one chunk with the next request id.
runtime::Task<Status> send_protobuf_request(GfdiLink& link, const Bytes& message);
runtime::Task<Status> acknowledge_tunnel_chunk(GfdiLink& link, GfdiKind kind, const TunnelChunk& chunk);
// Seconds since 1989-12-31 00:00:00 UTC by the system clock.
std::uint32_t garmin_time_now();

// Makes sure the client is connected to `address`: at once when it already
// is; otherwise after leaving any other device and a 5 s scan.
runtime::Task<Status> garmin_connect_step(BleAccess& access, std::string address);
// Registers GFDI on the connected watch and answers its opening exchange.
runtime::Task<Result<std::unique_ptr<GfdiLink>>> gfdi_handshake(BleAccess& access);
// Tells the watch the link is done and stops its notifications.
runtime::Task<Status> garmin_close_link(GfdiLink& link);

}  // namespace quorvane::computers::garmin

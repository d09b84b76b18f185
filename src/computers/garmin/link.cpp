/*
 * Brings up a watch connection, obtains a GFDI handle on it and moves messages both ways. An
 * outgoing message is framed, stuffed, prefixed with the handle and written as one packet.
 * Incoming notifications wait in the link's queue until a receive call passes them to the
 * receiver, which yields whole messages. The handshake has to succeed before anything is sent on
 * the GFDI handle, because it stores that handle in the link. Failures travel back as error
 * values, and each step stops at the first one unless its result is deliberately dropped.
 */
#include "computers/garmin/link.hpp"

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "log/log.hpp"

namespace quorvane::computers::garmin {

namespace {

using namespace std::chrono_literals;

// What the watch sent before the handshake began (an earlier link's tail)
// arrives within this after subscribing.
constexpr auto kSettle = 500ms;
constexpr auto kAfterCloseAll = 200ms;
constexpr auto kRegistrationLimit = 10s;
// A single wait may last this long, while the limit above is checked only between waits. A silent
// watch therefore fails registration after 5 s; the 10 s count only when unrelated notifications
// keep arriving.
constexpr auto kRegistrationReceive = 5s;
constexpr auto kDevicePhaseLimit = 20s;
// This much silence ends the opening exchange, so a normal handshake includes one such wait at its
// end.
constexpr auto kDevicePhaseReceive = 3s;
constexpr auto kAfterDisconnect = 300ms;
constexpr std::uint64_t kConnectScanMs = 5000;

// The three system events that tell the watch the host is ready.
constexpr std::uint8_t kReadyEvents[] = {0x04, 0x0E, 0x08};

// Empties the queue without waiting for more; the receiver never sees what is dropped here.
void drain(GfdiLink& link) {
  while (link.notifications.try_receive()) {
  }
}

}  // namespace

runtime::Task<Status> write_gfdi_packet(BleAccess& access, Bytes packet) {
  auto client = co_await access.acquire_ble_handler();
  if (!client.ok()) co_return std::move(client).take_error();
  auto sent = co_await (*client)->ble_send(std::string(kWriteCharacteristic), std::string(kGfdiService),
                                           std::move(packet), WriteKind::WithoutResponse);
  if (!sent.ok()) co_return Error{"send failed: " + ble_error_text(sent.error()), ErrorKind::Io};
  co_return ok_status();
}

// The handle is put in front after stuffing, so it stays outside the delimiters and is sent as it
// is. Before registration the handle is still 0, which is the control channel, so frames must wait
// until the handshake has set it.
runtime::Task<Status> send_gfdi_frame(GfdiLink& link, const Bytes& frame) {
  Bytes packet = cobs_encode(frame);
  packet.insert(packet.begin(), link.receiver.gfdi_handle);
  co_return co_await write_gfdi_packet(*link.access, std::move(packet));
}

runtime::Task<Status> send_gfdi_message(GfdiLink& link, GfdiKind kind, std::uint16_t id, const Bytes& payload) {
  co_return co_await send_gfdi_frame(link, encode_gfdi_frame(kind, id, payload));
}

runtime::Task<Status> write_control_request(BleAccess& access, std::uint8_t type, std::uint16_t service) {
  co_return co_await write_gfdi_packet(access, control_request(type, service));
}

runtime::Task<Result<Bytes>> receive_notification(GfdiLink& link, runtime::Duration timeout) {
  auto received = co_await link.notifications.receive_for(timeout);
  // Both failure cases are ruled out before the value is dereferenced.
  if (received.timed_out()) co_return Error{"Timeout waiting for BLE notification", ErrorKind::Timeout};
  if (received.closed()) co_return Error{"BLE notification channel closed", ErrorKind::Io};
  co_return std::move(*received);
}

runtime::Task<Result<GfdiItem>> receive_gfdi_message(GfdiLink& link, runtime::Duration timeout) {
  for (;;) {
    // The queue comes first because one notification can complete several frames. Waiting first
    // would leave a finished message lying there until the next notification or a timeout.
    if (auto queued = link.receiver.next_queued()) co_return GfdiItem{std::move(*queued)};
    auto notification = co_await receive_notification(link, timeout);
    if (!notification.ok()) co_return std::move(notification).take_error();
    // Frames go to the queue and give no item here, so the loop turns back to look there.
    if (auto item = link.receiver.accept(*notification)) co_return std::move(*item);
  }
}

// True means an answer was written, false that nothing was sent and the caller must handle the
// message. A failed write comes back as an error.
runtime::Task<Result<bool>> answer_device_message(GfdiLink& link, const GfdiMessage& message) {
  Status sent = ok_status();
  switch (message.kind) {
    case GfdiKind::Response:
    case GfdiKind::FileTransferData:
    case GfdiKind::ProtobufRequest:
    case GfdiKind::ProtobufResponse:
      co_return false;
    case GfdiKind::DeviceInformation: {
      sent = co_await send_gfdi_message(link, GfdiKind::Response, 0, device_information_reply(message.payload));
      // The events follow the reply in table order, each with a zero second byte; the first failed
      // write stops the rest.
      for (std::uint8_t event : kReadyEvents) {
        if (!sent.ok()) break;
        const Bytes payload{event, 0x00};
        sent = co_await send_gfdi_message(link, GfdiKind::SystemEvent, 0, payload);
      }
      // Set only after the reply and all three events were written. The handshake relies on this
      // flag to tell a finished exchange from a watch that never introduced itself.
      if (sent.ok()) link.device_information_answered = true;
      break;
    }
    case GfdiKind::CurrentTimeRequest:
      sent = co_await send_gfdi_message(link, GfdiKind::Response, 0, time_reply(garmin_time_now()));
      break;
    case GfdiKind::Echo5101:
      sent = co_await send_gfdi_message(link, GfdiKind::Response, 0, echo_5101_reply(message.payload));
      break;
    default:
      // The acknowledgement takes the id from the message, not from its kind, since Other has no
      // id of its own.
      sent = co_await send_gfdi_message(link, GfdiKind::Response, 0, ack_payload(message.id));
      break;
  }
  if (!sent.ok()) co_return std::move(sent).take_error();
  co_return true;
}

runtime::Task<Status> send_protobuf_request(GfdiLink& link, const Bytes& message) {
  Bytes payload = tunnel_request_payload(link.next_request_id, message);
  // The id is used up even if the send then fails, so a retry goes out under a new one. After
  // 65535 comes 0.
  ++link.next_request_id;  // wraps at 16 bits
  co_return co_await send_gfdi_message(link, GfdiKind::ProtobufRequest, 0, payload);
}

// `kind` is the kind of the message that carried the chunk, so a chunk from a ProtobufResponse is
// acknowledged with id 5044. Other would put 0 there.
runtime::Task<Status> acknowledge_tunnel_chunk(GfdiLink& link, GfdiKind kind, const TunnelChunk& chunk) {
  co_return co_await send_gfdi_message(link, GfdiKind::Response, 0, tunnel_ack_payload(gfdi_id_of(kind), chunk));
}

std::uint32_t garmin_time_now() {
  const auto unix_now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return garmin_time_of_unix(unix_now);
}

runtime::Task<Status> garmin_connect_step(BleAccess& access, std::string address) {
  auto client = co_await access.acquire_ble_handler();
  if (!client.ok()) co_return std::move(client).take_error();
  if ((*client)->ble_is_connected()) {
    if (co_await access.ble_is_connected_to(address)) co_return ok_status();
    log::info(kCommandsLog, "[garmin] connected elsewhere; disconnecting before {}", address);
    (void)co_await (*client)->ble_disconnect();
    // The outcome of the disconnect is ignored; the pause and the scan follow either way.
    co_await runtime::sleep_for(kAfterDisconnect);
  }
  auto reports = std::make_shared<ScanUpdates>(1);
  auto scanned = co_await (*client)->ble_scan(reports, kConnectScanMs, ScanFilter::service(std::string(kGarminService)));
  if (!scanned.ok()) co_return scanned.text_error();
  // The reports themselves are not used. Reading until the channel closes holds the connection
  // attempt back until the scan has finished reporting.
  while (!(co_await reports->receive()).closed()) {
  }
  auto connected = co_await (*client)->ble_connect(std::move(address));
  if (!connected.ok()) co_return connected.text_error();
  co_return ok_status();
}

runtime::Task<Result<std::unique_ptr<GfdiLink>>> gfdi_handshake(BleAccess& access) {
  auto link = std::make_unique<GfdiLink>(access);
  // This client stays alive to the end of the handshake while each write below acquires its own,
  // so acquiring has to work with another one still held.
  auto client = co_await access.acquire_ble_handler();
  if (!client.ok()) co_return std::move(client).take_error();
  // Subscribing comes before any request, so that the answers find the queue in place.
  auto subscribed = co_await (*client)->ble_subscribe(std::string(kNotifyCharacteristic), std::string(kGfdiService),
                                                       link->notifications.sending_end());
  if (!subscribed.ok()) co_return subscribed.text_error();

  co_await runtime::sleep_for(kSettle);
  drain(*link);
  auto written = co_await write_control_request(access, kControlCloseAll, 0);
  if (!written.ok()) co_return std::move(written).take_error();
  co_await runtime::sleep_for(kAfterCloseAll);
  // Clears whatever arrived after the close-all request, so the loop below starts with an empty
  // queue.
  drain(*link);
  written = co_await write_control_request(access, kControlRegister, kGfdiServiceNumber);
  if (!written.ok()) co_return std::move(written).take_error();

  // Registration: only the control channel matters until GFDI has a handle.
  const auto registration_end = runtime::deadline_after(runtime::now(), kRegistrationLimit);
  for (;;) {
    if (runtime::now() >= registration_end) {
      co_return Error{"Timed out waiting for GFDI register response", ErrorKind::Timeout};
    }
    auto notification = co_await receive_notification(*link, kRegistrationReceive);
    if (!notification.ok()) co_return std::move(notification).take_error();
    // The first byte is the handle, and 0 marks the control channel. The test for an empty packet
    // must stand first, as front() needs a byte.
    if (notification->empty() || notification->front() != 0) continue;
    auto control = parse_control_frame(*notification);
    if (!control.ok()) continue;
    const auto* registered = std::get_if<RegistrationResponse>(&*control);
    // Packets that do not parse and answers for other services are passed over; only a refusal of
    // GFDI itself ends the handshake.
    if (registered == nullptr || registered->service != kGfdiServiceNumber) continue;
    if (registered->status != 0) {
      co_return Error{fmt::format("GFDI register rejected (status {})", registered->status), ErrorKind::Protocol};
    }
    // From here on frames can be sent and received, as both directions use this handle.
    link->receiver.gfdi_handle = registered->handle;
    log::info(kProtocolLog, "[garmin] GFDI registered on handle {}", registered->handle);
    break;
  }

  // The watch's opening exchange: answer it until it goes quiet.
  const auto device_phase_end = runtime::deadline_after(runtime::now(), kDevicePhaseLimit);
  for (;;) {
    if (runtime::now() >= device_phase_end) {
      if (link->device_information_answered) break;
      co_return Error{"Handshake did not complete (device never sent DeviceInformation)", ErrorKind::Protocol};
    }
    auto item = co_await receive_gfdi_message(*link, kDevicePhaseReceive);
    if (!item.ok()) {
      // Once DeviceInformation is answered, a failed receive is the normal way out. If the last
      // message comes 2 s into this phase, the handshake returns at about 5 s.
      if (link->device_information_answered) break;
      co_return std::move(item).take_error();
    }
    const auto* message = std::get_if<GfdiMessage>(&*item);
    if (message == nullptr) continue;
    auto answered = co_await answer_device_message(*link, *message);
    if (!answered.ok()) co_return std::move(answered).take_error();
  }
  co_return std::move(link);
}

// The returned status reflects only the client and the unsubscribe. The Bluetooth connection is
// left up, so a later connect step to the same address can return at once.
runtime::Task<Status> garmin_close_link(GfdiLink& link) {
  // The watch may be gone already; stopping notifications is what counts.
  const Bytes closing{0x00, 0x00};
  (void)co_await send_gfdi_message(link, GfdiKind::SystemEvent, 0, closing);
  auto client = co_await link.access->acquire_ble_handler();
  if (!client.ok()) co_return std::move(client).take_error();
  auto stopped = co_await (*client)->ble_unsubscribe(std::string(kNotifyCharacteristic));
  if (!stopped.ok()) co_return stopped.text_error();
  co_return ok_status();
}

}  // namespace quorvane::computers::garmin

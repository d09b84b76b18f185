#pragma once
// The Bluetooth LE client as the dive-computer commands see it: the nine
// operations both vendors' protocols are built on, the device record a scan
// reports, and the client's errors with their texts.
//
// One client serves the whole process and holds at most one connected
// device. The desktop shell's Bluetooth plug-in implements it on BlueZ; the
// tests drive the commands through an in-process fake. Every asynchronous
// operation runs on the async runtime and answers success or a BleError,
// which the commands turn into the user's text with ble_error_text().
//
// What callers rely on:
//  - ble_scan answers once the scan has started; while it runs the client
//    sends lists of the devices it has seen that pass the filter (each list
//    holds every such device seen so far, with its latest report), and it
//    closes the channel once the scan time has passed. A channel that is
//    full drops that list; the next one carries every device again.
//  - Notifications of one subscription reach its callback on the runtime's
//    blocking pool, one at a time and in the order the device sent them, so
//    the protocols can reassemble frames from them.
//  - A subscription ends, and its callback is dropped, when it is replaced,
//    unsubscribed, or the connected device disconnects or goes away: a
//    command waiting on the callback's queue learns at once that nothing
//    more will come.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"

namespace quorvane::computers {

using Bytes = std::vector<std::uint8_t>;

// A device as the client reports it.
struct BleDevice {
  std::string address;
  std::string name;
  std::optional<std::int16_t> rssi;   // absent when the client has no reading
  std::vector<std::string> services;  // advertised service UUIDs
};

using DeviceList = std::vector<BleDevice>;
// Where a scan reports; its creator chooses the capacity.
using ScanUpdates = runtime::Channel<DeviceList>;

// Which devices a scan reports: those advertising at least one of
// `services`, or every device when it is empty.
struct ScanFilter {
  std::vector<std::string> services;

  static ScanFilter none() { return {}; }
  static ScanFilter service(std::string uuid) { return ScanFilter{{std::move(uuid)}}; }
  static ScanFilter any_of(std::vector<std::string> uuids) { return ScanFilter{std::move(uuids)}; }

  // UUIDs compare without regard to letter case, as UUIDs do.
  bool passes(const BleDevice& device) const;
};

// Whether two UUIDs name the same thing (letter case aside).
bool same_uuid(std::string_view a, std::string_view b);

enum class WriteKind { WithResponse, WithoutResponse };

// Receives the bytes of each notification (see the header comment).
using NotificationCallback = std::function<void(Bytes)>;

enum class BleErrorKind {
  Stack,                  // the Bluetooth stack's own message
  UnknownPeripheral,      // no device with that address
  CharacteristicMissing,  // the connected device lacks the characteristic
  NotConnected,
  AlreadyConnected,
  HandlerNotInitialized,
  StateNotSent,
  NoAdapter,
  DisconnectFailed,
  ConnectFailed,
  ManufacturerMaskLength,
  Timeout,   // a client step ran out of time; detail names the step
  TaskJoin,  // a client task failed; detail says how
};

struct BleError {
  BleErrorKind kind;
  std::string detail;  // what the text puts in its {} (empty where it has none)
};

// The user's text for a client error, e.g. "No device connected",
// "There is no peripheral with id: C4:DD:57:01:02:03".
std::string ble_error_text(const BleError& error);

// A value or a client error.
template <class T>
class [[nodiscard]] BleResult {
 public:
  BleResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}        // NOLINT: implicit by design
  BleResult(BleError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const BleError& error() const { return std::get<1>(v_); }
  // The error as the user's text.
  Error text_error() const { return Error{ble_error_text(error())}; }

 private:
  std::variant<T, BleError> v_;
};

using BleStatus = BleResult<Unit>;
inline BleStatus ble_ok() { return Unit{}; }

class BleClient {
 public:
  virtual ~BleClient() = default;

  // Scans for `scan_ms` milliseconds (passed as given, up to 2^64 - 1),
  // reporting into `updates` and closing it at the end.
  virtual runtime::Task<BleStatus> ble_scan(std::shared_ptr<ScanUpdates> updates, std::uint64_t scan_ms,
                                            ScanFilter filter) = 0;
  // Answers once the connection to `address` is up.
  virtual runtime::Task<BleStatus> ble_connect(std::string address) = 0;
  // Disconnects the connected device; an error when there is none.
  virtual runtime::Task<BleStatus> ble_disconnect() = 0;
  // Starts notifications of `characteristic`; replaces an earlier callback
  // for it.
  virtual runtime::Task<BleStatus> ble_subscribe(std::string characteristic, std::string service,
                                                 NotificationCallback callback) = 0;
  virtual runtime::Task<BleStatus> ble_unsubscribe(std::string characteristic) = 0;
  virtual runtime::Task<BleStatus> ble_send(std::string characteristic, std::string service, Bytes data,
                                            WriteKind kind) = 0;
  // The connected device's record; an error when there is none.
  virtual runtime::Task<BleResult<BleDevice>> ble_connected_device() = 0;
  // True while the client holds a connection.
  virtual bool ble_is_connected() const = 0;

  // True when the client has a Bluetooth adapter; a client that has none
  // asks the system once more, so an adapter plugged in or a Bluetooth
  // service started after the program works without a restart.
  virtual runtime::Task<bool> ensure_adapter() = 0;
};

}  // namespace quorvane::computers

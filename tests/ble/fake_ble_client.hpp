#pragma once
// FakeBleClient: the Bluetooth LE client of the protocol tests, in process
// and on the runtime's (virtual) clock.
//
//   runtime::Runtime rt(runtime::testing::manual_clock());
//   auto client = std::make_shared<FakeBleClient>(rt);
//   client->add_device({.address = "C4:DD:57:01:02:03", .name = "Perdix",
//                       .services = {"fe25c237-..."}, .sightings = {{0ms, -70}, {800ms, -60}},
//                       .peripheral = sim});
//   client->fail_next(FakeOp::Connect, {BleErrorKind::ConnectFailed, {}});
//   client->hang_next(FakeOp::Disconnect);
//   ... run commands ...
//   client->calls();   // every operation, with its virtual time
//   client->writes();  // every write, with its bytes and kind
//
// Devices are scripted: each is in range until it goes away, is seen by a
// scan at its sightings (offsets from the scan's start, each with its RSSI),
// and may carry a peripheral that answers writes with notifications after
// virtual delays. Failures and hangs are injected per operation, one call at
// a time.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "computers/ble_access.hpp"
#include "computers/ble_client.hpp"
#include "computers/notifications.hpp"
#include "runtime/runtime.hpp"

namespace quorvane::testing {

using computers::BleDevice;
using computers::BleError;
using computers::BleErrorKind;
using computers::BleResult;
using computers::BleStatus;
using computers::Bytes;
using computers::WriteKind;

enum class FakeOp { Scan, Connect, Disconnect, Subscribe, Unsubscribe, Send, ConnectedDevice, IsConnected, EnsureAdapter };
const char* fake_op_name(FakeOp op);

// A characteristic a peripheral offers, with the service that holds it.
struct GattCharacteristic {
  std::string service;
  std::string characteristic;
};

// The client side of a connected peripheral: how it answers.
class PeripheralLink {
 public:
  virtual ~PeripheralLink() = default;
  // Sends a notification of `characteristic` after `after` of virtual time.
  // Notifications reach the subscriber in the order of their due times, and
  // in the order they were sent when those are equal.
  virtual void notify(const std::string& characteristic, Bytes data, runtime::Duration after = {}) = 0;
};

// The GATT side of a simulated device.
class FakePeripheral {
 public:
  virtual ~FakePeripheral() = default;
  virtual std::vector<GattCharacteristic> characteristics() const = 0;
  // The host wrote `data` to `characteristic`. Runs on the writer's thread.
  virtual void on_write(const std::string& characteristic, const Bytes& data, PeripheralLink& link) = 0;
};

struct Sighting {
  runtime::Duration after_scan_start{};
  std::optional<std::int16_t> rssi;
  std::optional<std::string> name{};  // the name this report carries, when not the device's own
};

struct FakeDevice {
  std::string address{};
  std::string name{};
  std::vector<std::string> services{};
  std::vector<Sighting> sightings{{runtime::Duration::zero(), std::int16_t{-60}}};
  std::shared_ptr<FakePeripheral> peripheral{};
};

struct CallRecord {
  FakeOp op;
  std::string detail;  // the address, characteristic or scan time the call named
  runtime::TimePoint at;
};

struct WriteRecord {
  std::string address;
  std::string service;
  std::string characteristic;
  Bytes data;
  WriteKind kind;
  runtime::TimePoint at;
};

class FakeBleClient final : public computers::BleClient, public std::enable_shared_from_this<FakeBleClient> {
 public:
  explicit FakeBleClient(runtime::Runtime& runtime) : runtime_(runtime) {}

  // ---- Script ----
  void add_device(FakeDevice device);
  // The device leaves range: a connection to it drops and its
  // subscriptions end at once.
  void device_goes_away(const std::string& address);
  void set_adapter(bool present);
  // The next call of `op` answers `error` (several calls queue up).
  void fail_next(FakeOp op, BleError error);
  // The next call of `op` never answers.
  void hang_next(FakeOp op);
  // Connects without a scan or a call record, as an earlier command would have.
  void connect_now(const std::string& address);
  // A notification from the connected device, as its peripheral would send it.
  void notify(const std::string& characteristic, Bytes data, runtime::Duration after = {});

  // ---- What happened ----
  std::vector<CallRecord> calls() const;
  std::vector<CallRecord> calls_of(FakeOp op) const;
  std::vector<WriteRecord> writes() const;
  std::optional<std::string> connected_address() const;
  bool subscribed(const std::string& characteristic) const;

  // ---- BleClient ----
  runtime::Task<BleStatus> ble_scan(std::shared_ptr<computers::ScanUpdates> updates, std::uint64_t scan_ms,
                                    computers::ScanFilter filter) override;
  runtime::Task<BleStatus> ble_connect(std::string address) override;
  runtime::Task<BleStatus> ble_disconnect() override;
  runtime::Task<BleStatus> ble_subscribe(std::string characteristic, std::string service,
                                         computers::NotificationCallback callback) override;
  runtime::Task<BleStatus> ble_unsubscribe(std::string characteristic) override;
  runtime::Task<BleStatus> ble_send(std::string characteristic, std::string service, Bytes data,
                                    WriteKind kind) override;
  runtime::Task<BleResult<BleDevice>> ble_connected_device() override;
  bool ble_is_connected() const override;
  runtime::Task<bool> ensure_adapter() override;

 private:
  struct Fault {
    std::optional<BleError> error;  // none: hang
  };
  struct Pending {
    runtime::TimePoint due;
    std::uint64_t seq;
    std::string characteristic;
    Bytes data;
  };
  class Link;

  // Records the call and takes its injected fault, if any. Caller holds m_.
  std::optional<Fault> begin(FakeOp op, std::string detail);
  // The common start of an operation: the injected fault, else the error
  // of a client without adapter. A hang waits forever here.
  runtime::Task<std::optional<BleError>> enter(FakeOp op, std::string detail);
  runtime::Task<> scan_run(std::shared_ptr<computers::ScanUpdates> updates, std::uint64_t scan_ms,
                           computers::ScanFilter filter, runtime::TimePoint start);
  void queue_notification(const std::string& characteristic, Bytes data, runtime::Duration after);
  void deliver_due();
  void drop_connection();  // caller holds m_
  const FakeDevice* find_device(const std::string& address) const;  // caller holds m_

  runtime::Runtime& runtime_;
  mutable std::mutex m_;
  std::vector<FakeDevice> devices_;  // in range
  bool adapter_ = true;
  std::optional<std::string> connected_;
  std::map<std::string, std::shared_ptr<computers::NotificationFeed>> subscriptions_;
  std::map<FakeOp, std::deque<Fault>> faults_;
  std::vector<Pending> pending_;
  std::uint64_t next_seq_ = 0;
  mutable std::vector<CallRecord> calls_;
  std::vector<WriteRecord> writes_;
};

// The application handle of the tests: builds the client plug-in late the
// way it is told to.
class FakeBleHost final : public computers::BleHost {
 public:
  enum class Outcome {
    Builds,            // fills the handler cell with `client`
    Throws,            // the plug-in cannot be built at all
    Refused,           // the application refuses the plug-in: `refusal`
    BuildsNoHandler,   // registered, yet no handler exists
  };

  FakeBleHost(computers::BleHandlerCell& cell, std::shared_ptr<computers::BleClient> client)
      : cell_(cell), client_(std::move(client)) {}

  Status add_ble_plugin() override;

  Outcome outcome = Outcome::Builds;
  std::string refusal = "the application refused the plug-in";
  int builds() const { return builds_.load(); }

 private:
  computers::BleHandlerCell& cell_;
  std::shared_ptr<computers::BleClient> client_;
  std::atomic<int> builds_{0};
};

}  // namespace quorvane::testing

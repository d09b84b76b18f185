#pragma once
// The Bluetooth LE client on BlueZ, the Linux Bluetooth service, over the
// system bus.
//
// It keeps a copy of BlueZ's objects (adapters, devices, GATT services and
// characteristics with their properties), loaded once and kept up to date
// from BlueZ's signals on the client's bus thread; the operations read that
// copy and call BlueZ's methods. The adapter is the first one BlueZ lists.
//
//   auto client = ble_init(runtime::Runtime::global(), std::nullopt);
//   computers::ble_handler_cell().set(client);
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "computers/ble_client.hpp"
#include "computers/notifications.hpp"
#include "runtime/runtime.hpp"
#include "shell/dbus.hpp"
#include "shell/dbus_bus.hpp"

namespace quorvane::shell {

class BluezClient final : public computers::BleClient, public std::enable_shared_from_this<BluezClient> {
 public:
  // Connects to the bus at `bus_address` (the system bus when none) and
  // loads BlueZ's objects, waiting for them. No bus, no BlueZ or no adapter
  // gives a client without adapter.
  BluezClient(runtime::Runtime& runtime, const std::optional<std::string>& bus_address);
  ~BluezClient() override;
  BluezClient(const BluezClient&) = delete;
  BluezClient& operator=(const BluezClient&) = delete;

  // ---- State, as the page's btlink commands read it ----
  // The adapter's radio: nothing without an adapter.
  std::optional<bool> adapter_powered() const;
  bool scanning() const;

  // ---- BleClient ----
  runtime::Task<computers::BleStatus> ble_scan(std::shared_ptr<computers::ScanUpdates> updates,
                                               std::uint64_t scan_ms, computers::ScanFilter filter) override;
  runtime::Task<computers::BleStatus> ble_connect(std::string address) override;
  runtime::Task<computers::BleStatus> ble_disconnect() override;
  runtime::Task<computers::BleStatus> ble_subscribe(std::string characteristic, std::string service,
                                                    computers::NotificationCallback callback) override;
  runtime::Task<computers::BleStatus> ble_unsubscribe(std::string characteristic) override;
  runtime::Task<computers::BleStatus> ble_send(std::string characteristic, std::string service,
                                               computers::Bytes data, computers::WriteKind kind) override;
  runtime::Task<computers::BleResult<computers::BleDevice>> ble_connected_device() override;
  bool ble_is_connected() const override;
  runtime::Task<bool> ensure_adapter() override;

 private:
  struct Scan {
    computers::ScanFilter filter;
    std::vector<std::string> seen;  // device paths reported during the scan, first seen first
    std::shared_ptr<runtime::Channel<Unit>> wake;
  };
  struct Subscription {
    std::string characteristic;  // as the caller named it
    std::shared_ptr<computers::NotificationFeed> feed;
  };
  struct Connected {
    std::string path;
    std::string address;
  };
  using Feeds = std::vector<std::shared_ptr<computers::NotificationFeed>>;

  void on_signal(DBusMessage* signal);
  void load(dbus::ManagedObjects objects);  // caller holds m_
  void device_event(const std::string& path);  // caller holds m_
  Feeds drop_connection();  // caller holds m_
  Feeds forget_bus();       // caller holds m_
  // Forgets the adapter and the connection when the bus has gone away,
  // whether or not the bus thread has said so yet.
  void take_in_bus_loss();
  std::optional<computers::BleDevice> device_record(const std::string& path) const;  // caller holds m_
  std::optional<std::string> characteristic_path(const std::string& characteristic,
                                                 const std::string& service) const;  // caller holds m_
  std::shared_ptr<runtime::Channel<Unit>> watch_devices();
  void unwatch_devices(const std::shared_ptr<runtime::Channel<Unit>>& watch);
  computers::DeviceList snapshot(const Scan& scan) const;  // caller holds m_
  runtime::Task<> run_scan(std::uint64_t id, std::shared_ptr<computers::ScanUpdates> updates,
                           runtime::TimePoint end);
  // Calls a method of BlueZ; errors become the client's, naming `operation`
  // when the call ran out of time.
  runtime::Task<computers::BleResult<dbus::MessagePtr>> bluez_call(dbus::MessagePtr message,
                                                                   runtime::Duration timeout,
                                                                   const char* operation);
  runtime::Task<computers::BleStatus> wait_for_device(const std::string& path, bool want_connected,
                                                      runtime::TimePoint deadline, const char* operation);

  runtime::Runtime& runtime_;
  mutable std::mutex m_;
  std::string bluez_owner_;  // the unique bus name of the BlueZ we believe
  std::map<std::string, dbus::Interfaces> objects_;
  std::optional<std::string> adapter_;
  std::optional<Connected> connected_;
  std::map<std::string, Subscription> subscriptions_;  // by characteristic path
  std::map<std::uint64_t, Scan> scans_;
  std::uint64_t next_scan_ = 0;
  std::vector<std::shared_ptr<runtime::Channel<Unit>>> device_watches_;
  bool bus_lost_ = false;
  // Last, so that it goes first: its thread calls on_signal until it ends.
  std::unique_ptr<dbus::Bus> bus_;
};

// The plug-in's initialisation step: the client, built and loaded.
std::shared_ptr<BluezClient> ble_init(runtime::Runtime& runtime, const std::optional<std::string>& bus_address);

}  // namespace quorvane::shell

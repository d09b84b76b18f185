#pragma once
// SimulatedBluez: a bus daemon of the test's own with python-dbusmock's
// BlueZ template on it, and a connection through which the test drives the
// mock.
//
//   SimulatedBluez bluez;                       // daemon and mock running
//   bluez.add_adapter("hci0");
//   bluez.add_device("hci0", "C4:DD:57:01:02:03", "Perdix");
//   bluez.run("objects[DEV].UpdateProperties(...)");   // Python in the mock
//   bluez.eval("[c[1] for c in objects[ADAPTER].call_log]");
//   bluez.wait_method_called(path, "Connect");  // waits for the mock's signal
//
// The Python snippets see the mock's objects (`objects`, a path -> object
// map), `dbus`, `mock` (the object manager at "/"), and the names ADAPTER,
// DEV, SERVICE and CHAR for the paths of the standard test device.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/dbus.hpp"
#include "shell/dbus_bus.hpp"

namespace quorvane::testing {

inline constexpr const char* kShearwaterService = "fe25c237-0ece-443c-b0aa-e02033e7029d";
inline constexpr const char* kShearwaterCharacteristic = "27b7570b-359e-45a3-91bb-cf7e70049bd2";
inline constexpr const char* kDeviceAddress = "C4:DD:57:01:02:03";

class SimulatedBluez {
 public:
  // Starts the daemon and, unless `with_mock` is false, the mock.
  explicit SimulatedBluez(bool with_mock = true);
  ~SimulatedBluez();
  SimulatedBluez(const SimulatedBluez&) = delete;
  SimulatedBluez& operator=(const SimulatedBluez&) = delete;

  const std::string& address() const { return address_; }
  // Empty when everything started; what failed otherwise.
  const std::string& failure() const { return failure_; }

  void add_adapter(const std::string& name);
  void add_device(const std::string& adapter, const std::string& address, const std::string& name);
  // The standard test device on hci0 (kDeviceAddress), with the Shearwater
  // service and characteristic, which answers Connect by becoming connected
  // with its services resolved.
  void add_gatt_device();

  // The standard test device (add_gatt_device) as a Shearwater computer:
  // each request written to its characteristic is taken out of its frame
  // and kept (`objects[CHAR].computer.requests`, hexadecimal payloads), and
  // a dive download is answered with `dive_frames`, block request n with
  // frame n cut into notifications of `notification_size` bytes after a
  // 2-byte prefix, the request after the last frame with the end marker. A
  // `silent` computer answers no block request.
  void add_shearwater_computer(const std::vector<std::vector<std::uint8_t>>& dive_frames, bool silent = false,
                               std::size_t notification_size = 18);

  // Runs Python statements in the mock; `result` set by them is returned as
  // text.
  std::string run(const std::string& python);
  std::string eval(const std::string& expression) { return run("result = " + expression); }

  // Waits (at most 20 s) for the mock's object at `path` to log a call of
  // `method`; false when none came.
  bool wait_method_called(const std::string& path, const std::string& method);

  // Another program on the bus sends each other connection a change of the
  // characteristic's Value to `byte`, as BlueZ would, addressed to it
  // directly. False when it could not be sent.
  bool impersonate_value_change(const std::string& characteristic_path, unsigned char byte);

  // Kills the bus daemon: every connection to it drops.
  void kill_bus();
  // Stops the mock, as BlueZ stopping would; waits until it has gone.
  void stop_mock();

 private:
  bool start_daemon();
  bool start_mock();
  Result<shell::dbus::MessagePtr> call(shell::dbus::MessagePtr message);

  std::string dir_;
  std::string address_;
  std::string failure_;
  pid_t daemon_ = 0;
  pid_t mock_ = 0;
  std::unique_ptr<shell::dbus::Connection> control_;
};

}  // namespace quorvane::testing

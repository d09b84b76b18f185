// Prints the Bluetooth adapter the shell's BLE plug-in would take at start
// and whether its radio is on: "/org/bluez/hci0 on", "/org/bluez/hci0 off",
// or "none" when there is no adapter.
#include <cstdio>

#include "shell/dbus.hpp"

int main() {
  using namespace quorvane::shell;
  auto bus = dbus::Connection::open_private(DBUS_BUS_SYSTEM);
  if (!bus) {
    std::printf("none (%s)\n", bus.error().c_str());
    return 0;
  }
  auto adapter = dbus::first_bluez_adapter(*bus, 3000);
  if (!adapter) {
    std::printf("none (%s)\n", adapter.error().c_str());
    return 0;
  }
  auto powered = dbus::bluez_adapter_powered(*bus, *adapter, 3000);
  std::printf("%s %s\n", adapter->c_str(), powered.ok() && *powered ? "on" : "off");
  return 0;
}

// Prints the Bluetooth adapter the shell's BLE plug-in would take at start:
// the first object with org.bluez.Adapter1 on the system bus, or "none".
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
  if (adapter) std::printf("%s\n", adapter->c_str());
  else std::printf("none (%s)\n", adapter.error().c_str());
  return 0;
}
